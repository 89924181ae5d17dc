#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/PortDoctor.hpp"
#include "serial/WindowsPorts.hpp"

// The port doctor's judgement on Windows. It runs there only, but nothing in it needs Windows
// but the opener it is given, so it is built and tested on every system.
namespace px800::serial {

// What opening a port alone for reading and writing, and closing it at once, told: 0 when it
// opened, else Windows' error code and the system's message for it.
struct ComOpen {
  std::uint32_t Error = 0;
  std::string Message;
};
using ComOpener = std::function<ComOpen(const std::string& port)>;

// The error codes the doctor tells apart, as winerror.h numbers them.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorInvalidName = 123;

// "COM3" for "COM3", "com3" and "\\.\COM3"; empty for a name that is no COM port.
std::string ComPortName(std::string_view name);

// "0403:6001" from a hardware ID that names the vendor and product ("...VID_0403&PID_6001...");
// empty when it does not.
std::string UsbIdOf(std::string_view hardwareId);

// What opening port.Device told, into port: there or not, free or held, openable or refused,
// each problem with its fix. channel: the DEV line that names the port, 0 when none does.
void JudgeComOpen(PortFinding& port, int channel, const ComOpen& opened);

// The doctor on Windows: ConfigKpg.ini's ports in its order, each joined with the adapter of
// its COM port, then the other adapters in their order; each port opened a moment by open.
DoctorReport ExamineComPorts(const std::filesystem::path& appDir,
                             const std::vector<WindowsAdapter>& adapters, const ComOpener& open);

}  // namespace px800::serial
