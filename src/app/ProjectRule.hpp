#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "data/SerialRule.hpp"

namespace px800::app {

// A project's serial-number rule travels beside it: JOB.pvn has JOB.sn.json, and the list
// files the rule names lie in the same folder.
std::filesystem::path RuleBesideProject(const std::filesystem::path& project);

// Puts the job's rule (read from ruleFile) and its list files beside the project about to be
// saved, or, for a job without a rule (rule null), removes a rule left there by an earlier
// save, so that loading the project gives the job saved. The reason when it cannot: nothing
// is overwritten that holds something else than what would be written.
std::optional<std::string> PutRuleBesideProject(const std::filesystem::path& project,
                                                const std::filesystem::path& ruleFile,
                                                const data::SerialRule* rule);

}  // namespace px800::app
