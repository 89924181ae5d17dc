/*
 * User-visible strings of the link layer, each a constexpr std::string_view with no storage of its
 * own per use. Those with {} fields are format strings in the fmt/std::format style, so the caller
 * supplies one argument per field in order. Plain texts go out as they stand. The stage texts, the
 * completion texts and the counts are in English, and most operation texts are in Chinese.
 */
#pragma once

#include <string_view>

// User-visible texts of the link layer. The result-code texts stand in ResultCodes.cpp.
namespace px800::link::texts {

// The plain success text. Failures use kOperationFailedCode below, which needs the code as its
// argument twice, once for the hex field and once for the decimal field.
inline constexpr std::string_view kOperationOk = "操作成功！";
// The code in upper-case hexadecimal, then in decimal after a 0: 0x23 reads "0x23/035".
inline constexpr std::string_view kOperationFailedCode = "操作失败！错误代码: 0x{:02X}/0{}";

// Stages a unit reports while it runs a job by itself.
inline constexpr std::string_view kStageInitInterface = "Initial Programming Interface ....";
// None of the stage texts has a field, so they can be shown without formatting.
inline constexpr std::string_view kStageBlankCheck = "Chip Blank Checking....";
inline constexpr std::string_view kStageErase = "Do Chip Erasing....";
inline constexpr std::string_view kStageFlashProgram = "Do Main Flash Programming....";
inline constexpr std::string_view kStageEepProgram = "Do EEP Data Programming....";
inline constexpr std::string_view kStageFlashVerify = "Do Main Flash Verification....";
inline constexpr std::string_view kStageEepVerify = "Do EEP Data Verification....";
inline constexpr std::string_view kStageOptionBytes = "Do Chip Option Byte Programming....";
inline constexpr std::string_view kJobCompleted = "Progrmming Completed : ";
inline constexpr std::string_view kJobSucceeded = "Successed !";
// One argument, padded to at least two upper-case hex digits: 0x5 reads "Failed : Error=0x05!".
inline constexpr std::string_view kJobFailed = "Failed : Error=0x{:02X}!";
// Two arguments, the OK count and then the NG count: 12 and 1 read "OK=12, NG=1.".
inline constexpr std::string_view kJobCounts = "OK={}, NG={}.";

// Firmware upgrade.
inline constexpr std::string_view kUpgradeStart = "开始升级编程器{}固件......";
// One argument, placed between "Firmware" and "Upgrade".
inline constexpr std::string_view kUpgradeDone = "Firmware {} Upgrade Completed!";
// Has no field, so it is shown as it stands.
inline constexpr std::string_view kUpgradeNotRepeated =
    "The unit still needs new firmware after its upgrade: it is left out. Do Firmware Upgrade, "
    "or a new search, tries again.";
inline constexpr std::string_view kNoFirmwareForUpgrade =
    "The unit's firmware needs an upgrade, and no firmware file is loaded: it is left out";

// Identification.
inline constexpr std::string_view kDeviceFound = "找到设备：{}!";
inline constexpr std::string_view kNoDeviceLine = "未找到设备!";
// Differs from kNoDeviceLine only in its closing mark: this one ends in the full-width "！" and the
// line text in the ASCII "!".
inline constexpr std::string_view kNoDevicePanel = "未找到设备！";

// Operations.
inline constexpr std::string_view kStartDownload = "开始下载数据......";
inline constexpr std::string_view kStartBlankCheck = "芯片查空......";
// A reply that did not come within the wait of its request.
inline constexpr std::string_view kTimedOut = "命令执行操作超时！";
inline constexpr std::string_view kStartErase = "执行芯片擦除......";
inline constexpr std::string_view kEraseNotBlank = "芯片不为空! 擦除芯片...";
inline constexpr std::string_view kEraseProtected = "芯片已保护，擦除芯片...";
inline constexpr std::string_view kStartProgram = "开始编程......";
inline constexpr std::string_view kStartVerify = "开始Flash数据校验......";
inline constexpr std::string_view kStartOptionBytes = "写Option Byte......";
inline constexpr std::string_view kStartReadFlash = "读取芯片Main Flash......";
inline constexpr std::string_view kFlashDownloaded = "Mian Flash下载完成,开始下载EEP数据......";
inline constexpr std::string_view kDownloadDone = "数据下载成功！";
inline constexpr std::string_view kEraseDone = "擦除芯片操作成功！";
inline constexpr std::string_view kBlank = "芯片为空！";
inline constexpr std::string_view kNotBlank = "芯片不为空！";
inline constexpr std::string_view kProtected = "芯片已保护！";
inline constexpr std::string_view kWriteOtp = "写OTP Data！";
inline constexpr std::string_view kWriteEep = "写EEP Data！";
inline constexpr std::string_view kProgramDone = "编程操作成功！";
inline constexpr std::string_view kFlashVerified = "Flash数据校验成功！";
inline constexpr std::string_view kStartEepVerify = "开始EEP数据校验......";
inline constexpr std::string_view kEepVerified = "EEP数据校验成功！";
inline constexpr std::string_view kFlashRead = "Main Flash读取成功！";
inline constexpr std::string_view kOtpRead = "读取OTP数据成功！";
// The sum is padded to four upper-case hex digits: 0x3A reads "OTP Data AccChkSum  = 0x003A".
inline constexpr std::string_view kOtpReadSum = "OTP Data AccChkSum  = 0x{:04X}";
inline constexpr std::string_view kEepRead = "读取EEP数据成功！";
inline constexpr std::string_view kOptionBytesWritten = "写Option Byte操作成功！";
inline constexpr std::string_view kChipId = "UID={}";
inline constexpr std::string_view kStartReadChipId = "读取芯片唯一ID......";
// The address is padded to eight hex digits and followed by the caller's text: 0x1000 reads
// "0x00001000 : " and then that text.
inline constexpr std::string_view kAddressLine = "0x{:08X} : {}";
// Difference boxes of the verify, with the channel number.
inline constexpr std::string_view kFlashDifference =
    "Chip {}: Buffer Address 0x{:08X} = 0x{:02X}, Chip = 0x{:02X}";
// Takes the same four arguments in the same order as kFlashDifference: channel, address, buffer
// byte, chip byte.
inline constexpr std::string_view kOtpDifference =
    "Chip {}: OTP Buffer Address 0x{:08X} = 0x{:02X}, Chip = 0x{:02X}";
// Takes the same four arguments as the two difference texts above.
inline constexpr std::string_view kEepDifference =
    "Chip {}:Buffer Address 0x{:08X} = 0x{:02X}, Chip = 0x{:02X}";

}  // namespace px800::link::texts
