// Signature files, public and secret keys and job manifests through their readers: whatever a
// file holds, it is refused with a reason or read into what writes back to text that reads the
// same. A secret key is opened only when its scrypt cost is at most kQuickCost, so that no input
// spends seconds; the reader itself refuses only costs above twice minisign's.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/JobManifest.hpp"
#include "data/Minisign.hpp"

namespace {

using namespace px800::data;
using namespace px800::data::minisign;

// What the seed corpus's signature signs, with the key of the seed corpus's key files (made from
// this seed) and this passphrase.
constexpr std::string_view kMessage = "px800 signed job\n";
constexpr std::string_view kPassphrase = "fuzz passphrase";
constexpr std::uint8_t kSeed[32] = {'p', 'x', '8', '0', '0', ' ', 'f', 'u', 'z', 'z'};

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const PublicKey& SeedKey() {
  static const PublicKey key = [] {
    PublicKey k;
    std::array<std::uint8_t, 64> secret{};
    if (sodium_init() < 0) __builtin_trap();
    crypto_sign_seed_keypair(k.Key.data(), secret.data(), kSeed);
    // The key number of the seed corpus's files.
    std::copy_n(kSeed, k.Id.size(), k.Id.begin());
    return k;
  }();
  return key;
}

// A refusal says why, as a clause to quote in a longer line.
void CheckRefusal(const std::string& why) {
  if (why.empty() || why.back() == '.') __builtin_trap();
}

void CheckManifest(std::string_view text) {
  std::string why;
  const auto manifest = ParseManifest(text, why);
  if (!manifest) return CheckRefusal(why);
  const std::string line = ManifestLine(*manifest);
  if (line.find('\n') != std::string::npos) __builtin_trap();
  const auto again = ParseManifest(line, why);
  if (!again || *again != *manifest) __builtin_trap();
}

void CheckSignature(std::string_view text) {
  std::string why;
  const auto signature = ParseSignature(text, why);
  if (!signature) return CheckRefusal(why);
  const auto again = ParseSignature(SignatureText(*signature), why);
  if (!again || *again != *signature) __builtin_trap();
  const std::string verdict = Verify(SeedKey(), Bytes(kMessage), *signature);
  if (!verdict.empty()) CheckRefusal(verdict);
  CheckManifest(signature->TrustedComment);
}

void CheckPublicKey(std::string_view text) {
  std::string why;
  const auto key = ParsePublicKey(text, why);
  if (!key) return CheckRefusal(why);
  for (const std::string& written : {PublicKeyText(*key), PublicKeyLine(*key)}) {
    const auto again = ParsePublicKey(written, why);
    if (!again || *again != *key) __builtin_trap();
  }
}

void CheckSecretKey(std::string_view text) {
  const auto encrypted = SecretKeyEncrypted(text);
  const auto cost = SecretKeyCost(text);
  if (encrypted.has_value() != cost.has_value()) __builtin_trap();
  if (!cost || cost->OpsLimit > kQuickCost.OpsLimit || cost->MemLimit > kQuickCost.MemLimit) return;
  std::string why;
  const auto key = ParseSecretKey(text, kPassphrase, why);
  if (!key) return CheckRefusal(why);
  // Written back unencrypted (no scrypt to pay again), it reads the same.
  const auto again = ParseSecretKey(SecretKeyText(*key, "", {}), "", why);
  if (!again || *again != *key) __builtin_trap();
  // What it signs, its public half verifies.
  PublicKey publicKey;
  publicKey.Id = key->Id;
  std::copy(key->Key.begin() + 32, key->Key.end(), publicKey.Key.begin());
  const auto signature = Sign(*key, Bytes(kMessage), "fuzz", "", why);
  if (!signature || !Verify(publicKey, Bytes(kMessage), *signature).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckSignature(text);
  CheckPublicKey(text);
  CheckSecretKey(text);
  CheckManifest(text);
  return 0;
}
