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
#include "app/SerialLedger.hpp"
#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/SerialRule.hpp"
#include "data/TargetInfo.hpp"
#include "link/Channel.hpp"
#include "link/Outcome.hpp"
#include "view/Clock.hpp"
#include "view/Presentation.hpp"

namespace px800::app {

// Who gets which serial number.
//
// Without a rule, the job's counter: a download gives each unit a block of numbers of its own,
// so that units counting up by themselves never write the same number twice, and the next
// download starts after the blocks given.
//
// With a rule, the ledger: before a chip is programmed its channel reserves the next number,
// the rule's bytes go into the blocks sent on that channel, and when the chip has ended the
// number is committed (it passed), returned (it failed before any of the bytes were sent) or
// voided (the bytes may be in a chip that failed). A download leases each unit a block.
class SerialAssigner {
 public:
  struct Parts {
    const view::Clock& Clock;
    link::Channels& Channels;
    data::TargetInfo& Target;
    data::JobSettings& Job;
    const data::Images& Images;
    view::Presentation& View;
  };
  explicit SerialAssigner(Parts parts) : p_(parts) {}

  // Chips a unit may make from one block of a download.
  static constexpr std::uint32_t kDefaultBlockSize = 1000;
  std::uint32_t BlockSize = kDefaultBlockSize;
  // A chip that failed after its bytes were sent gives its number back instead of voiding it.
  bool ReuseWhenInDoubt = false;

  // The rule the next commands number chips by, from its file; refused when it cannot be read.
  ActionResult SetRule(const std::filesystem::path& file);
  void ClearRule();
  const data::SerialRule* Rule() const { return rule_ ? &*rule_ : nullptr; }
  // The most chips a unit can number after a download: its block's size, when it gets one.
  std::optional<std::uint32_t> DownloadBlock() const {
    if (!rule_ && !p_.Job.SnEnabled) return std::nullopt;
    return BlockSize;
  }
  const std::filesystem::path& RuleFile() const { return ruleFile_; }
  // What the job fingerprint covers of the rule; empty without one.
  const std::string& RuleBytes() const { return ruleBytes_; }
  // The ledger's file; it is opened when a command first needs it.
  void SetLedgerFile(std::filesystem::path file);
  // The ledger, opened now if it was not; nullptr, with the reason, when it cannot be.
  SerialLedger* Ledger(std::string& error);
  // The job the commands send, kept with each committed number.
  void SetFingerprint(std::string fingerprint) { fingerprint_ = std::move(fingerprint); }

  // A command is about to start on these channels, its settings collected: each channel's
  // numbers are given. Refused, before any frame goes out, when they cannot be.
  ActionResult Preparing(Command command, const std::vector<int>& channels);
  // Whether the command reads each chip's unique ID before it starts on it.
  bool ReadsChipIdFirst(Command command) const;
  // The unique ID read before the chain, in the channel's ReadData: its number is reserved and
  // its bytes given. The reason when it cannot be.
  std::optional<std::string> ChipIdTaken(int channel);
  // A unit working by itself reports a chip: a good one counts against its lease. What its
  // record line says of it.
  void StandAloneChip(int channel, bool good, nlohmann::json& line);
  // The channel's operation has ended: its number is settled before its record line.
  void Ended(const link::Outcome& outcome);
  // What the channel's record line says of its serial numbers: nothing when its chip got none.
  void RecordFields(int channel, nlohmann::json& line) const;
  // The record line is written: what the channel got is no longer news.
  void Forget(int channel);
  // The number the channel's last chip got, for its gauge's tool tip; empty when none.
  std::string LastNumber(int channel) const;

  // After SnStart changed here: the window's start value follows.
  std::function<void()> StartChanged;

  // A block of a sequence's numbers from the line's central store, set when the station has
  // one: [Start, Start + Size), Source naming the store and its block. At least size numbers,
  // none below floor (what this station numbered before). Nothing, and error says why, when it
  // cannot be had now (the network is down): the station goes on with the blocks it holds.
  struct CentralBlock {
    std::uint64_t Start = 0;
    std::uint64_t Size = 0;
    std::string Source;
  };
  std::function<std::optional<CentralBlock>(const std::string& sequence, std::uint64_t size,
                                            std::uint64_t floor, std::string& error)>
      CentralBlocks;
  // How many numbers the station takes from the central store at a time.
  std::uint64_t StationBlockSize = 1000;

 private:
  // What a channel's operation holds or gave.
  struct Held {
    std::optional<std::uint64_t> Index;  // reserved, or held again by the chip's UID
    bool Again = false;
    std::vector<data::FieldBytes> Bytes;
    std::string Uid;
    std::string State;  // "committed", "returned", "voided", "again" once settled
    std::optional<link::SerialBlock> Block;
    std::optional<std::int64_t> Lease;
  };
  Held& HeldBy(int channel) { return held_[static_cast<std::size_t>(ChannelIndex(channel))]; }
  const Held& HeldBy(int channel) const {
    return held_[static_cast<std::size_t>(ChannelIndex(channel))];
  }

  // The name a unit's lease goes by: its identification and channel.
  std::string UnitName(int channel) const;
  ActionResult CounterBlocks(const std::vector<int>& channels);
  ActionResult LeaseBlocks(const std::vector<int>& channels);
  ActionResult Reserve(const std::vector<int>& channels);
  // The rule fits the chip and its data and the ledger is there.
  ActionResult RuleReady();
  // With a central store: the station's blocks hold count numbers (in one block, inARow, for
  // a lease), a new block taken when they do not.
  ActionResult EnsureRoom(SerialLedger& ledger, std::uint64_t count, bool inARow);
  // The blocks programmed reach the rule's last field: the used size grows to it.
  void CoverFields();
  // Renders the channel's bytes and hands them to the link layer; the reason when it cannot.
  std::optional<std::string> Give(int channel, std::uint64_t index, bool again,
                                  const std::optional<data::ChipUid>& uid);
  link::ChipBytes OwnBytes(const std::vector<data::FieldBytes>& fields) const;
  // A reserved number that will not be given after all.
  void Release(int channel);
  std::string Now() const;
  data::RuleDate Today() const;

  Parts p_;
  std::optional<data::SerialRule> rule_;
  std::filesystem::path ruleFile_;
  std::string ruleBytes_;
  std::filesystem::path ledgerFile_;
  std::unique_ptr<SerialLedger> ledger_;
  std::string fingerprint_;
  std::array<Held, kChannelCount> held_{};
  // The bytes of the chip each channel programmed last, which a verify on its own expects.
  std::array<std::vector<data::FieldBytes>, kChannelCount> lastBytes_{};
  std::array<std::string, kChannelCount> lastNumber_{};
};

}  // namespace px800::app
