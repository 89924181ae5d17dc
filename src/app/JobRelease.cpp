/*
 * Decides whether a station that requires signed jobs may load and run a job, and keeps count of
 * the chips a counted release has left. SetAppDir reads the station settings and drops any ledger
 * and admitted job. Admit checks a project's signature, dates, stations, version and remaining
 * count before keeping it in admitted_. Preparing checks each round against that job's fingerprint
 * and dates, notes the run and takes chips from the ledger. Abandon and Ended give taken chips
 * back. Every refusal goes through Refuse, which tells the Refused callback.
 */
#include "app/JobRelease.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/Station.hpp"
#include "data/JobFingerprint.hpp"

namespace px800::app {
namespace {

constexpr std::string_view kLooseFile =
    "This station runs signed jobs only: {} is not a signed project. Open the project file the "
    "engineer signed.";
constexpr std::string_view kNoJob =
    "This station runs signed jobs only: load the project file the engineer signed first.";
constexpr std::string_view kChanged =
    "The job was changed after {} was loaded (its fingerprint is {}, the signed one {}): load "
    "the signed project again.";
constexpr std::string_view kNotYet = "{}: version {} of {} is valid from {}; today is {}.";
constexpr std::string_view kExpired = "{}: version {} of {} was valid until {}; today is {}.";
constexpr std::string_view kOtherStation =
    "{}: version {} of {} may run on station {}, not on this station ({}).";
constexpr std::string_view kOlder =
    "{}: version {} of {} is older than version {}, which this station has run.";
constexpr std::string_view kUsedUp =
    "{}: version {} of {} may make {} chips, and all {} are made or being made.";
constexpr std::string_view kTooFewLeft =
    "Version {} of {} has {} chips left, fewer than the {} units of this round: choose fewer "
    "channels.";
constexpr std::string_view kSummary = "signed by {}, version {}, {} chips left";
constexpr std::string_view kSummaryNoCount = "signed by {}, version {}";

// Maps a 1-based channel to an array slot, clamping into 1..kChannelCount first, so channels 0 and
// 1 share slot 0.
std::size_t Slot(int channel) {
  return static_cast<std::size_t>(std::clamp(channel, 1, kChannelCount) - 1);
}

std::string Listed(const std::vector<std::string>& stations) {
  return fmt::format("{}", fmt::join(stations, " or "));
}

}  // namespace

void JobRelease::SetAppDir(const std::filesystem::path& appDir) {
  appDir_ = appDir;
  // stationProblem_ receives what ReadStation reports; while it is not empty, Admit refuses every
  // project.
  const StationSettings station = ReadStation(appDir, stationProblem_);
  required_ = station.RequireSigned;
  trusted_ = station.TrustedKeys;
  stationId_ = StationIdOf(station);
  // After this reset, the ledger is reopened from the new folder on its next use, and no job stays
  // admitted across a change of folder.
  ledger_.reset();
  admitted_.reset();
}

ReleaseLedger* JobRelease::Ledger(std::string& error) {
  // The ledger is opened on first use and then kept; a failed open leaves ledger_ null, so the
  // next call tries again.
  if (!ledger_) ledger_ = ReleaseLedger::Open(appDir_ / ReleaseLedger::kFileName, error);
  return ledger_.get();
}

std::optional<ReleaseLedger::Release> JobRelease::Release() const {
  if (!admitted_ || !admitted_->Manifest) return std::nullopt;
  const data::JobManifest& m = *admitted_->Manifest;
  return ReleaseLedger::Release{admitted_->KeyId, m.Product, m.Version, m.Count};
}

void JobRelease::RecordFields(nlohmann::json& line) const {
  const auto release = Release();
  if (!release) return;
  line["key_id"] = release->KeyId;
  line["product"] = release->Product;
  line["job_version"] = release->Version;
}

// The date is zero-padded year-month-day, so Unfit's plain string comparison with the manifest's
// dates orders them as dates when those use the same form.
std::string JobRelease::Today() const {
  const view::LocalTime now = p_.Clock.Now();
  return fmt::format("{:04}-{:02}-{:02}", now.Year, now.Month, now.Day);
}

ActionResult JobRelease::Refuse(const std::string& job, std::string reason) {
  if (Refused) Refused(job, reason);
  return ActionResult::BadInput(std::move(reason));
}

std::string JobRelease::Unfit(const data::JobManifest& m, const std::string& name) const {
  const std::string today = Today();
  // Both bounds are optional and inclusive: a release is fit on its ValidFrom and ValidUntil days
  // themselves. An empty Stations list allows every station.
  if (m.ValidFrom && today < *m.ValidFrom) {
    return fmt::format(kNotYet, name, m.Version, m.Product, *m.ValidFrom, today);
  }
  if (m.ValidUntil && today > *m.ValidUntil) {
    return fmt::format(kExpired, name, m.Version, m.Product, *m.ValidUntil, today);
  }
  if (!m.Stations.empty() &&
      std::find(m.Stations.begin(), m.Stations.end(), stationId_) == m.Stations.end()) {
    return fmt::format(kOtherStation, name, m.Version, m.Product, Listed(m.Stations), stationId_);
  }
  return {};
}

ActionResult JobRelease::Admit(const std::filesystem::path& project) {
  if (!required_) return ActionResult::Done();
  // A project refused leaves the job loaded as it was, and with it the release admitted last.
  const std::string name = project.string();
  // Each refusal returns early, so admitted_ and project_ change only after every check has
  // passed.
  if (!stationProblem_.empty()) return Refuse(name, stationProblem_);
  SignedJob job = CheckSignedJob(project, trusted_);
  if (!job.Problem.empty()) return Refuse(name, job.Problem);
  const data::JobManifest& m = *job.Manifest;
  if (std::string why = Unfit(m, name); !why.empty()) return Refuse(name, std::move(why));
  std::string error;
  ReleaseLedger* ledger = Ledger(error);
  if (!ledger) return Refuse(name, error);
  const auto highest = ledger->HighestVersion(m.Product, error);
  if (!highest) return Refuse(name, error);
  // Equal versions pass, so the same release may be loaded again; only a version below the highest
  // the ledger holds for the product is refused.
  if (m.Version < *highest) {
    return Refuse(name, fmt::format(kOlder, name, m.Version, m.Product, *highest));
  }
  const ReleaseLedger::Release release{job.KeyId, m.Product, m.Version, m.Count};
  const auto left = ledger->Left(release, error);
  if (!left) return Refuse(name, error);
  if (m.Count && *left == 0) {
    return Refuse(name, fmt::format(kUsedUp, name, m.Version, m.Product, *m.Count, *m.Count));
  }
  admitted_ = std::move(job);
  project_ = project;
  if (Changed) Changed();
  return ActionResult::Done();
}

ActionResult JobRelease::AdmitLooseFile(const std::string& file) {
  if (!required_) return ActionResult::Done();
  return Refuse(file, fmt::format(kLooseFile, file));
}

ActionResult JobRelease::Preparing(Command command, const std::vector<int>& channels,
                                   std::uint32_t fingerprint) {
  // Every round starts afresh. taken_ and each channel's own count limit are cleared before any
  // early return, so a refused or read-only round leaves no share from an earlier download behind.
  taken_.clear();
  for (int n = 1; n <= kChannelCount; ++n) p_.Channels.At(n).OwnCountLimit.reset();
  // Reads and the commands that send no job leave the chips as they are made.
  if (!required_ || !InfoOf(command).NeedsImage || channels.empty()) return ActionResult::Done();
  const auto release = Release();
  if (!release) return Refuse({}, std::string(kNoJob));
  const std::string name = project_.string();
  // The fingerprint passed in is compared with the admitted manifest's stored fingerprint; the
  // project file is not read again.
  if (fingerprint != admitted_->Manifest->Fingerprint) {
    return Refuse(name, fmt::format(kChanged, name, data::FingerprintText(fingerprint),
                                    data::FingerprintText(admitted_->Manifest->Fingerprint)));
  }
  // A window left open past the release's last day runs it no more.
  if (std::string why = Unfit(*admitted_->Manifest, name); !why.empty()) {
    return Refuse(name, std::move(why));
  }
  std::string error;
  ReleaseLedger* ledger = Ledger(error);
  if (!ledger) return Refuse(name, error);
  // The run is noted before any chips are taken, so it is recorded for Download and for commands
  // that take no chips as well.
  if (!ledger->NoteRun(*release, Today(), error)) return Refuse(name, error);
  if (command == Command::Download) return TakeForDownload(channels);
  if (command != Command::Auto && command != Command::Program) return ActionResult::Done();
  // Auto and Program take one chip per channel up front. holding_ marks each channel until Ended,
  // which gives the chip back on failure and keeps it on success.
  if (!ledger->Take(*release, channels.size(), error)) return Refuse(name, error);
  taken_ = channels;
  for (const int n : channels) holding_[Slot(n)] = true;
  if (Changed) Changed();
  return ActionResult::Done();
}

// Each unit gets an even share of what is left, within the job's own count limit and its block
// of serial numbers; what they are given is taken now, for nobody can tell how many of them a
// unit will make by itself.
ActionResult JobRelease::TakeForDownload(const std::vector<int>& channels) {
  const ReleaseLedger::Release release = *Release();
  if (!release.Count) return ActionResult::Done();
  const std::string name = project_.string();
  std::string error;
  const auto left = ledger_->Left(release, error);
  if (!left) return Refuse(name, error);
  const std::uint64_t units = channels.size();
  if (*left < units) {
    return Refuse(name, fmt::format(kTooFewLeft, release.Version, release.Product, *left, units));
  }
  const data::JobSettings& job = p_.Job;
  // A limit that is switched off, 0 or 0xFFFFFFFF counts as none, which leaves each share capped
  // at 0xFFFFFFFE, and by UnitBlock when it returns a value.
  const bool limited = job.CountLimitOn && job.CountLimit != 0 && job.CountLimit != 0xFFFFFFFF;
  std::uint64_t most = limited ? job.CountLimit : std::numeric_limits<std::uint32_t>::max() - 1;
  if (const auto block = UnitBlock ? UnitBlock() : std::nullopt) {
    most = std::min<std::uint64_t>(most, *block);
  }
  std::vector<std::uint32_t> shares;
  std::uint64_t total = 0;
  for (std::uint64_t k = 0; k < units; ++k) {
    // The remainder goes to the first units: 10 left over 3 units gives 4, 3, 3. Each share is
    // then capped at most, and only the capped total is taken from the ledger.
    const std::uint64_t share = *left / units + (k < *left % units ? 1 : 0);
    shares.push_back(static_cast<std::uint32_t>(std::min(share, most)));
    total += shares.back();
  }
  // These chips are taken for good: a download marks no channel in holding_, so Ended never gives
  // them back.
  if (!ledger_->Take(release, total, error)) return Refuse(name, error);
  for (std::size_t k = 0; k < channels.size(); ++k) {
    p_.Channels.At(channels[k]).OwnCountLimit = shares[k];
  }
  if (Changed) Changed();
  return ActionResult::Done();
}

void JobRelease::Abandon() {
  const auto release = Release();
  // Gives back one chip per channel of the round and clears their holding flags, so a later Ended
  // for those channels gives nothing back a second time.
  if (release && !taken_.empty()) {
    std::string error;
    if (ledger_) ledger_->GiveBack(*release, taken_.size(), error);
  }
  for (const int n : taken_) holding_[Slot(n)] = false;
  taken_.clear();
  if (Changed) Changed();
}

void JobRelease::Ended(const link::Outcome& outcome) {
  bool& holding = holding_[Slot(outcome.Channel)];
  // Only a channel still holding a chip counts here; clearing the flag first makes a second Ended
  // for the same channel do nothing.
  if (!holding) return;
  holding = false;
  const auto release = Release();
  if (!outcome.Ok() && release && ledger_) {
    std::string error;
    ledger_->GiveBack(*release, 1, error);
  }
  if (Changed) Changed();
}

std::string JobRelease::Summary() {
  const auto release = Release();
  if (!release) return {};
  // Without a count, or when the ledger cannot be read, the summary leaves out the number of chips
  // left.
  if (!release->Count) return fmt::format(kSummaryNoCount, release->KeyId, release->Version);
  std::string error;
  ReleaseLedger* ledger = Ledger(error);
  const auto left = ledger ? ledger->Left(*release, error) : std::nullopt;
  if (!left) return fmt::format(kSummaryNoCount, release->KeyId, release->Version);
  return fmt::format(kSummary, release->KeyId, release->Version, *left);
}

}  // namespace px800::app
