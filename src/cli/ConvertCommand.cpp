/*
 * Runs the convert verb. It checks the options, loads the input through an offline host just as
 * the window would load it, and then writes the flash image to a file or to the standard output.
 * The host's memo lines are copied to whichever stream does not carry the image, unless --json was
 * given. ConvertVerb collects its numbers as strings and parses them in a final callback, so
 * RunConvert only ever sees typed ConvertOptions.
 */
#include "cli/ConvertCommand.hpp"

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "app/Host.hpp"
#include "cli/ExitStatus.hpp"
#include "cli/FileFormats.hpp"
#include "cli/LoadForCommand.hpp"
#include "cli/OfflineHost.hpp"
#include "cli/Report.hpp"
#include "cli/Verb.hpp"
#include "cli/VerbOptions.hpp"
#include "data/FileIo.hpp"
#include "data/ObjectFiles.hpp"

namespace px800::cli {

int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  // OUT "-" sends the image to out, so every other line has to go to err.
  const bool toStdout = options.Out == "-";
  const std::optional<app::FileFormat> format = OutputFormat(options.Format, options.Out, err);
  if (!format) return kExitUsage;
  // With --json and "-" together, the image bytes and the JSON document would be mixed on the same
  // stream.
  if (toStdout && options.Json) {
    err << "--json and OUT \"-\" would both write to the standard output.\n";
    return kExitUsage;
  }
  if (options.SizeKB < 4 || options.SizeKB > 4096) {
    err << fmt::format("--size-kb {} is outside 4..4096.\n", options.SizeKB);
    return kExitUsage;
  }
  // The sum is computed in 64 bits so that it cannot wrap. For example, base 0xFFF00000 with 2048
  // KiB ends at 0x100100000, which is past 0x100000000, so it is rejected.
  if (std::uint64_t{options.Base} + options.SizeKB * 1024ull > 0x100000000ull) {
    err << fmt::format("Flash at 0x{:08X} of {} KiB runs past the 32-bit address space.\n",
                       options.Base, options.SizeKB);
    return kExitUsage;
  }

  // The lines the window logs go where the data does not.
  std::ostream& lines = toStdout ? err : out;
  OfflineHost offline(err, options.KeepGoing, options.Offset);
  app::Host& host = offline.Host();
  // Only appended memo lines are copied. Under --json they are dropped, so that out carries the
  // single JSON document and nothing else.
  host.View().memo.Changed.Connect([&](const view::InfoMemo::Change& change) {
    if (change.What == view::InfoMemo::Change::Kind::Appended && !options.Json) {
      lines << host.View().memo.Lines()[change.Index] << '\n';
    }
  });
  // The cast cannot cut the value, because SizeKB was already limited to 4096 above.
  host.SelectFlashRange(options.Base, static_cast<std::uint16_t>(options.SizeKB));

  // A status means the load failed, and it becomes the exit code.
  if (const auto status =
          LoadForCommand(host, options.In, options.Strict, "nothing was written", err)) {
    const app::LoadReport& load = host.LastLoad();
    // A hint is given when the input had a data range (First <= Last), yet loading neither
    // succeeded nor was stopped. A wrong --base is one cause of that.
    if (!load.Loaded && !load.Stopped && load.First <= load.Last) {
      err << fmt::format("hint: --base sets where the flash starts (0x{:08X} now).\n",
                         options.Base);
    }
    return *status;
  }
  const std::string written =
      toStdout ? std::string("the standard output") : fmt::format("\"{}\"", options.Out);
  const app::LoadReport& load = host.LastLoad();
  // Bytes loaded into the option-byte window are not part of the flash image that is written, so
  // the warning names their range.
  if (load.OptionWindowBytes > 0) {
    err << fmt::format(
        "warning: {} bytes of the option-byte window 0x{:08X}..0x{:08X} were loaded as option "
        "bytes and are not in {}, which holds the flash image only.\n",
        load.OptionWindowBytes, host.Target().OptionByteAddress,
        host.Target().OptionByteAddress + data::kOptionByteWindow - 1, written);
  }
  if (toStdout) {
    host.WriteFlashImage(*format, [&out](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    out.flush();
    // Checking the stream after flush also catches a failed write, such as a closed pipe.
    if (!out) {
      err << "Cannot write to the standard output.\n";
      return kExitUsage;
    }
  } else {
    // The file is opened, written and committed in that order. If Open or Commit fails, the error
    // is reported and nothing is committed.
    data::AtomicFile file(options.Out,
                          options.Sync ? data::Durability::Flushed : data::Durability::Unflushed);
    std::string error;
    bool saved = file.Open(error);
    if (saved) {
      host.WriteFlashImage(*format, [&file](std::string_view bytes) { file.Write(bytes); });
      saved = file.Commit(error);
    }
    if (!saved) {
      err << error << '\n';
      return kExitUsage;
    }
  }
  const std::string summary =
      fmt::format("Wrote {}: 0x{:08X}..0x{:08X} as {}.", written, host.Target().FlashStart,
                  host.Target().FlashEnd, FormatName(*format));
  // The JSON replaces the summary line; it does not appear alongside it.
  if (options.Json) {
    out << nlohmann::json{{"command", "convert"},
                          {"in", options.In},
                          {"out", options.Out},
                          {"format", FormatName(*format)},
                          {"image", ImageJson(host)}}
               .dump(2)
        << '\n';
  } else {
    lines << summary << '\n';
  }
  return kExitOk;
}

namespace {

class ConvertVerb final : public Verb {
 public:
  ConvertVerb()
      : Verb("convert",
             "Load an object file into a flash image and write it again (needs IN, OUT)") {}

  void Declare(CLI::App& sub) override {
    sub.add_option("IN", options_.In, "Object file to read (.hex, .s19..., .bin)")->required();
    sub.add_option("OUT", options_.Out, "File to write; - for the standard output")->required();
    sub.add_option("--base", base_, "Start address of flash (default 0x08000000)");
    sub.add_option("--size-kb", sizeKB_, "Flash size in KiB, 4 to 4096 (default 1024)");
    sub.add_option("--format", format_, kFormatHelp);
    sub.add_option("--offset", offset_,
                   "Where a binary input goes, from the start of flash (default 0)");
    sub.add_flag("--keep-going", options_.KeepGoing, "Go on after a bad line");
    sub.add_flag("--strict", options_.Strict, "Fail (exit 2) when data lies outside the flash");
    sub.add_flag("--sync", options_.Sync,
                 "Flush OUT to the disk before ending (it is always replaced whole: an "
                 "interrupted run leaves the old file or none)");
    // Runs after every option has been parsed, so hex strings such as "0x08000000" become numbers
    // only after parsing. Format is set only when it was given, and otherwise stays empty for
    // OutputFormat.
    sub.final_callback([this] {
      options_.Base = ParseNumber(base_, "--base");
      options_.SizeKB = ParseNumber(sizeKB_, "--size-kb");
      options_.Offset = ParseNumber(offset_, "--offset");
      if (!format_.empty()) options_.Format = format_;
    });
  }

  int Run(const GlobalOptions& global, std::istream&, std::ostream& out,
          std::ostream& err) override {
    // --json is a global option, so it is copied in just before the run.
    options_.Json = global.Json;
    return RunConvert(options_, out, err);
  }

 private:
  ConvertOptions options_;
  std::string base_ = "0x08000000";
  std::string sizeKB_ = "1024";
  std::string offset_ = "0";
  std::string format_;
};

}  // namespace

std::unique_ptr<Verb> MakeConvertVerb() {
  return std::make_unique<ConvertVerb>();
}

}  // namespace px800::cli
