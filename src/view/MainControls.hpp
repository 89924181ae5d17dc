#pragma once

#include <array>

#include "view/Control.hpp"
#include "view/HexView.hpp"

namespace px800::view {

// The main window's controls that the core reads and writes, with their start values.
// Names are those of the window layout.
struct MainControls {
  // The port list of the device search.
  Control ComboBoxCOM{{.Text = "请选择通讯口......"}};

  // Chip settings.
  Control MCUNameEdit{{.Text = "请选择目标MCU的型号..."}};
  Control lbFlashSize{{.Text = "xxxxKB"}};
  Control lbEEPSize{{.Text = "", .Visible = false}};
  Control RadioGpVolt{{.Text = "", .ItemIndex = 1}};  // " 接口电平 ": "3.3V", "5.0V"
  Control CheckBoxOTP{{.Text = "Program OTP", .Visible = false}};
  Control CheckBoxOpt{{.Text = "Program Option Byte", .Visible = false}};
  Control ChkBoxTrimHSC{{.Text = "Trim HSC Clock", .Visible = false}};
  Control ChkBoxEnROP{{.Text = "使能读保护功能", .Visible = false}};
  Control ButtonOpt{{.Text = "Set Option Byte", .Visible = false}};
  Control ProductEdit{{.Text = "", .Visible = false}};

  // Pages of the view page control: 0 "Chip Setting", 1 "Main Flash", 2 "OTP Data".
  Control ViewPageCtrl{{.Text = "", .ItemIndex = 0}};
  Control TabSheetEEP{{.Text = "OTP Data", .Visible = false}};

  // Menu items whose visibility follows the chip.
  Control LoadOTPDataFile1{{.Text = "Load OTP Data File", .Visible = false}};
  Control SaveOTPDatatoFile1{{.Text = "Save OTP Data to File", .Visible = false}};
  Control WriteOTPDataMemory1{{.Text = "Write OTP Memory", .Visible = false}};
  Control ReadOTPMemory1{{.Text = "Read OTP Memory", .Visible = false}};
  Control ReadOptionByte1{{.Text = "Read  Option Byte"}};
  Control WriteOptionByte1{{.Text = "Write &Option Byte"}};

  // Status bar panels: file checksum, chip checksum, file or product name.
  std::array<Control, 3> StatusBar{Control{{.Text = "文件校验和："}},
                                   Control{{.Text = "芯片校验和："}}, Control{}};

  HexView HexViewer;    // the flash page
  HexView EEPDataView;  // the data-area page
};

}  // namespace px800::view
