#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "view/Control.hpp"
#include "view/HexView.hpp"
#include "view/texts.hpp"

namespace px800::view {

// The main window's controls that the core reads and writes, with their captions, start
// values and ranges. Names are those of the window layout; a control's Label is the label
// that stands beside it.
struct MainControls {
  // The tool bar, left to right.
  Control SpdBtnExit{{.Text = "退出", .Hint = "Exit Application"}};
  Control SpdBtnOpen{{.Text = "&加载数据", .Hint = "Load Object File"}};
  Control SpdBtnLoadMore{{.Text = "加载更多数据"}};
  Control SpdBtnDownLoad{
      {.Text = std::string(texts::kDownloadCaption), .Hint = "下载目标程序到编程器的FLASH中"}};
  Control SpdBtnLdPrj{{.Text = "打开工程", .Visible = false, .Hint = "加载工程文件"}};
  Control AutoSpdBtn{{.Text = "自动", .Hint = "编程、校验并写入Option Bytes"}};
  Control SpdBtnBlankChk{
      {.Text = std::string(texts::kBlankCheckCaption), .Hint = "目标MCU Flash查空"}};
  Control SpdBtnErase{{.Text = std::string(texts::kEraseCaption), .Hint = "在线擦除目标MCU Flash"}};
  Control SpdBtnProg{
      {.Text = std::string(texts::kProgramCaption), .Hint = "将目标代码写入到MCU的Flash中"}};
  Control SpdBtnVerify{{.Text = std::string(texts::kVerifyCaption), .Hint = "编程数据的校验"}};
  Control SpdBtnWrtOPB{
      {.Text = std::string(texts::kWriteOptionBytesCaption), .Hint = "Option Bytes的写入"}};
  Control RetryFailed{{.Text = "重试失败", .Hint = "在上一个命令失败的通道上再运行一次"}};

  // The three groups of the "Chip Setting" page.
  Control GroupBoxComm{{.Text = "通讯配置"}};
  Control GroupBoxChip{{.Text = "芯片设置"}};
  Control GroupBoxSet{{.Text = "烧写功能配置"}};
  // The chip's group and the settings' group together: what decides the job.
  Control SettingsPane;

  // Group "通讯配置": the port list of the device search.
  Control ComboBoxCOM{{.Text = "请选择通讯口......", .Label = "选择设备："}};
  Control BitBtnFindDev{{.Text = "查找并连接设备"}};

  // Group "芯片设置".
  Control MCUNameEdit{{.Text = std::string(texts::kChooseChip), .Label = "MCU 型号："}};
  // The loaded job's fingerprint, eight hex digits, beside the chip's name.
  Control JobFingerprint{{.Text = "--------", .Label = "作业指纹："}};
  // Who runs the station and the lot being made, as the Scan field set them; empty: unknown.
  Control StationOperator;
  Control StationLot;
  Control StationRelease;              // the signed job loaded: its key, version and chips left
  Control DevButton{{.Text = "..."}};  // pops up the chip menu
  Control lbFlashSize{{.Text = "xxxxKB", .Label = "Flash 容量："}};
  Control lbEEPSize{{.Text = "", .Visible = false, .Label = "Data  EEP："}};
  Control RadioGpVolt{{.Text = " 接口电平 ", .ItemIndex = 1, .Items = {"3.3V", "5.0V"}}};
  Control CheckBoxOTP{{.Text = "Program OTP", .Visible = false}};
  Control ChkBoxBlkEr{{.Text = "非空报错退出"}};
  Control CheckBoxOpt{{.Text = "Program Option Byte", .Visible = false}};
  Control ChkBoxTrimHSC{{.Text = "Trim HSC Clock", .Visible = false}};
  Control ChkBoxEnROP{{.Text = "使能读保护功能", .Visible = false}};
  Control ButtonOpt{{.Text = "Set Option Byte", .Visible = false}};
  // Never read.
  Control RadioGrpSpdF{{.Text = " 编程速度 ",
                        .Visible = false,
                        .ItemIndex = 0,
                        .Items = {"Slow SWCLK", "Fast SWCLK"}}};

  // Group "烧写功能配置": its page control and three pages.
  Control PageControlSet{
      {.ItemIndex = 0, .Items = {"序列号设置", "数量设置和芯片检测", "信号输出控制"}}};

  // Page "序列号设置".
  Control SNEdit1{{.Text = "0x00000000", .Enabled = false, .Label = "序列号1初值："}};
  Control GainEdit{{.Text = "0x01", .Enabled = false, .Label = "序列号增量："}};
  Control AddrEdit{{.Text = "0x0000FFF0", .Enabled = false, .Label = "序列号地址："}};
  Control ChkBoxSNDP{{.Text = "序列号十进制显示"}};
  Control ChkBoxPCSN{{.Text = "允许联机序列号", .Enabled = false}};
  Control CheckBoxSN{{.Text = "添加序列号功能", .Hint = "序列号只存储于Flash区域！"}};
  Control SNOrderChk{{.Text = "大端模式(Big Endian)", .Checked = true, .Enabled = false}};
  Control ButtonCfgSN{{.Text = "设置固定SN初始数据"}};

  // Page "数量设置和芯片检测".
  Control CheckBoxCtrl{{.Text = "限制烧写总数"}};
  Control SpinEditNum{{.Enabled = false,
                       .Label = "最大烧写数量：",
                       .Value = 0,
                       .Min = 0,
                       .Max = 999999999,
                       .Step = 100}};
  Control ChkBoxAuto{{.Text = "自动芯片检测", .Checked = true}};
  Control SpinEditIn{
      {.Label = "芯片放入稳定时间(ms)： ", .Value = 510, .Min = 300, .Max = 1500, .Step = 30}};
  Control SpinEditOut{
      {.Label = "芯片拿开稳定时间(ms)：  ", .Value = 510, .Min = 300, .Max = 2000, .Step = 30}};
  Control ChkBoxRunSHT{{.Text = "Run and then Shut"}};
  Control SpinEditRTM{{.Label = "ms", .Value = 500, .Min = 100, .Max = 2000, .Step = 10}};
  Control ChkBoxEras{{.Text = "直接擦除"}};

  // Page "信号输出控制".
  Control ChkBoxVDD{{.Text = "编程完成后关闭电源输出", .Checked = true}};
  Control CheckBoxRun{{.Text = "编程完成后启动芯片"}};
  Control SpinEditVddTim{
      {.Label = "上电稳定时间(ms)：     ", .Value = 100, .Min = 10, .Max = 2000, .Step = 10}};
  Control SpinEditPWDTim{
      {.Label = "复位稳定时间(ms)：     ", .Value = 100, .Min = 10, .Max = 2000, .Step = 10}};
  Control RadioGrpRST{{.Text = "复位信号（RESET）",
                       .ItemIndex = 0,
                       .Items = {"输出常低电平", "关闭输出(高阻)", "输出复位后关闭"}}};

  // Hidden edits.
  Control ProductEdit{{.Text = "", .Visible = false}};
  Control VerEdit{{.Text = "A0", .Visible = false}};
  Control DateEdit{{.Text = "", .Visible = false}};

  // Pages of the view page control: 0 "Chip Setting", 1 "Main Flash", 2 "OTP Data".
  Control ViewPageCtrl{
      {.Text = "", .ItemIndex = 0, .Items = {"Chip Setting", "Main Flash", "OTP Data"}}};
  Control TabSheetEEP{{.Text = "OTP Data", .Visible = false}};

  // Menu items whose visibility follows the chip.
  Control LoadOTPDataFile1{{.Text = "Load OTP Data File", .Visible = false}};
  Control SaveOTPDatatoFile1{{.Text = "Save OTP Data to File", .Visible = false}};
  Control WriteOTPDataMemory1{{.Text = "Write OTP Memory", .Visible = false}};
  Control ReadOTPMemory1{{.Text = "Read OTP Memory", .Visible = false}};
  Control ReadOptionByte1{{.Text = "Read  Option Byte"}};
  Control WriteOptionByte1{{.Text = "Write &Option Byte"}};

  // The other menu items, menu by menu, and the OTP page's "Load File".
  Control Execute1{{.Text = "&Load Object File"}};
  Control LoadOptionByteFile1{{.Text = "Load Option Byte File"}};
  Control SaveFile1{{.Text = "&Save Memory to File"}};
  Control SaveOptionByte1{{.Text = "Save Option Byte to File"}};
  Control ShowOptionByte1{{.Text = "Show &Option Byte"}};
  Control SavetoProjectFile1{{.Text = "Save to Project File"}};
  Control LoadFromProjectFile1{{.Text = "Load From Project File"}};
  Control ConfigLogFile1{{.Text = "Config Log File"}};
  Control Exit1{{.Text = "E&xit"}};
  Control Download1{{.Text = "&Download"}};
  Control AutoProgram1{{.Text = "&Auto Program"}};
  Control BlankCheck1{{.Text = "&Blank Check"}};
  Control EraseChip1{{.Text = "&Erase Chip"}};
  Control Programming1{{.Text = "&Programming"}};
  Control VeriufyDownload1{{.Text = "&Verification"}};
  Control ReadMG32xxChipID1{{.Text = "&Read Chip ID"}};
  Control ReadChipMemory1{{.Text = "Read Chip Memory"}};
  Control DoFirmwareUpgrade1{{.Text = "Do Firmware Upgrade"}};
  Control CheckPorts1{{.Text = "Check Ports"}};
  Control StartOfflineProgrm1{{.Text = "Start Off-line Progrm"}};
  Control ReadAddress1{{.Text = "Read Address"}};
  Control EngineerMode1{{.Text = "Engineer mode"}};
  Control About1{{.Text = "About"}};
  Control LoadOTPView{{.Text = "Load File"}};

  // Status bar panels: file checksum, chip checksum, file or product name.
  std::array<Control, 3> StatusBar{Control{{.Text = "文件校验和："}},
                                   Control{{.Text = "芯片校验和："}}, Control{}};

  HexView HexViewer;    // the flash page
  HexView EEPDataView;  // the data-area page

  // The controls that start something or decide the job, by their names in the window: the
  // tool bar, the menus, and the pane of the chip and its settings.
  struct Named {
    std::string_view Name;
    Control* Item;
  };
  std::vector<Named> Commands() {
    return {{"SpdBtnExit", &SpdBtnExit},
            {"SpdBtnOpen", &SpdBtnOpen},
            {"SpdBtnLoadMore", &SpdBtnLoadMore},
            {"SpdBtnDownLoad", &SpdBtnDownLoad},
            {"SpdBtnLdPrj", &SpdBtnLdPrj},
            {"AutoSpdBtn", &AutoSpdBtn},
            {"SpdBtnBlankChk", &SpdBtnBlankChk},
            {"SpdBtnErase", &SpdBtnErase},
            {"SpdBtnProg", &SpdBtnProg},
            {"SpdBtnVerify", &SpdBtnVerify},
            {"SpdBtnWrtOPB", &SpdBtnWrtOPB},
            {"RetryFailed", &RetryFailed},
            {"SettingsPane", &SettingsPane},
            {"Execute1", &Execute1},
            {"LoadOptionByteFile1", &LoadOptionByteFile1},
            {"LoadOTPDataFile1", &LoadOTPDataFile1},
            {"SaveFile1", &SaveFile1},
            {"SaveOptionByte1", &SaveOptionByte1},
            {"SaveOTPDatatoFile1", &SaveOTPDatatoFile1},
            {"ShowOptionByte1", &ShowOptionByte1},
            {"SavetoProjectFile1", &SavetoProjectFile1},
            {"LoadFromProjectFile1", &LoadFromProjectFile1},
            {"ConfigLogFile1", &ConfigLogFile1},
            {"Exit1", &Exit1},
            {"Download1", &Download1},
            {"AutoProgram1", &AutoProgram1},
            {"BlankCheck1", &BlankCheck1},
            {"EraseChip1", &EraseChip1},
            {"Programming1", &Programming1},
            {"VeriufyDownload1", &VeriufyDownload1},
            {"RetryFailed1", &RetryFailed},  // the menu's item is the button's control
            {"ReadOptionByte1", &ReadOptionByte1},
            {"WriteOptionByte1", &WriteOptionByte1},
            {"WriteOTPDataMemory1", &WriteOTPDataMemory1},
            {"ReadMG32xxChipID1", &ReadMG32xxChipID1},
            {"ReadChipMemory1", &ReadChipMemory1},
            {"ReadOTPMemory1", &ReadOTPMemory1},
            {"DoFirmwareUpgrade1", &DoFirmwareUpgrade1},
            {"CheckPorts1", &CheckPorts1},
            {"StartOfflineProgrm1", &StartOfflineProgrm1},
            {"ReadAddress1", &ReadAddress1},
            {"EngineerMode1", &EngineerMode1},
            {"About1", &About1},
            {"LoadOTPView", &LoadOTPView}};
  }
};

}  // namespace px800::view
