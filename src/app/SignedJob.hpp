#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "data/JobManifest.hpp"

namespace px800::app {

// A project's signature lies beside it: JOB.pvn has JOB.pvn.minisig, as minisign names it.
std::filesystem::path SignatureOf(const std::filesystem::path& project);

// The SHA-256 of the canonical bytes of the serial-number rule beside a project (its values
// and its lists' lines), in lower-case hex; none when the project has no rule. Error says why
// when a rule is there but cannot be read.
struct RuleDigest {
  std::optional<std::string> Digest;
  std::string Error;
};
RuleDigest RuleDigestOf(const std::filesystem::path& project);

// A project's signature, read and checked.
struct SignedJob {
  bool Signed = false;                        // a signature file is there and could be read
  std::string KeyId;                          // of the key that made it, when signed
  bool Trusted = false;                       // that key is one of the trusted ones
  std::optional<data::JobManifest> Manifest;  // when the signature and its manifest are whole
  // Empty when the project is signed by a trusted key, neither it nor its rule changed since,
  // and its manifest describes it; else why not, as one sentence naming the file.
  std::string Problem;
};

// Reads project and its signature file and checks them against the trusted keys (minisign
// public keys, as the station keeps them).
SignedJob CheckSignedJob(const std::filesystem::path& project,
                         std::span<const std::string> trustedKeys);

// The manifest to sign a project with: release with the project's job fingerprint and rule
// digest filled in. Nothing, with why, when the project cannot be loaded.
std::optional<data::JobManifest> ManifestFor(const std::filesystem::path& project,
                                             data::JobManifest release, std::string& why);

}  // namespace px800::app
