/*
 * Holds the fixed texts the option-byte log lines and editor show. Some of them are fmt patterns
 * that the caller fills in.
 */
#pragma once

#include <array>
#include <string_view>

// User-visible texts of the option bytes and their editors.
namespace px800::optionbytes::texts {

// SettingLine and BufferLine append their hex bytes after these prefixes, each byte followed by a
// space.
inline constexpr std::string_view kSettingLine = "Option Byte Setting: ";
inline constexpr std::string_view kBufferLine = "Option Byte Buffer: ";

inline constexpr std::string_view kEditorCaption = "Config N32xx Option Byte Wizard";
// One entry per protection level, in the order L0, L1, L2. Each entry names the RDP and RDP2 bytes
// of its level.
inline constexpr std::array<std::string_view, 3> kLevelItems{
    "RDP1=5A / RDP2=FF : L0级--------未读保护", "RD1P=00 / RDP2=FF : L1级--------读保护（可逆）",
    "RDP1=CC / RDP2=33 : L2级--------读保护（不可逆）"};
inline constexpr std::string_view kConfirmL2 = "改选项会导致芯片将不可再继续烧写，请确认！";
// Brown-out levels 0 to 7: three binary digits, an ideographic space, a full-width colon, and
// the level, full-width from 1 on.
inline constexpr std::array<std::string_view, 8> kBorItems{
    "000\u3000：BOR Level 0",      "001\u3000：BOR Level \uFF11", "010\u3000：BOR Level \uFF12",
    "011\u3000：BOR Level \uFF13", "100\u3000：BOR Level \uFF14", "101\u3000：BOR Level \uFF15",
    "110\u3000：BOR Level \uFF16", "111\u3000：BOR Level \uFF17"};
// The labels for four fields, with the brown-out level first. The three boot-bit texts below use
// the same names.
inline constexpr std::array<std::string_view, 4> kUser2Labels{
    "BOR_LEVEL:  ", "nSWBOOT0: ", "nBOOT1 :  ", "nBOOT0 :  "};
// "Bit7=1" and the like.
inline constexpr std::string_view kBitPanel = "Bit{}={}";
// A fmt pattern that shows a byte as 0x followed by two upper-case hex digits, for example 0x8F.
inline constexpr std::string_view kValuePanel = "0x{:02X}";
inline constexpr std::string_view kBitMenuZero = "0";
inline constexpr std::string_view kBitMenuOne = "1";

// The bit texts each open with the bit value they describe, 1 or 0. The three reset texts have
// kNoReset as their only 1 counterpart here.
inline constexpr std::string_view kSoftwareWatchdog = "1 : Software watcchdog.";
inline constexpr std::string_view kHardwareWatchdog = "0 : Hardware watchdog.";
inline constexpr std::string_view kNoReset = "1 : No reset generated.";
inline constexpr std::string_view kResetStop = "0 : Reset generated when Entering Stop.";
inline constexpr std::string_view kResetStandby = "0 : Reset generated when Entering Standby.";
inline constexpr std::string_view kResetPowerDownN32x =
    "0 : Reset generated when Entering PowerDown.";
inline constexpr std::string_view kResetPowerDown = "0 : Reset generated when Power Down.";
inline constexpr std::string_view kBoot0One = "1 : nBOOT0=1";
inline constexpr std::string_view kBoot0Zero = "0 : nBOOT0=0";
inline constexpr std::string_view kBoot1One = "1 : nBOOT1=1";
inline constexpr std::string_view kBoot1Zero = "0 : nBOOT1=0";
inline constexpr std::string_view kSwBoot0One = "1 : nSWBOOT0=1";
inline constexpr std::string_view kSwBoot0Zero = "0 : nSWBOOT0=0";

}  // namespace px800::optionbytes::texts
