/*
 * Holds the texts that the window's actions show or log, as compile-time string views grouped by
 * the action they serve. Most carry fields in fmt's format syntax, filled in order by the caller.
 * Inline constexpr gives each text one definition across every file that includes this header.
 * Each view points at a string literal, so it stays valid for the whole run.
 */
#pragma once

#include <string_view>

// User-visible texts of the window actions.
namespace px800::app::texts {

inline constexpr std::string_view kSelectChipFirst = "请先选择芯片型号！";
inline constexpr std::string_view kHello = "Hello PX800LTR User! ------ ";
inline constexpr std::string_view kConfirmChip = "请选择并确认芯片型号！";
inline constexpr std::string_view kLoadTargetFile = "请加载目标文件！";
inline constexpr std::string_view kConnectDevice = "请连接好设备！";
inline constexpr std::string_view kChannelBusy =
    "The channel is busy with an operation: nothing was started.";
// The one field is the chip, named before the colon.
inline constexpr std::string_view kReadOtp = "芯片{} ：读取芯片OTP数据......";
inline constexpr std::string_view kReadOptionBytes = "读Option Byte ......";
inline constexpr std::string_view kReadChip = "读取芯片......";
// Two fields, in this order: the chip, then the option-byte text.
inline constexpr std::string_view kOptionBytesRead = "Read Chip {} Option Byte : {}";
inline constexpr std::string_view kChipSelected = "Chip \"{}\" is Selected!";
// For 64 this gives "64K", while kFlashSizeApplied gives "64 KB."; the menu form has no space.
inline constexpr std::string_view kFlashSizeMenu = "{}K";
inline constexpr std::string_view kFlashSizeApplied = "{} KB.";
// For 512 this gives "512Byte", with no space and no plural.
inline constexpr std::string_view kEepSize = "{}Byte";

inline constexpr std::string_view kFileLoaded = "File \"{}\" has been loaded!";
inline constexpr std::string_view kBadLine = "Line {} Data Error : {}.";
// The operator chose Abort at a bad line.
inline constexpr std::string_view kStoppedAtBadLine = "Stopped at a bad line of \"{}\"";
// {:08X} pads to eight upper-case hex digits, so 0x1A2B prints as "0x00001A2B".
inline constexpr std::string_view kFileAccSum = "目标文件 ACC CheckSum = 0x{:08X}";
inline constexpr std::string_view kUnknownObjectFile =
    "File \"{}\" is not an object file this program reads (.hex, .s19 and the like, .bin): "
    "nothing was loaded.";
// Four fields: the file name, its size, the bytes kept, and the start index as unpadded hex (0
// prints "0x0").
inline constexpr std::string_view kBinaryCut =
    "File \"{}\" holds {} bytes, of which only the first {} fit into the image from index "
    "0x{:X}: the rest was not loaded.";
// Data that does not reach the chip's memory.
inline constexpr std::string_view kChipFlashRange = "flash 0x{:08X}..0x{:08X}";
// Either this or kLoadedFrom can fill the bare subject that kSkippedBytes takes first.
inline constexpr std::string_view kFileNamed = "File \"{}\"";
inline constexpr std::string_view kLoadedFrom = "The data loaded from \"{}\"";
// Five fields: subject, byte count, first and last address, then the memory description.
inline constexpr std::string_view kSkippedBytes =
    "{}: {} bytes between 0x{:08X} and 0x{:08X} lie outside the chip's memory ({}) and are not "
    "programmed";
inline constexpr std::string_view kNoData = "File \"{}\" holds no data: nothing was loaded.";
inline constexpr std::string_view kNothingForChip =
    "File \"{}\" holds data at 0x{:08X}..0x{:08X}, none of it in the chip's memory ({}): "
    "nothing was loaded.";
// Unlike kNothingForChip, this one speaks of data already loaded and of the chip chosen now, and
// ends with "nothing was sent".
inline constexpr std::string_view kNothingForChipNow =
    "The data loaded from \"{}\" lies at 0x{:08X}..0x{:08X}, none of it in the memory of the "
    "chip selected now ({}): nothing was sent.";
inline constexpr std::string_view kOtpLoaded = "> Load OTP Data file of \"{}\" at {},{}";

// The summary after a load.
inline constexpr std::string_view kFlashFirst = "目标Flash首地址 = 0x{:04X}.";
inline constexpr std::string_view kFlashLast = "目标Flash尾地址 = 0x{:04X}.";
inline constexpr std::string_view kFileFirst = "目标文件首地址 = 0x{:04X}.";
inline constexpr std::string_view kFileLast = "目标文件尾地址 = 0x{:04X}.";
inline constexpr std::string_view kFlashCrc = "主Flash CRC CheckSum = 0x{:04X}";
inline constexpr std::string_view kFlashAcc = "主Flash ACC CheckSum = 0x{:04X}";
inline constexpr std::string_view kEepFirst = "目标EEP Data首地址 = 0x{:04X}.";
inline constexpr std::string_view kEepLast = "目标EEP Data尾地址 = 0x{:04X}.";
inline constexpr std::string_view kDataEnd = "目标芯片有效数据尾地址 = 0x{:08X}";
inline constexpr std::string_view kStatusFileSum = "文件校验和：0x{:04X}";
inline constexpr std::string_view kStatusChipSum = "芯片校验和：0x{:04X}";
inline constexpr std::string_view kOtpCrc = "OTP Data CRC  Sum = 0x{:04X}";
inline constexpr std::string_view kOtpAcc = "OTP Data AccChkSum = 0x{:04X}";

inline constexpr std::string_view kOtpPage = "OTP Data";

// Option-byte files.
inline constexpr std::string_view kNotAnOptionByteFile =
    "File \"{}\" is not an option-byte file this program reads (.bin, .hex, .s19): the option "
    "bytes stay as they were.";
inline constexpr std::string_view kNoOptionBytesInFile =
    "File \"{}\" holds no option bytes (nothing at 0x{:08X}..0x{:08X}): the option bytes stay "
    "as they were.";

// Log configuration and log files.
inline constexpr std::string_view kEnterLogName = "请输入有效的Log文件名称！";
inline constexpr std::string_view kWriteLogError = "Write Log File error!";
// Carries its own CR LF, so whatever writes it need add no line end.
inline constexpr std::string_view kLogFileHeader = "Vantor Log File!\r\n";
inline constexpr std::string_view kLogConfigUnreadable =
    "GenLogX.cfg: {}: the log settings are the defaults";

// The production record.
inline constexpr std::string_view kRecordUnwritable =
    "Production record: {}: the results from here on are in the log only";

// Project files.
inline constexpr std::string_view kNoChipForProject = "未选择芯片型号！";
inline constexpr std::string_view kNoDataForProject = "未加载目标文件！";
inline constexpr std::string_view kProjectCreated = "Created Project File : {}";
// The date fields are zero-padded: a month of 3 prints as "03" and the year fills four digits.
inline constexpr std::string_view kProjectLoading =
    "Load Vantor Project file of \"{}\" at {:04}-{:02}-{:02}";

// Serial numbers.
inline constexpr std::string_view kEnterSerialData = "请输入有效的序列号数据!";
// Fixed data as text goes into the chip in GBK, as the chips' names do.
inline constexpr std::string_view kNoGbkForm = "“{}”没有GBK编码，无法写入芯片：数据未写入。";
inline constexpr std::string_view kSelectChipAndData = "请先选择芯片并加载数据文件！";

// The small dialogs.
inline constexpr std::string_view kDialogNotANumber =
    "{}\"{}\"不是整数（十进制，或 $、0x 之后的十六进制）：未作任何改动。";
inline constexpr std::string_view kOffsetNotANumber =
    "BIN文件的地址\"{}\"不是整数（十进制，或 $、0x 之后的十六进制）：未加载任何数据。";
inline constexpr std::string_view kOffsetBelowFlash =
    "BIN文件的地址 0x{:08X} 低于Flash首地址 0x{:08X}：未加载任何数据。";

// Settings collection, logged without a time stamp.
inline constexpr std::string_view kSnSettings =
    "> 有设置序列号功能!SN 初值：0x{:08X},SN 地址：0x{:08X},SN 增量：0x{:02X},";
inline constexpr std::string_view kNoSn = "> 没有使用序列号功能!";
// Twelve fields. The first two and the last eight print at least two hex digits each, and the
// third and fourth print at least four.
inline constexpr std::string_view kControlSetting =
    "> Control Setting(Hex): {:02X},{:02X},{:04X},{:04X},{:02X},{:02X},{:02X},{:02X},{:02X},"
    "{:02X},{:02X},{:02X}.";
inline constexpr std::string_view kNotANumber =
    "{}\"{}\"不是整数（十进制，或 0x、$ 之后的十六进制）：未开始任何操作。";
// A number the job cannot hold as written: the text shown and the job would differ.
inline constexpr std::string_view kNumberOutOfRange =
    "{}\"{}\"不在 {} 到 {} 之间：未开始任何操作。";

// The units' firmware file and its upgrade.
inline constexpr std::string_view kFirmwareNotFound = "File of \"{}\" not Found!";
// Says the same as kFirmwareNotFound, in the form shown in a message box rather than the log.
inline constexpr std::string_view kFirmwareNotFoundBox = "文件\"{}\"没有找到，请确认！";
inline constexpr std::string_view kFirmwareRefused =
    "Firmware file \"{}\" is not used: {}. No unit is upgraded.";
inline constexpr std::string_view kFirmwareNotUsable =
    "Firmware file \"{}\" cannot be used: {}. No unit was upgraded.";
inline constexpr std::string_view kNoDeviceConnected = "No Device is Connected!";

// Unattended runs from the command line.
inline constexpr std::string_view kProjectNotFound = "File of {} is not found!";
inline constexpr std::string_view kDownloadSuccess = "Download Success";
// The first field is the channel and the second the seconds waited. The "Off" variants below add a
// third field that names what is not written.
inline constexpr std::string_view kNotAnswered =
    "通道 {} 在 {} 秒内没有回应查找：所有使用中的编程器都回应之前不会下载。";
inline constexpr std::string_view kNotAnsweredOff =
    "通道 {} 在 {} 秒内没有回应查找：无人值守下载以失败结束，不写 {}。";
inline constexpr std::string_view kPortsNotOpen =
    "通道 {} 的端口无法打开：所有使用中的编程器都回应之前不会下载。";
inline constexpr std::string_view kPortsNotOpenOff =
    "通道 {} 的端口无法打开：无人值守下载以失败结束，不写 {}。";
inline constexpr std::string_view kDownloadsFailed =
    "通道 {} 下载失败：无人值守下载以失败结束，不写 {}。";
inline constexpr std::string_view kNothingDownloaded =
    "没有下载任何数据：无人值守下载以失败结束，不写 {}。";
inline constexpr std::string_view kResultFileUnwritable = "{}：无人值守下载以失败结束。";

// Closing the window while units work.
inline constexpr std::string_view kCloseWhileBusy =
    "编程器 {} 仍在工作，现在退出会中断它们的操作。确定退出吗？";
inline constexpr std::string_view kRunCutByClose = "退出时中断了运行：编程器 {} 仍在工作。";

// Retry Failed: the command and the channels it runs on again; or nothing to retry.
inline constexpr std::string_view kRetrying = "重试 {}：通道 {}";
// Three fields: the unit, the first serial as eight hex digits, and how many follow from it.
inline constexpr std::string_view kSerialBlock = "编程器 {} 的序列号：0x{:08X} 起，共 {} 个";
inline constexpr std::string_view kSerialNextDownload = "下次下载的序列号从 0x{:08X} 起";
inline constexpr std::string_view kSnRuleLoaded = "序列号规则 {}：{} 个字段，序列 {}";
inline constexpr std::string_view kSnRuleUnusable = "序列号规则无法使用：{}";
inline constexpr std::string_view kSnLedgerUnusable = "序列号账本无法使用：{}";
inline constexpr std::string_view kSnVoidedAtStart =
    "上次运行中断：{} 个已预留的序列号已作废，不再使用";
inline constexpr std::string_view kSnTooFew = "序列号只剩 {} 个，本轮需要 {} 个：未开始";
inline constexpr std::string_view kSnNotDownloadable = "此序列号规则不能下载到编程器：{}";
// Serial numbers from the line's central store: a new block taken, or none to be had.
inline constexpr std::string_view kSnCentralBlock = "序列 {} 从中央数据库取得号段：{} 起，共 {} 个";
// The record pushed to the central store while the window runs (the log dialog's switch).
inline constexpr std::string_view kPushStarted = "记录推送到中央数据库已启动（进程 {}，消息见 {}）";
inline constexpr std::string_view kPushStopped = "记录推送到中央数据库已停止";
inline constexpr std::string_view kPushNoStore =
    "无法推送记录：本站未设置中央数据库（px800-cli station set --central-db URL）";
inline constexpr std::string_view kPushNotStarted = "无法启动记录推送 {}：{}";
// Three fields: the sequence, how many serials the station has left, and the reason no block came.
inline constexpr std::string_view kSnNoCentralBlock =
    "序列 {} 本站只剩 {} 个序列号，无法从中央数据库取得新号段：{}。未开始";
inline constexpr std::string_view kSnGiven = "编程器 {} 序列号：{}";
inline constexpr std::string_view kSnByteOrder =
    "the units write the counter '{}' in the job's byte order, which is {}";
inline constexpr std::string_view kNothingToRetry = "没有需要重试的通道";
// The job a command is about to send, logged at its start.
inline constexpr std::string_view kJobFingerprint = "作业指纹：{}";
// A scanned project whose job is not the one its code names.
inline constexpr std::string_view kFingerprintDiffers = "作业指纹为 {}，不是扫描的 {}";

}  // namespace px800::app::texts
