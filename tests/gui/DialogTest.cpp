// The window's dialogs offscreen, over their models: what the operator does in the widgets is
// what the image, the job and the files get.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/LogFiles.hpp"
#include "app/SerialNumbers.hpp"
#include "app/SmallDialogs.hpp"
#include "app/texts.hpp"
#include "gui/GaugePanel.hpp"
#include "gui/JobForms.hpp"
#include "gui/OptionByteForm.hpp"
#include "gui/SmallForms.hpp"
#include "gui/Text.hpp"
#include "gui/WindowFixture.hpp"
#include "optionbytes/OptionBytes.hpp"
#include "support/ScriptedUi.hpp"

namespace px800::gui {
namespace {

using Kind = optionbytes::OptionByteEditor::Kind;

template <typename T>
T* Child(QWidget* parent, std::string_view name) {
  T* child = parent->findChild<T*>(Q(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

void Click(QWidget* parent, std::string_view name) {
  if (auto* button = Child<QAbstractButton>(parent, name)) button->click();
}

// Replaces an edit's text as typed.
void Type(QWidget* parent, std::string_view name, const char* text) {
  auto* edit = Child<QLineEdit>(parent, name);
  if (edit == nullptr) return;
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromUtf8(text));
}

// The operator's choice of a combo box item.
void Choose(QWidget* parent, std::string_view name, int index) {
  auto* combo = Child<QComboBox>(parent, name);
  if (combo == nullptr) return;
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// A right press on a bit panel and the choice of "0" or "1" in its pop-up menu.
void SetBit(QWidget* form, std::string_view panel, bool one) {
  auto* label = Child<QLabel>(form, panel);
  if (label == nullptr) return;
  QTest::mousePress(label, Qt::RightButton);
  auto* menu = Child<QMenu>(form, "PopupMenu1");
  ASSERT_TRUE(menu->isVisible());
  for (QAction* action : menu->actions()) {
    if (action->objectName() == (one ? "N110" : "N03")) action->trigger();
  }
  menu->hide();
}

// Runs each step on the next modal dialog or box that opens, from the event loop, as an
// operator would work them one after another. A dialog beyond the steps fails the test.
class ModalSteps {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit ModalSteps(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == last_) return;
      last_ = modal;
      if (!Done()) {
        steps_[next_++](modal);
        return;
      }
      // One more than the test expects: it fails, and is closed so that the test ends.
      const auto* box = qobject_cast<QMessageBox*>(modal);
      ADD_FAILURE() << "an unexpected dialog: " << S(modal->windowTitle()) << " "
                    << (box != nullptr ? S(box->text()) : S(modal->objectName()));
      modal->close();
    });
    timer_.start(5);
  }
  bool Done() const { return next_ == steps_.size(); }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> last_;
  QTimer timer_;
};

// Closes a message box, keeping its text.
ModalSteps::Step CloseBox(std::string& text) {
  return [&text](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    text = S(box->text());
    box->close();
  };
}

class OptionByteFormTest : public ::testing::TestWithParam<Kind> {
 protected:
  OptionByteFormTest() {
    test::App();
    data::TargetInfo chip;
    chip.ChipFamily = GetParam() == Kind::M0 ? 0x20 : 0x10;
    chip.IsG43xFamily = GetParam() == Kind::G43x;
    optionbytes::SetDefaultOptionBytes(image, chip);
    defaults = image;
  }
  std::unique_ptr<OptionByteForm> Open(std::uint8_t layoutBits = 0) {
    editor.FormShow(layoutBits);
    auto form = std::make_unique<OptionByteForm>(editor);
    form->show();
    return form;
  }

  optionbytes::Image image{};
  optionbytes::Image defaults{};
  test::ScriptedUi ui;
  optionbytes::OptionByteEditor editor{GetParam(), image, ui};
};

// Opened on the family's defaults: level L0, every bit 1, every button of value 1; the level,
// a radio pair and a bit through its pop-up go into the image at once; Cancel and the close
// box put the image back.
TEST_P(OptionByteFormTest, EditsGoIntoTheImageAndCancelPutsItBack) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Config N32xx Option Byte Wizard"));
  EXPECT_EQ(Child<QComboBox>(form.get(), "ComBoxROP")->currentIndex(), 0);
  for (const auto& row : editor.Rows) {
    for (int bit = 0; bit < 8; ++bit) {
      EXPECT_EQ(S(Child<QLabel>(form.get(), fmt::format("{}B{}", row.PanelNames, bit))->text()),
                fmt::format("Bit{}=1", bit));
    }
  }
  for (const auto& pair : editor.Radios) {
    EXPECT_TRUE(Child<QRadioButton>(form.get(), pair.OneName)->isChecked()) << pair.OneName;
  }

  const std::size_t rdp2 = optionbytes::Rdp2Index(optionbytes::LayoutOf([&] {
    data::TargetInfo chip;
    chip.ChipFamily = GetParam() == Kind::M0 ? 0x20 : 0x10;
    chip.IsG43xFamily = GetParam() == Kind::G43x;
    return chip;
  }()));
  Choose(form.get(), "ComBoxROP", 1);
  EXPECT_EQ(image[optionbytes::kRdp], 0x00);
  EXPECT_EQ(image[rdp2], 0xFF);
  EXPECT_EQ(S(Child<QLabel>(form.get(), editor.LevelPanelName())->text()), "0x00/0xFF");
  Choose(form.get(), "ComBoxROP", 0);
  EXPECT_EQ(image[optionbytes::kRdp], 0xA5);

  SetBit(form.get(), "PnlP1B0", false);
  EXPECT_EQ(image[optionbytes::kWrp1], 0xFE);
  EXPECT_EQ(image[optionbytes::kWrp1 + 1], 0x01);
  EXPECT_EQ(S(Child<QLabel>(form.get(), "PnlP1B0")->text()), "Bit0=0");
  EXPECT_EQ(S(Child<QLabel>(form.get(), editor.Rows[3].ValueName)->text()), "0xFE");
  SetBit(form.get(), "PnlP1B0", true);
  SetBit(form.get(), "PnlD0B7", false);
  EXPECT_EQ(image[optionbytes::kWrp1], 0xFF);
  EXPECT_EQ(image[optionbytes::kData0], 0x7F);

  Click(form.get(), "RadBtnIWGHW");
  EXPECT_EQ(image[optionbytes::kUser] & 1, 0);
  EXPECT_TRUE(Child<QRadioButton>(form.get(), "RadBtnIWGHW")->isChecked());
  EXPECT_EQ(S(Child<QLabel>(form.get(), editor.UserPanelName())->text()),
            fmt::format("0x{:02X}", image[optionbytes::kUser]));

  Click(form.get(), "BitBtnNG");
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(image, defaults);

  form = Open();
  SetBit(form.get(), "PnlD1B4", false);
  ASSERT_NE(image, defaults);
  form->close();  // the close box
  EXPECT_EQ(image, defaults);

  form = Open();
  SetBit(form.get(), "PnlD1B4", false);
  Click(form.get(), "BitBtnOK");
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(image[optionbytes::kData1], 0xEF);
}

INSTANTIATE_TEST_SUITE_P(Families, OptionByteFormTest,
                         ::testing::Values(Kind::N32x, Kind::G43x, Kind::M0),
                         [](const ::testing::TestParamInfo<Kind>& family) {
                           return family.param == Kind::N32x   ? std::string("N32x")
                                  : family.param == Kind::G43x ? std::string("G43x")
                                                               : std::string("M0");
                         });

class N32xFormTest : public OptionByteFormTest {};

// L2 asks first: OK takes it, Cancel shows L1 and leaves the image at its level.
TEST_P(N32xFormTest, TheIrreversibleLevelAsksFirst) {
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    image = defaults;
    ui.confirmLevel = confirm;
    auto form = Open();
    Choose(form.get(), "ComBoxROP", 2);
    EXPECT_EQ(ui.shown.back(), "confirm: 改选项会导致芯片将不可再继续烧写，请确认！");
    EXPECT_EQ(Child<QComboBox>(form.get(), "ComBoxROP")->currentIndex(), confirm ? 2 : 1);
    EXPECT_EQ(image[optionbytes::kRdp], confirm ? 0xCC : 0xA5);
    EXPECT_EQ(image[16], confirm ? 0x33 : 0xFF);
    EXPECT_EQ(S(Child<QLabel>(form.get(), "PanelATR32xROP")->text()),
              confirm ? "0xCC/0x33" : "0xA5/0xFF");
  }
}

// The chip's layout bits hide the USER2 group (0x04) and the USER bit 3 row (0x10); the
// dialog shrinks with them.
TEST_P(N32xFormTest, TheLayoutBitsHideTheUser2GroupAndTheBit3Row) {
  auto full = Open(0x00);
  const int fullHeight = full->sizeHint().height();
  EXPECT_FALSE(Child<QGroupBox>(full.get(), "PanelUSER2")->isHidden());
  EXPECT_FALSE(Child<QRadioButton>(full.get(), "RadioButton2")->isHidden());
  Choose(full.get(), "ComBoxBOR", 5);
  EXPECT_EQ(image[18], 0xDF);
  EXPECT_EQ(image[19], 0x20);
  full->close();

  auto small = Open(0x14);
  EXPECT_TRUE(Child<QGroupBox>(small.get(), "PanelUSER2")->isHidden());
  EXPECT_TRUE(Child<QRadioButton>(small.get(), "RadioButton1")->isHidden());
  EXPECT_TRUE(Child<QRadioButton>(small.get(), "RadioButton2")->isHidden());
  EXPECT_LT(small->sizeHint().height(), fullHeight);
}

INSTANTIATE_TEST_SUITE_P(Family, N32xFormTest, ::testing::Values(Kind::N32x));

class SmallFormTest : public ::testing::Test {
 protected:
  SmallFormTest() {
    test::App();
    target.ChipSelected = true;
    target.ImageLoaded = true;
    target.FlashStart = 0x08000000;
    target.FlashSizeKB = 512;
  }
  test::ScriptedUi ui;
  data::TargetInfo target;
  data::Images images;
  data::JobSettings job;
};

// Hex data written where the address says; an empty text is refused and the dialog stays.
TEST_F(SmallFormTest, FixedDataGoesIntoTheImage) {
  int flashViews = 0;
  app::FixedDataDialog dialog(target, images, ui, [&] { ++flashViews; });
  dialog.FormShow();
  FixedDataForm form(dialog);
  form.show();
  EXPECT_EQ(S(Child<QLineEdit>(&form, "AddrEditSN")->text()), "0x08000000");
  Click(&form, "BitBtnOK");
  EXPECT_EQ(ui.shown.back(), "info: " + std::string(app::texts::kEnterSerialData));
  EXPECT_TRUE(form.isVisible());

  Type(&form, "AddrEditSN", "0x08000100");
  for (QRadioButton* button :
       Child<QGroupBox>(&form, "RadioGroupFM")->findChildren<QRadioButton*>()) {
    if (button->text() == QStringLiteral("16进制数据")) button->click();
  }
  Type(&form, "EditDataSN", "12 ab 34 ");
  EXPECT_EQ(S(Child<QLineEdit>(&form, "EditDataSN")->text()), "12 AB 34 ");
  Click(&form, "BitBtnOK");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(images.FlashImage[0x100], 0x12);
  EXPECT_EQ(images.FlashImage[0x101], 0xAB);
  EXPECT_EQ(images.FlashImage[0x102], 0x34);
  EXPECT_EQ(images.FlashImage[0x103], 0xFF);
  EXPECT_EQ(flashViews, 1);  // the operator sees the data where it went
}

// The address rounds down to a multiple of 16; the count comes into 16..4096.
TEST_F(SmallFormTest, ReadAddressTakesTheAddressAndTheCount) {
  struct Case {
    const char* address;
    const char* count;
    std::uint32_t readAddress;
    std::uint16_t readCount;
  };
  for (const Case& c :
       {Case{"0x08000123", "100", 0x08000120, 100}, Case{"0x08000123", "10", 0x08000120, 16}}) {
    SCOPED_TRACE(c.count);
    app::ReadAddressDialog dialog(job, ui);
    dialog.FormShow();
    ReadAddressForm form(dialog);
    form.show();
    Type(&form, "EditAddr", c.address);
    auto* spin = Child<QSpinBox>(&form, "SpinEditRD");
    spin->selectAll();
    QTest::keyClicks(spin, QString::fromLatin1(c.count));
    Click(&form, "BitBtnOK");
    EXPECT_EQ(job.ReadAddress, c.readAddress);
    EXPECT_EQ(job.ReadCount, c.readCount);
  }
}

// Customer mode without a file name is refused, and the dialog stays.
TEST_F(SmallFormTest, LogConfigurationRefusesCustomerModeWithoutAName) {
  app::LogConfigDialog dialog(ui);
  LogConfigForm form(dialog);
  form.show();
  EXPECT_FALSE(Child<QLineEdit>(&form, "EditLogName")->isEnabled());
  for (QRadioButton* button :
       Child<QGroupBox>(&form, "RadioGrpCreat")->findChildren<QRadioButton*>()) {
    if (button->text() == QStringLiteral("客户指定Log文件")) button->click();
  }
  EXPECT_TRUE(Child<QLineEdit>(&form, "EditLogName")->isEnabled());
  Type(&form, "EditLogName", "");
  Click(&form, "OK");
  EXPECT_EQ(ui.shown.back(), "info: " + std::string(app::texts::kEnterLogName));
  EXPECT_TRUE(form.isVisible());
  Type(&form, "EditLogName", "line4.log");
  Click(&form, "OK");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Config().FileName, "line4.log");
}

TEST_F(SmallFormTest, AboutNamesTheProductTheVersionsAndTheFolder) {
  AboutForm form("/srv/px800 line 4", "$PX800_HOME");
  const QString details = Child<QLabel>(&form, "Details")->text();
  EXPECT_EQ(Child<QLabel>(&form, "ProductName")->text(),
            QStringLiteral("PX800LTR Flash MCU Programmer"));
  EXPECT_NE(details.indexOf(QStringLiteral("Version V1.1")), -1);
  EXPECT_NE(details.indexOf(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())), -1);
  EXPECT_NE(details.indexOf(QStringLiteral("/srv/px800 line 4")), -1);
  EXPECT_NE(details.indexOf(QStringLiteral("($PX800_HOME)")), -1);
}

// The window with its real dialogs on emulated units.
class WindowDialogTest : public test::WindowFixture<QtUi> {};

// The log configuration dialog, closed with its close box, still writes the configuration.
TEST_F(WindowDialogTest, TheLogConfigurationIsWrittenWhenItsDialogCloses) {
  Open();
  ModalSteps steps({[](QWidget* form) {
    for (QRadioButton* b : Child<QGroupBox>(form, "RadioGrpCreat")->findChildren<QRadioButton*>()) {
      if (b->text() == QStringLiteral("客户指定Log文件")) b->click();
    }
    Type(form, "EditLogName", "");
    form->close();
  }});
  Find<QMenu>("File1");
  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->objectName() == QStringLiteral("ConfigLogFile1")) action->trigger();
  }
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(test::TempDir::Read(dir / "GenLogX.cfg"),
            "[ConfigLog]\r\nEnLog\r\nCustomer\r\nCusDef0\r\nSpcFile=\r\n[EndCfg]\r\n");
}

// A binary file whose offset text is not a number loads nothing, and says why.
TEST_F(WindowDialogTest, ABadBinaryOffsetLoadsNothing) {
  Open();
  ChooseChip("CMT4531KCQ6");
  dir.Write("app.bin", std::string(64, '\x5A'));
  std::string box;
  ModalSteps steps({[](QWidget* form) {
                      EXPECT_EQ(form->objectName(), QStringLiteral("TFormOfsAddr"));
                      Type(form, "EditOfsAddr", "0x0800zz");
                      Click(form, "BitBtn1");
                    },
                    CloseBox(box)});
  host.Files().DropFile(dir / "app.bin");
  EXPECT_TRUE(steps.Done());
  EXPECT_NE(box.find("0x0800zz"), std::string::npos) << box;
  EXPECT_FALSE(host.Target().ImageLoaded);
}

// Option bytes edited in the N32x dialog, written to a unit, and read back: the unit stores
// and shows what the dialog left in the image.
TEST_F(WindowDialogTest, OptionBytesEditedWrittenAndReadBack) {
  Open();
  ChooseChip("CMT4531KCQ6");
  ModalSteps steps({[](QWidget* form) {
    EXPECT_EQ(form->objectName(), QStringLiteral("TN32xOptBForm"));
    SetBit(form, "PnlD0B3", false);
    SetBit(form, "PnlP1B6", false);
    Click(form, "RadBtnIWGHW");
    Click(form, "BitBtnOK");
  }});
  Find<QPushButton>("ButtonOpt")->click();
  ASSERT_TRUE(steps.Done());
  const optionbytes::Image& image = host.Images().OptionByteImage;
  EXPECT_EQ(image[optionbytes::kData0], 0xF7);
  EXPECT_EQ(image[optionbytes::kWrp1], 0xBF);
  EXPECT_EQ(image[optionbytes::kUser] & 1, 0);

  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->objectName() == QStringLiteral("WriteOptionByte1")) action->trigger();
  }
  ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  ASSERT_EQ(host.Channels().At(1).LastResult, 0);
  // The write's frame carried the image the dialog left: the unit stored it.
  const auto& stored = units.Unit(1).TargetChip().OptionBytes;
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + optionbytes::kSummedBytes, stored.begin()));
  host.ReadOptionByte1Click(1);
  ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  std::string expected;
  for (const std::uint8_t b : optionbytes::ReadValues(image, host.Target().OptionByteCount)) {
    expected += fmt::format("{:02X} ", b);
  }
  const auto& lines = host.View().memo.Lines();
  const std::string read = fmt::format("Read Chip 1 Option Byte : {}", expected);
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(),
                   [&](const std::string& line) { return line.find(read) != std::string::npos; }),
      lines.end())
      << read;
}

// A serial-number rule chosen in the page's file dialog shows its fields and the next chip's
// bytes; its editor previews the bytes as the start is typed, shows a fault in place, and
// saves; the chips of an Auto then carry the saved rule's numbers, which their gauges' tool
// tips name.
TEST_F(WindowDialogTest, ASerialRuleLoadedEditedAndNumberingChips) {
  Open();
  ChooseChip("CMT4531KCQ6");
  host.Files().DropFile(PX800_EXAMPLES "/demo-firmware.hex");
  ASSERT_TRUE(host.Target().ImageLoaded);
  const std::uint32_t at = host.Target().FlashStart + host.Target().FlashSizeKB * 1024 - 16;
  const std::string file = dir.Write("board.sn.json", fmt::format(R"({{"name": "board", "fields": [
        {{"name": "sn", "kind": "counter", "address": {}, "format": "bin-be", "width": 4, "start": 1000}},
        {{"name": "nsn", "kind": "complement", "address": {}, "of": "sn"}}]}})",
                                                                  at, at + 4));
  {
    ModalSteps load({[&file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(Q(file));
      static_cast<QDialog*>(dialog)->accept();  // as its Open button does
    }});
    Find<QPushButton>("ButtonLoadRule")->click();
    ASSERT_TRUE(load.Done());
  }
  auto* fields = Find<QTableWidget>("RuleFields");
  ASSERT_EQ(fields->rowCount(), 2);
  const auto cell = [fields](int row, int column) { return S(fields->item(row, column)->text()); };
  EXPECT_EQ(cell(0, 0), "sn");
  EXPECT_EQ(cell(0, 2), "bin-be");
  EXPECT_EQ(cell(0, 3), fmt::format("0x{:08X}", at));
  EXPECT_EQ(cell(1, 1), "complement");
  EXPECT_EQ(cell(1, 4), "4");
  EXPECT_EQ(S(Find<QLabel>("RuleNextBytes")->text()),
            fmt::format("sn @0x{:08X}: 00 00 03 E8\nnsn @0x{:08X}: FF FF FC 17", at, at + 4));

  std::string shown;
  std::string fault;
  QString faultStyle;
  ModalSteps edit({[&](QWidget* form) {
    EXPECT_EQ(form->objectName(), QStringLiteral("TSerialRuleForm"));
    auto* preview = Child<QLabel>(form, "PreviewText");
    shown = S(preview->text());
    Type(form, "EditWidth", "1");
    fault = S(Child<QLabel>(form, "PreviewTitle")->text());
    faultStyle = preview->styleSheet();
    Type(form, "EditWidth", "4");
    Type(form, "EditStart", "0x1000");
    EXPECT_EQ(S(preview->text()),
              fmt::format("sn @0x{:08X}: 00 00 10 00\nnsn @0x{:08X}: FF FF EF FF", at, at + 4));
    EXPECT_TRUE(preview->styleSheet().isEmpty());
    // The second field chosen in the table shows its values.
    Child<QTableWidget>(form, "FieldList")->setCurrentCell(1, 0);
    EXPECT_EQ(S(Child<QLineEdit>(form, "EditOf")->text()), "sn");
    EXPECT_FALSE(Child<QLineEdit>(form, "EditStart")->isVisibleTo(form));
    Click(form, "ButtonSave");
  }});
  Find<QPushButton>("ButtonEditRule")->click();
  ASSERT_TRUE(edit.Done());
  EXPECT_EQ(shown,
            fmt::format("sn @0x{:08X}: 00 00 03 E8\nnsn @0x{:08X}: FF FF FC 17", at, at + 4));
  EXPECT_EQ(fault, "规则有误：");
  EXPECT_FALSE(faultStyle.isEmpty());
  EXPECT_NE(S(Find<QLabel>("RuleNextBytes")->text()).find("00 00 10 00"), std::string::npos);

  Find<QToolButton>("AutoSpdBtn")->click();
  ASSERT_TRUE(test::RunUntil([this] { return AllIdle(); }));
  std::vector<std::string> numbers;
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(host.Channels().At(n).LastResult, 0) << n;
    const QString tip = window->Gauges()->Gauge(n)->toolTip();
    const qsizetype from = tip.indexOf(QStringLiteral("序列号："));
    ASSERT_NE(from, -1) << S(tip);
    numbers.push_back(S(tip.mid(from + 4)));
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"4096", "4097", "4098", "4099"}));
  EXPECT_EQ(S(Find<QLabel>("RuleCounts")->text()), "4 / 0 / 0");
}

}  // namespace
}  // namespace px800::gui
