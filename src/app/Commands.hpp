#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace px800::app {

// The operations a front end starts on the units.
enum class Command {
  Auto,
  Program,
  Verify,
  Download,
  Erase,
  BlankCheck,
  WriteOptionBytes,
  ReadChipId,
  ReadMemory,
  ReadOptionBytes,
  ReadOtp,
  ReadAddress,
};

struct CommandInfo {
  Command Id;
  std::string_view Name;  // as the CLI, the record and the event stream name it
  bool NeedsImage;        // it sends the job's flash image, so a file must be loaded
  bool OneChannel;        // a service read on one channel; else it runs on every channel
  bool CountsAsChip;      // a chip programmed or checked against the job: the counters count it
};

inline constexpr std::array<CommandInfo, 12> kCommands{{
    {Command::Auto, "auto", true, false, true},
    {Command::Program, "program", true, false, true},
    {Command::Verify, "verify", true, false, true},
    {Command::Download, "download", true, false, false},
    {Command::Erase, "erase", false, false, false},
    {Command::BlankCheck, "blank-check", false, false, false},
    {Command::WriteOptionBytes, "write-option-bytes", false, false, false},
    {Command::ReadChipId, "read-chip-id", false, true, false},
    {Command::ReadMemory, "read-memory", false, true, false},
    {Command::ReadOptionBytes, "read-option-bytes", false, true, false},
    {Command::ReadOtp, "read-otp", false, true, false},
    {Command::ReadAddress, "read-address", false, true, false},
}};

constexpr const CommandInfo& InfoOf(Command command) {
  for (const CommandInfo& info : kCommands) {
    if (info.Id == command) return info;
  }
  return kCommands[0];  // every command is in the table (checked below)
}

constexpr std::string_view NameOf(Command command) {
  return InfoOf(command).Name;
}

constexpr std::optional<Command> CommandNamed(std::string_view name) {
  for (const CommandInfo& info : kCommands) {
    if (info.Name == name) return info.Id;
  }
  return std::nullopt;
}

static_assert(
    [] {
      for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<std::size_t>(kCommands[i].Id) != i) return false;
      }
      return true;
    }(),
    "kCommands lists every command once, in the enum's order");

}  // namespace px800::app
