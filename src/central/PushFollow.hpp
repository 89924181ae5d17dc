#pragma once
// `record push --follow`: pushes lines as the station writes them, for as long as it is left
// running. A database that goes away is tried again with a growing pause; the station itself
// never waits for it, since it only appends to its files.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "central/RecordPush.hpp"

namespace px800::central {

struct FollowTiming {
  std::chrono::milliseconds Poll{200};        // between looks at the files
  std::chrono::milliseconds FirstRetry{500};  // after the database was lost
  std::chrono::milliseconds LastRetry{5000};  // the pause grows to this and stays
};

class PushFollow {
 public:
  using Say = std::function<void(std::string_view)>;
  // say gets one line when the database is lost and one when it is back, not one per try.
  PushFollow(std::string url, RecordPush& push, Say say, FollowTiming timing = {});

  // Runs until stop() returns true (it is asked every few tens of milliseconds); returns what
  // was pushed.
  PushCounts Run(const std::function<bool()>& stop);

 private:
  // One look: connects when needed, pushes what is new. False when the database failed.
  bool Pass(PushCounts& counts, std::string& error);

  std::string url_;
  RecordPush& push_;
  Say say_;
  FollowTiming timing_;
  PgConnection db_;
};

}  // namespace px800::central
