// px800-screenshot: the real window on the units of an application folder, with a chip and a
// file loaded and Auto run on every unit that answered, each of its dialogs with its default
// content, and the serial-number page and the rule editor with a rule loaded, saved as
// pictures in a folder. For the README.
#include <QApplication>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "app/SignedJob.hpp"
#include "app/Station.hpp"
#include "data/FileIo.hpp"
#include "data/Minisign.hpp"
#include "gui/JobForms.hpp"
#include "gui/MainWindow.hpp"
#include "gui/OptionByteForm.hpp"
#include "gui/Program.hpp"
#include "gui/RunEvents.hpp"
#include "gui/SerialRuleForm.hpp"
#include "gui/SmallForms.hpp"
#include "gui/Text.hpp"
#include "optionbytes/OptionBytes.hpp"
#include "view/Language.hpp"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
  return px800::gui::RunEventsUntil(done, ms, std::chrono::milliseconds(5));
}

bool Save(QWidget& widget, const QString& folder, const char* name) {
  widget.show();
  WaitFor([] { return false; }, 300);  // laid out and painted
  const QString path = folder + QStringLiteral("/") + QString::fromLatin1(name);
  if (!widget.grab().save(path)) {
    std::cerr << "px800-screenshot: cannot write " << path.toStdString() << '\n';
    return false;
  }
  return true;
}

// Each dialog as it opens with its default content; the option-byte editors on the defaults
// of their family.
bool SaveDialogs(px800::app::Host& host, px800::optionbytes::LevelQuestion& question,
                 QWidget* window, const QString& folder, const std::filesystem::path& appDir) {
  using namespace px800::gui;
  using Editor = px800::optionbytes::OptionByteEditor;
  struct Family {
    Editor::Kind Kind;
    std::uint8_t Code;
    bool G43x;
    const char* Picture;
  };
  bool ok = true;
  for (const Family& family : {Family{Editor::Kind::N32x, 0x10, false, "option-bytes-n32x.png"},
                               Family{Editor::Kind::G43x, 0x10, true, "option-bytes-g43x.png"},
                               Family{Editor::Kind::M0, 0x20, false, "option-bytes-m0.png"}}) {
    px800::data::TargetInfo chip;
    chip.ChipFamily = family.Code;
    chip.IsG43xFamily = family.G43x;
    px800::optionbytes::Image image{};
    px800::optionbytes::SetDefaultOptionBytes(image, chip);
    Editor editor(family.Kind, image, question);
    editor.FormShow(0);  // every group shown
    OptionByteForm form(editor, window);
    ok = Save(form, folder, family.Picture) && ok;
  }
  host.FixedData().FormShow();
  FixedDataForm fixed(host.FixedData(), window);
  ok = Save(fixed, folder, "fixed-data.png") && ok;
  LogConfigForm log(host.Logs().Dialog(), window);
  ok = Save(log, folder, "log-config.png") && ok;
  host.ReadAddress().FormShow();
  ReadAddressForm read(host.ReadAddress(), window);
  ok = Save(read, folder, "read-address.png") && ok;
  px800::app::OffsetDialog offsetDialog;
  offsetDialog.FormShow(host.Target().FlashStart);
  OffsetForm offset(offsetDialog, window);
  ok = Save(offset, folder, "bin-offset.png") && ok;
  AboutForm about(appDir, "--app-dir", window);
  ok = Save(about, folder, "about.png") && ok;
  return ok;
}

bool AllIdle(px800::app::Host& host) {
  for (int n = 1; n <= px800::kChannelCount; ++n) {
    if (host.Channels().At(n).ChannelBusy) return false;
  }
  return true;
}

// The settings' group on the serial-number page with a rule loaded after an Auto numbered the
// chips by it, and the rule's editor on it.
bool SaveSerialRule(px800::app::Host& host, px800::app::Ui& ui, QWidget& window, QWidget* group,
                    const QString& folder, const std::filesystem::path& appDir) {
  using namespace px800;
  const std::uint32_t end = host.Target().FlashStart + host.Target().FlashSizeKB * 1024u;
  const std::filesystem::path rule = appDir / "board.sn.json";
  std::ofstream(rule) << fmt::format(
      R"({{
  "name": "board",
  "fields": [
    {{"name": "sn", "kind": "counter", "address": "0x{:08X}", "format": "bin-be", "width": 4,
     "start": 100000, "step": 1}},
    {{"name": "day", "kind": "date", "address": "0x{:08X}", "format": "yymmdd-bcd"}},
    {{"name": "nsn", "kind": "complement", "address": "0x{:08X}", "of": "sn"}},
    {{"name": "crc", "kind": "check", "address": "0x{:08X}", "format": "crc16-be",
     "over": ["sn", "day"]}}
  ]
}}
)",
      end - 16, end - 12, end - 8, end - 4);
  if (const app::ActionResult loaded = host.SetSerialRule(rule); !loaded) {
    std::cerr << "px800-screenshot: " << loaded.Text() << '\n';
    return false;
  }
  host.AutoSpdBtnClick();
  WaitFor([&] { return AllIdle(host); }, 60000);
  bool ok = group != nullptr && Save(*group, folder, "serial-rule.png");
  app::SerialRuleEditor editor(
      {ui, host.RulePage().Context(),
       [&host](const std::filesystem::path& file) { return host.SetSerialRule(file); }});
  std::string error;
  if (!editor.Open(rule, error)) {
    std::cerr << "px800-screenshot: " << error << '\n';
    return false;
  }
  gui::SerialRuleForm form(editor, &window);
  return Save(form, folder, "serial-rule-editor.png") && ok;
}

// The station's job as an engineer releases it: the project saved from the window, signed for
// 5000 chips, and the station set to run signed jobs only; then loaded as an operator would.
bool RunSignedJob(px800::app::Host& host, const std::string& appDir,
                  px800::app::StationSettings settings) {
  namespace minisign = px800::data::minisign;
  const std::string project = appDir + "/pump-ctrl.pvn";
  std::string why;
  host.Projects().CommandLineMode = true;  // no box may wait for a click here
  if (!host.Projects().SaveProjectFile(project).Ok()) return false;
  const minisign::KeyPair keys = minisign::GenerateKeyPair();
  const px800::data::JobManifest release{.Product = "pump-ctrl", .Version = 7, .Count = 5000};
  const auto manifest = px800::app::ManifestFor(project, release, why);
  px800::data::FileContents bytes;
  if (!manifest || !px800::data::ReadWholeFile(project, bytes, why)) return false;
  const auto signature = minisign::Sign(keys.Secret, bytes.Bytes(),
                                        px800::data::ManifestLine(*manifest), "release", why);
  settings.RequireSigned = true;
  settings.TrustedKeys = {minisign::PublicKeyLine(keys.Public)};
  if (!signature ||
      !px800::data::WriteFileAtomically(px800::app::SignatureOf(project).string(),
                                        minisign::SignatureText(*signature), why) ||
      !px800::app::WriteStation(appDir, settings, why)) {
    std::cerr << "px800-screenshot: " << why << '\n';
    return false;
  }
  host.Releases().SetAppDir(appDir);
  return host.LoadProject(project).Ok();
}

}  // namespace

int main(int argc, char** argv) {
  // With "en" after the folder: the window alone, in English, as window-en.png; with
  // "operator": the window of a station in operator mode, as window-operator.png; with "small"
  // or "small-en": the window on a bench PC's 1366x768 screen less a 40-pixel task bar, as
  // window-1366x768.png and window-1366x768-en.png.
  const std::string mode = argc == 6 ? argv[5] : "";
  const bool small = mode == "small" || mode == "small-en";
  const bool english = mode == "en" || mode == "small-en";
  const bool station = mode == "operator";
  if (argc != 5 && !english && !station && !small) {
    std::cerr << "usage: px800-screenshot APP_DIR CHIP OBJECT_FILE OUT_FOLDER "
                 "[en|operator|small|small-en]\n";
    return 2;
  }
  px800::app::StationSettings settings;
  if (station) {
    settings.OperatorMode = true;
    settings.PasswordHash = px800::app::HashPassword("engineer");
    std::string error;
    if (!px800::app::WriteStation(argv[1], settings, error)) {
      std::cerr << "px800-screenshot: " << error << '\n';
      return 1;
    }
  }
  QApplication application(argc, argv);
  if (english) px800::view::SetLanguage(px800::view::Language::English);
  QApplication::setOrganizationName(QStringLiteral("px800-screenshot"));
  QApplication::setApplicationDisplayName(QStringLiteral("PX800NAT Flash MCU Programmer"));
  px800::gui::Program program(argv[1]);
  px800::app::Host& host = program.Host();
  px800::gui::MainWindow window(host, [&program](int n) { return program.Devices().PortOf(n); });
  program.Ui().SetParent(&window);
  host.Firmware().BoxWhenMissing = false;  // no box may wait for a click here
  window.SetStartUp(argv[1], {});
  if (small) {
    window.setGeometry(0, 0, 1366, 728);
  } else {
    window.resize(1280, 860);
  }
  // The operator's ID, as if typed when the window asked.
  window.Station().Ask = [](const QString&, bool) { return std::optional<QString>("W-17"); };
  window.show();
  if (station) host.ScanClick("LOT-2026-12-A");
  host.ChipMenuClick(argv[2]);
  host.Files().DropFile(argv[3]);
  if (station && !RunSignedJob(host, argv[1], settings)) {
    std::cerr << "px800-screenshot: the signed job could not be loaded\n";
    return 1;
  }
  if (!WaitFor([&] { return host.LinkedCount() >= host.DeviceCount(); }, 10000)) {
    std::cerr << "px800-screenshot: not every unit answered the search\n";
    return 1;
  }
  host.AutoSpdBtnClick();
  WaitFor([&] { return AllIdle(host); }, 60000);
  const QString folder = QString::fromLocal8Bit(argv[4]);
  if (small) {
    // The whole window, as it stands on the screen: too large a window shows as cut.
    const QSize size = window.frameGeometry().size();
    std::cout << "window " << size.width() << "x" << size.height() << ", at least "
              << window.minimumSizeHint().width() << "x" << window.minimumSizeHint().height()
              << '\n';
  }
  const bool ok =
      small     ? Save(window, folder, english ? "window-1366x768-en.png" : "window-1366x768.png")
      : english ? Save(window, folder, "window-en.png")
      : station ? Save(window, folder, "window-operator.png")
                : Save(window, folder, "window.png") &&
                      SaveDialogs(host, program.Ui(), &window, folder, argv[1]) &&
                      SaveSerialRule(host, program.Ui(), window,
                                     window.findChild<QWidget*>(QStringLiteral("GroupBoxSet")),
                                     folder, argv[1]);
  window.close();
  return ok ? 0 : 1;
}
