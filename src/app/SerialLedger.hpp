#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/SqliteStore.hpp"

namespace px800::app {

// The station's serial-number ledger, an SQLite file in the application folder: a serial
// number is never given to two chips, across runs, crashes and power cuts. It knows a number
// by its sequence (the name of the rule that makes its bytes) and its index in that sequence,
// 0, 1, 2...; the rule turns an index into the bytes a chip gets.
//
// An index is reserved (handed to a channel, its chip not finished), committed (a chip that
// passed has it), returned (its chip failed before its bytes were sent: it is handed out
// again), voided (never given again), or inside a lease (a block given to a unit that makes
// chips by itself). Every change is one write transaction, on disk before the call returns,
// and two programs of one station may use the file at once.
//
// One object is used on one thread; a process started by fork opens a ledger of its own.
// Errors are English sentences in error; the ledger throws nothing. Index and count
// arguments beyond 2^63 - 1 (what the file can hold) are refused or capped there.
class SerialLedger {
 public:
  static constexpr std::string_view kFileName = "sn-ledger.sqlite3";

  // Opens the ledger file, creating it when missing; nullptr, and error says why, when it
  // cannot be used (not a ledger, written by a newer program, no access).
  static std::unique_ptr<SerialLedger> Open(const std::filesystem::path& file, std::string& error);
  ~SerialLedger();
  SerialLedger(const SerialLedger&) = delete;
  SerialLedger& operator=(const SerialLedger&) = delete;

  const std::filesystem::path& File() const { return file_; }

  // Reservations that the program which made them can no longer resolve (it ended or
  // crashed between reserve and commit) become voided; returns how many. Those of programs
  // still running with the ledger open, this one included, stay reserved.
  std::optional<int> VoidUnresolved(std::string& error);

  struct Reservation {
    std::uint64_t Index = 0;
    // The chip's UID already holds this committed index: nothing was reserved, nothing needs
    // resolving (CommitValue accepts it again).
    bool Again = false;
  };
  // A chip to number in a round: its UID in hex when read (compared without regard to case;
  // empty: none), and its channel.
  struct Claim {
    std::optional<std::string> Uid;
    int Channel = 0;
  };

  // The index for a chip: the one its UID already holds in the sequence when it holds one,
  // else the smallest returned index, else the next fresh one (one past every index ever used
  // or leased in the sequence). Indexes stay below capacity when given; none left: nullopt.
  // The channel and time (the caller's text) are kept with the reservation.
  std::optional<Reservation> Reserve(std::string_view sequence,
                                     std::optional<std::uint64_t> capacity,
                                     const std::optional<std::string>& uid, int channel,
                                     std::string_view time, std::string& error);
  // A round of chips in one transaction, in the claims' order; all or none.
  std::optional<std::vector<Reservation>> ReserveRound(std::string_view sequence,
                                                       std::optional<std::uint64_t> capacity,
                                                       std::span<const Claim> claims,
                                                       std::string_view time, std::string& error);

  // The indexes the next count reservations without a UID would get, in order, reserving
  // nothing: the returned ones from the smallest, then fresh ones. Fewer when the capacity
  // ends first.
  std::optional<std::vector<std::uint64_t>> PeekNext(std::string_view sequence, std::uint64_t count,
                                                     std::optional<std::uint64_t> capacity,
                                                     std::string& error);

  // What a committed index keeps: the chip and where and when it was made. Bytes in hex.
  struct Commit {
    std::string Uid;
    int Channel = 0;
    std::string Unit;
    std::string Fingerprint;
    std::string Bytes;
    std::string Time;
  };
  // Reserved to committed, the chip passed. A UID holds one index per sequence: committing
  // another index to it is refused; the index it holds, committed again, is true and changes
  // nothing (a chip that came back, Reservation::Again).
  bool CommitValue(std::string_view sequence, std::uint64_t index, const Commit& info,
                   std::string& error);
  // Reserved to returned: the chip failed before the number's bytes were sent.
  bool ReturnValue(std::string_view sequence, std::uint64_t index, std::string& error);
  // Reserved to voided: the bytes may be in a chip that did not pass.
  bool VoidValue(std::string_view sequence, std::uint64_t index, std::string& error);
  // An index in any other state than reserved is not changed: these are refused.

  struct Lease {
    std::int64_t Id = 0;
    std::string Sequence;
    std::uint64_t Start = 0;  // the block is [Start, Start + Size)
    std::uint64_t Size = 0;
    int Channel = 0;
    std::string Unit;
    std::string Time;
    std::uint64_t Used = 0;  // as the unit last reported
    bool Open = true;        // false once the unit has taken another lease
  };
  struct LeaseGrant {
    Lease Taken;
    // The unused rest of the unit's previous lease of the sequence, voided now.
    std::uint64_t VoidedOfPrevious = 0;
  };
  // A block of size fresh indexes of the sequence for a unit (its text names it) that makes
  // chips by itself, below capacity as for Reserve. The unit's open lease of the sequence, if
  // any, closes: the indexes it did not use are void for good.
  std::optional<LeaseGrant> TakeLease(std::string_view sequence, std::uint64_t size,
                                      std::optional<std::uint64_t> capacity, int channel,
                                      std::string_view unit, std::string_view time,
                                      std::string& error);
  // The unit says how many chips it has made of a lease: the lease's count only grows, up to
  // its size. A closed lease takes it too (fewer of its indexes are then void).
  bool ReconcileLease(std::int64_t id, std::uint64_t used, std::string& error);

  // A block of a sequence that the line's central store gave this station, [start, start +
  // size); source names the store and its block. From the first one on, the sequence's fresh
  // numbers come only from these blocks, in order: what lies between them is other stations'.
  bool AddStationBlock(std::string_view sequence, std::uint64_t start, std::uint64_t size,
                       std::string_view source, std::string_view time, std::string& error);
  // What is left to number chips with: returned numbers, and fresh ones in the station's
  // blocks (in all, and the most in one block, for a lease) when they come from a central
  // store; without one, the sequence's own room is only its capacity.
  struct Room {
    bool Central = false;  // the sequence's numbers come from the station's blocks
    std::uint64_t NextFresh = 0;
    std::uint64_t Fresh = 0;   // fresh numbers left in the blocks
    std::uint64_t InARow = 0;  // of those, the most in one block
    std::uint64_t Returned = 0;
  };
  std::optional<Room> RoomOf(std::string_view sequence, std::string& error);

  // A unit working by itself has made one more good chip: its newest open lease counts it
  // (up to its size). The lease as it stands after; Id 0 when the unit holds none.
  std::optional<Lease> CountLeasedChip(std::string_view unit, std::string& error);

  // The figures of a sequence. NextFresh = Committed + Returned + Voided + Reserved + Leased +
  // Elsewhere.
  struct Status {
    std::string Sequence;
    std::uint64_t NextFresh = 0;
    std::uint64_t Committed = 0;
    std::uint64_t Returned = 0;
    std::uint64_t Voided = 0;
    std::uint64_t Reserved = 0;
    std::uint64_t Leased = 0;        // in all leases, open or closed
    std::uint64_t LeasedUsed = 0;    // of those, made as the units reported
    std::uint64_t LeasedVoided = 0;  // the unused rest of closed leases
    // Below NextFresh but outside the blocks a central store gave this station: other
    // stations' numbers.
    std::uint64_t Elsewhere = 0;
    std::vector<Lease> OpenLeases;  // by start
  };
  // Every sequence the ledger knows, by name.
  std::optional<std::vector<Status>> StatusAll(std::string& error);
  // A sequence never used has all figures 0.
  std::optional<Status> StatusOf(std::string_view sequence, std::string& error);

  // The whole ledger as CSV: a header line, then per sequence in index order one line per
  // value and one per lease (state "lease", index its start, with its id, size, used count and
  // whether it is open in their own columns).
  std::optional<std::string> ExportCsv(std::string& error);

 private:
  enum class State;

  explicit SerialLedger(std::filesystem::path file) : file_(std::move(file)) {}
  bool Resolve(std::string_view sequence, std::uint64_t index, State to, const Commit* info,
               std::string& error);
  bool StartSession(std::string& error);
  bool SessionAlive(std::int64_t session) const;
  std::optional<Status> ReadStatus(std::string_view sequence);
  // error names the ledger and what SQLite said of the last call; returns false.
  bool Failed(std::string& error) const;

  std::filesystem::path file_;
  sqlite::Db db_;
  // The lock file's descriptor: while it is open, this ledger's byte at its session's offset
  // is locked, which tells other programs that its reservations are still live.
  int lockFd_ = -1;
  std::int64_t session_ = 0;
};

}  // namespace px800::app
