#include "app/Station.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/HostName.hpp"
#include "app/StationTexts.hpp"
#include "data/FileIo.hpp"
#include "data/Minisign.hpp"
#include "data/Utf8Path.hpp"

namespace px800::app {
namespace {

constexpr const char* kOperatorModeKey = "operator_mode";
constexpr const char* kPasswordKey = "password";
constexpr const char* kBeepOnNgKey = "beep_on_ng";
constexpr const char* kRequireSignedKey = "require_signed";
constexpr const char* kTrustedKeysKey = "trusted_keys";
constexpr const char* kStationIdKey = "station_id";
constexpr const char* kCentralDbKey = "central_db";
constexpr const char* kCentralBlockKey = "central_block";
constexpr std::size_t kMostUrlBytes = 4096;
constexpr std::size_t kMostTrustedKeys = 64;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The number after "key=" in an Argon2 string's parameters ("$m=65536,t=2,p=1$"); nothing when
// it is missing or too long to be a number.
std::optional<unsigned long long> HashParameter(std::string_view hash, std::string_view key) {
  const std::size_t at = hash.find(fmt::format("${}=", key));
  const std::size_t comma = hash.find(fmt::format(",{}=", key));
  const std::size_t start = std::min(at, comma);
  if (start == std::string_view::npos) return std::nullopt;
  unsigned long long value = 0;
  std::size_t digits = 0;
  for (std::size_t i = start + key.size() + 2;
       i < hash.size() && std::isdigit(static_cast<unsigned char>(hash[i])); ++i, ++digits) {
    if (digits == 12) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(hash[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// A hash this library can verify: the string form with its parameters and salt. Its cost must
// be one a bench PC can pay: checking the password spends the memory and the passes the hash
// names, and a hash naming gigabytes would stall the window or fail to be checked at all.
bool UsableHash(const std::string& hash) {
  constexpr unsigned long long kMostKibibytes = 1024 * 1024;  // 1 GiB
  constexpr unsigned long long kMostPasses = 32;
  const auto memory = HashParameter(hash, "m");
  const auto passes = HashParameter(hash, "t");
  return !hash.empty() && hash.size() < crypto_pwhash_STRBYTES && memory &&
         *memory <= kMostKibibytes && passes && *passes <= kMostPasses && SodiumReady() &&
         crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

}  // namespace

bool ValidStationId(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

std::string StationIdOf(const StationSettings& settings) {
  if (!settings.StationId.empty()) return settings.StationId;
  std::string name = HostName();
  return name.empty() ? "station" : name;
}

std::string ParseStation(std::string_view text, StationSettings& settings) {
  const nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
  if (file.is_discarded()) return "it is not JSON";
  if (!file.is_object()) return "it is not a JSON object";
  const auto flag = [&](const char* key, bool& into) -> std::string {
    if (!file.contains(key)) return {};
    if (!file[key].is_boolean()) return fmt::format("\"{}\" is not true or false", key);
    into = file[key].get<bool>();
    return {};
  };
  if (std::string why = flag(kOperatorModeKey, settings.OperatorMode); !why.empty()) return why;
  if (std::string why = flag(kBeepOnNgKey, settings.BeepOnNg); !why.empty()) return why;
  if (std::string why = flag(kRequireSignedKey, settings.RequireSigned); !why.empty()) return why;
  if (file.contains(kStationIdKey)) {
    const auto& id = file[kStationIdKey];
    if (!id.is_string() || !ValidStationId(id.get<std::string>()))
      return "\"station_id\" is not a station ID (1 to 64 letters, digits, '.', '_' or '-')";
    settings.StationId = id.get<std::string>();
  }
  if (file.contains(kCentralDbKey)) {
    const auto& url = file[kCentralDbKey];
    if (!url.is_string() || url.get<std::string>().size() > kMostUrlBytes)
      return "\"central_db\" is not a database URL";
    settings.CentralDb = url.get<std::string>();
  }
  if (file.contains(kCentralBlockKey)) {
    const auto& size = file[kCentralBlockKey];
    if (!size.is_number_unsigned() || size.get<std::uint64_t>() == 0 ||
        size.get<std::uint64_t>() > kMostCentralBlock)
      return "\"central_block\" is not a number from 1 to 1000000000";
    settings.CentralBlock = size.get<std::uint64_t>();
  }
  if (file.contains(kTrustedKeysKey)) {
    const auto& keys = file[kTrustedKeysKey];
    if (!keys.is_array() || keys.size() > kMostTrustedKeys)
      return "\"trusted_keys\" is not a list of at most 64 public keys";
    settings.TrustedKeys.clear();
    for (const auto& key : keys) {
      std::string why;
      if (!key.is_string() || !data::minisign::ParsePublicKey(key.get<std::string>(), why))
        return "\"trusted_keys\" holds something that is not a minisign public key";
      settings.TrustedKeys.push_back(key.get<std::string>());
    }
  }
  if (file.contains(kPasswordKey)) {
    if (!file[kPasswordKey].is_string()) return "\"password\" is not a text";
    settings.PasswordHash = file[kPasswordKey].get<std::string>();
    if (!settings.PasswordHash.empty() && !UsableHash(settings.PasswordHash)) {
      return "\"password\" is not a password hash written by px800-cli station";
    }
  }
  return {};
}

StationSettings ReadStation(const std::filesystem::path& appDir, std::string& error) {
  error.clear();
  const std::filesystem::path path = appDir / kStationFileName;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return {};

  StationSettings settings;
  std::string why;
  data::FileContents contents;
  if (data::ReadWholeFile(data::PathText(path), contents, why))
    why = ParseStation(contents.Text(), settings);
  if (why.empty()) return settings;
  // A station meant to be locked must not unlock because its file was damaged: whatever the
  // file held, the window stays in operator mode, and no password opens it until an engineer
  // writes the file again. A station that was never locked is locked too; that is the side to
  // err on, and the line says how to mend it.
  error = fmt::format(texts::station::kStationUnusable, data::PathText(path), why);
  // A station meant to run signed jobs only must not run any job because of it either.
  StationSettings locked;
  locked.OperatorMode = true;
  locked.RequireSigned = true;
  return locked;
}

bool WriteStation(const std::filesystem::path& appDir, const StationSettings& settings,
                  std::string& error) {
  const std::filesystem::path path = appDir / kStationFileName;
  // Keys another version of the program (or an engineer) put there stay; a file that is not a
  // JSON object is replaced, which is how a damaged one is mended.
  nlohmann::json file = nlohmann::json::object();
  data::FileContents contents;
  std::string ignored;
  if (data::ReadWholeFile(data::PathText(path), contents, ignored)) {
    nlohmann::json old = nlohmann::json::parse(contents.Text(), nullptr, false);
    if (old.is_object()) file = std::move(old);
  }
  file[kOperatorModeKey] = settings.OperatorMode;
  file[kPasswordKey] = settings.PasswordHash;
  file[kBeepOnNgKey] = settings.BeepOnNg;
  file[kRequireSignedKey] = settings.RequireSigned;
  file[kTrustedKeysKey] = settings.TrustedKeys;
  if (settings.StationId.empty()) {
    file.erase(kStationIdKey);
  } else {
    file[kStationIdKey] = settings.StationId;
  }
  if (settings.CentralDb.empty()) {
    file.erase(kCentralDbKey);
  } else {
    file[kCentralDbKey] = settings.CentralDb;
  }
  if (settings.CentralBlock == 0) {
    file.erase(kCentralBlockKey);
  } else {
    file[kCentralBlockKey] = settings.CentralBlock;
  }
  const std::string text =
      file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  return data::WriteFileAtomically(data::PathText(path), text, error);
}

std::string HashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (!SodiumReady() ||
      crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return hash;
}

bool CheckPassword(std::string_view hash, std::string_view password) {
  if (!UsableHash(std::string(hash))) return false;
  // The library reads the hash as a C string.
  char text[crypto_pwhash_STRBYTES] = {};
  hash.copy(text, hash.size());
  return crypto_pwhash_str_verify(text, password.data(), password.size()) == 0;
}

}  // namespace px800::app
