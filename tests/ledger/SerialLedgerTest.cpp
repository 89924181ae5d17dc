// The serial-number ledger: which index a chip gets, what may happen to it afterwards, and
// that no index reaches two chips across crashes and programs sharing the file.
#include <gtest/gtest.h>

#include <sqlite3.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/SerialLedger.hpp"
#include "support/TempDir.hpp"

namespace px800::app {
namespace {

// Default sequence for the fixture's helpers; the expected error texts and the StatusAll order
// below quote it as 'board'.
constexpr const char* kSeq = "board";

#ifndef _WIN32
// Runs body in a child process and returns its exit code (-1: it did not exit by itself).
// The parent must hold no open ledger when it forks: an SQLite connection does not survive
// into a child.
int InChild(const std::function<int()>& body) {
  // The child leaves through _exit with body's result, so it never returns into the test runner or
  // runs the parent's exit handlers and destructors a second time.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, so a crash can never pass for exit code 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// The fields of CSV text, line by line, quoted fields undone.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starts with one open row so the first field has a row to go into; each newline opens the next
  // one.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one literal quote; i skips the second of the
      // pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        // A lone quote ends quoting; characters after it up to the next comma or newline join the
        // same field.
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // A comma ends the field only outside quotes, so "bench \"A\", left" stays one field.
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
    any = true;
  }
  // Text ending in a newline leaves an empty row opened after it, which is dropped: header plus
  // three lines give four rows. Empty text returns one empty row.
  if (any && rows.back().empty()) rows.pop_back();
  return rows;
}

// Each test gets its own temporary directory, ledger file and open ledger, so no state crosses
// tests.
class SerialLedgerTest : public ::testing::Test {
 protected:
  std::unique_ptr<SerialLedger> OpenLedger() {
    // Reports a failure without stopping the test and then returns null; error is the fixture's
    // shared string.
    auto opened = SerialLedger::Open(file, error);
    EXPECT_TRUE(opened) << error;
    return opened;
  }

  // A reservation that must be given; its index.
  std::uint64_t Reserve(SerialLedger& on, std::optional<std::uint64_t> capacity = {},
                        std::optional<std::string> uid = {}, std::string_view sequence = kSeq) {
    // Channel 1 and time "09:00" are fixed here; the export test finds them again on the row of a
    // value reserved through this helper.
    const auto given = on.Reserve(sequence, capacity, uid, 1, "09:00", error);
    EXPECT_TRUE(given) << error;
    // An all-ones index on failure makes a following EXPECT_EQ against a real index fail instead
    // of matching 0.
    return given ? given->Index : ~std::uint64_t{0};
  }
  // Shorthand for the fixture's own ledger and the default sequence; Reserve() with no arguments
  // picks this overload.
  std::uint64_t Reserve(std::optional<std::uint64_t> capacity = {}) {
    return Reserve(*ledger, capacity);
  }

  SerialLedger::Status StatusOf(std::string_view sequence = kSeq) {
    const auto status = ledger->StatusOf(sequence, error);
    EXPECT_TRUE(status) << error;
    // A failed query has already been reported; the zeroed Status keeps the test running.
    return status.value_or(SerialLedger::Status{});
  }

  test::TempDir dir;
  std::string file = dir / std::string(SerialLedger::kFileName);
  std::string error;
  // Initialized last: OpenLedger reads file and writes error, and members are built in declaration
  // order, so this must stay below dir, file and error.
  std::unique_ptr<SerialLedger> ledger = OpenLedger();
};

// Tests expect this sum to equal NextFresh: every index below it, whether resolved, reserved,
// leased or lying in another station's range, falls in one of these counts.
std::uint64_t Accounted(const SerialLedger::Status& s) {
  return s.Committed + s.Returned + s.Voided + s.Reserved + s.Leased + s.Elsewhere;
}

TEST_F(SerialLedgerTest, ReturnedIndexesComeBackFirstVoidedAndCommittedNever) {
  // Fresh indexes 0 to 4; then 0 is committed, 3 and 1 returned, 2 voided.
  for (std::uint64_t expected = 0; expected < 5; ++expected) EXPECT_EQ(Reserve(), expected);
  ASSERT_TRUE(ledger->CommitValue(kSeq, 0, {.Uid = "A0"}, error)) << error;
  ASSERT_TRUE(ledger->ReturnValue(kSeq, 3, error)) << error;
  ASSERT_TRUE(ledger->VoidValue(kSeq, 2, error)) << error;
  ASSERT_TRUE(ledger->ReturnValue(kSeq, 1, error)) << error;

  // The smallest returned first, then fresh ones past every index used.
  EXPECT_EQ(Reserve(), 1u);
  // After 1 and 3 are reused, 0 (committed) and 2 (voided) are skipped and the next fresh index is
  // 5.
  EXPECT_EQ(Reserve(), 3u);
  EXPECT_EQ(Reserve(), 5u);

  // A reopened ledger goes on where it was.
  ASSERT_TRUE(ledger->ReturnValue(kSeq, 5, error)) << error;
  // Index 5 was returned before closing; the reopened ledger gives it first, then fresh 6.
  ledger.reset();
  ledger = OpenLedger();
  EXPECT_EQ(Reserve(), 5u);
  EXPECT_EQ(Reserve(), 6u);

  const auto status = StatusOf();
  // Indexes 0 to 6 have been handed out, so the next fresh one is 7.
  EXPECT_EQ(status.NextFresh, 7u);
  EXPECT_EQ(status.Committed, 1u);
  EXPECT_EQ(status.Voided, 1u);
  EXPECT_EQ(status.Returned, 0u);
  EXPECT_EQ(status.Reserved, 5u);  // 1, 3, 4, 5, 6
  // 1 committed + 1 voided + 5 reserved = 7.
  EXPECT_EQ(Accounted(status), status.NextFresh);
}

TEST_F(SerialLedgerTest, EverySequenceCountsOnItsOwn) {
  EXPECT_EQ(Reserve(), 0u);
  // The second sequence starts at 0 even though 'board' has already given 0.
  EXPECT_EQ(Reserve(*ledger, {}, {}, "case"), 0u);
  EXPECT_EQ(Reserve(), 1u);
  ASSERT_TRUE(ledger->ReturnValue("case", 0, error)) << error;
  // Board's next index is 2, not case's returned 0.
  EXPECT_EQ(Reserve(), 2u);  // the other sequence's returned index is not this one's

  // Results come one per sequence, 'board' before 'case'.
  const auto all = ledger->StatusAll(error);
  ASSERT_TRUE(all) << error;
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].Sequence, "board");
  // Board holds 0, 1 and 2, all still reserved.
  EXPECT_EQ((*all)[0].Reserved, 3u);
  EXPECT_EQ((*all)[1].Sequence, "case");
  EXPECT_EQ((*all)[1].Returned, 1u);

  // An unknown sequence is not an error: it reports nothing handed out.
  const auto unknown = StatusOf("never");
  EXPECT_EQ(unknown.NextFresh, 0u);
  EXPECT_EQ(Accounted(unknown), 0u);
}

TEST_F(SerialLedgerTest, CapacityBoundsEveryIndexGiven) {
  // Capacity 3 allows indexes 0, 1 and 2 only.
  for (std::uint64_t expected = 0; expected < 3; ++expected) EXPECT_EQ(Reserve(3), expected);
  EXPECT_FALSE(ledger->Reserve(kSeq, 3, {}, 1, "09:00", error));
  EXPECT_EQ(error, "No serial number left: all 3 of sequence 'board' are used.");

  // A returned index below the capacity is given again; one at or above it is not.
  ASSERT_TRUE(ledger->ReturnValue(kSeq, 2, error)) << error;
  // The returned 2 is not below capacity 2, so nothing is given; the message counts the capacity
  // asked for.
  EXPECT_FALSE(ledger->Reserve(kSeq, 2, {}, 1, "09:00", error));
  EXPECT_EQ(error, "No serial number left: all 2 of sequence 'board' are used.");
  // With capacity 3 the returned 2 fits again.
  EXPECT_EQ(Reserve(3), 2u);

  // A round that does not fit is given none.
  ASSERT_TRUE(ledger->ReturnValue(kSeq, 0, error)) << error;
  const std::vector<SerialLedger::Claim> round{{.Channel = 1}, {.Channel = 2}};
  EXPECT_FALSE(ledger->ReserveRound(kSeq, 3, round, "09:01", error));
  EXPECT_EQ(error, "No serial number left: all 3 of sequence 'board' are used.");
  // The refused round left index 0 returned: a round is given whole or not at all.
  EXPECT_EQ(StatusOf().Returned, 1u);

  // Capacity 5 lets the round take the returned 0 first, then fresh 3.
  const auto grown = ledger->ReserveRound(kSeq, 5, round, "09:01", error);
  ASSERT_TRUE(grown) << error;
  ASSERT_EQ(grown->size(), 2u);
  EXPECT_EQ((*grown)[0].Index, 0u);
  EXPECT_EQ((*grown)[1].Index, 3u);
}

// Every case starts from a new file, sets index 0 in one state, tries one resolution and checks
// that it is refused with its message and changes no count.
TEST_F(SerialLedgerTest, OnlyAReservedIndexIsResolved) {
  enum class To { Commit, Return, Void };
  enum class From { Committed, Returned, Voided, NeverGiven, Leased };
  struct Case {
    From from;
    To to;
    std::string error;
  };
  const std::vector<Case> cases{
      {From::Committed, To::Commit,
       "Serial number 0 of sequence 's' is committed, not reserved: it cannot be committed."},
      {From::Committed, To::Return,
       "Serial number 0 of sequence 's' is committed, not reserved: it cannot be returned."},
      {From::Committed, To::Void,
       "Serial number 0 of sequence 's' is committed, not reserved: it cannot be voided."},
      {From::Returned, To::Commit,
       "Serial number 0 of sequence 's' is returned, not reserved: it cannot be committed."},
      {From::Returned, To::Return,
       "Serial number 0 of sequence 's' is returned, not reserved: it cannot be returned."},
      {From::Returned, To::Void,
       "Serial number 0 of sequence 's' is returned, not reserved: it cannot be voided."},
      {From::Voided, To::Commit,
       "Serial number 0 of sequence 's' is voided, not reserved: it cannot be committed."},
      {From::Voided, To::Return,
       "Serial number 0 of sequence 's' is voided, not reserved: it cannot be returned."},
      {From::Voided, To::Void,
       "Serial number 0 of sequence 's' is voided, not reserved: it cannot be voided."},
      {From::NeverGiven, To::Commit,
       "Serial number 0 of sequence 's' was never handed out: it cannot be committed."},
      {From::NeverGiven, To::Void,
       "Serial number 0 of sequence 's' was never handed out: it cannot be voided."},
      {From::Leased, To::Return,
       "Serial number 0 of sequence 's' was never handed out: it cannot be returned."},
  };
  // The case's commit has a chip of its own: the first chip's UID would be its number again.
  const auto apply = [&](To to, std::string uid = "BEEF") {
    switch (to) {
      case To::Commit:
        return ledger->CommitValue("s", 0, {.Uid = uid}, error);
      case To::Return:
        return ledger->ReturnValue("s", 0, error);
      case To::Void:
        return ledger->VoidValue("s", 0, error);
    }
    // Not reached for any To value; it only gives the lambda a return on every path.
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The ledger is closed before its file is removed, so the next case opens an empty ledger.
    ledger.reset();
    std::filesystem::remove(file);
    ledger = OpenLedger();
    if (c.from == From::Leased) {
      // A lease of 4 on a fresh sequence covers index 0, which the ledger then reports as never
      // handed out.
      ASSERT_TRUE(ledger->TakeLease("s", 4, {}, 1, "U1", "09:00", error)) << error;
    } else if (c.from != From::NeverGiven) {
      // Index 0 is reserved and moved into the case's starting state with a UID other than the one
      // apply uses later.
      ASSERT_EQ(Reserve(*ledger, {}, {}, "s"), 0u);
      ASSERT_TRUE(apply(c.from == From::Committed  ? To::Commit
                        : c.from == From::Returned ? To::Return
                                                   : To::Void,
                        "C0DE"))
          << error;
    }
    // Snapshot taken so the refused call can be shown to leave every resolved count as it was.
    const auto before = StatusOf("s");
    EXPECT_FALSE(apply(c.to));
    EXPECT_EQ(error, c.error);
    const auto after = StatusOf("s");
    EXPECT_EQ(after.Committed, before.Committed);
    EXPECT_EQ(after.Returned, before.Returned);
    EXPECT_EQ(after.Voided, before.Voided);
  }
}

TEST_F(SerialLedgerTest, AChipThatComesBackKeepsItsNumberAndAUidHoldsOnlyOne) {
  EXPECT_EQ(Reserve(), 0u);
  // Index 0 is committed to this chip.
  const SerialLedger::Commit chip{.Uid = "0a1b2c", .Channel = 3, .Time = "09:05"};
  ASSERT_TRUE(ledger->CommitValue(kSeq, 0, chip, error)) << error;

  // The same chip again, its UID written in other letters: its index, nothing consumed.
  const auto again = ledger->Reserve(kSeq, {}, std::string("0A1B2C"), 4, "09:06", error);
  ASSERT_TRUE(again) << error;
  // A known UID matches regardless of letter case and gets back its committed index, with Again
  // set.
  EXPECT_EQ(again->Index, 0u);
  EXPECT_TRUE(again->Again);
  // No fresh index was consumed by the repeat: NextFresh stays 1.
  EXPECT_EQ(StatusOf().NextFresh, 1u);
  // Committing the same chip to its own index again succeeds and does not add a second commit.
  EXPECT_TRUE(ledger->CommitValue(kSeq, 0, chip, error)) << error;
  EXPECT_EQ(StatusOf().Committed, 1u);

  // Another index committed to that UID is refused and stays reserved.
  EXPECT_EQ(Reserve(), 1u);
  // The error shows the UID in capitals, as the ledger holds it.
  EXPECT_FALSE(ledger->CommitValue(kSeq, 1, chip, error));
  EXPECT_EQ(error,
            "The chip with UID 0A1B2C already holds serial number 0 of sequence 'board': 1 "
            "cannot be committed to it.");
  // The refused index is still reserved, so it can be returned.
  EXPECT_TRUE(ledger->ReturnValue(kSeq, 1, error)) << error;

  // Values committed without a UID do not collide with each other.
  EXPECT_EQ(Reserve(), 1u);
  // Index 1 comes back first, then fresh 2; both commit without a UID.
  EXPECT_EQ(Reserve(), 2u);
  EXPECT_TRUE(ledger->CommitValue(kSeq, 1, {}, error)) << error;
  EXPECT_TRUE(ledger->CommitValue(kSeq, 2, {}, error)) << error;

  // Another sequence knows nothing of the chip.
  const auto other = ledger->Reserve("case", {}, std::string("0a1b2c"), 4, "09:07", error);
  ASSERT_TRUE(other) << error;
  // UIDs are looked up per sequence, so 'case' treats this chip as new.
  EXPECT_FALSE(other->Again);
}

#ifndef _WIN32  // fork
TEST_F(SerialLedgerTest, ReservationsOfAnEndedProgramAreVoidedAndNeverGivenAgain) {
  // Indexes 0 and 1 stay reserved when their ledger is closed.
  EXPECT_EQ(Reserve(), 0u);
  EXPECT_EQ(Reserve(), 1u);
  ledger.reset();  // the program ends without resolving them

  // A program that dies with reservations in hand.
  const int code = InChild([&] {
    std::string childError;
    auto child = SerialLedger::Open(file, childError);
    if (!child) return 2;
    for (int i = 0; i < 3; ++i) {
      // The child reserves 2, 3 and 4 and leaves through _exit without closing its ledger.
      if (!child->Reserve(kSeq, {}, {}, 2, "09:10", childError)) return 3;
    }
    ::_exit(0);
  });
  ASSERT_EQ(code, 0);

  ledger = OpenLedger();
  const auto voided = ledger->VoidUnresolved(error);
  ASSERT_TRUE(voided) << error;
  // All five unresolved reservations, 0 to 4, belong to programs that ended: two by closing, one
  // by dying.
  EXPECT_EQ(*voided, 5);
  // A second sweep finds nothing left to void.
  EXPECT_EQ(*ledger->VoidUnresolved(error), 0);
  // Voided indexes are never given again; the next fresh index is 5.
  EXPECT_EQ(Reserve(), 5u);
  const auto status = StatusOf();
  EXPECT_EQ(status.Voided, 5u);
  EXPECT_EQ(status.Reserved, 1u);
  // Index 4 was voided by the sweep, so it can no longer be committed.
  EXPECT_FALSE(ledger->CommitValue(kSeq, 4, {}, error));
}
#endif

TEST_F(SerialLedgerTest, ReservationsOfAProgramStillRunningStayReserved) {
  EXPECT_EQ(Reserve(), 0u);
  // A second ledger on the same file while the first is still open.
  auto second = OpenLedger();
  const auto voided = second->VoidUnresolved(error);
  ASSERT_TRUE(voided) << error;
  // The first ledger's index 0 belongs to a live ledger, so the sweep leaves it reserved.
  EXPECT_EQ(*voided, 0);
  EXPECT_EQ(Reserve(*second), 1u);
  // Index 0 survived the sweep and can still be committed.
  EXPECT_TRUE(ledger->CommitValue(kSeq, 0, {}, error)) << error;

  second.reset();
  // Once the second ledger is closed, its index 1 is unresolved and the first ledger voids it.
  EXPECT_EQ(*ledger->VoidUnresolved(error), 1);
}

#ifndef _WIN32  // fork
TEST_F(SerialLedgerTest, ProgramsReservingAtOnceNeverShareAnIndex) {
  // The parent closes its ledger before forking; each child opens its own connection.
  ledger.reset();
  constexpr int kPrograms = 2;
  constexpr int kChips = 200;
  std::vector<pid_t> programs;
  for (int p = 0; p < kPrograms; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string childError;
      auto child = SerialLedger::Open(file, childError);
      // Each child writes the indexes it got, or an error line, to its own file for the parent to
      // read.
      std::ofstream out(dir / ("program-" + std::to_string(p)));
      if (!child) ::_exit(2);
      for (int i = 0; i < kChips; ++i) {
        const std::string uid = std::to_string(p) + "-" + std::to_string(i);
        // A distinct UID per chip, so no reservation is answered with an earlier chip's index.
        const auto given = child->Reserve(kSeq, {}, uid, p, "09:20", childError);
        if (!given || !child->CommitValue(kSeq, given->Index, {.Uid = uid}, childError)) {
          out << "error " << childError << '\n';
          ::_exit(3);
        }
        out << given->Index << '\n';
      }
      out.close();
      // Closes the ledger explicitly, since _exit skips destructors.
      child.reset();
      ::_exit(0);
    }
    programs.push_back(pid);
  }
  for (const pid_t pid : programs) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child exit code other than 0 means open, reserve or commit failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::set<std::uint64_t> indexes;
  std::size_t count = 0;
  for (int p = 0; p < kPrograms; ++p) {
    std::istringstream lines(test::TempDir::Read(dir / ("program-" + std::to_string(p))));
    for (std::string line; std::getline(lines, line); ++count) {
      ASSERT_EQ(line.find("error"), std::string::npos) << line;
      indexes.insert(std::stoull(line));
    }
  }
  // 400 lines, 400 distinct indexes and a highest of 399 mean indexes 0 to 399 were each given
  // once, with no gap.
  EXPECT_EQ(count, std::size_t{kPrograms * kChips});
  EXPECT_EQ(indexes.size(), count);
  EXPECT_EQ(*indexes.rbegin(), count - 1);

  ledger = OpenLedger();
  // The parent reopens the file and finds every one of the 400 committed.
  EXPECT_EQ(StatusOf().Committed, count);
}
#endif

// Two ledger objects of one process on two threads, each with its own session and its own
// connection to the file as two programs have (and as Windows runs them, without fork): no
// index reaches two chips, and none is lost between them.
TEST_F(SerialLedgerTest, LedgersReservingAtOnceOnTwoThreadsNeverShareAnIndex) {
  constexpr int kLedgers = 2;
  constexpr int kChips = 100;
  // Each thread writes only its own slot until join, so the arrays need no lock.
  std::vector<std::uint64_t> given[kLedgers];
  std::string errors[kLedgers];
  std::vector<std::thread> threads;
  for (int t = 0; t < kLedgers; ++t) {
    threads.emplace_back([&, t] {
      auto own = SerialLedger::Open(file, errors[t]);
      // A failed open leaves its message in errors[t], which is checked after join.
      if (!own) return;
      for (int i = 0; i < kChips; ++i) {
        const std::string uid = std::to_string(t) + "-" + std::to_string(i);
        const auto reserved = own->Reserve(kSeq, {}, uid, t, "09:30", errors[t]);
        if (!reserved || !own->CommitValue(kSeq, reserved->Index, {.Uid = uid}, errors[t])) return;
        given[t].push_back(reserved->Index);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::uint64_t> indexes;
  for (int t = 0; t < kLedgers; ++t) {
    EXPECT_EQ(errors[t], "");
    EXPECT_EQ(given[t].size(), std::size_t{kChips});
    indexes.insert(given[t].begin(), given[t].end());
  }
  EXPECT_EQ(indexes.size(), std::size_t{kLedgers * kChips});
  // 200 distinct indexes with a highest of 199 means 0 to 199, none lost.
  EXPECT_EQ(*indexes.rbegin(), std::uint64_t{kLedgers * kChips - 1});
  EXPECT_EQ(StatusOf().Committed, std::uint64_t{kLedgers * kChips});
}

TEST_F(SerialLedgerTest, LeasesAreDisjointAndAReplacedLeaseVoidsItsRest) {
  EXPECT_EQ(Reserve(), 0u);
  // Index 0 is reserved, so unit-1's lease of 100 covers 1 to 100 and unit-2's lease of 50 covers
  // 101 to 150; the next single index is 151.
  const auto first = ledger->TakeLease(kSeq, 100, {}, 1, "unit-1", "10:00", error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->Taken.Start, 1u);
  EXPECT_EQ(first->VoidedOfPrevious, 0u);
  const auto other = ledger->TakeLease(kSeq, 50, {}, 2, "unit-2", "10:01", error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(other->Taken.Start, 101u);
  EXPECT_EQ(Reserve(), 151u);

  // The unit reports its count: it only grows, up to the lease's size.
  const std::int64_t id = first->Taken.Id;
  EXPECT_TRUE(ledger->ReconcileLease(id, 30, error)) << error;
  EXPECT_TRUE(ledger->ReconcileLease(id, 20, error)) << error;
  // The smaller count 20 leaves the lease's Used at 30.
  EXPECT_EQ(StatusOf().OpenLeases.at(0).Used, 30u);

  // A new lease for the same unit closes its old one and voids the 70 of 100 it had not used; it
  // covers 152 to 251.
  const auto next = ledger->TakeLease(kSeq, 100, {}, 1, "unit-1", "11:00", error);
  ASSERT_TRUE(next) << error;
  EXPECT_EQ(next->Taken.Start, 152u);
  EXPECT_EQ(next->VoidedOfPrevious, 70u);

  // A late count for the closed lease is taken: those chips exist.
  EXPECT_TRUE(ledger->ReconcileLease(id, 40, error)) << error;
  // A count of 500 for a lease of 50 is capped at the lease's size.
  EXPECT_TRUE(ledger->ReconcileLease(other->Taken.Id, 500, error)) << error;

  auto status = StatusOf();
  // Handed out 0 to 251: reserved 0 and 151, and 100 + 50 + 100 leased.
  EXPECT_EQ(status.NextFresh, 252u);
  EXPECT_EQ(status.Leased, 250u);
  // The late count 40 lowers the first lease's voided share from 70 to 60.
  EXPECT_EQ(status.LeasedUsed, 40u + 50u);
  EXPECT_EQ(status.LeasedVoided, 60u);
  EXPECT_EQ(Accounted(status), status.NextFresh);
  // The closed first lease is no longer listed; unit-2's is listed before unit-1's new one.
  ASSERT_EQ(status.OpenLeases.size(), 2u);
  EXPECT_EQ(status.OpenLeases[0].Unit, "unit-2");
  EXPECT_EQ(status.OpenLeases[0].Used, 50u);
  EXPECT_EQ(status.OpenLeases[1].Id, next->Taken.Id);
  EXPECT_EQ(status.OpenLeases[1].Start, 152u);
  EXPECT_EQ(status.OpenLeases[1].Size, 100u);

  EXPECT_FALSE(ledger->ReconcileLease(999, 1, error));
  EXPECT_EQ(error, "There is no lease 999 in the serial-number ledger.");
}

TEST_F(SerialLedgerTest, ALeaseThatDoesNotFitIsRefusedWhole) {
  struct Case {
    std::uint64_t size;
    std::uint64_t capacity;
    std::string error;
  };
  const std::vector<Case> cases{
      {0, 100, "A lease needs at least one serial number."},
      {11, 20,
       "Only 10 serial numbers of sequence 'board' are left: a lease of 11 cannot be "
       "given."},
      {1, 10, "No serial number left: all 10 of sequence 'board' are used."},
  };
  // This lease covers 0 to 9, so each case sees 10 indexes already handed out.
  ASSERT_TRUE(ledger->TakeLease(kSeq, 10, {}, 1, "unit-1", "10:00", error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(ledger->TakeLease(kSeq, c.size, c.capacity, 1, "unit-1", "10:01", error));
    EXPECT_EQ(error, c.error);
  }
  // The unit's lease stays open, nothing was consumed.
  const auto status = StatusOf();
  // Refused leases moved nothing: NextFresh stays 10, and unit-1's lease is neither closed nor
  // voided.
  EXPECT_EQ(status.NextFresh, 10u);
  ASSERT_EQ(status.OpenLeases.size(), 1u);
  EXPECT_EQ(status.LeasedVoided, 0u);
  // Capacity 20 leaves exactly 10, indexes 10 to 19, so the same size now fits.
  EXPECT_TRUE(ledger->TakeLease(kSeq, 10, 20, 1, "unit-1", "10:02", error)) << error;
}

// A station on a line's central store numbers only inside the blocks it was given, in order,
// skipping what lies between them (other stations'), and says so when they are used up.
TEST_F(SerialLedgerTest, WithCentralBlocksFreshNumbersComeOnlyFromThem) {
  EXPECT_EQ(Reserve(), 0u);  // numbered here before the station joined the line's store
  // Blocks 100 to 102 and 200 to 203 are given to the station.
  ASSERT_TRUE(ledger->AddStationBlock(kSeq, 100, 3, "db#1", "10:00", error)) << error;
  ASSERT_TRUE(ledger->AddStationBlock(kSeq, 200, 4, "db#2", "10:00", error)) << error;
  auto room = ledger->RoomOf(kSeq, error);
  ASSERT_TRUE(room) << error;
  EXPECT_TRUE(room->Central);
  // 3 + 4 fresh indexes; the longest run in a row is the block of 4.
  EXPECT_EQ(room->Fresh, 7u);
  EXPECT_EQ(room->InARow, 4u);
  // Peeking lists the next five in block order, skipping 103 to 199.
  EXPECT_EQ(ledger->PeekNext(kSeq, 5, {}, error),
            (std::vector<std::uint64_t>{100, 101, 102, 200, 201}));

  const SerialLedger::Claim two[] = {{std::nullopt, 1}, {std::nullopt, 2}};
  const auto round = ledger->ReserveRound(kSeq, {}, two, "10:01", error);
  ASSERT_TRUE(round) << error;
  EXPECT_EQ(round->at(0).Index, 100u);
  EXPECT_EQ(round->at(1).Index, 101u);
  // A lease of 3 in a row does not fit the one left at 102: it is voided, the lease starts at 200.
  const auto lease = ledger->TakeLease(kSeq, 3, {}, 3, "unit-3", "10:02", error);
  ASSERT_TRUE(lease) << error;
  EXPECT_EQ(lease->Taken.Start, 200u);
  // The lease took 200 to 202, leaving 203 as the last one in the blocks.
  EXPECT_EQ(Reserve(), 203u);
  EXPECT_FALSE(ledger->Reserve(kSeq, {}, std::nullopt, 1, "10:03", error));
  EXPECT_EQ(error,
            "This station has no serial numbers of sequence 'board' left in the blocks the central "
            "store gave it.");
  // A lease of even 1 is refused once the blocks are used up.
  EXPECT_FALSE(ledger->TakeLease(kSeq, 1, {}, 3, "unit-3", "10:03", error));
  room = ledger->RoomOf(kSeq, error);
  ASSERT_TRUE(room) << error;
  EXPECT_EQ(room->Fresh, 0u);

  const auto status = StatusOf();
  // 0, 1 to 99 elsewhere, 100 to 102, 103 to 199 elsewhere, 200 to 203: indexes up to 203 are
  // handed out, so the next is 204. Four reserved + one voided + 196 elsewhere + three leased =
  // 204.
  EXPECT_EQ(status.NextFresh, 204u);
  EXPECT_EQ(status.Voided, 1u);              // 102
  EXPECT_EQ(status.Elsewhere, 99u + 97u);    // 1..99 and 103..199
  EXPECT_EQ(status.Reserved, 1u + 2u + 1u);  // 0, 100, 101, 203
  EXPECT_EQ(Accounted(status), status.NextFresh);
  // A sequence without blocks is not bounded by them.
  EXPECT_EQ(Reserve(*ledger, {}, std::nullopt, "other"), 0u);
  // A block of size 0 is refused.
  EXPECT_FALSE(ledger->AddStationBlock(kSeq, 5, 0, "db#3", "10:04", error));
}

// A ledger written before stations took blocks from a central store opens and takes them.
TEST_F(SerialLedgerTest, ALedgerOfTheFirstVersionIsUpgraded) {
  EXPECT_EQ(Reserve(), 0u);
  ledger.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The file is made to look like an earlier ledger: no block table, version 1.
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE station_blocks; PRAGMA user_version = 1", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  ledger = OpenLedger();
  ASSERT_TRUE(ledger);
  // Reopening upgrades it and keeps its values: index 0 is still taken.
  EXPECT_EQ(Reserve(), 1u);
  ASSERT_TRUE(ledger->AddStationBlock(kSeq, 10, 5, "db#1", "10:00", error)) << error;
  // After the upgrade, a block 10 to 14 is honoured at once.
  EXPECT_EQ(Reserve(), 10u);
}

TEST_F(SerialLedgerTest, ExportHoldsEveryValueAndLease) {
  EXPECT_EQ(Reserve(), 0u);
  EXPECT_EQ(Reserve(), 1u);
  const SerialLedger::Commit chip{.Uid = "ab12",
                                  .Channel = 7,
                                  .Unit = "bench \"A\", left",
                                  .Fingerprint = "1234ABCD",
                                  .Bytes = "00 00 00 01",
                                  .Time = "2024-05-01 10:00:00"};
  // Index 0 committed with every field filled; 1 voided; a lease of 8 covers 2 to 9, 3 of them
  // used.
  ASSERT_TRUE(ledger->CommitValue(kSeq, 0, chip, error)) << error;
  ASSERT_TRUE(ledger->VoidValue(kSeq, 1, error)) << error;
  const auto lease = ledger->TakeLease(kSeq, 8, {}, 2, "unit-2", "10:05", error);
  ASSERT_TRUE(lease) << error;
  ASSERT_TRUE(ledger->ReconcileLease(lease->Taken.Id, 3, error)) << error;

  const auto csv = ledger->ExportCsv(error);
  ASSERT_TRUE(csv) << error;
  const auto rows = ParseCsv(*csv);
  using Row = std::vector<std::string>;
  // A header and three rows: each resolved value is one row, and the whole lease is one row.
  ASSERT_EQ(rows.size(), 4u) << *csv;
  EXPECT_EQ(rows[0], (Row{"sequence", "index", "state", "uid", "channel", "unit", "fingerprint",
                          "bytes", "time", "lease", "size", "used", "open"}));
  // The UID is exported in capitals, and the quote and comma in the unit name survive the quoting.
  EXPECT_EQ(rows[1], (Row{"board", "0", "committed", "AB12", "7", "bench \"A\", left", "1234ABCD",
                          "00 00 00 01", "2024-05-01 10:00:00", "", "", "", ""}));
  // A voided value keeps the channel and time from its reservation.
  EXPECT_EQ(rows[2], (Row{"board", "1", "voided", "", "1", "", "", "", "09:00", "", "", "", ""}));
  // A lease row carries its start as index, its id, size, used count and 1 for open.
  EXPECT_EQ(rows[3], (Row{"board", "2", "lease", "", "2", "unit-2", "", "", "10:05",
                          std::to_string(lease->Taken.Id), "8", "3", "1"}));
}

TEST_F(SerialLedgerTest, AFileThatIsNoLedgerOfOursIsRefusedAndLeftAsItIs) {
  ledger.reset();
  const auto sqliteFile = [&](const std::string& name, const char* sql) {
    const std::string path = dir / name;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return path;
  };
  struct Case {
    std::string file;
    std::string reason;
  };
  const std::vector<Case> cases{
      {sqliteFile("newer.sqlite3", "CREATE TABLE t (x); PRAGMA user_version = 3"),
       "it was written by a newer version of this program (version 3; this one knows "
       "version 2 and older), and it is left as it is"},
      {dir.Write("text.sqlite3", "sequence,index\nboard,0\n" + std::string(600, 'x')),
       "it is not an SQLite database, or it is damaged"},
      {sqliteFile("other.sqlite3", "CREATE TABLE customers (name TEXT)"),
       "it is an SQLite database of something else, not a serial-number ledger, and it is left "
       "as it is"},
      {dir / "missing/sn-ledger.sqlite3", "unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The file's bytes before the attempt; a refused open must leave them unchanged.
    const std::string before = test::TempDir::Read(c.file);
    EXPECT_EQ(SerialLedger::Open(c.file, error), nullptr);
    // The message must start with the path and reason; any text after the reason is not checked.
    EXPECT_EQ(
        error.rfind("The serial-number ledger \"" + c.file + "\" cannot be opened: " + c.reason, 0),
        0u)
        << error;
    EXPECT_EQ(test::TempDir::Read(c.file), before);
  }
}

}  // namespace
}  // namespace px800::app
