#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace px800::data::minisign {

// Ed25519 keys and signatures in minisign's file formats, so that a job signed here verifies
// with `minisign -Vm` and a signature made by `minisign -Sm` verifies here.
//
// A key is named by its 8-byte key number (random when the key is made); a signature names the
// key number of the key that made it. A signature file holds the signature of the file (of its
// BLAKE2b-512 hash, "ED", as minisign writes since 0.8; the file itself, "Ed", as older ones
// did), a trusted comment, and a second signature over the first and the trusted comment, so
// the trusted comment cannot be changed either.
//
// Errors are English sentences in why (no full stop, to be quoted in a longer line); nothing
// throws.

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId Id{};
  std::array<std::uint8_t, 32> Key{};
  bool operator==(const PublicKey&) const = default;
};

struct SecretKey {
  KeyId Id{};
  std::array<std::uint8_t, 64> Key{};  // libsodium's Ed25519 secret key (seed and public key)
  bool operator==(const SecretKey&) const = default;
};

struct KeyPair {
  PublicKey Public;
  SecretKey Secret;
};

struct Signature {
  std::string UntrustedComment;  // the first line's text after "untrusted comment: "
  bool Prehashed = true;         // "ED": signs the BLAKE2b-512 of the file; "Ed": the file
  KeyId Id{};
  std::array<std::uint8_t, 64> FileSignature{};
  std::string TrustedComment;  // the third line's text after "trusted comment: "
  std::array<std::uint8_t, 64> GlobalSignature{};  // of FileSignature then TrustedComment
  bool operator==(const Signature&) const = default;
};

// The longest trusted comment Sign writes. minisign 0.11 reads back up to 8173 bytes (its line
// buffer of 8192 also holds the prefix, the "\n" and a NUL), and so does ParseSignature; it
// writes at most 4077 itself.
inline constexpr std::size_t kMostTrustedCommentBytes = 1024 - 1 - 17;  // less "trusted comment: "

// The key number as minisign prints it: the number read little endian, in upper-case hex
// without leading zeros ("3F1E0C...", 15 digits when the top one is 0).
std::string KeyIdText(const KeyId& id);

// A fresh key pair with a random key number.
KeyPair GenerateKeyPair();

// A public key file's text: "untrusted comment: minisign public key ID" and the key's base64
// line. ParsePublicKey reads such a file, or the base64 line alone (minisign -P).
std::string PublicKeyText(const PublicKey& key);
std::string PublicKeyLine(const PublicKey& key);
std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string& why);

// The cost of turning a passphrase into the key that encrypts a secret key (scrypt, as
// minisign does); kept in the file, so any cost reads back.
struct KdfCost {
  std::uint64_t OpsLimit = 0;
  std::uint64_t MemLimit = 0;
  bool operator==(const KdfCost&) const = default;
};
// minisign's own cost (1 GiB of memory): what `px800-cli job keygen` uses.
inline constexpr KdfCost kMinisignCost{33554432ULL, 1073741824ULL};
// A small cost for tests.
inline constexpr KdfCost kQuickCost{524288ULL, 16777216ULL};

// A secret key file's text, encrypted with the passphrase (scrypt, XOR, BLAKE2b checksum as
// minisign writes it); with an empty passphrase, unencrypted (minisign -G -W). Empty when scrypt
// cannot run with the cost (too little memory).
std::string SecretKeyText(const SecretKey& key, std::string_view passphrase, KdfCost cost);
// Whether a secret key file's text needs a passphrase; nothing when it is no secret key file.
std::optional<bool> SecretKeyEncrypted(std::string_view text);
// The cost a secret key file asks of scrypt (zero when unencrypted), to know before paying it;
// nothing when it is no secret key file. ParseSecretKey refuses a cost above twice minisign's.
std::optional<KdfCost> SecretKeyCost(std::string_view text);
// The secret key of such a file; a wrong passphrase is found by the checksum and said so.
std::optional<SecretKey> ParseSecretKey(std::string_view text, std::string_view passphrase,
                                        std::string& why);

// Signs message (prehashed, "ED"). The comments must be one line each, without a carriage return
// or a NUL; the trusted one at most kMostTrustedCommentBytes long, the untrusted one at most 1003
// (what minisign -V reads); refused otherwise: nothing, with why.
std::optional<Signature> Sign(const SecretKey& key, std::span<const std::uint8_t> message,
                              std::string_view trustedComment, std::string_view untrustedComment,
                              std::string& why);

// A signature file's four lines, and back. ParseSignature accepts "\r\n" line ends, and
// refuses anything it cannot read whole (a line too long, bad base64, an unknown algorithm).
std::string SignatureText(const Signature& signature);
std::optional<Signature> ParseSignature(std::string_view text, std::string& why);

// Empty when signature is key's signature of message and of its trusted comment; else why not:
// another key's, the file is not the one signed, or the trusted comment was changed.
std::string Verify(const PublicKey& key, std::span<const std::uint8_t> message,
                   const Signature& signature);

}  // namespace px800::data::minisign
