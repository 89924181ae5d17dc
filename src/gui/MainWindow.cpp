/*
 * Assembles the application's main window over app::Host: a toolbar, menus, a tab widget holding
 * the chip settings page and two hex pages, and a status bar. Each widget is bound through
 * bindings_ to a view control that supplies its caption, state and value, and each click calls a
 * Host handler. The constructor builds everything, creates the StationControl once the station bar
 * and Engineer Mode action exist, and prepares two timers that start only at the first show, after
 * Host::FormShow. closeEvent lets the host refuse the close, then stops the timers and saves the
 * window geometry exactly once. An application-wide event filter turns Space and Enter into Host
 * key presses.
 */
#include "gui/MainWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/ChipSelection.hpp"
#include "gui/HexModel.hpp"
#include "gui/SerialRuleGroup.hpp"
#include "gui/SmallForms.hpp"
#include "gui/StationBar.hpp"
#include "gui/Text.hpp"

namespace px800::gui {
namespace {

// The two timer intervals, in milliseconds.
constexpr int kTimer1Ms = 10;
constexpr int kTimer2Ms = 50;

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// Whether the widget takes typed text: an edit, a spin box, an editable combo box. A space or
// Enter there is the operator typing (or a scanner ending its line), never a command.
bool TakesText(const QWidget* widget) {
  // Read-only fields count as not taking text, so Space or Enter there still reaches the host. The
  // read-only information memo is one such widget.
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  return false;
}

}  // namespace

// Order matters here. BuildChipPage sets stationBar_ and BuildMenus sets engineerMode_, and both
// are passed in StationControl::Parts. Menu lambdas use station_ only when triggered, which
// happens after it is made.
MainWindow::MainWindow(app::Host& host, GaugePanel::PortName portName, QWidget* parent)
    : QMainWindow(parent), host_(host), portName_(std::move(portName)) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setAcceptDrops(true);
  BuildToolBar();
  BuildMenus();

  auto* pages = Named(new QTabWidget(this), "ViewPageCtrl");
  view::MainControls& c = host_.View().controls;
  pages->addTab(BuildChipPage(), QStringLiteral("Chip Setting"));
  flashPage_ = Named(new HexPage(c.HexViewer, pages), "TabSheetFlash");
  pages->addTab(flashPage_, QStringLiteral("Main Flash"));
  otpPage_ = Named(new HexPage(c.EEPDataView, pages), "TabSheetEEP");
  pages->addTab(otpPage_, QStringLiteral("OTP Data"));
  // The OTP table's right-click menu lists the table's actions, here just the load command.
  otpPage_->Table()->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* loadOtp = Named(new QAction(otpPage_->Table()), "LoadOTPView");
  connect(loadOtp, &QAction::triggered, this, [this] { host_.Files().LoadOTPDataFile1Click(); });
  bindings_.Action(c.LoadOTPView, loadOtp);
  otpPage_->Table()->addAction(loadOtp);
  bindings_.Pages(c.ViewPageCtrl, pages);
  // Index 2 is the third tab added (chip page 0, flash 1, OTP 2). Reordering the tabs means
  // changing this number.
  bindings_.Page(c.TabSheetEEP, pages, 2);
  setCentralWidget(pages);
  BuildStatusBar();
  station_ = std::make_unique<StationControl>(
      StationControl::Parts{host_, *this, stationBar_, engineerMode_});

  // The title names the job and the chip once there are.
  bindings_.Watch(c.MCUNameEdit, [this] { UpdateTitle(); });
  // StatusBar[2] is the panel whose text UpdateTitle reads as the file name.
  bindings_.Watch(c.StatusBar[2], [this] { UpdateTitle(); });

  timer1_.setInterval(kTimer1Ms);
  connect(&timer1_, &QTimer::timeout, this, [this] { host_.Timer1Timer(); });
  timer2_.setInterval(kTimer2Ms);
  connect(&timer2_, &QTimer::timeout, this, [this] {
    // Timer 2 stops itself once Host::Timer2Timer returns false. Only the guarded first showEvent
    // starts it, so in this class it stays stopped afterwards.
    if (!host_.Timer2Timer()) timer2_.stop();
  });
  // An unattended run that has ended closes the window, as the operator's Exit would.
  host_.Unattended().CloseWindow = [this] {
    // Queued so that the close runs later from the event loop rather than inside the host's own
    // call. The destructor clears this callback because it captures this.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  };
  // Installed on qApp, the filter sees key events for every object in the application, which is
  // why eventFilter narrows them down.
  qApp->installEventFilter(this);

  QSettings settings;
  // restoreGeometry fails when nothing has been saved yet, and the window then opens at 1100 by
  // 720.
  if (!restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray())) {
    resize(1100, 720);
  }
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // Clearing the callback stops the host from calling into a destroyed window.
  host_.Unattended().CloseWindow = nullptr;
}

// Must be called before the first show, because showEvent passes these values to Host::FormShow
// and StationControl::Start.
void MainWindow::SetStartUp(std::filesystem::path appDir, std::vector<std::string> args) {
  appDir_ = std::move(appDir);
  args_ = std::move(args);
}

void MainWindow::BuildToolBar() {
  view::MainControls& c = host_.View().controls;
  QToolBar* bar = Named(addToolBar(QStringLiteral("PanelBtns")), "PanelBtns");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QFont big = bar->font();
  big.setPointSizeF(big.pointSizeF() * 1.25);
  big.setBold(true);
  // The QAction that addWidget returns is passed to Bindings too; a widget in a toolbar is shown
  // and hidden through that action.
  const auto button = [&](view::Control& control, const char* name, Bindings::Handler clicked) {
    auto* b = Named(new QToolButton(bar), name);
    b->setFont(big);
    // Tab focus only: clicking a tool button leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    bindings_.Button(control, b, std::move(clicked), bar->addWidget(b));
  };
  app::Host& h = host_;
  button(c.SpdBtnExit, "SpdBtnExit", [this] { close(); });
  button(c.SpdBtnOpen, "SpdBtnOpen", [&h] { h.Files().FileOpenBtnClick(); });
  button(c.SpdBtnLoadMore, "SpdBtnLoadMore", [&h] { h.Files().SpdBtnLoadMoreClick(); });
  button(c.SpdBtnDownLoad, "SpdBtnDownLoad", [&h] { h.SpdBtnDownLoadClick(); });
  button(c.SpdBtnLdPrj, "SpdBtnLdPrj", [&h] { h.Files().SpdBtnLdPrjClick(); });
  button(c.AutoSpdBtn, "AutoSpdBtn", [&h] { h.AutoSpdBtnClick(); });
  button(c.RetryFailed, "RetryFailed", [&h] { h.RetryFailedClick(); });
  button(c.SpdBtnBlankChk, "SpdBtnBlankChk", [&h] { h.SpdBtnBlankChkClick(); });
  button(c.SpdBtnErase, "SpdBtnErase", [&h] { h.SpdBtnEraseClick(); });
  button(c.SpdBtnProg, "SpdBtnProg", [&h] { h.SpdBtnProgClick(); });
  button(c.SpdBtnVerify, "SpdBtnVerify", [&h] { h.SpdBtnVerifyClick(); });
  button(c.SpdBtnWrtOPB, "SpdBtnWrtOPB", [&h] { h.SpdBtnWrtOPBClick(); });
}

void MainWindow::BuildMenus() {
  view::MainControls& c = host_.View().controls;
  app::Host& h = host_;
  // Each item shows its control: its caption, and whether it is there and usable.
  const auto item = [this](QMenu* menu, view::Control& control, const char* name,
                           const QKeySequence& keys, std::function<void()> run) {
    // The action is created without text; its caption comes from the bound control. The action is
    // returned so the caller can keep it.
    QAction* action = Named(menu->addAction(QString()), name);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    bindings_.Action(control, action);
    return action;
  };
  QMenu* file = Named(menuBar()->addMenu(QStringLiteral("&File")), "File1");
  item(file, c.Execute1, "Execute1", Qt::Key_F3, [&h] { h.Files().FileOpenBtnClick(); });
  item(file, c.LoadOptionByteFile1, "LoadOptionByteFile1", {},
       [&h] { h.Files().LoadOptionByteFile1Click(); });
  item(file, c.LoadOTPDataFile1, "LoadOTPDataFile1", {},
       [&h] { h.Files().LoadOTPDataFile1Click(); });
  file->addSeparator();
  item(file, c.SaveFile1, "SaveFile1", Qt::Key_F2, [&h] { h.Files().FileSaveBtnClick(); });
  item(file, c.SaveOptionByte1, "SaveOptionByte1", {}, [&h] { h.Files().SaveOptionByte1Click(); });
  item(file, c.SaveOTPDatatoFile1, "SaveOTPDatatoFile1", {},
       [&h] { h.Files().SaveOTPDatatoFile1Click(); });
  file->addSeparator();
  item(file, c.ShowOptionByte1, "ShowOptionByte1", Qt::CTRL | Qt::Key_S,
       [&h] { h.ShowOptionByte1Click(); });
  item(file, c.SavetoProjectFile1, "SavetoProjectFile1", Qt::CTRL | Qt::Key_F2,
       [&h] { h.Files().SavetoProjectFile1Click(); });
  // Runs the same handler as the SpdBtnLdPrj toolbar button.
  item(file, c.LoadFromProjectFile1, "LoadFromProjectFile1", Qt::CTRL | Qt::Key_F3,
       [&h] { h.Files().SpdBtnLdPrjClick(); });
  file->addSeparator();
  item(file, c.ConfigLogFile1, "ConfigLogFile1", {}, [&h] { h.ConfigLogFile1Click(); });
  item(file, c.Exit1, "Exit1", Qt::CTRL | Qt::Key_X, [this] { close(); });

  QMenu* command = Named(menuBar()->addMenu(QStringLiteral("&Command")), "Execute2");
  item(command, c.Download1, "Download1", Qt::Key_F4, [&h] { h.SpdBtnDownLoadClick(); });
  item(command, c.AutoProgram1, "AutoProgram1", Qt::Key_F5, [&h] { h.AutoSpdBtnClick(); });
  item(command, c.BlankCheck1, "BlankCheck1", Qt::Key_F7, [&h] { h.SpdBtnBlankChkClick(); });
  item(command, c.EraseChip1, "EraseChip1", Qt::Key_F8, [&h] { h.SpdBtnEraseClick(); });
  item(command, c.Programming1, "Programming1", Qt::Key_F9, [&h] { h.SpdBtnProgClick(); });
  item(command, c.VeriufyDownload1, "VeriufyDownload1", Qt::Key_F10,
       [&h] { h.SpdBtnVerifyClick(); });
  // The RetryFailed control is bound twice, to the toolbar button and to this item. The item's
  // object name ends in 1, so findChild still tells the two apart.
  item(command, c.RetryFailed, "RetryFailed1", Qt::CTRL | Qt::Key_R,
       [&h] { h.RetryFailedClick(); });
  command->addSeparator();
  item(command, c.ReadOptionByte1, "ReadOptionByte1", Qt::CTRL | Qt::Key_O,
       [&h] { h.ReadOptionByte1Click(); });
  item(command, c.WriteOptionByte1, "WriteOptionByte1", Qt::Key_F11,
       [&h] { h.SpdBtnWrtOPBClick(); });
  item(command, c.WriteOTPDataMemory1, "WriteOTPDataMemory1", {},
       [&h] { h.WriteOTPDataMemory1Click(); });
  item(command, c.ReadMG32xxChipID1, "ReadMG32xxChipID1", Qt::CTRL | Qt::Key_I,
       [&h] { h.ReadMG32xxChipID1Click(); });
  item(command, c.ReadChipMemory1, "ReadChipMemory1", Qt::Key_F12,
       [&h] { h.ReadChipMemory1Click(); });
  item(command, c.ReadOTPMemory1, "ReadOTPMemory1", {}, [&h] { h.ReadOTPMemory1Click(); });
  command->addSeparator();
  item(command, c.DoFirmwareUpgrade1, "DoFirmwareUpgrade1", {},
       [&h] { h.DoFirmwareUpgrade1Click(); });
  // Runs through station_, not the host; station_ exists by the time any menu item can be
  // triggered.
  item(command, c.CheckPorts1, "CheckPorts1", {}, [this] { station_->CheckPorts(); });

  // Two commands of the menu bar itself.
  const auto barItem = [&](view::Control& control, const char* name, std::function<void()> run) {
    // These actions sit directly on the menu bar, with no menu and no shortcut.
    QAction* action = Named(menuBar()->addAction(QString()), name);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    bindings_.Action(control, action);
  };
  barItem(c.StartOfflineProgrm1, "StartOfflineProgrm1", [&h] { h.StartOfflineProgrm1Click(); });
  barItem(c.ReadAddress1, "ReadAddress1", [&h] { h.ReadAddress1Click(); });

  QMenu* help = Named(menuBar()->addMenu(QStringLiteral("&Help")), "Help1");
  // Kept for StationControl, which receives it through Parts.
  engineerMode_ =
      item(help, c.EngineerMode1, "EngineerMode1", {}, [this] { station_->ToggleMode(); });
  item(help, c.About1, "About1", Qt::Key_F1,
       [this] { AboutForm(appDir_, appFolderSource_, this).exec(); });
}

QWidget* MainWindow::BuildChipPage() {
  view::Presentation& view = host_.View();
  auto* page = Named(new QWidget(this), "ChipSett");
  auto* layout = new QHBoxLayout(page);

  auto* left = new QVBoxLayout;
  stationBar_ = new StationBar(view, bindings_, page);
  left->addWidget(stationBar_);
  auto* panel = Named(new QLabel(page), "InfoPanel");
  QFont bold = panel->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  panel->setFont(bold);
  panel->setStyleSheet(QStringLiteral("color: #C62828"));
  bindings_.Panel(view.infoPanel, panel);
  left->addWidget(panel);

  auto* memo = Named(new QPlainTextEdit(page), "InfoMemo");
  memo->setReadOnly(true);
  // The memo is at least four text lines tall.
  memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 4);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* clear = new QAction(QStringLiteral("Clear Information"), memo);
  connect(clear, &QAction::triggered, this, [this] { host_.ClearInformation1Click(); });
  auto* copy = new QAction(QStringLiteral("Copy Information"), memo);
  connect(copy, &QAction::triggered, memo, [memo] {
    // selectedText marks line breaks with Unicode paragraph separators, so they become '\n' before
    // copying. With no selection, an empty string is copied.
    QApplication::clipboard()->setText(
        memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, QChar('\n')));
  });
  memo->addAction(clear);
  memo->addAction(copy);
  bindings_.Memo(view.memo, memo);
  left->addWidget(memo, 1);

  // GaugePanel takes PortName by value, so the panel keeps its own copy of the function.
  gauges_ = Named(new GaugePanel(view, host_.Channels(), portName_, page), "Gauges");
  left->addWidget(gauges_);
  // The left and right columns share the page's width in the ratio 3 to 2.
  layout->addLayout(left, 3);

  auto* right = new QVBoxLayout;
  right->addWidget(BuildCommGroup());
  // What decides the job, locked as one in operator mode. On a small screen (a bench PC's
  // 1366x768) it scrolls rather than making the window taller than the screen.
  settingsPane_ = Named(new QWidget(page), "SettingsPane");
  bindings_.Shown(host_.View().controls.SettingsPane, settingsPane_);
  auto* settings = new QVBoxLayout(settingsPane_);
  settings->setContentsMargins(0, 0, 0, 0);
  settings->addWidget(BuildChipGroup());
  settings->addWidget(BuildSettingsGroup(), 1);
  auto* scroll = Named(new QScrollArea(page), "SettingsScroll");
  scroll->setWidget(settingsPane_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The minimum width is the pane's own minimum plus a vertical scroll bar's width. The pane
  // therefore never needs the horizontal scroll bar, which is turned off.
  scroll->setMinimumWidth(settingsPane_->minimumSizeHint().width() +
                          scroll->verticalScrollBar()->sizeHint().width());
  right->addWidget(scroll, 1);
  layout->addLayout(right, 2);
  return page;
}

QWidget* MainWindow::BuildCommGroup() {
  view::MainControls& c = host_.View().controls;
  auto* group = Named(new QGroupBox(this), "GroupBoxComm");
  bindings_.Group(c.GroupBoxComm, group);
  auto* grid = new QGridLayout(group);
  auto* caption = new QLabel(group);
  auto* combo = Named(new QComboBox(group), "ComboBoxCOM");
  // Keeps long port names from widening the communication group.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  grid->addWidget(caption, 0, 0);
  grid->addWidget(combo, 0, 1);
  bindings_.Combo(c.ComboBoxCOM, combo);
  caption->setText(QShown(c.ComboBoxCOM.Label()));
  auto* find = Named(new QPushButton(group), "BitBtnFindDev");
  bindings_.Button(c.BitBtnFindDev, find, [this] { host_.BitBtnFindDevClick(); });
  grid->addWidget(find, 1, 0, 1, 2);
  return group;
}

QWidget* MainWindow::BuildChipGroup() {
  view::MainControls& c = host_.View().controls;
  auto* group = Named(new QGroupBox(this), "GroupBoxChip");
  bindings_.Group(c.GroupBoxChip, group);
  auto* grid = new QGridLayout(group);

  auto* nameCaption = new QLabel(group);
  auto* name = Named(new QLineEdit(group), "MCUNameEdit");
  name->setReadOnly(true);
  bindings_.Edit(c.MCUNameEdit, name, nameCaption);
  auto* chips = Named(new QPushButton(group), "DevButton");
  auto* chipMenu = Named(new QMenu(chips), "PopupMenuCP");
  for (const std::string_view entry : data::kChipMenuEntries) {
    QAction* action = chipMenu->addAction(Q(entry));
    // Each entry is captured by value as a string_view, so the strings in data::kChipMenuEntries
    // must last as long as the actions.
    connect(action, &QAction::triggered, this, [this, entry] { host_.ChipMenuClick(entry); });
  }
  bindings_.Button(c.DevButton, chips, [chips, chipMenu] {
    // The chip menu pops up just below the button's bottom-left corner.
    chipMenu->popup(chips->mapToGlobal(chips->rect().bottomLeft()));
  });
  grid->addWidget(nameCaption, 0, 0);
  grid->addWidget(name, 0, 1);
  grid->addWidget(chips, 0, 2);

  auto* flashCaption = new QLabel(group);
  auto* flash = Named(new QLabel(group), "lbFlashSize");
  bindings_.Label(c.lbFlashSize, flash, flashCaption);
  auto* eepCaption = new QLabel(group);
  auto* eep = Named(new QLabel(group), "lbEEPSize");
  bindings_.Label(c.lbEEPSize, eep, eepCaption);
  grid->addWidget(flashCaption, 1, 0);
  grid->addWidget(flash, 1, 1);
  grid->addWidget(eepCaption, 2, 0);
  grid->addWidget(eep, 2, 1);

  auto* volt = Named(new QGroupBox(group), "RadioGpVolt");
  volt->setLayout(new QHBoxLayout);
  bindings_.Radio(c.RadioGpVolt, volt);
  grid->addWidget(volt, 3, 0, 1, 3);
  auto* speed = Named(new QGroupBox(group), "RadioGrpSpdF");
  speed->setLayout(new QHBoxLayout);
  bindings_.Radio(c.RadioGrpSpdF, speed);
  grid->addWidget(speed, 4, 0, 1, 3);

  // Rows 0 to 4 hold the name, the two sizes and the two radio groups, so the check boxes take
  // rows 5 to 9 and the options button row 10.
  int row = 5;
  AddCheck(grid, row++, c.CheckBoxOTP, "CheckBoxOTP");
  AddCheck(grid, row++, c.ChkBoxBlkEr, "ChkBoxBlkEr");
  AddCheck(grid, row++, c.CheckBoxOpt, "CheckBoxOpt");
  AddCheck(grid, row++, c.ChkBoxTrimHSC, "ChkBoxTrimHSC");
  AddCheck(grid, row++, c.ChkBoxEnROP, "ChkBoxEnROP");
  auto* options = Named(new QPushButton(group), "ButtonOpt");
  bindings_.Button(c.ButtonOpt, options, [this] { host_.ButtonOptClick(); });
  grid->addWidget(options, row, 0, 1, 3);
  return group;
}

void MainWindow::AddCheck(QGridLayout* grid, int row, view::Control& control, const char* name,
                          Bindings::Handler clicked) {
  // Parented to the grid's widget so that the box lives and dies with its page. It spans three
  // columns.
  auto* box = Named(new QCheckBox(grid->parentWidget()), name);
  bindings_.Check(control, box, std::move(clicked));
  grid->addWidget(box, row, 0, 1, 3);
}

void MainWindow::AddEdit(QGridLayout* grid, int row, view::Control& control, const char* name) {
  auto* caption = new QLabel(grid->parentWidget());
  auto* edit = Named(new QLineEdit(grid->parentWidget()), name);
  bindings_.Edit(control, edit, caption);
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
}

void MainWindow::AddSpin(QGridLayout* grid, int row, view::Control& control, const char* name) {
  auto* caption = new QLabel(grid->parentWidget());
  auto* spin = Named(new QSpinBox(grid->parentWidget()), name);
  // Holding an arrow speeds up the stepping.
  spin->setAccelerated(true);
  bindings_.Spin(control, spin, caption);
  grid->addWidget(caption, row, 0);
  grid->addWidget(spin, row, 1);
}

QWidget* MainWindow::BuildSettingsGroup() {
  view::MainControls& c = host_.View().controls;
  app::Host& h = host_;
  auto* group = Named(new QGroupBox(this), "GroupBoxSet");
  bindings_.Group(c.GroupBoxSet, group);
  auto* layout = new QVBoxLayout(group);
  auto* tabs = Named(new QTabWidget(group), "PageControlSet");
  tabs->setUsesScrollButtons(false);  // every page's tab in view, in either language
  layout->addWidget(tabs);
  // The tab caption is entry number item of the page control's Items. Column 1 stretches so that
  // edits and spins take the spare width.
  const auto page = [tabs](const char* name, std::size_t item, const view::Control& pages) {
    auto* widget = Named(new QWidget(tabs), name);
    tabs->addTab(widget, QShown(pages.Items()[item]));
    auto* grid = new QGridLayout(widget);
    grid->setColumnStretch(1, 1);
    return grid;
  };

  QGridLayout* serial = page("TabSheetSN", 0, c.PageControlSet);
  AddEdit(serial, 0, c.SNEdit1, "SNEdit1");
  AddEdit(serial, 1, c.GainEdit, "GainEdit");
  AddEdit(serial, 2, c.AddrEdit, "AddrEdit");
  // findChild searches the whole window by object name, so these names must be unique across it.
  findChild<QLineEdit*>("SNEdit1")->setMaxLength(11);  // "-2147483648", as a project may show
  findChild<QLineEdit*>("GainEdit")->setMaxLength(6);  // "65535", "0xFFFF"
  findChild<QLineEdit*>("AddrEdit")->setMaxLength(10);
  AddCheck(serial, 3, c.ChkBoxSNDP, "ChkBoxSNDP", [&h] { h.ChkBoxSNDPClick(); });
  AddCheck(serial, 4, c.ChkBoxPCSN, "ChkBoxPCSN");
  AddCheck(serial, 5, c.CheckBoxSN, "CheckBoxSN", [&h] { h.CheckBoxSNClick(); });
  AddCheck(serial, 6, c.SNOrderChk, "SNOrderChk");
  auto* fixed = Named(new QPushButton(serial->parentWidget()), "ButtonCfgSN");
  bindings_.Button(c.ButtonCfgSN, fixed, [&h] { h.ButtonCfgSNClick(); });
  serial->addWidget(fixed, 7, 0, 1, 2);
  // Row 9's stretch takes the page's spare height below the rule group.
  serial->addWidget(new SerialRuleGroup(host_.RulePage(), serial->parentWidget()), 8, 0, 1, 2);
  serial->setRowStretch(9, 1);

  QGridLayout* count = page("TabSheetCount", 1, c.PageControlSet);
  AddCheck(count, 0, c.CheckBoxCtrl, "CheckBoxCtrl", [&h] { h.CheckBoxCtrlClick(); });
  AddSpin(count, 1, c.SpinEditNum, "SpinEditNum");
  AddCheck(count, 2, c.ChkBoxAuto, "ChkBoxAuto", [&h] { h.ChkBoxAutoClick(); });
  AddSpin(count, 3, c.SpinEditIn, "SpinEditIn");
  AddSpin(count, 4, c.SpinEditOut, "SpinEditOut");
  // The run time stands beside its check box, in ms.
  auto* runAndShut = Named(new QCheckBox(count->parentWidget()), "ChkBoxRunSHT");
  bindings_.Check(c.ChkBoxRunSHT, runAndShut);
  auto* runTime = Named(new QSpinBox(count->parentWidget()), "SpinEditRTM");
  bindings_.Spin(c.SpinEditRTM, runTime);
  // The spin box shows its control's label as a suffix after a space, in place of a caption label.
  runTime->setSuffix(QStringLiteral(" ") + QShown(c.SpinEditRTM.Label()));
  count->addWidget(runAndShut, 5, 0);
  count->addWidget(runTime, 5, 1);
  AddCheck(count, 6, c.ChkBoxEras, "ChkBoxEras");
  count->setRowStretch(7, 1);

  QGridLayout* signal = page("TabSheetSignal", 2, c.PageControlSet);
  AddCheck(signal, 0, c.ChkBoxVDD, "ChkBoxVDD");
  AddCheck(signal, 1, c.CheckBoxRun, "CheckBoxRun");
  AddSpin(signal, 2, c.SpinEditVddTim, "SpinEditVddTim");
  AddSpin(signal, 3, c.SpinEditPWDTim, "SpinEditPWDTim");
  auto* reset = Named(new QGroupBox(signal->parentWidget()), "RadioGrpRST");
  reset->setLayout(new QVBoxLayout);
  bindings_.Radio(c.RadioGrpRST, reset);
  signal->addWidget(reset, 4, 0, 1, 2);
  signal->setRowStretch(5, 1);

  // Bound after all three pages exist, so the binding sees every tab.
  bindings_.Pages(c.PageControlSet, tabs);
  return group;
}

void MainWindow::BuildStatusBar() {
  view::MainControls& c = host_.View().controls;
  // The third panel (index 2) gets the layout's stretch, so the long file name takes the spare
  // width.
  const int widths[] = {150, 150, 300};
  for (std::size_t i = 0; i < c.StatusBar.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("StatusBar%1").arg(i));
    panel->setMinimumWidth(widths[i]);
    bindings_.Label(c.StatusBar[i], panel);
    statusBar()->addWidget(panel, i == 2 ? 1 : 0);
  }
}

void MainWindow::UpdateTitle() {
  const view::MainControls& c = host_.View().controls;
  // The title grows only when there is something to add, for example caption + " - a.hex" for
  // "C:/jobs/a.hex", then " - " and the chip name once Target().ChipSelected is true.
  QString title = QString::fromLatin1(kCaption);
  const std::string& file = c.StatusBar[2].Text();
  if (!file.empty()) title += QStringLiteral(" - ") + QFileInfo(Q(file)).fileName();
  if (host_.Target().ChipSelected) title += QStringLiteral(" - ") + Q(c.MCUNameEdit.Text());
  setWindowTitle(title);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show runs start-up. The order is FormShow with the start-up folder and
  // arguments, ApplyPush, the title, the station, and then the timers.
  if (started_) return;
  started_ = true;
  host_.FormShow(appDir_, args_);
  host_.ApplyPush();
  UpdateTitle();
  station_->Start(appDir_);
  timer1_.start();
  timer2_.start();  // the first search, once the window is up
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Units at work: the operator says whether to cut their run.
  if (!closed_ && !host_.FormCloseQuery()) {
    event->ignore();
    return;
  }
  if (!closed_) {
    closed_ = true;
    timer1_.stop();
    timer2_.stop();
    host_.FormClose();
    QSettings settings;
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
  }
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Only a drag whose first URL is a local file is accepted; any other drag is refused.
  if (event->mimeData()->hasUrls() && event->mimeData()->urls().value(0).isLocalFile()) {
    event->acceptProposedAction();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QUrl url = event->mimeData()->urls().value(0);
  if (!url.isLocalFile()) return;
  event->acceptProposedAction();
  if (!station_->MayOpen(S(url.toLocalFile()))) return;  // operator mode: projects only
  host_.Files().DropFile(S(url.toLocalFile()));
}

// A space or Enter typed in the window starts Auto, and still reaches the control that has the
// focus; typed into a text field, a spin box or an editable combo box it is text, and starts
// nothing.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The filter returns false everywhere, so each key still reaches its target; it only reports
  // keys to the host.
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  QWidget* focus = QApplication::focusWidget();
  // The first delivery of the key, to a widget of this window.
  if (watched != (focus != nullptr ? static_cast<QObject*>(focus) : this)) return false;
  // Keys typed in other top-level windows, such as dialogs, are ignored.
  if (focus != nullptr && focus->window() != this) return false;
  // A held key sends the host one press, not a stream of repeats.
  if (key->isAutoRepeat()) return false;
  if (focus != nullptr && TakesText(focus)) return false;
  if (key->key() == Qt::Key_Space) host_.FormKeyPress(' ');
  // Both the main Return key and the keypad Enter key send '\r'.
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) host_.FormKeyPress('\r');
  return false;
}

}  // namespace px800::gui
