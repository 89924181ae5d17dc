/*
 * Puts a project's serial-number rule beside it, or removes a rule left there when the job has
 * none. The list files the rule names are copied into the project's folder first, and the rule
 * file last. A list file that is already there with other contents is left alone and stops the
 * save. The rule file itself is replaced. A copy onto the same file, or onto identical bytes,
 * writes nothing.
 */
#include "app/ProjectRule.hpp"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "data/FileIo.hpp"

namespace px800::app {
namespace {

// The file's bytes; nothing, with the reason, when it cannot be read.
std::optional<std::string> Contents(const std::filesystem::path& file, std::string& error) {
  data::FileContents contents;
  if (!data::ReadWholeFile(file.string(), contents, error)) return std::nullopt;
  return std::string(contents.Text());
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // With the error_code form, paths that are missing or cannot be compared count as different,
  // rather than throwing.
  return std::filesystem::equivalent(a, b, ec);
}

// Copies from to to, unless to is from itself or already holds the same bytes.
std::optional<std::string> Copy(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool replace) {
  // Copying a file onto itself is skipped, because reading it and rewriting it would change
  // nothing.
  if (SameFile(from, to)) return std::nullopt;
  std::string error;
  const auto bytes = Contents(from, error);
  if (!bytes) return error;
  std::error_code ec;
  if (std::filesystem::exists(to, ec)) {
    const auto there = Contents(to, error);
    // Identical bytes are already there, so nothing is written. A target that cannot be read falls
    // through to replacement or refusal.
    if (there && *there == *bytes) return std::nullopt;
    if (!replace) {
      return fmt::format("{} is there already with other contents; it is left as it is",
                         to.string());
    }
  }
  if (!data::WriteFileAtomically(to.string(), *bytes, error)) return error;
  return std::nullopt;
}

}  // namespace

std::filesystem::path RuleBesideProject(const std::filesystem::path& project) {
  std::filesystem::path rule = project;
  // For example, JOB.pvn gives JOB.sn.json in the same folder.
  rule.replace_extension(".sn.json");
  return rule;
}

std::optional<std::string> PutRuleBesideProject(const std::filesystem::path& project,
                                                const std::filesystem::path& ruleFile,
                                                const data::SerialRule* rule) {
  const std::filesystem::path beside = RuleBesideProject(project);
  if (rule == nullptr) {
    std::error_code ec;
    // Removing a file that is not there sets no error, so a project never saved with a rule
    // succeeds here.
    std::filesystem::remove(beside, ec);
    if (ec) return fmt::format("{}: {}", beside.string(), ec.message());
    return std::nullopt;
  }
  // The lists first: a rule beside the project always finds its lines.
  std::set<std::string> lists;
  for (const data::RuleField& field : rule->Fields) {
    if (field.Kind == data::FieldKind::List) lists.insert(field.ListFile);
  }
  for (const std::string& list : lists) {
    // Lists are found beside ruleFile and copied beside the project, without replacing one that
    // differs.
    if (auto why = Copy(ruleFile.parent_path() / list, beside.parent_path() / list, false)) {
      return why;
    }
  }
  return Copy(ruleFile, beside, true);
}

}  // namespace px800::app
