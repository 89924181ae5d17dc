/*
 * Checks a project file against its minisign signature and the station's trusted keys, and builds
 * the manifest such a signature is made with. CheckSignedJob goes through fixed steps, and each
 * failure stops it with one Problem sentence. The steps are: find and read the signature, find a
 * trusted key with its ID, verify the project's bytes, and parse the manifest from the trusted
 * comment. Last, it compares the rule digest and the job fingerprint with the manifest. The rule
 * digest it checks comes from RuleDigestOf, the same call ManifestFor uses to fill the manifest
 * in.
 */
#include "app/SignedJob.hpp"

#include <sodium.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/ProjectFingerprint.hpp"
#include "app/ProjectRule.hpp"
#include "data/Checksums.hpp"
#include "data/FileIo.hpp"
#include "data/JobFingerprint.hpp"
#include "data/Minisign.hpp"
#include "data/SerialRule.hpp"

namespace px800::app {
namespace {

namespace minisign = data::minisign;

// The most bytes read from a signature file.
constexpr std::size_t kMostSignatureBytes = 4096;

}  // namespace

std::filesystem::path SignatureOf(const std::filesystem::path& project) {
  // Appends to the whole name rather than replacing the extension.
  std::filesystem::path signature = project;
  signature += ".minisig";
  return signature;
}

RuleDigest RuleDigestOf(const std::filesystem::path& project) {
  const std::filesystem::path file = RuleBesideProject(project);
  std::error_code ec;
  // A missing rule, or one whose existence cannot be checked, gives neither a digest nor an error.
  if (!std::filesystem::exists(file, ec)) return {};
  const data::RuleLoad load = data::LoadSerialRule(file);
  if (!load.Rule) return {std::nullopt, load.Error};
  // libsodium is initialised before the hash is taken.
  if (sodium_init() < 0) return {std::nullopt, "libsodium could not be started"};
  return {data::Sha256Hex(data::CanonicalRuleBytes(*load.Rule)), {}};
}

SignedJob CheckSignedJob(const std::filesystem::path& project,
                         std::span<const std::string> trustedKeys) {
  SignedJob job;
  const std::string name = project.string();
  const std::filesystem::path signatureFile = SignatureOf(project);
  std::error_code ec;
  if (!std::filesystem::exists(signatureFile, ec)) {
    job.Problem = fmt::format("{} is not signed: there is no {}.", name, signatureFile.string());
    return job;
  }
  data::FileContents text;
  std::string why;
  if (!data::ReadWholeFile(signatureFile.string(), text, why, kMostSignatureBytes)) {
    job.Problem = fmt::format("{}.", why);
    return job;
  }
  const auto signature = minisign::ParseSignature(text.Text(), why);
  if (!signature) {
    job.Problem = fmt::format("The signature {} cannot be used: {}.", signatureFile.string(), why);
    return job;
  }
  // From here on the result names the key, even when the key is not trusted.
  job.Signed = true;
  job.KeyId = minisign::KeyIdText(signature->Id);

  std::optional<minisign::PublicKey> key;
  for (const std::string& line : trustedKeys) {
    std::string ignored;
    const auto trusted = minisign::ParsePublicKey(line, ignored);
    // Lines that do not parse are skipped; if several trusted keys share the ID, the last one is
    // used.
    if (trusted && trusted->Id == signature->Id) key = trusted;
  }
  if (!key) {
    job.Problem =
        fmt::format("{} is signed by key {}, which this station does not trust.", name, job.KeyId);
    return job;
  }
  job.Trusted = true;

  data::FileContents bytes;
  if (!data::ReadWholeFile(name, bytes, why)) {
    job.Problem = fmt::format("{}.", why);
    return job;
  }
  if (const std::string bad = minisign::Verify(*key, bytes.Bytes(), *signature); !bad.empty()) {
    job.Problem = fmt::format("{} was changed after it was signed ({}).", name, bad);
    return job;
  }
  const auto manifest = data::ParseManifest(signature->TrustedComment, why);
  if (!manifest) {
    job.Problem = fmt::format("The manifest signed with {} cannot be used: {}.", name, why);
    return job;
  }
  job.Manifest = manifest;

  const RuleDigest rule = RuleDigestOf(project);
  const std::string ruleFile = RuleBesideProject(project).string();
  if (!rule.Error.empty()) {
    job.Problem = fmt::format("{}: {}", ruleFile, rule.Error);
  } else if (rule.Digest != manifest->RuleSha256) {
    job.Problem =
        !manifest->RuleSha256
            ? fmt::format("The serial-number rule {} was not signed with {}.", ruleFile, name)
        : !rule.Digest
            ? fmt::format("The serial-number rule {} signed with {} is missing.", ruleFile, name)
            : fmt::format("The serial-number rule {} was changed after {} was signed.", ruleFile,
                          name);
  } else if (const auto fingerprint = ProjectFingerprint(project, why); !fingerprint) {
    job.Problem = fmt::format("{}: {}", name, why);
  } else if (*fingerprint != manifest->Fingerprint) {
    job.Problem = fmt::format("The job of {} has the fingerprint {}, not {} as signed.", name,
                              data::FingerprintText(*fingerprint),
                              data::FingerprintText(manifest->Fingerprint));
  }
  return job;
}

std::optional<data::JobManifest> ManifestFor(const std::filesystem::path& project,
                                             data::JobManifest release, std::string& why) {
  const auto fingerprint = ProjectFingerprint(project, why);
  if (!fingerprint) {
    why = fmt::format("{}: {}", project.string(), why);
    return std::nullopt;
  }
  const RuleDigest rule = RuleDigestOf(project);
  if (!rule.Error.empty()) {
    why = fmt::format("{}: {}", RuleBesideProject(project).string(), rule.Error);
    return std::nullopt;
  }
  release.Fingerprint = *fingerprint;
  // An empty digest records that the project had no rule when the manifest was made.
  release.RuleSha256 = rule.Digest;
  return release;
}

}  // namespace px800::app
