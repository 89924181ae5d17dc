// px800: the operator's window of the PX800LTR gang flash-MCU programmer.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <algorithm>
#include <iostream>

#include "app/ProjectFingerprint.hpp"
#include "data/AppFolder.hpp"
#include "data/ChipSelection.hpp"
#include "gui/MainWindow.hpp"
#include "gui/Program.hpp"
#include "gui/Text.hpp"
#include "view/Language.hpp"

// Starts the operator's window: parses the command line, settles the language and the application
// folder, and checks the chip name and any expected fingerprint before anything is built. Every
// bad argument ends with a line on standard error and exit status 2, before a window exists. Then
// it builds the Program and its MainWindow, applies the chip and file options through the same
// host calls the menu and a drop use, and runs Qt's event loop. After the loop, an unattended run
// that ends after its download decides the exit status (0 succeeded, 1 otherwise); else Qt's own
// status is returned.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("px800"));
  QApplication::setApplicationName(QStringLiteral("px800"));
  QApplication::setApplicationDisplayName(QStringLiteral("PX800NAT Flash MCU Programmer"));
  QApplication::setApplicationVersion(QStringLiteral(PX800_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("The operator's window of the PX800LTR gang flash-MCU programmer. With a "
                     "project file it downloads it to every unit once all have answered; with "
                     "OFF after it, it then writes ResDW.Txt and ends (exit status 1, and no "
                     "ResDW.Txt, when a unit failed)."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption appDirOption(
      QStringLiteral("app-dir"), px800::gui::Q(px800::data::kAppFolderHelp), QStringLiteral("DIR"));
  parser.addOption(appDirOption);
  const QCommandLineOption langOption(
      QStringLiteral("lang"),
      QStringLiteral("Language of the window: zh (its texts as written) or en; default from "
                     "LANGUAGE, LC_ALL, LC_MESSAGES or LANG. Logs and ResDW.Txt keep the texts "
                     "as written"),
      QStringLiteral("zh|en"));
  parser.addOption(langOption);
  const QCommandLineOption chipOption(
      QStringLiteral("chip"), QStringLiteral("Choose this chip of the chip menu after start-up"),
      QStringLiteral("NAME"));
  parser.addOption(chipOption);
  const QCommandLineOption openOption(
      QStringLiteral("open"),
      QStringLiteral("Open a project file, or an object file for the chip chosen, after start-up"),
      QStringLiteral("FILE"));
  parser.addOption(openOption);
  const QCommandLineOption fingerprintOption(
      QStringLiteral("expect-fingerprint"),
      QStringLiteral("Start nothing (exit 2) unless PROJECT's job has this fingerprint"),
      QStringLiteral("HEX"));
  parser.addOption(fingerprintOption);
  parser.addPositionalArgument(QStringLiteral("PROJECT"), QStringLiteral("A project file (.pvn)"),
                               QStringLiteral("[PROJECT"));
  parser.addPositionalArgument(QStringLiteral("OFF"), QStringLiteral("End after the download"),
                               QStringLiteral("[OFF]]"));
  // process() handles --help and --version by itself and ends the program on an unknown option, so
  // nothing below runs in those cases.
  parser.process(application);

  // A failed parse is an error only when --lang was actually given; without it the language comes
  // from the environment.
  const auto language = px800::view::ParseLanguage(px800::gui::S(parser.value(langOption)));
  if (parser.isSet(langOption) && !language) {
    std::cerr << "px800: --lang is zh or en.\n";
    return 2;
  }
  px800::view::SetLanguage(language ? *language : px800::view::LanguageFromEnvironment());
  // The folder found from --app-dir must exist as a folder here; its Path is the application
  // folder for everything below, and its Source goes to the window.
  const px800::data::AppFolder folder =
      px800::data::FindAppFolder(px800::gui::S(parser.value(appDirOption)));
  const std::string& appDir = folder.Path;
  if (!QDir(px800::gui::Q(appDir)).exists()) {
    std::cerr << "px800: the application folder \"" << appDir << "\" is not a folder.\n";
    return 2;
  }
  // Positional arguments keep their order: args[0] is PROJECT and a second one is OFF; SetStartUp
  // gets them unchanged.
  std::vector<std::string> args;
  for (const QString& arg : parser.positionalArguments()) args.push_back(px800::gui::S(arg));
  const std::string chip = px800::gui::S(parser.value(chipOption));
  const auto& chips = px800::data::kChipMenuEntries;
  // No --chip means no chip is chosen; any given name must equal a chip menu entry exactly.
  if (!chip.empty() && std::find(chips.begin(), chips.end(), chip) == chips.end()) {
    std::cerr << "px800: --chip names a chip of the menu: CMT4531KCQ6 or CMT4531EQRx.\n";
    return 2;
  }

  // The fingerprint is checked before Program is built, so a job that does not match starts no
  // unit; why holds the reason printed.
  if (parser.isSet(fingerprintOption)) {
    std::string why;
    if (args.empty()) {
      std::cerr << "px800: --expect-fingerprint checks the PROJECT given after it.\n";
      return 2;
    }
    if (!px800::app::ProjectHasFingerprint(args[0], px800::gui::S(parser.value(fingerprintOption)),
                                           why)) {
      std::cerr << "px800: " << why << ": nothing was started.\n";
      return 2;
    }
  }

  // The window's lambda reads program by reference; program is declared first, so it is destroyed
  // after the window.
  px800::gui::Program program(appDir);
  px800::gui::MainWindow window(program.Host(),
                                [&program](int n) { return program.Devices().PortOf(n); });
  // The Ui's dialogs get the window as their parent once it exists.
  program.Ui().SetParent(&window);
  window.SetStartUp(appDir, args);
  window.SetAppFolderSource(folder.Source);
  window.show();
  // As the operator would: the chip from its menu, then the file as if dropped on the window.
  if (!chip.empty()) program.Host().ChipMenuClick(chip);
  if (parser.isSet(openOption))
    program.Host().Files().DropFile(px800::gui::S(parser.value(openOption)));
  // Qt's status is returned only when the run is not one that ends after its download.
  const int status = QApplication::exec();
  const px800::app::Unattended& run = program.Host().Unattended();
  if (run.ExitAfterDownload()) {
    return run.Result() == px800::app::Unattended::Outcome::Succeeded ? 0 : 1;
  }
  return status;
}
