/*
 * Keeps pushing record lines until asked to stop. Each pass reopens the connection when it is lost
 * and runs one RecordPush pass. After a success it waits Poll; after a failure it waits a retry
 * pause that doubles up to LastRetry and returns to FirstRetry on the next success. say_ hears
 * only the changes between reaching the database and losing it.
 */
#include "central/PushFollow.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace px800::central {
namespace {

// Sleeps for `pause`, waking often enough to see a stop soon.
bool Pause(std::chrono::milliseconds pause, const std::function<bool()>& stop) {
  constexpr std::chrono::milliseconds kStep{50};
  // A pause of 120 ms sleeps 50, 50 and 20 ms, asking stop before each step; false means stop was
  // seen.
  for (auto left = pause; left.count() > 0; left -= kStep) {
    if (stop()) return false;
    std::this_thread::sleep_for(std::min(left, kStep));
  }
  return !stop();
}

}  // namespace

PushFollow::PushFollow(std::string url, RecordPush& push, Say say, FollowTiming timing)
    : url_(std::move(url)), push_(push), say_(std::move(say)), timing_(timing) {}

bool PushFollow::Pass(PushCounts& counts, std::string& error) {
  if (db_.Lost() && !OpenForPush(db_, url_, error)) return false;
  if (push_.PushOnce(db_, counts, error)) return true;
  // A connection the server cut is made anew on the next try.
  if (db_.Lost()) db_.Close();
  return false;
}

PushCounts PushFollow::Run(const std::function<bool()>& stop) {
  PushCounts counts;
  bool lost = false;
  std::chrono::milliseconds retry = timing_.FirstRetry;
  while (!stop()) {
    std::string error;
    if (Pass(counts, error)) {
      if (lost) say_(fmt::format("In touch with {} again: pushing", DatabaseName(url_)));
      lost = false;
      retry = timing_.FirstRetry;
      if (!Pause(timing_.Poll, stop)) break;
      continue;
    }
    if (!lost) {
      while (!error.empty() && error.back() == '.') error.pop_back();
      say_(fmt::format("{}; pushing again when {} is back", error, DatabaseName(url_)));
      lost = true;
    }
    if (!Pause(retry, stop)) break;
    // With the default timing: 500, 1000, 2000, 4000, then 5000 ms for every later failed pass.
    retry = std::min(retry * 2, timing_.LastRetry);
  }
  return counts;
}

}  // namespace px800::central
