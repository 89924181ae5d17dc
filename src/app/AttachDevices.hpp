#pragma once

namespace px800::serial {
class Devices;
}

namespace px800::app {

class Host;

// Connects the serial ports to the Host both ways: what the ports receive and their hang-ups
// reach the Host's channels, and the Host's search, port list, off-line start and record reach
// the ports. Both front ends (and the tests on real ports) start this way.
void AttachDevices(Host& host, serial::Devices& devices);

}  // namespace px800::app
