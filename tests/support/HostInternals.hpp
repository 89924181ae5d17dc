#pragma once

#include "app/Host.hpp"

namespace px800::app {

// The link layer's parts inside a Host, for tests that drive or inspect them directly; the
// front ends reach the Host through its actions and its presentation state only.
struct HostInternals {
  static link::Channels& Channels(Host& host) { return host.channels_; }
  static link::Messages& Messages(Host& host) { return host.messages_; }
  static link::Transmitter& Transmitter(Host& host) { return host.transmitter_; }
  static link::Identification& Identification(Host& host) { return host.identification_; }
  static link::Operations& Operations(Host& host) { return host.operations_; }
  static link::FirmwareUpgrade& Upgrade(Host& host) { return host.upgrade_; }
};

}  // namespace px800::app
