#pragma once

#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Host.hpp"
#include "gui/Binding.hpp"
#include "gui/GaugePanel.hpp"
#include "gui/StationBar.hpp"
#include "gui/StationControl.hpp"

class QGridLayout;
class QLabel;
class QMenu;
class QToolBar;

namespace px800::gui {

class HexPage;

// The operator's window over the Host: every widget bound to its control state, every
// button and menu item calling the Host's command, the two timers, start-up when first shown
// and shut-down when closed. It decides nothing the core decides.
class MainWindow : public QMainWindow {
 public:
  static constexpr const char* kCaption = "PX800LTR Programmer Wizard";

  MainWindow(app::Host& host, GaugePanel::PortName portName, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What the start-up gets: the application folder and the command line's parameters.
  void SetStartUp(std::filesystem::path appDir, std::vector<std::string> args);
  // Why the application folder is the one it is, for About.
  void SetAppFolderSource(std::string source) { appFolderSource_ = std::move(source); }

  GaugePanel* Gauges() const { return gauges_; }
  HexPage* FlashPage() const { return flashPage_; }
  HexPage* OtpPage() const { return otpPage_; }
  StationControl& Station() { return *station_; }
  StationBar* Bar() const { return stationBar_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildMenus();
  QWidget* BuildChipPage();
  QWidget* BuildCommGroup();
  QWidget* BuildChipGroup();
  QWidget* BuildSettingsGroup();
  void BuildStatusBar();
  void UpdateTitle();
  // A check box or an edit or a spin edit in a grid row, named for the control.
  void AddCheck(QGridLayout* grid, int row, view::Control& control, const char* name,
                Bindings::Handler clicked = {});
  void AddEdit(QGridLayout* grid, int row, view::Control& control, const char* name);
  void AddSpin(QGridLayout* grid, int row, view::Control& control, const char* name);

  app::Host& host_;
  GaugePanel::PortName portName_;
  Bindings bindings_;
  QTimer timer1_;
  QTimer timer2_;
  GaugePanel* gauges_ = nullptr;
  HexPage* flashPage_ = nullptr;
  HexPage* otpPage_ = nullptr;
  StationBar* stationBar_ = nullptr;
  QWidget* settingsPane_ = nullptr;
  QAction* engineerMode_ = nullptr;
  std::unique_ptr<StationControl> station_;
  std::filesystem::path appDir_ = ".";
  std::string appFolderSource_;
  std::vector<std::string> args_;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace px800::gui
