#include <windows.h>

#include <atomic>

#include "cli/StopSignals.hpp"

namespace px800::cli {
namespace {

std::atomic<bool> stopRequested{false};

// Runs on a thread of its own; TRUE keeps the program alive to finish.
BOOL WINAPI RequestStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      stopRequested = true;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals() {
  stopRequested = false;
  ::SetConsoleCtrlHandler(RequestStop, TRUE);
}

StopSignals::~StopSignals() {
  ::SetConsoleCtrlHandler(RequestStop, FALSE);
}

bool StopSignals::Requested() {
  return stopRequested;
}

}  // namespace px800::cli
