#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ActionResult.hpp"
#include "app/Commands.hpp"
#include "app/ReleaseLedger.hpp"
#include "app/SignedJob.hpp"
#include "data/JobSettings.hpp"
#include "link/Channel.hpp"
#include "link/Outcome.hpp"
#include "view/Clock.hpp"

namespace px800::app {

// A station set to run signed jobs only lets through what an engineer released: a project
// signed by a trusted key, unchanged since, valid today, meant for this station, not older
// than a version of its product that ran here, with chips left of its count. A loose object
// file does not run there at all, and neither does a job changed after it was loaded (its
// fingerprint is checked again before every round).
//
// A counted release takes a chip before each chip is programmed and gives it back when the
// chip does not pass; a download hands the units their share of what is left as their count
// limits, taken for good.
class JobRelease {
 public:
  struct Parts {
    const view::Clock& Clock;
    link::Channels& Channels;
    const data::JobSettings& Job;
  };
  explicit JobRelease(Parts parts) : p_(parts) {}

  // Reads the station's settings from the application folder's station file.
  void SetAppDir(const std::filesystem::path& appDir);
  bool Required() const { return required_; }
  const std::string& StationId() const { return stationId_; }

  // A project about to be loaded: refused, with the reason, when the station runs signed jobs
  // only and this one may not run here now. Admitted, it is the job the rounds check.
  ActionResult Admit(const std::filesystem::path& project);
  // A loose object file about to be loaded as the job: refused on such a station.
  ActionResult AdmitLooseFile(const std::string& file);

  // Before a round of command on the channels, with the fingerprint of the job as it will be
  // sent: refused when it is not the admitted job, or its count cannot cover the round. A
  // refusal after this one (another check of the round) calls Abandon.
  ActionResult Preparing(Command command, const std::vector<int>& channels,
                         std::uint32_t fingerprint);
  void Abandon();
  // A channel's operation has ended: a chip taken that did not pass is given back.
  void Ended(const link::Outcome& outcome);

  // "signed by KEYID, version N, M chips left" for the station strip; empty when no signed job
  // is loaded.
  std::string Summary();
  // The admitted release's key ID, product and version, for a chip's record line.
  void RecordFields(nlohmann::json& line) const;
  // The most chips a unit may number after a download, when serial numbers limit it.
  std::function<std::optional<std::uint32_t>()> UnitBlock;
  // Told whenever the summary may have changed.
  std::function<void()> Changed;
  // Told of every refusal, for the production record: the job's file and the reason.
  std::function<void(const std::string& job, const std::string& reason)> Refused;

 private:
  ActionResult Refuse(const std::string& job, std::string reason);
  // Why the release may not run here today (its dates, its stations); empty when it may.
  std::string Unfit(const data::JobManifest& manifest, const std::string& name) const;
  ReleaseLedger* Ledger(std::string& error);
  std::optional<ReleaseLedger::Release> Release() const;
  std::string Today() const;
  ActionResult TakeForDownload(const std::vector<int>& channels);

  Parts p_;
  std::filesystem::path appDir_;
  bool required_ = false;
  std::vector<std::string> trusted_;
  std::string stationId_;
  std::string stationProblem_;  // the station file could not be used
  std::unique_ptr<ReleaseLedger> ledger_;
  // The job admitted last, and its file.
  std::optional<SignedJob> admitted_;
  std::filesystem::path project_;
  // The channels holding a chip taken of the count, and the round's, until it starts.
  std::array<bool, kChannelCount> holding_{};
  std::vector<int> taken_;
};

}  // namespace px800::app
