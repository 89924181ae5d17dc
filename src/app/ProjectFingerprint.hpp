#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace px800::app {

// The fingerprint of the job a project file holds, as loading it in the window would give,
// worked out aside, so that the job loaded now stays whatever the answer. Nothing, with the
// reason in why, when the file cannot be loaded.
std::optional<std::uint32_t> ProjectFingerprint(const std::filesystem::path& project,
                                                std::string& why);

// Whether the project's job has the fingerprint expected (eight hex digits). When it has not,
// or the text or the file is bad, why says so, with both values.
bool ProjectHasFingerprint(const std::filesystem::path& project, std::string_view expected,
                           std::string& why);

}  // namespace px800::app
