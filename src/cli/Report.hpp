#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Host.hpp"

namespace px800::cli {

// What one channel did in a run.
// How a channel ended, as the report says it.
enum class ChannelResult {
  Ok,
  Failed,        // the operation failed, or the host's wait for a reply ran out
  StillBusy,     // still at work when --timeout ran out ("timeout" in the report)
  NotConnected,  // no unit answered on the channel
};
// "ok", "failed", "timeout", "not-connected": the names the table and the JSON use.
std::string_view NameOf(ChannelResult result);

struct ChannelReport {
  int Channel = 0;
  std::string Port;   // the port the search gave the channel
  std::string Ident;  // what the unit said it is
  ChannelResult Result = ChannelResult::Ok;
  int Code = 0;  // the failure's result code
  std::string Message;
  double Seconds = 0;
  nlohmann::json Data = nlohmann::json::object();  // what a service read got
};

// A run of a command on the units, for the table and the JSON document.
struct RunReport {
  std::string Command;
  std::vector<ChannelReport> Channels;
  std::optional<nlohmann::json> Image;              // the file an image command loaded
  std::string Note;                                 // why there was nothing to search
  nlohmann::json Extra = nlohmann::json::object();  // the command's own facts, key by key
  int Ok() const;
  int Failed() const;  // failed or timed out
  int NotConnected() const;
};

// The table, and the line "N ok, M failed, K not connected".
void PrintText(const RunReport& report, std::ostream& out);
void PrintJson(const RunReport& report, std::ostream& out);
// One or the other, flushed.
void PrintReport(const RunReport& report, bool json, std::ostream& out);

// "0x%08X" and a string of hexadecimal digit pairs, as the JSON documents carry numbers of
// the chip and bytes.
std::string Hex32(std::uint64_t value);
std::string HexBytes(std::span<const std::uint8_t> bytes);

// The file an image command loaded: its range, what reached the chip and what did not, the
// check values.
nlohmann::json ImageJson(app::Host& host);

}  // namespace px800::cli
