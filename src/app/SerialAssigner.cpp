/*
 * Decides each channel's serial numbers and follows every number from reservation to its
 * settlement in the ledger. Preparing runs before a command: it clears the channels' holdings,
 * then hands out blocks from the job counter, leases ledger blocks to units, or reserves one
 * ledger index per channel and renders its bytes through Give into the channel's Own. When the
 * rule reads the chip's unique ID, the reservation waits for ChipIdTaken instead. Ended settles
 * the index according to the outcome, RecordFields writes it into the record line, and Forget
 * clears it after that. The ledger is opened on first use by Ledger and kept in ledger_ for all of
 * these.
 */
#include "app/SerialAssigner.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/texts.hpp"
#include "data/Checksums.hpp"

namespace px800::app {
namespace {

// Two uppercase hex digits per byte, so {0x0A, 0xFF} gives "0AFF"; used for UID text and field
// bytes.
std::string HexText(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) text += fmt::format("{:02X}", b);
  return text;
}

// The fields and their bytes on one line: "sn@0x0800FFF0=000003E8 mac@...".
std::string BytesText(const std::vector<data::FieldBytes>& fields) {
  std::string text;
  for (const data::FieldBytes& f : fields) {
    if (!text.empty()) text += ' ';
    text += fmt::format("{}@0x{:08X}={}", f.Name, f.Address, HexText(f.Bytes));
  }
  return text;
}

}  // namespace

ActionResult SerialAssigner::SetRule(const std::filesystem::path& file) {
  // On failure nothing changes: the previous rule, its file and its bytes stay in force.
  data::RuleLoad load = data::LoadSerialRule(file);
  if (!load.Rule) {
    return ActionResult::BadInput(fmt::format(texts::kSnRuleUnusable, load.Error));
  }
  rule_ = std::move(load.Rule);
  ruleFile_ = file;
  ruleBytes_ = data::CanonicalRuleBytes(*rule_);
  // With a chip already selected, the used flash size may grow to the rule's fields at once.
  CoverFields();
  p_.View.log.LogLine(fmt::format(texts::kSnRuleLoaded, file.filename().string(),
                                  rule_->Fields.size(), rule_->Name));
  return ActionResult::Done();
}

void SerialAssigner::ClearRule() {
  // lastBytes_ is cleared too, so a later verify does not expect bytes rendered by this rule;
  // lastNumber_ and held_ are left.
  rule_.reset();
  ruleFile_.clear();
  ruleBytes_.clear();
  for (auto& bytes : lastBytes_) bytes.clear();
}

void SerialAssigner::SetLedgerFile(std::filesystem::path file) {
  // A new path drops the open ledger so the next Ledger call opens the new file; the same path
  // keeps it open.
  if (file != ledgerFile_) ledger_.reset();
  ledgerFile_ = std::move(file);
}

SerialLedger* SerialAssigner::Ledger(std::string& error) {
  if (ledger_) return ledger_.get();
  // Without its application folder a program has no ledger of the station to use.
  if (ledgerFile_.empty()) {
    error = "no application folder is known yet";
    return nullptr;
  }
  ledger_ = SerialLedger::Open(ledgerFile_, error);
  if (!ledger_) return nullptr;
  // Numbers a crashed run reserved may be in chips nobody judged: never given again.
  const std::optional<int> voided = ledger_->VoidUnresolved(error);
  if (!voided) {
    // When voiding fails the opened ledger is dropped, so the next call opens it and voids again
    // from the start.
    ledger_.reset();
    return nullptr;
  }
  if (*voided > 0) p_.View.log.LogLine(fmt::format(texts::kSnVoidedAtStart, *voided));
  return ledger_.get();
}

std::string SerialAssigner::Now() const {
  const view::LocalTime t = p_.Clock.Now();
  // Local time as YYYY-MM-DDTHH:MM:SS with zero padding and no time zone, stamped on ledger
  // entries.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.Year, t.Month, t.Day, t.Hour,
                     t.Minute, t.Second);
}

data::RuleDate SerialAssigner::Today() const {
  const view::LocalTime t = p_.Clock.Now();
  return {t.Year, t.Month, t.Day};
}

ActionResult SerialAssigner::Preparing(Command command, const std::vector<int>& channels) {
  // Every listed channel loses its bytes, block and held state first, even when the command is
  // refused below.
  for (const int n : channels) {
    link::Channel& ch = p_.Channels.At(n);
    ch.Own = {};
    ch.OwnBlock.reset();
    HeldBy(n) = {};
  }
  if (channels.empty()) return ActionResult::Done();
  switch (command) {
    case Command::Download:
      // A download with a rule leases ledger blocks to the units; without a rule the blocks come
      // from the job's counter.
      return rule_ ? LeaseBlocks(channels) : CounterBlocks(channels);
    case Command::Auto:
    case Command::Program:
      // Auto or Program without a rule numbers nothing here.
      return rule_ ? Reserve(channels) : ActionResult::Done();
    case Command::Verify:
      // A verify on its own expects what the channel programmed last.
      for (const int n : channels) {
        const auto& bytes = lastBytes_[static_cast<std::size_t>(ChannelIndex(n))];
        if (rule_ && !bytes.empty()) p_.Channels.At(n).Own = OwnBytes(bytes);
      }
      return ActionResult::Done();
    default:
      return ActionResult::Done();
  }
}

ActionResult SerialAssigner::CounterBlocks(const std::vector<int>& channels) {
  // With the job's serial numbering off, no unit gets a block.
  if (!p_.Job.SnEnabled) return ActionResult::Done();
  // Block k starts where block k-1's last chip would have taken the next number.
  const std::uint32_t span = BlockSize * std::uint32_t{p_.Job.SnStep};
  // BlockSize 1000, SnStep 2, SnStart 100: channels 1 and 2 start at 100 and 2100, and SnStart
  // becomes 4100.
  std::uint32_t start = p_.Job.SnStart;
  for (const int n : channels) {
    p_.Channels.At(n).OwnBlock = HeldBy(n).Block = link::SerialBlock{start, BlockSize};
    p_.View.log.LogLine(fmt::format(texts::kSerialBlock, n, start, BlockSize));
    start += span;  // wraps modulo 2^32, as the units' counter does
  }
  p_.Job.SnStart = start;
  p_.View.log.LogLine(fmt::format(texts::kSerialNextDownload, start));
  if (StartChanged) StartChanged();
  return ActionResult::Done();
}

ActionResult SerialAssigner::RuleReady() {
  const data::TargetInfo& t = p_.Target;
  // A non-empty result is the reason the rule does not fit the chip's flash or its image; it is
  // checked before the ledger is opened.
  const std::string placement =
      data::CheckRulePlacement(*rule_, t.FlashStart, t.FlashSizeKB, p_.Images.FlashImage);
  if (!placement.empty()) {
    return ActionResult::BadInput(fmt::format(texts::kSnRuleUnusable, placement));
  }
  std::string error;
  // Rule problems come back as BadInput, ledger problems as NotNow.
  if (!Ledger(error)) return ActionResult::NotNow(fmt::format(texts::kSnLedgerUnusable, error));
  // Run again because the chip or image may have changed since the rule was loaded.
  CoverFields();
  return ActionResult::Done();
}

void SerialAssigner::CoverFields() {
  const data::TargetInfo& t = p_.Target;
  if (!rule_ || !t.ChipSelected) return;
  // The units program the blocks up to the used size: it grows to reach the last field.
  std::size_t end = 0;
  for (const data::RuleField& f : rule_->Fields) {
    if (f.Address < t.FlashStart) return;  // refused by the placement check
    end = std::max<std::size_t>(end, f.Address - t.FlashStart + f.Width);
  }
  // Rounds up to 4 KiB pages, in KB: end 0x1001 gives 2 pages, used 8. The size only grows and
  // never passes the chip's flash.
  const std::size_t used = (end + 0xFFF) / 0x1000 * 4;
  if (used <= p_.Job.UsedFlashKB || used > t.FlashSizeKB) return;
  p_.Job.UsedFlashKB = static_cast<std::uint16_t>(used);
  // FlashEnd becomes the last byte of the used range; the CRC and sum are recomputed over image
  // offsets 0 to last so they cover it.
  p_.Target.FlashEnd = t.FlashStart + static_cast<std::uint32_t>(used * 1024 - 1);
  const std::uint32_t last = p_.Target.FlashEnd - t.FlashStart;
  p_.Job.FlashCrc = data::DataCrc16(p_.Images.FlashImage, 0, last);
  p_.Job.ChipSum = data::DataSum32(p_.Images.FlashImage, 0, last);
}

ActionResult SerialAssigner::Reserve(const std::vector<int>& channels) {
  // RuleReady succeeds only after Ledger returned a ledger, which stays cached, so the dereference
  // below finds ledger_ set.
  if (ActionResult r = RuleReady(); !r) return r;
  std::string error;
  SerialLedger& ledger = *Ledger(error);
  // A round that cannot number every chip does not start.
  if (const auto capacity = rule_->Capacity()) {
    const auto status = ledger.StatusOf(rule_->Name, error);
    if (!status) return ActionResult::NotNow(fmt::format(texts::kSnLedgerUnusable, error));
    // Capacity 100, NextFresh 98, Returned 1: used 98, left 100 - 98 + 1 = 3, so four channels are
    // refused.
    const std::uint64_t used = std::min(*capacity, status->NextFresh);
    const std::uint64_t left = *capacity - used + status->Returned;
    if (left < channels.size()) {
      return ActionResult::NotNow(fmt::format(texts::kSnTooFew, left, channels.size()));
    }
  }
  // Single reservations can take fresh or returned numbers, so inARow is false here.
  if (ActionResult r = EnsureRoom(ledger, channels.size(), false); !r) return r;
  if (rule_->ReadsUid()) return ActionResult::Done();  // reserved once each chip's ID is read
  std::vector<SerialLedger::Claim> claims;
  // One claim per channel, in channel order and without a UID; the round's results come back in
  // the same order.
  for (const int n : channels) claims.push_back({std::nullopt, n});
  const auto round = ledger.ReserveRound(rule_->Name, rule_->Capacity(), claims, Now(), error);
  if (!round) return ActionResult::NotNow(fmt::format(texts::kSnLedgerUnusable, error));
  // Every index is recorded before any Give, so a failed Give lets Release return all of them,
  // including those of channels not given yet.
  for (std::size_t k = 0; k < channels.size(); ++k) {
    HeldBy(channels[k]).Index = (*round)[k].Index;
  }
  for (std::size_t k = 0; k < channels.size(); ++k) {
    if (auto why = Give(channels[k], (*round)[k].Index, false, std::nullopt)) {
      for (const int n : channels) Release(n);
      return ActionResult::BadInput(fmt::format(texts::kSnRuleUnusable, *why));
    }
  }
  return ActionResult::Done();
}

ActionResult SerialAssigner::EnsureRoom(SerialLedger& ledger, std::uint64_t count, bool inARow) {
  // With no central store hooked up, the station relies on the blocks its ledger already holds.
  if (!CentralBlocks) return ActionResult::Done();
  std::string error;
  const auto room = ledger.RoomOf(rule_->Name, error);
  if (!room) return ActionResult::NotNow(fmt::format(texts::kSnLedgerUnusable, error));
  // A lease needs count consecutive numbers; reservations may use fresh and returned ones
  // together.
  const std::uint64_t have = inARow ? room->InARow : room->Fresh + room->Returned;
  if (have >= count) return ActionResult::Done();
  // At least StationBlockSize numbers are asked for, more when count is larger; the floor is the
  // ledger's next fresh number.
  const auto block =
      CentralBlocks(rule_->Name, std::max(StationBlockSize, count), room->NextFresh, error);
  if (!block) {
    return ActionResult::NotNow(fmt::format(texts::kSnNoCentralBlock, rule_->Name, have, error));
  }
  if (!ledger.AddStationBlock(rule_->Name, block->Start, block->Size, block->Source, Now(),
                              error)) {
    return ActionResult::NotNow(fmt::format(texts::kSnLedgerUnusable, error));
  }
  p_.View.log.LogLine(fmt::format(texts::kSnCentralBlock, rule_->Name, block->Start, block->Size));
  return ActionResult::Done();
}

ActionResult SerialAssigner::LeaseBlocks(const std::vector<int>& channels) {
  // A non-empty text is why the units cannot write this rule by themselves.
  if (const std::string why = data::UnitWritable(*rule_); !why.empty()) {
    return ActionResult::BadInput(fmt::format(texts::kSnNotDownloadable, why));
  }
  const data::RuleField& counter = *rule_->Counter();
  // Bit 0x20 of JobFlags1 marks a big-endian job; the counter must be BinBe exactly when it is
  // set.
  const bool bigEndian = (p_.Job.JobFlags1 & 0x20) != 0;
  if ((counter.Format == data::FieldFormat::BinBe) != bigEndian) {
    return ActionResult::BadInput(fmt::format(
        texts::kSnNotDownloadable, fmt::format(texts::kSnByteOrder, counter.Name,
                                               bigEndian ? "big-endian" : "little-endian")));
  }
  // The download checks come first, so a rule the units cannot write is refused before the ledger
  // is opened.
  if (ActionResult r = RuleReady(); !r) return r;
  std::string error;
  SerialLedger& ledger = *Ledger(error);
  for (const int n : channels) {
    // Each lease takes BlockSize consecutive numbers, so room is checked again before every
    // channel's lease.
    if (ActionResult r = EnsureRoom(ledger, BlockSize, true); !r) return r;
    const std::string unit = UnitName(n);
    const auto grant =
        ledger.TakeLease(rule_->Name, BlockSize, rule_->Capacity(), n, unit, Now(), error);
    // The lease's first index becomes the counter value the unit starts from; it must fit the
    // unit's 32-bit counter.
    const auto first = grant ? rule_->CounterValue(grant->Taken.Start) : std::nullopt;
    if (!first || *first > 0xFFFFFFFFu) {
      // The leases taken so far stay with their units' numbers unused: void, never reissued.
      return ActionResult::NotNow(fmt::format(texts::kSnLedgerUnusable, error));
    }
    const link::SerialBlock block{static_cast<std::uint32_t>(*first), BlockSize};
    Held& held = HeldBy(n);
    // The channel's block and the held copy match; the lease ID goes into the record line.
    p_.Channels.At(n).OwnBlock = held.Block = block;
    held.Lease = grant->Taken.Id;
    p_.View.log.LogLine(fmt::format(texts::kSerialBlock, n, block.Start, block.Count));
  }
  // The units write the counter themselves, at the rule's address and step.
  p_.Job.SnEnabled = true;
  p_.Job.SnAddress = counter.Address;
  // The rule's step is narrowed to the job's 16-bit step field.
  p_.Job.SnStep = static_cast<std::uint16_t>(counter.Step);
  return ActionResult::Done();
}

std::string SerialAssigner::UnitName(int channel) const {
  // Identification "ABC" on channel 3 gives "ABC#3".
  return fmt::format("{}#{}", p_.Channels.At(channel).Ident, channel);
}

void SerialAssigner::StandAloneChip(int channel, bool good, nlohmann::json& line) {
  std::error_code ec;
  // A station that never leased a block has no ledger to make.
  if (!good || ledgerFile_.empty() || !std::filesystem::exists(ledgerFile_, ec)) return;
  std::string error;
  SerialLedger* ledger = Ledger(error);
  // The good chip is counted against the lease held under this unit's name.
  const auto lease = ledger ? ledger->CountLeasedChip(UnitName(channel), error) : std::nullopt;
  if (!lease) {
    p_.View.log.LogLine(fmt::format(texts::kSnLedgerUnusable, error));
    return;
  }
  // A lease ID of 0 leaves the line without a serial entry; otherwise Used already includes this
  // chip, so Start 500 with Used 1 gives index 500.
  if (lease->Id == 0) return;
  // The unit numbers its good chips from its block's start, one after the other.
  line["serial"] = {{"sequence", lease->Sequence},
                    {"index", lease->Start + lease->Used - 1},
                    {"lease", lease->Id},
                    {"state", lease->Used < lease->Size ? "leased" : "lease used up"}};
}

bool SerialAssigner::ReadsChipIdFirst(Command command) const {
  // Only Auto and Program read the ID first, and only with a rule that uses it.
  return rule_ && rule_->ReadsUid() && (command == Command::Auto || command == Command::Program);
}

std::optional<std::string> SerialAssigner::ChipIdTaken(int channel) {
  const std::vector<std::uint8_t>& id = p_.Channels.At(channel).ReadData;
  // Without a rule, or with ReadData shorter than a UID, nothing is reserved and no reason is
  // returned.
  if (!rule_ || id.size() < std::tuple_size_v<data::ChipUid>) return std::nullopt;
  data::ChipUid uid{};
  std::copy_n(id.begin(), uid.size(), uid.begin());
  std::string error;
  SerialLedger* ledger = Ledger(error);
  // The reservation is keyed by the UID's hex text; Again means the ledger already gave this UID a
  // number and hands back the same one.
  const auto reservation =
      ledger ? ledger->Reserve(rule_->Name, rule_->Capacity(), HexText(uid), channel, Now(), error)
             : std::nullopt;
  if (!reservation) return fmt::format(texts::kSnLedgerUnusable, error);
  Held& held = HeldBy(channel);
  held.Index = reservation->Index;
  held.Again = reservation->Again;
  // Release returns the index only when it was fresh; an Again number stays with its UID.
  if (auto why = Give(channel, reservation->Index, reservation->Again, uid)) {
    Release(channel);
    return why;
  }
  return std::nullopt;
}

std::optional<std::string> SerialAssigner::Give(int channel, std::uint64_t index, bool again,
                                                const std::optional<data::ChipUid>& uid) {
  // The rule is rendered from the index, the optional UID and today's date; a non-empty Error
  // refuses.
  data::RenderResult bytes = data::RenderRule(*rule_, {index, uid, Today()});
  if (!bytes.Error.empty()) return bytes.Error;
  Held& held = HeldBy(channel);
  held.Index = index;
  held.Again = again;
  held.Uid = uid ? HexText(*uid) : std::string();
  held.Bytes = std::move(bytes.Fields);
  // The bytes go to the link layer through the channel's Own, and the pane lists each field.
  p_.Channels.At(channel).Own = OwnBytes(held.Bytes);
  p_.View.log.LogLine(fmt::format(texts::kSnGiven, channel, BytesText(held.Bytes)));
  return std::nullopt;
}

link::ChipBytes SerialAssigner::OwnBytes(const std::vector<data::FieldBytes>& fields) const {
  std::vector<link::ChipBytes::Span> spans;
  for (const data::FieldBytes& f : fields) {
    // Field addresses become offsets from the flash start.
    spans.push_back({f.Address - p_.Target.FlashStart, f.Bytes});
  }
  // FlashEnd below FlashStart gives an empty range.
  const std::size_t range = p_.Target.FlashEnd >= p_.Target.FlashStart
                                ? std::size_t{p_.Target.FlashEnd - p_.Target.FlashStart} + 1
                                : 0;
  return link::MakeChipBytes(std::move(spans), p_.Images.FlashImage, range, p_.Job.FlashCrc,
                             p_.Job.ChipSum);
}

void SerialAssigner::Release(int channel) {
  Held& held = HeldBy(channel);
  std::string error;
  // The ledger gets the number back only when it was reserved fresh for this chip and the ledger
  // is open; held and Own are cleared in every case.
  if (held.Index && !held.Again && ledger_ &&
      !ledger_->ReturnValue(rule_->Name, *held.Index, error)) {
    p_.View.log.LogLine(fmt::format(texts::kSnLedgerUnusable, error));
  }
  held = {};
  p_.Channels.At(channel).Own = {};
}

void SerialAssigner::Ended(const link::Outcome& outcome) {
  const int n = outcome.Channel;
  link::Channel& ch = p_.Channels.At(n);
  Held& held = HeldBy(n);
  // A number is settled once: a non-empty State marks it done, and a rule and an open ledger are
  // needed.
  if (held.Index && held.State.empty() && rule_ && ledger_) {
    std::string error;
    bool written = true;
    // A number held again by its UID stays with that UID; the ledger is left untouched.
    if (held.Again) {
      held.State = "again";
    } else if (outcome.Ok()) {
      written = ledger_->CommitValue(
          rule_->Name, *held.Index,
          {held.Uid, n, ch.Ident, fingerprint_, BytesText(held.Bytes), Now()}, error);
      held.State = "committed";
    } else if (!ch.Own.Sent || ReuseWhenInDoubt) {
      written = ledger_->ReturnValue(rule_->Name, *held.Index, error);
      held.State = "returned";
    } else {
      written = ledger_->VoidValue(rule_->Name, *held.Index, error);
      held.State = "voided";
    }
    // A failed ledger write is only logged; State is already set, so it is not retried.
    if (!written) p_.View.log.LogLine(fmt::format(texts::kSnLedgerUnusable, error));
    const auto index = static_cast<std::size_t>(ChannelIndex(n));
    // Only a passing chip updates what a later verify expects and the gauge's number: the counter
    // value, or the bytes when the rule has none.
    if (outcome.Ok()) {
      lastBytes_[index] = held.Bytes;
      const auto value = rule_->CounterValue(*held.Index);
      lastNumber_[index] = value ? fmt::format("{}", *value) : BytesText(held.Bytes);
    }
  }
  // Own and OwnBlock are cleared whether or not a number was held; held stays for RecordFields
  // until Forget.
  ch.Own = {};
  ch.OwnBlock.reset();
}

void SerialAssigner::RecordFields(int channel, nlohmann::json& line) const {
  const Held& held = HeldBy(channel);
  if (held.Block) {
    // The block comes from a counter download or a lease; its start is printed as 8 hex digits.
    line["serial_block"] = {{"start", fmt::format("0x{:08X}", held.Block->Start)},
                            {"count", held.Block->Count}};
    if (held.Lease) line["serial_block"]["lease"] = *held.Lease;
  }
  // Without an index or a rule only the block, if any, is recorded.
  if (!held.Index || !rule_) return;
  if (!held.Uid.empty()) line["chip_uid"] = held.Uid;
  nlohmann::json serial = {{"sequence", rule_->Name},
                           {"index", *held.Index},
                           {"state", held.State},
                           {"bytes", BytesText(held.Bytes)}};
  // Only a chip that kept its number is said to have it.
  if (held.State == "committed" || held.State == "again") {
    // serial_number is added only when the rule yields a counter value for the index.
    if (const auto value = rule_->CounterValue(*held.Index)) line["serial_number"] = *value;
  }
  line["serial"] = std::move(serial);
}

void SerialAssigner::Forget(int channel) {
  // Clears the block and lease as well, so the next record line starts empty.
  HeldBy(channel) = {};
}

std::string SerialAssigner::LastNumber(int channel) const {
  // Empty until the channel's chip passes with a number.
  return lastNumber_[static_cast<std::size_t>(ChannelIndex(channel))];
}

}  // namespace px800::app
