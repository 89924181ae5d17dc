// px800-cli job: an engineer's keys, and the signatures that release a project for the line.
//   keygen --out NAME   NAME.pub and NAME.key (the secret key encrypted with a passphrase)
//   sign JOB.pvn        JOB.pvn.minisig with the release's manifest as its trusted comment
//   show JOB.pvn        the manifest, and whether it verifies against the station's keys
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "app/SignedJob.hpp"
#include "app/Station.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Secret.hpp"
#include "cli/Verb.hpp"
#include "data/FileIo.hpp"
#include "data/JobFingerprint.hpp"
#include "data/Minisign.hpp"
#include "data/Utf8Path.hpp"

namespace px800::cli {
namespace {

namespace minisign = data::minisign;

// The passphrase's key costs a quarter of a GiB of memory and well under a second on a bench PC:
// what a guess costs an attacker who has the file.
constexpr minisign::KdfCost kKeyCost{33554432ULL, 268435456ULL};
// The size limit passed to ReadWholeFile when ReadSecretKey reads a secret key file.
constexpr std::size_t kMostKeyFileBytes = 4096;

// CLI11 binds every subcommand's options into one instance, so only the fields of the chosen
// Action carry meaning.
struct JobOptions {
  std::string Action;
  std::string AppDir;
  bool Json = false;
  // keygen
  std::string Out;
  bool NoPassphrase = false;
  bool Force = false;
  // sign and show
  std::string Project;
  std::string Key;
  data::JobManifest Release;
  // Bound on its own by --count and copied into Release.Count when Sign starts.
  std::optional<std::uint64_t> Count;
};

// On Windows a new file takes its folder's access list (under the user's own profile, that
// user's alone) and the mode only sets or clears its read-only flag.
bool WriteNew(const std::string& path, std::string_view text, bool force, unsigned mode,
              std::ostream& err) {
  // The error_code form keeps exists from throwing; when the check itself fails it returns false,
  // and the write goes ahead.
  std::error_code ec;
  if (!force && std::filesystem::exists(data::PathOf(path), ec)) {
    err << fmt::format("{} exists already (--force overwrites it): nothing written.\n", path);
    return false;
  }
  std::string why;
  // On failure, why holds the reason, which is printed ahead of ": nothing written.".
  if (!data::WriteFileAtomically(path, text, why)) {
    err << why << ": nothing written.\n";
    return false;
  }
  // The mode is set only after the text is written, and a failure here is not reported: ec is
  // dropped and true is returned.
  std::filesystem::permissions(data::PathOf(path), static_cast<std::filesystem::perms>(mode), ec);
  return true;
}

// Exit 2 when no usable passphrase comes, 1 when a key file cannot be written, otherwise 0. With
// --no-passphrase, passphrase stays an empty string and no prompt is made.
int Keygen(const JobOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
  std::string passphrase;
  if (!options.NoPassphrase) {
    // The last argument is true here and false in ReadSecretKey; keygen's help says a new
    // passphrase is typed twice.
    const auto typed = ReadSecret(in, err, "Passphrase of the new secret key", true);
    if (!typed) return kExitUsage;
    if (typed->empty()) {
      err << "An empty passphrase is refused (--no-passphrase writes the key unencrypted): "
             "nothing changed.\n";
      return kExitUsage;
    }
    passphrase = *typed;
  }
  // The key pair is made only once the passphrase has been accepted, so a refusal leaves no files
  // behind.
  const minisign::KeyPair pair = minisign::GenerateKeyPair();
  const std::string secret = options.Out + ".key";
  const std::string pub = options.Out + ".pub";
  // The secret key first, readable by its owner alone; the public key only once it is there.
  if (!WriteNew(secret, minisign::SecretKeyText(pair.Secret, passphrase, kKeyCost), options.Force,
                0600, err) ||
      !WriteNew(pub, minisign::PublicKeyText(pair.Public), options.Force, 0644, err)) {
    // Because of ||, a failed secret key write means the public key is never tried; a failed
    // public key write leaves the .key already written.
    return kExitFailed;
  }
  const std::string id = minisign::KeyIdText(pair.Public.Id);
  if (options.Json) {
    out << nlohmann::json{{"command", "job keygen"},
                          {"key_id", id},
                          {"public_key", pub},
                          {"secret_key", secret},
                          {"encrypted", !options.NoPassphrase}}
               .dump(2)
        << '\n';
  } else {
    out << fmt::format("key ID       {}\npublic key   {}\nsecret key   {}{}\n", id, pub, secret,
                       options.NoPassphrase ? " (not encrypted)" : "");
  }
  return kExitOk;
}

// Every failure writes its reason ending in "nothing was signed" and returns nullopt; the
// passphrase is asked for only when the file says its key is encrypted.
std::optional<minisign::SecretKey> ReadSecretKey(const std::string& file, std::istream& in,
                                                 std::ostream& err) {
  data::FileContents text;
  std::string why;
  if (!data::ReadWholeFile(file, text, why, kMostKeyFileBytes)) {
    err << why << ": nothing was signed.\n";
    return std::nullopt;
  }
  // nullopt means the text is not a secret key; true means a passphrase is needed to open it.
  const auto encrypted = minisign::SecretKeyEncrypted(text.Text());
  if (!encrypted) {
    err << fmt::format("{} is not a minisign secret key: nothing was signed.\n", file);
    return std::nullopt;
  }
  std::string passphrase;
  if (*encrypted) {
    const auto typed = ReadSecret(in, err, fmt::format("Passphrase of {}", file), false);
    if (!typed) return std::nullopt;
    passphrase = *typed;
  }
  // When the text and passphrase do not give a key, ParseSecretKey puts the reason in why.
  auto key = minisign::ParseSecretKey(text.Text(), passphrase, why);
  if (!key) err << fmt::format("{}: {}: nothing was signed.\n", file, why);
  return key;
}

// options is taken by value because Release.Count is written here. The manifest is checked and the
// project read before the key, so a bad manifest or an unreadable project never asks for a
// passphrase. Every failure before the write ends with 2.
int Sign(JobOptions options, std::istream& in, std::ostream& out, std::ostream& err) {
  options.Release.Count = options.Count;
  // The manifest is checked as a station will read it before the passphrase is asked for.
  std::string why;
  const auto manifest = app::ManifestFor(options.Project, options.Release, why);
  if (!manifest) {
    err << why << ": nothing was signed.\n";
    return kExitUsage;
  }
  // This exact line is both signed and checked: a manifest that ManifestFor builds but
  // ParseManifest rejects ends here with exit 2.
  const std::string line = data::ManifestLine(*manifest);
  if (!data::ParseManifest(line, why)) {
    err << fmt::format("The manifest cannot be signed: {}: nothing was signed.\n", why);
    return kExitUsage;
  }
  data::FileContents project;
  // The project's bytes are what the signature covers.
  if (!data::ReadWholeFile(options.Project, project, why)) {
    err << why << ": nothing was signed.\n";
    return kExitUsage;
  }
  const auto key = ReadSecretKey(options.Key, in, err);
  if (!key) return kExitUsage;
  // The manifest line is the trusted comment; the other comment reads "px800 job PRODUCT version
  // VERSION".
  const auto signature = minisign::Sign(
      *key, project.Bytes(), line,
      fmt::format("px800 job {} version {}", manifest->Product, manifest->Version), why);
  if (!signature) {
    err << fmt::format("{}: nothing was signed.\n", why);
    return kExitUsage;
  }
  // force is true, so an existing signature next to the project is always replaced.
  const std::string file = app::SignatureOf(options.Project).string();
  if (!WriteNew(file, minisign::SignatureText(*signature), true, 0644, err)) return kExitFailed;
  if (options.Json) {
    out << nlohmann::json{{"command", "job sign"},
                          {"signature", file},
                          {"key_id", minisign::KeyIdText(key->Id)},
                          {"manifest", nlohmann::json::parse(line)}}
               .dump(2)
        << '\n';
  } else {
    out << fmt::format("signature    {}\nkey ID       {}\nmanifest     {}\n", file,
                       minisign::KeyIdText(key->Id), line);
  }
  return kExitOk;
}

// "any day", "from D", "until D" or "from D until E".
std::string ValidityText(const data::JobManifest& m) {
  if (!m.ValidFrom && !m.ValidUntil) return "any day";
  std::string text;
  if (m.ValidFrom) text = "from " + *m.ValidFrom;
  // The word before "until" depends on whether "from D" is already there.
  if (m.ValidUntil) text += (text.empty() ? "until " : " until ") + *m.ValidUntil;
  return text;
}

// Exit 0 when the job verifies and 1 when it does not, in both the JSON and the text output. A
// station settings error is printed but does not stop the check: whatever ReadStation returned
// supplies the trusted keys.
int Show(const JobOptions& options, std::ostream& out, std::ostream& err) {
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  std::string stationError;
  const app::StationSettings station = app::ReadStation(*appDir, stationError);
  if (!stationError.empty()) err << stationError << '\n';
  const app::SignedJob job = app::CheckSignedJob(options.Project, station.TrustedKeys);
  // Verification is judged only by an empty Problem; Signed and Trusted are reported beside it.
  const bool verifies = job.Problem.empty();
  if (options.Json) {
    nlohmann::json document{{"command", "job show"},
                            {"project", options.Project},
                            {"signed", job.Signed},
                            {"verifies", verifies}};
    // key_id and trusted appear only for a signed project.
    if (job.Signed) {
      document["key_id"] = job.KeyId;
      document["trusted"] = job.Trusted;
    }
    // The manifest is shown whenever one was read, including when verification failed.
    if (job.Manifest)
      document["manifest"] = nlohmann::json::parse(data::ManifestLine(*job.Manifest));
    if (!verifies) document["problem"] = job.Problem;
    // error_handler_t::replace substitutes invalid UTF-8 in strings such as the project path
    // instead of letting dump throw.
    out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return verifies ? kExitOk : kExitFailed;
  }
  out << fmt::format("project      {}\n", options.Project);
  if (job.Signed) {
    out << fmt::format("signed by    {} ({})\n", job.KeyId,
                       job.Trusted ? "trusted by this station" : "not trusted by this station");
  }
  if (const auto& m = job.Manifest) {
    out << fmt::format("product      {}\nversion      {}\nfingerprint  {}\n", m->Product,
                       m->Version, data::FingerprintText(m->Fingerprint))
        << fmt::format("valid        {}\n", ValidityText(*m))
        << fmt::format("chips        {}\n",
                       m->Count ? std::to_string(*m->Count) : std::string("no count"))
        << fmt::format("stations     {}\n", m->Stations.empty()
                                                ? std::string("any")
                                                : fmt::format("{}", fmt::join(m->Stations, ", ")))
        << fmt::format("rule SHA-256 {}\n", m->RuleSha256.value_or("no serial-number rule"));
  }
  out << (verifies ? std::string("verifies     yes\n")
                   : fmt::format("verifies     no: {}\n", job.Problem));
  return verifies ? kExitOk : kExitFailed;
}

// Declare binds each subcommand's options to options_, and the final callback records which
// subcommand was chosen; Run then adds the global options and dispatches on that name.
class JobVerb final : public Verb {
 public:
  JobVerb()
      : Verb("job",
             "Sign projects so that stations run only released jobs (needs keygen, sign or "
             "show)") {}

  void Declare(CLI::App& sub) override {
    // Exactly one of keygen, sign or show must be given, which is why front() in the final
    // callback always has an element.
    sub.require_subcommand(1);
    CLI::App* keygen = sub.add_subcommand(
        "keygen",
        "Write NAME.pub and NAME.key, an Ed25519 key pair in minisign's format; the secret key "
        "is encrypted with a passphrase typed twice (or one line of the standard input)");
    keygen->add_option("--out", options_.Out, "NAME: the files' path without .pub/.key")
        ->required();
    keygen->add_flag("--no-passphrase", options_.NoPassphrase,
                     "Write the secret key unencrypted (as minisign -W), for a signing server");
    keygen->add_flag("--force", options_.Force, "Overwrite key files that exist");

    CLI::App* sign = sub.add_subcommand(
        "sign",
        "Write JOB.pvn.minisig: the project, its serial-number rule and the release's "
        "manifest signed; minisign -Vm verifies it");
    sign->add_option("PROJECT", options_.Project, "The project file")->required();
    sign->add_option("--key", options_.Key, "The secret key file")->required();
    sign->add_option("--product", options_.Release.Product, "The product's name")->required();
    sign->add_option("--version", options_.Release.Version,
                     "The release's version, a number that grows with every release")
        ->required();
    sign->add_option("--valid-from", options_.Release.ValidFrom, "YYYY-MM-DD: first day it runs");
    sign->add_option("--valid-until", options_.Release.ValidUntil, "YYYY-MM-DD: last day it runs");
    sign->add_option("--count", options_.Count, "How many good chips it may make");
    sign->add_option("--station", options_.Release.Stations,
                     "A station ID it may run on (repeat for more; none: any)");

    CLI::App* show = sub.add_subcommand(
        "show",
        "The manifest signed with a project, and whether it verifies against this "
        "station's trusted keys (exit 1 when it does not)");
    show->add_option("PROJECT", options_.Project, "The project file")->required();
    // Runs after parsing, so Action holds the name of the subcommand that was actually given.
    sub.final_callback(
        [this, &sub] { options_.Action = sub.get_subcommands().front()->get_name(); });
  }

  int Run(const GlobalOptions& global, std::istream& in, std::ostream& out,
          std::ostream& err) override {
    // Copied here because global options are known only once parsing is done.
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    if (options_.Action == "keygen") return Keygen(options_, in, out, err);
    if (options_.Action == "sign") return Sign(options_, in, out, err);
    // With one subcommand required, any Action other than keygen or sign can only be show.
    return Show(options_, out, err);
  }

 private:
  JobOptions options_;
};

}  // namespace

std::unique_ptr<Verb> MakeJobVerb() {
  return std::make_unique<JobVerb>();
}

}  // namespace px800::cli
