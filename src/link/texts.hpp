#pragma once

#include <string_view>

// User-visible texts of the link layer. The result-code texts stand in ResultCodes.cpp.
namespace px800::link::texts {

inline constexpr std::string_view kOperationOk = "操作成功！";
// The code in upper-case hexadecimal, then in decimal after a 0: 0x23 reads "0x23/035".
inline constexpr std::string_view kOperationFailedCode = "操作失败！错误代码: 0x{:02X}/0{}";

// Stages a unit reports while it runs a job by itself.
inline constexpr std::string_view kStageInitInterface = "Initial Programming Interface ....";
inline constexpr std::string_view kStageBlankCheck = "Chip Blank Checking....";
inline constexpr std::string_view kStageErase = "Do Chip Erasing....";
inline constexpr std::string_view kStageFlashProgram = "Do Main Flash Programming....";
inline constexpr std::string_view kStageEepProgram = "Do EEP Data Programming....";
inline constexpr std::string_view kStageFlashVerify = "Do Main Flash Verification....";
inline constexpr std::string_view kStageEepVerify = "Do EEP Data Verification....";
inline constexpr std::string_view kStageOptionBytes = "Do Chip Option Byte Programming....";
inline constexpr std::string_view kJobCompleted = "Progrmming Completed : ";
inline constexpr std::string_view kJobSucceeded = "Successed !";
inline constexpr std::string_view kJobFailed = "Failed : Error=0x{:02X}!";
inline constexpr std::string_view kJobCounts = "OK={}, NG={}.";

// Identification.
inline constexpr std::string_view kDeviceFound = "找到设备：{}!";
inline constexpr std::string_view kNoDeviceLine = "未找到设备!";
inline constexpr std::string_view kNoDevicePanel = "未找到设备！";

}  // namespace px800::link::texts
