/*
 * Installs SIGINT and SIGTERM handlers that only set a flag, and puts the previous handlers back
 * on destruction. Requested reads the flag, which each new StopSignals clears.
 */
#include <csignal>

#include "cli/StopSignals.hpp"

namespace px800::cli {
namespace {

volatile std::sig_atomic_t stopRequested = 0;
struct sigaction oldInt {};
struct sigaction oldTerm {};

extern "C" void RequestStop(int) {
  stopRequested = 1;
}

}  // namespace

StopSignals::StopSignals() {
  stopRequested = 0;
  struct sigaction action {};
  action.sa_handler = RequestStop;
  ::sigaction(SIGINT, &action, &oldInt);
  ::sigaction(SIGTERM, &action, &oldTerm);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
}

bool StopSignals::Requested() {
  return stopRequested != 0;
}

}  // namespace px800::cli
