#include <windows.h>

#include "data/WindowsText.hpp"
#include "serial/ComPortDoctor.hpp"
#include "serial/SysfsTty.hpp"
#include "serial/WindowsPorts.hpp"

namespace px800::serial {
namespace {

// Opened as the program opens a port, alone, and closed at once: Windows gives a COM port to
// one program at a time, so this tells a free port from a held one.
ComOpen OpenAlone(const std::string& port) {
  const HANDLE handle =
      ::CreateFileW(data::Utf16(detail::DevicePath(port)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return {error, data::SystemMessage(error)};
  }
  ::CloseHandle(handle);
  return {};
}

}  // namespace

static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorInvalidName == ERROR_INVALID_NAME);

// Windows decides who may open a port by who has it open, not by users and groups.
DoctorUser DoctorUser::OfThisProcess() {
  return {};
}

DoctorReport Examine(const DoctorRoots&, const std::filesystem::path& appDir) {
  return ExamineComPorts(appDir, ListUsbSerialAdapters(), OpenAlone);
}

}  // namespace px800::serial
