// px800-cli: the headless front end of the PX800LTR host for scripts and line-side PCs.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "cli/ConvertCommand.hpp"

namespace {

// Addresses and sizes may be written in decimal or with 0x.
std::uint32_t ParseNumber(const std::string& text, const char* what) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    if (used == text.size() && value <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
  }
  throw CLI::ValidationError(what, "\"" + text + "\" is not a number from 0 to 0xFFFFFFFF");
}

int Main(int argc, char** argv) {
  CLI::App app{"Host program of the PX800LTR gang flash-MCU programmer", "px800-cli"};
  app.set_version_flag("--version", std::string("px800-cli ") + PX800_VERSION);
  app.require_subcommand(1);

  px800::cli::ConvertOptions convert;
  std::string base = "0x08000000", offset = "0", sizeKB = "1024";
  std::string format;
  CLI::App* convertCommand =
      app.add_subcommand("convert", "Load an object file into a flash image and write it again");
  convertCommand->add_option("IN", convert.In, "Object file to read (.hex, .s19..., .bin)")
      ->required();
  convertCommand->add_option("OUT", convert.Out, "File to write")->required();
  convertCommand->add_option("--base", base, "Start address of flash (default 0x08000000)");
  convertCommand->add_option("--size-kb", sizeKB, "Flash size in KiB, 4 to 4096 (default 1024)");
  convertCommand->add_option("--format", format, "Output format: bin, hex or srec");
  convertCommand->add_option("--offset", offset,
                             "Where a binary input goes, from the start of flash (default 0)");
  convertCommand->add_flag("--keep-going", convert.KeepGoing, "Go on after a bad line");

  try {
    app.parse(argc, argv);
    if (convertCommand->parsed()) {
      convert.Base = ParseNumber(base, "--base");
      convert.SizeKB = ParseNumber(sizeKB, "--size-kb");
      convert.Offset = ParseNumber(offset, "--offset");
      if (!format.empty()) convert.Format = format;
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  std::ios::sync_with_stdio(false);
  return px800::cli::RunConvert(convert, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "px800-cli: " << e.what() << '\n';
    return px800::cli::kExitFailed;
  }
}
