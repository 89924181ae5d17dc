/*
 * Runs the doctor verb. It examines the serial ports and the system under the given sysfs root,
 * then prints the report either as text or as one JSON document. The anonymous helpers build that
 * JSON from the DoctorReport: each port becomes an object, and its problems and holding process
 * become nested values. The exit status comes from the same report, based on how many ports are
 * listed and whether all of them are usable.
 */
#include "cli/DoctorCommand.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/ExitStatus.hpp"
#include "cli/OperationCommand.hpp"
#include "cli/Verb.hpp"
#include "serial/PortDoctor.hpp"

namespace px800::cli {
namespace {

using serial::DoctorProblem;
using serial::DoctorReport;
using serial::PortFinding;

// Each problem becomes an object holding its kind name, its text and its fix; an empty list gives
// an empty array.
nlohmann::json Problems(const std::vector<DoctorProblem>& problems) {
  nlohmann::json list = nlohmann::json::array();
  for (const DoctorProblem& p : problems) {
    list.push_back({{"kind", serial::KindName(p.Kind)}, {"text", p.Text}, {"fix", p.Fix}});
  }
  return list;
}

// A port with no holding process gets JSON null, not an empty object.
nlohmann::json Process(const std::optional<serial::PortHolder>& process) {
  if (!process) return nullptr;
  return {{"pid", process->Pid}, {"name", process->Name}};
}

// "usable" is taken from the report's own checks, for each port and for the whole report, so the
// JSON always agrees with the exit status.
nlohmann::json Json(const DoctorReport& report) {
  nlohmann::json ports = nlohmann::json::array();
  for (const PortFinding& port : report.Ports) {
    ports.push_back({{"device", port.Device},
                     {"sources", port.Sources},
                     {"driver", port.Driver},
                     {"usb_path", port.UsbPath},
                     {"usb_id", port.UsbId},
                     {"units_driver", port.UnitsDriver},
                     {"listed", port.Listed},
                     {"exists", port.Exists},
                     {"holder", Process(port.Holder)},
                     {"may_open", port.MayOpen},
                     {"group", port.Group},
                     {"usable", port.Usable()},
                     {"notes", port.Notes},
                     {"problems", Problems(port.Problems)}});
  }
  const serial::SystemFindings& system = report.System;
  return {{"command", "doctor"},
          {"notes", report.Notes},
          {"ports", ports},
          {"system",
           {{"modem_manager", Process(system.ModemManager)},
            {"brltty", Process(system.Brltty)},
            {"udev_rule", system.UdevRule.empty() ? nlohmann::json(nullptr)
                                                  : nlohmann::json(system.UdevRule.string())},
            {"warnings", Problems(system.Warnings)}}},
          {"usable", report.Usable()}};
}

}  // namespace

int RunDoctor(const DoctorOptions& options, std::ostream& out, std::ostream& err) {
  // A data folder that cannot be used is a usage error, and nothing is examined.
  const auto appDir = UsableAppDir(options.AppDir, err);
  if (!appDir) return kExitUsage;
  serial::DoctorRoots roots;
  // Only the sysfs root is set from the options; the other roots keep their defaults.
  roots.Sysfs = options.SysfsRoot;
  const DoctorReport report = serial::Examine(roots, *appDir);
  if (options.Json) {
    out << Json(report).dump(2) << '\n';
  } else {
    out << serial::DoctorText(report);
  }
  // An empty port list is checked first, so it gives kExitNoUnit even though no port in it is
  // unusable.
  if (report.ListedCount() == 0) return kExitNoUnit;
  return report.Usable() ? kExitOk : kExitFailed;
}

namespace {

class DoctorVerb final : public Verb {
 public:
  DoctorVerb()
      : Verb("doctor",
             "For each serial device and each port of ConfigKpg.ini: driver, USB path, whether "
             "it is there, who holds it, whether this user may open it; ModemManager, brltty "
             "and the udev rule; each problem with its fix (exit 0 when every listed port is "
             "usable)") {}

  // Doctor has no options of its own; the data folder and --json come from the global options in
  // Run.
  void Declare(CLI::App&) override {}

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    options_.AppDir = global.AppDir;
    options_.Json = global.Json;
    return RunDoctor(options_, out, err);
  }

 private:
  DoctorOptions options_;
};

}  // namespace

std::unique_ptr<Verb> MakeDoctorVerb() {
  return std::make_unique<DoctorVerb>();
}

}  // namespace px800::cli
