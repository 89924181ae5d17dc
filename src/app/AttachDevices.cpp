/*
 * Wires a Host and the serial Devices together both ways: Bind gives the devices the Host's
 * channels, messages, identification and view plus callbacks for identify, received data and
 * restart, and the Host's hooks are set to lambdas that call the devices.
 */
#include "app/AttachDevices.hpp"

#include "app/Host.hpp"
#include "serial/Devices.hpp"

namespace px800::app {

void AttachDevices(Host& host, serial::Devices& devices) {
  // Every lambda here captures host or devices by reference, so both must outlive the binding.
  devices.Bind({&host.channels_, &host.messages_, &host.identification_, &host.view_,
                [&host](int n) { host.transmitter_.SendIdentify(n); },
                [&host](int n, std::span<const std::uint8_t> b) { host.ReceiveData(n, b); },
                [&host](int n) { host.transmitter_.SendRestart(n); }});
  host.DeviceCount = [&devices] { return devices.DeviceCount(); };
  host.LoadPortList = [&devices] { devices.LoadPortList(); };
  host.ClosePorts = [&devices] { devices.CloseAll(); };
  host.FindDevices = [&devices] { devices.BitBtnFindDevClick(); };
  host.StartOffline = [&devices] { devices.StartOfflineProgrm(); };
  host.Record().PortName = [&devices](int n) { return devices.PortOf(n); };
  host.Unattended().PortOpen = [&devices](int n) { return devices.Port(n).IsOpen(); };
}

}  // namespace px800::app
