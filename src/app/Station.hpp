#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace px800::app {

// The production station's own settings, in station.json of the application folder: they
// belong to the bench PC, not to any project, and an engineer changes them with
// `px800-cli station`.
struct StationSettings {
  bool OperatorMode = false;  // the window locked down for operators
  std::string PasswordHash;   // the engineer's password (crypto_pwhash_str); empty: none
  bool BeepOnNg = false;      // a beep when a chip fails
  // Only signed jobs run, signed by one of the trusted keys (minisign public key lines).
  bool RequireSigned = false;
  std::vector<std::string> TrustedKeys;
  // The station's name in signed jobs' station lists and in the record; empty: the host name.
  std::string StationId;
  // The line's central store (a PostgreSQL URL or conninfo): the station's serial numbers come
  // in blocks from it, and `record push` sends the record there. Empty: none.
  std::string CentralDb;
  // How many serial numbers a block from the central store holds; 0: the default.
  std::uint64_t CentralBlock = 0;
};

inline constexpr std::uint64_t kDefaultCentralBlock = 1000;
inline constexpr std::uint64_t kMostCentralBlock = 1000000000;

// Whether text can be a station's ID: 1 to 64 letters, digits, '.', '_' or '-'.
bool ValidStationId(std::string_view id);
// The station's ID: the one set, else the host name.
std::string StationIdOf(const StationSettings& settings);

inline constexpr std::string_view kStationFileName = "station.json";

// The settings of appDir's station.json. No file: the defaults, and error stays empty. A file
// that exists but cannot be read or used: error says why and how to mend it, and the
// settings returned keep the station locked (operator mode on, no password accepted).
StationSettings ReadStation(const std::filesystem::path& appDir, std::string& error);

// Reads a station file's text into settings; empty when it could be used, else why not (the
// settings may then be half filled in: ReadStation does not use them).
std::string ParseStation(std::string_view text, StationSettings& settings);

// Writes the settings into appDir's station.json, atomically, keeping the keys of the file
// there that these settings do not know. False, with the reason in error, when it could not.
bool WriteStation(const std::filesystem::path& appDir, const StationSettings& settings,
                  std::string& error);

// A hash of the password to keep in the file (libsodium's Argon2id string, with a random
// salt); empty when it could not be made (out of memory).
std::string HashPassword(std::string_view password);
// Whether the password is the one hash was made from. An empty or damaged hash accepts none.
bool CheckPassword(std::string_view hash, std::string_view password);

}  // namespace px800::app
