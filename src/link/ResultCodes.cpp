/*
 * Turns a unit's result code into the operator's line: the success text, the table text of a
 * listed failure, or a generic line built with fmt that shows the code itself.
 */
#include "link/ResultCodes.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "link/texts.hpp"

namespace px800::link {

using namespace wire;

namespace {

// One row of the failure table: a unit's status byte and the line shown for it.
struct CodeText {
  std::uint8_t Code;
  std::string_view Text;
};

// Every failure code with a text of its own, in code order.
constexpr std::array kFailureTexts{
    CodeText{0x15, "命令执行失败!"},
    CodeText{0x20, "数据包错误！"},
    CodeText{0x25, "命令不正确或不认识!"},
    CodeText{0x2C, "Flash Memory错误！"},
    CodeText{0x31, "数据编程校验错误!"},
    CodeText{0x34, "芯片校验和不正确！"},
    CodeText{0x36, "芯片型号错误或不存在!"},
    CodeText{0x38, "芯片型号与厂家不匹配!"},
    CodeText{0x40, "命令执行超时!"},
    CodeText{0x45, "命令执行错误!"},
    CodeText{0x47, "写序列好数据错误"},
    CodeText{0x60, "编程接口错误：无响应!"},
    CodeText{0x61, "编程接口错误：Get Device Code!"},
    CodeText{0x62, "编程接口错误：Get Device Code!"},
    CodeText{0x63, "编程接口错误：Get Clock Mode!"},
    CodeText{0x64, "编程接口错误：Set Clock Mode!"},
    CodeText{0x65, "编程接口错误：Get Multi-Ratio!"},
    CodeText{0x66, "编程接口错误：Set Frequency!"},
    CodeText{0x67, "编程接口错误：Get Erase Block!"},
    CodeText{0x68, "编程接口错误：Set New Bit Rate!"},
    CodeText{0x69, "编程接口错误：New Baud Rate no Response!"},
    CodeText{0x6A, "编程接口错误：Check ID Statu!"},
    CodeText{0x6B, "编程接口错误：Read Lock Bits!"},
    CodeText{0x84, "编程接口错误：速率选择错误!"},
    CodeText{0x85, "编程接口错误：输入频率错误!"},
    CodeText{0x86, "编程接口错误：频率倍率错误!"},
    CodeText{0x87, "编程接口错误：操作频率错误!"},
    CodeText{0xA6, "USB设备接收超时！"},
    CodeText{0xB2, "ID 检查错误或不匹配!"},
    CodeText{0xC1, "Pocket Error!"},
    CodeText{0xC2, "Pocket Check Sum Error!"},
    CodeText{0xC3, "Flow Error!"},
    CodeText{0xD0, "Address Error!"},
    CodeText{0xD1, "Input Frequency Error!"},
    CodeText{0xD2, "System Clock Frequency Error!"},
    CodeText{0xD4, "Bit Rate Error!"},
    CodeText{0xD5, "Area Error!"},
    CodeText{0xD7, "Endian Error!"},
    CodeText{0xDA, "Protection Error!"},
    CodeText{0xDB, "ID Code match Error!"},
    CodeText{0xDC, "Serial Programmer Connection Prohibition Error!"},
    CodeText{0xE0, "USB设备通讯错误！"},
    CodeText{0xE1, "Erase Error!"},
    CodeText{0xE2, "Program Error!"},
    CodeText{0xE7, "Flash Sequencer Error!"},
};

}  // namespace

// Success is tested first, so a code that IsSuccess accepts never reaches the table even if it
// were listed. The table is searched front to back and the first match wins. Some codes share a
// text, such as 0x61 and 0x62, so the line alone cannot always tell them apart.
std::string ResultMessage(std::uint8_t code) {
  if (IsSuccess(code)) return std::string(texts::kOperationOk);
  for (const CodeText& entry : kFailureTexts) {
    if (entry.Code == code) return std::string(entry.Text);
  }
  // An unlisted code, such as 0x99, falls through to here. It is passed twice so the line can show
  // it in hexadecimal and in decimal, 0x99 and 153.
  return fmt::format(texts::kOperationFailedCode, code, code);
}

}  // namespace px800::link
