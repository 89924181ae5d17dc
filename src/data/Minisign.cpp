/*
 * Reads and writes minisign's public key, secret key and signature files, and signs and verifies
 * with libsodium's Ed25519. Each file is split by Lines, its comment lines are checked by
 * CommentProblem, and its base64 line is decoded into a fixed binary layout at the offsets below.
 * A secret key is held in SecretBytes, wiped when it goes. An encrypted one is XORed with an
 * scrypt stream, then checked by its BLAKE2b checksum and by rebuilding its public half from its
 * seed. Sign makes prehashed signatures only; Verify checks both kinds, and the trusted comment is
 * covered by a second signature.
 */
#include "data/Minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace px800::data::minisign {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kSecretKeyComment = "minisign encrypted secret key";

// minisign reads a comment line with fgets into 1024 bytes (8192 for the trusted comment), which
// must hold the prefix, the text, the "\n" and a NUL; a longer line it refuses.
constexpr std::size_t kMostUntrustedCommentBytes = 1024 - 2 - kCommentPrefix.size();
// For a trusted comment read from a file: 8192 - 2 - 17 = 8173 bytes. The untrusted limit above
// comes to 1024 - 2 - 19 = 1003. Sign holds the comments it writes to kMostTrustedCommentBytes
// instead.
constexpr std::size_t kMostReadTrustedCommentBytes = 8192 - 2 - kTrustedPrefix.size();

// What a secret key file may ask of scrypt before it is refused: twice minisign's own time
// (opslimit) and twice its memory, so a hostile file cannot make the program spend minutes or
// exhaust memory, while every key minisign makes still reads.
constexpr std::uint64_t kMostOpsLimit = 2 * kMinisignCost.OpsLimit;
// Compared in ParseSecretKey before scrypt runs.
constexpr std::uint64_t kMostMemLimit = 2 * kMinisignCost.MemLimit;

// The algorithm tags as the files store them. "Ed" signs the message itself and "ED" signs its
// BLAKE2b hash. "Sc" marks a passphrase-encrypted key and two zero bytes an unencrypted one.
constexpr std::uint8_t kSigAlg[2] = {'E', 'd'};
constexpr std::uint8_t kSigAlgHashed[2] = {'E', 'D'};
constexpr std::uint8_t kKdfScrypt[2] = {'S', 'c'};
constexpr std::uint8_t kKdfNone[2] = {0, 0};
constexpr std::uint8_t kChkBlake2b[2] = {'B', '2'};

// The binary layouts, as offsets into the decoded base64 line.
// Public key: sig_alg[2] keynum[8] pk[32].
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
// Signature line: sig_alg[2] keynum[8] sig[64].
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
// Secret key: sig_alg[2] kdf_alg[2] chk_alg[2] salt[32] opslimit[8] memlimit[8], then what the
// passphrase encrypts: keynum[8] sk[64] checksum[32].
constexpr std::size_t kKdfAlgAt = 2;
constexpr std::size_t kChkAlgAt = 4;
constexpr std::size_t kSaltAt = 6;
constexpr std::size_t kOpsLimitAt = kSaltAt + 32;
constexpr std::size_t kMemLimitAt = kOpsLimitAt + 8;
constexpr std::size_t kKeynumSkAt = kMemLimitAt + 8;
constexpr std::size_t kKeynumSkBytes = 8 + 64 + 32;
constexpr std::size_t kSkAt = kKeynumSkAt + 8;
constexpr std::size_t kChecksumAt = kSkAt + 64;
// The offsets come to 2, 4, 6, 38, 46 and 54. keynum_sk is 104 bytes, with sk at 62 and the
// checksum at 126. A whole secret key is 158 bytes, which is 212 base64 characters.
constexpr std::size_t kSecretKeyBytes = kKeynumSkAt + kKeynumSkBytes;

// The layouts above hard-code these sizes, so a libsodium with other sizes would not build.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SECRETKEYBYTES == 64 &&
              crypto_sign_BYTES == 64 && crypto_pwhash_scryptsalsa208sha256_SALTBYTES == 32);

// sodium_init runs once, on the first call, and its outcome is kept; its result 1 (already
// started) also counts as ready.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Bytes that hold secret material, wiped when they go.
template <std::size_t N>
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // sodium_memzero is not dropped by the optimizer the way a plain memset before destruction could
  // be. Copies are deleted, so copying the object makes no unwiped duplicate.
  ~SecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  static constexpr std::size_t size() { return N; }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

bool Same(const std::uint8_t* bytes, const std::uint8_t (&expected)[2]) {
  return bytes[0] == expected[0] && bytes[1] == expected[1];
}

// The layouts store numbers little-endian on any host: bytes 01 02 00 00 00 00 00 00 read as
// 0x0201.
std::uint64_t LoadLe64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{p[i]} << (8 * i);
  return value;
}

void StoreLe64(std::uint8_t* p, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t Base64Chars(std::size_t bytes) {
  // sodium_base64_encoded_len counts the terminating NUL: 42 bytes give 57, so 56 characters.
  return sodium_base64_encoded_len(bytes, sodium_base64_VARIANT_ORIGINAL) - 1;  // less the NUL
}

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
  // One byte more for the NUL that sodium_bin2base64 writes; it is removed after.
  std::string text(Base64Chars(size) + 1, '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// Exactly size bytes from their padded base64; false for anything else (a wrong length, a
// character outside the alphabet, non-zero bits in the padding).
bool FromBase64(std::string_view text, std::uint8_t* bytes, std::size_t size) {
  // The padded length fixes the count: 74 bytes must be exactly 100 characters. With no ignore set
  // and no end pointer, sodium_base642bin fails on anything left over, and decoded == size refuses
  // a short result.
  if (text.size() != Base64Chars(size)) return false;
  std::size_t decoded = 0;
  return sodium_base642bin(bytes, size, text.data(), text.size(), nullptr, &decoded, nullptr,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         decoded == size;
}

// A file's lines one by one, each without its "\n" or "\r\n".
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> Next() {
    if (rest_.empty()) return std::nullopt;
    // Returns nothing only when no text is left, so a final "\n" gives no empty line after it. An
    // empty line inside the text comes back as an empty view.
    const std::size_t end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

  // Whether nothing but empty lines is left.
  bool OnlyBlankLeft() {
    // Consumes what it reads, so a later call finds nothing left and returns true.
    while (const auto line = Next()) {
      if (!line->empty()) return false;
    }
    return true;
  }

 private:
  std::string_view rest_;
};

// Why a comment cannot stand on a line of its own in minisign's files; nothing when it can.
// minisign cuts a line at a carriage return or a NUL, so it would read (and sign) less.
std::optional<std::string> CommentProblem(std::string_view what, std::string_view text,
                                          std::size_t most) {
  // Length is checked first, so an overlong comment is reported by its size even if it also holds
  // a newline.
  if (text.size() > most)
    return fmt::format("the {} is {} bytes long, longer than the {} bytes minisign reads", what,
                       text.size(), most);
  if (text.find('\n') != std::string_view::npos)
    return fmt::format("the {} is more than one line", what);
  if (text.find('\r') != std::string_view::npos)
    return fmt::format("the {} holds a carriage return", what);
  if (text.find('\0') != std::string_view::npos)
    return fmt::format("the {} holds a NUL byte", what);
  return std::nullopt;
}

// A file's first line: "untrusted comment: " and the comment, returned.
std::optional<std::string_view> ReadCommentLine(Lines& lines, std::string_view file,
                                                std::string& why) {
  const auto line = lines.Next();
  if (!line) {
    why = fmt::format("the {} is empty", file);
    return std::nullopt;
  }
  if (!line->starts_with(kCommentPrefix)) {
    why = fmt::format("the {}'s first line does not start with \"{}\"", file, kCommentPrefix);
    return std::nullopt;
  }
  // The comment is a view into text and lives only as long as it.
  const std::string_view comment = line->substr(kCommentPrefix.size());
  if (auto problem = CommentProblem("untrusted comment", comment, kMostUntrustedCommentBytes)) {
    why = *problem;
    return std::nullopt;
  }
  return comment;
}

// A BLAKE2b-256 over sig_alg, keynum and sk only, read from their plaintext places. It is
// therefore taken before encryption and after decryption. The state is wiped because it held the
// secret key.
void SecretKeyChecksum(const std::uint8_t* raw, std::uint8_t* checksum) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, raw, 2);                // sig_alg
  crypto_generichash_update(&state, raw + kKeynumSkAt, 8);  // keynum
  crypto_generichash_update(&state, raw + kSkAt, 64);       // sk
  crypto_generichash_final(&state, checksum, 32);
  sodium_memzero(&state, sizeof state);
}

// XORs keynum_sk with the key scrypt derives from the passphrase; false when scrypt fails (not
// enough memory for the cost).
bool ApplyPassphrase(SecretBytes<kSecretKeyBytes>& raw, std::string_view passphrase) {
  SecretBytes<kKeynumSkBytes> stream;
  // The stream is 104 bytes, as long as keynum, sk and checksum together, and comes from the salt,
  // opslimit and memlimit the file stores. XOR is its own inverse, so the same call encrypts in
  // SecretKeyText and decrypts in ParseSecretKey.
  if (crypto_pwhash_scryptsalsa208sha256(
          stream.data(), stream.size(), passphrase.data(), passphrase.size(), raw.data() + kSaltAt,
          LoadLe64(raw.data() + kOpsLimitAt),
          static_cast<std::size_t>(LoadLe64(raw.data() + kMemLimitAt))) != 0)
    return false;
  for (std::size_t i = 0; i < kKeynumSkBytes; ++i) raw[kKeynumSkAt + i] ^= stream[i];
  return true;
}

// A secret key file read into its binary form, nothing decrypted; false with why when the text
// is no minisign secret key file.
bool ReadSecretKeyFile(std::string_view text, SecretBytes<kSecretKeyBytes>& raw, std::string& why) {
  constexpr std::string_view file = "secret key file";
  Lines lines(text);
  if (!ReadCommentLine(lines, file, why)) return false;
  const auto line = lines.Next();
  if (!line) {
    why = "the secret key file ends after its comment line";
    return false;
  }
  if (!FromBase64(*line, raw.data(), raw.size())) {
    why =
        fmt::format("the secret key file's second line is not base64 of {} bytes", kSecretKeyBytes);
    return false;
  }
  // Trailing empty lines are allowed; any non-empty third line refuses the file.
  if (!lines.OnlyBlankLeft()) {
    why = "the secret key file has more than two lines";
    return false;
  }
  // The tags are checked only after the layout decoded; the salt, limits and encrypted part are
  // not looked at here.
  if (!Same(raw.data(), kSigAlg)) {
    why = "the secret key is not an Ed25519 key (its algorithm is not \"Ed\")";
    return false;
  }
  if (!Same(raw.data() + kChkAlgAt, kChkBlake2b)) {
    why = "the secret key's checksum is not BLAKE2b (\"B2\")";
    return false;
  }
  // A key with no encryption is accepted here; Encrypted tells the two apart.
  if (!Same(raw.data() + kKdfAlgAt, kKdfScrypt) && !Same(raw.data() + kKdfAlgAt, kKdfNone)) {
    why = "the secret key is encrypted in an unknown way (neither scrypt nor none)";
    return false;
  }
  return true;
}

bool Encrypted(const SecretBytes<kSecretKeyBytes>& raw) {
  // Only "Sc" counts as encrypted; ReadSecretKeyFile has already refused every tag but "Sc" and
  // zero.
  return Same(raw.data() + kKdfAlgAt, kKdfScrypt);
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  // The 8 key-ID bytes as a little-endian number, in upper-case hex without leading zeros: bytes
  // 34 12 00 00 00 00 00 00 print as "1234".
  return fmt::format("{:X}", LoadLe64(id.data()));
}

KeyPair GenerateKeyPair() {
  // A key pair without randomness behind it would be worse than none.
  if (!SodiumReady()) std::abort();
  KeyPair pair;
  // The key ID is 8 random bytes, shared by both halves, so that Verify can match a signature to
  // its key.
  randombytes_buf(pair.Secret.Id.data(), pair.Secret.Id.size());
  crypto_sign_keypair(pair.Public.Key.data(), pair.Secret.Key.data());
  pair.Public.Id = pair.Secret.Id;
  return pair;
}

std::string PublicKeyLine(const PublicKey& key) {
  // sig_alg "Ed", the 8-byte key ID at 2 and the 32-byte key at 10: 42 bytes, or 56 base64
  // characters.
  std::array<std::uint8_t, kPublicKeyBytes> raw{};
  std::copy(std::begin(kSigAlg), std::end(kSigAlg), raw.begin());
  std::copy(key.Id.begin(), key.Id.end(), raw.begin() + 2);
  std::copy(key.Key.begin(), key.Key.end(), raw.begin() + 10);
  return Base64(raw.data(), raw.size());
}

std::string PublicKeyText(const PublicKey& key) {
  // Two lines, each ended by "\n": the comment naming the key ID, then the base64 line.
  return fmt::format("{}minisign public key {}\n{}\n", kCommentPrefix, KeyIdText(key.Id),
                     PublicKeyLine(key));
}

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string& why) {
  constexpr std::string_view file = "public key file";
  Lines lines(text);
  std::optional<std::string_view> line;
  // A text that starts with the comment prefix is read as a file; anything else is read as a bare
  // key line.
  if (text.starts_with(kCommentPrefix)) {
    if (!ReadCommentLine(lines, file, why)) return std::nullopt;
    line = lines.Next();
    if (!line) {
      why = "the public key file ends after its comment line";
      return std::nullopt;
    }
  } else {
    // The base64 line alone, as minisign -P takes it.
    line = lines.Next();
    if (!line) {
      why = "the public key is empty";
      return std::nullopt;
    }
    // Without a comment, more than one non-blank line is taken for a file whose comment line is
    // wrong, hence this message; the later check then finds nothing left.
    if (!lines.OnlyBlankLeft()) {
      why = fmt::format("the public key file's first line does not start with \"{}\"",
                        kCommentPrefix);
      return std::nullopt;
    }
  }
  std::array<std::uint8_t, kPublicKeyBytes> raw{};
  if (!FromBase64(*line, raw.data(), raw.size())) {
    why = fmt::format("the public key is not base64 of {} bytes", kPublicKeyBytes);
    return std::nullopt;
  }
  if (!lines.OnlyBlankLeft()) {
    why = "the public key file has more than two lines";
    return std::nullopt;
  }
  if (!Same(raw.data(), kSigAlg)) {
    why = "the public key is not an Ed25519 key (its algorithm is not \"Ed\")";
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(raw.begin() + 2, key.Id.size(), key.Id.begin());
  std::copy_n(raw.begin() + 10, key.Key.size(), key.Key.begin());
  return key;
}

std::string SecretKeyText(const SecretKey& key, std::string_view passphrase, KdfCost cost) {
  // Returns an empty string when libsodium did not start or when scrypt could not run with cost.
  if (!SodiumReady()) return {};
  SecretBytes<kSecretKeyBytes> raw;
  std::copy(std::begin(kSigAlg), std::end(kSigAlg), raw.data());
  std::copy(std::begin(kChkBlake2b), std::end(kChkBlake2b), raw.data() + kChkAlgAt);
  std::copy(key.Id.begin(), key.Id.end(), raw.data() + kKeynumSkAt);
  std::copy(key.Key.begin(), key.Key.end(), raw.data() + kSkAt);
  // The checksum covers the plaintext key and is written before the passphrase is applied, so it
  // is encrypted along with keynum and sk.
  SecretKeyChecksum(raw.data(), raw.data() + kChecksumAt);
  if (!passphrase.empty()) {
    std::copy(std::begin(kKdfScrypt), std::end(kKdfScrypt), raw.data() + kKdfAlgAt);
    // A fresh 32-byte salt each time, stored in the clear beside the cost, so ParseSecretKey can
    // derive the same stream.
    randombytes_buf(raw.data() + kSaltAt, 32);
    StoreLe64(raw.data() + kOpsLimitAt, cost.OpsLimit);
    StoreLe64(raw.data() + kMemLimitAt, cost.MemLimit);
    if (!ApplyPassphrase(raw, passphrase)) return {};
  }
  // Unencrypted, the salt and the cost stay zero, as minisign -G -W writes them.
  std::string text;
  // The 2 is for the two "\n".
  text.reserve(kCommentPrefix.size() + kSecretKeyComment.size() + Base64Chars(raw.size()) + 2);
  text.append(kCommentPrefix).append(kSecretKeyComment).append("\n");
  std::string line = Base64(raw.data(), raw.size());
  text.append(line).append("\n");
  // The base64 copy held in line is wiped; the returned text carries the key as written.
  sodium_memzero(line.data(), line.size());
  return text;
}

// Whether the text is a secret key file that needs a passphrase, read without one. It returns
// nothing for a text that is no secret key file, and the reason is dropped.
std::optional<bool> SecretKeyEncrypted(std::string_view text) {
  SecretBytes<kSecretKeyBytes> raw;
  std::string why;
  if (!ReadSecretKeyFile(text, raw, why)) return std::nullopt;
  return Encrypted(raw);
}

std::optional<KdfCost> SecretKeyCost(std::string_view text) {
  SecretBytes<kSecretKeyBytes> raw;
  std::string why;
  if (!ReadSecretKeyFile(text, raw, why)) return std::nullopt;
  // An unencrypted key costs nothing and gives a default KdfCost. Otherwise it gives the stored
  // opslimit and memlimit, not held to the limits ParseSecretKey keeps.
  if (!Encrypted(raw)) return KdfCost{};
  return KdfCost{LoadLe64(raw.data() + kOpsLimitAt), LoadLe64(raw.data() + kMemLimitAt)};
}

std::optional<SecretKey> ParseSecretKey(std::string_view text, std::string_view passphrase,
                                        std::string& why) {
  if (!SodiumReady()) {
    why = "libsodium did not start";
    return std::nullopt;
  }
  SecretBytes<kSecretKeyBytes> raw;
  // Checks run in this order: the file's form, the passphrase, the cost limits before scrypt, the
  // checksum, then the seed.
  if (!ReadSecretKeyFile(text, raw, why)) return std::nullopt;
  const bool encrypted = Encrypted(raw);
  if (encrypted) {
    // Only an encrypted key needs a passphrase; one given for an unencrypted key is not used.
    if (passphrase.empty()) {
      why = "the secret key is encrypted and needs its passphrase";
      return std::nullopt;
    }
    const std::uint64_t ops = LoadLe64(raw.data() + kOpsLimitAt);
    const std::uint64_t mem = LoadLe64(raw.data() + kMemLimitAt);
    // Checked before scrypt runs, so a file asking for more never starts the derivation.
    if (ops > kMostOpsLimit || mem > kMostMemLimit) {
      why = fmt::format(
          "the secret key asks too much of scrypt (opslimit {}, memlimit {}; at most {} and {})",
          ops, mem, kMostOpsLimit, kMostMemLimit);
      return std::nullopt;
    }
    if (!ApplyPassphrase(raw, passphrase)) {
      why = fmt::format("scrypt could not run with the secret key's cost (memlimit {} bytes)", mem);
      return std::nullopt;
    }
  }
  SecretBytes<32> checksum;
  SecretKeyChecksum(raw.data(), checksum.data());
  // sodium_memcmp takes the same time whichever bytes differ. A wrong passphrase XORs to other
  // bytes and fails the checksum just as damage does, so both causes share one message.
  if (sodium_memcmp(checksum.data(), raw.data() + kChecksumAt, 32) != 0) {
    // minisign -G -W leaves the checksum of an unencrypted key zero.
    if (encrypted || !sodium_is_zero(raw.data() + kChecksumAt, 32)) {
      why = encrypted ? "the passphrase is wrong, or the key file is damaged"
                      : "the secret key file is damaged (its checksum does not match)";
      return std::nullopt;
    }
  }
  // The key's second half is its public key; a key whose halves disagree signs in vain.
  SecretBytes<32> publicKey;
  SecretBytes<64> derived;
  // crypto_sign_seed_keypair rebuilds the 64-byte key from its first 32 bytes, the seed. Comparing
  // all 64 bytes finds a stored public half that differs.
  crypto_sign_seed_keypair(publicKey.data(), derived.data(), raw.data() + kSkAt);
  if (sodium_memcmp(derived.data(), raw.data() + kSkAt, 64) != 0) {
    why = "the secret key file is damaged (its public half does not match its seed)";
    return std::nullopt;
  }
  SecretKey key;
  std::copy_n(raw.data() + kKeynumSkAt, key.Id.size(), key.Id.begin());
  std::copy_n(raw.data() + kSkAt, key.Key.size(), key.Key.begin());
  return key;
}

std::optional<Signature> Sign(const SecretKey& key, std::span<const std::uint8_t> message,
                              std::string_view trustedComment, std::string_view untrustedComment,
                              std::string& why) {
  // Both comments are checked against the limits minisign reads before libsodium is needed.
  if (auto problem = CommentProblem("trusted comment", trustedComment, kMostTrustedCommentBytes)) {
    why = *problem;
    return std::nullopt;
  }
  if (auto problem =
          CommentProblem("untrusted comment", untrustedComment, kMostUntrustedCommentBytes)) {
    why = *problem;
    return std::nullopt;
  }
  if (!SodiumReady()) {
    why = "libsodium did not start";
    return std::nullopt;
  }
  Signature signature;
  signature.UntrustedComment = untrustedComment;
  // Only prehashed signatures are made: Ed25519 over the 64-byte unkeyed BLAKE2b hash of the
  // message. That is why SignatureText writes "ED".
  signature.Prehashed = true;
  signature.Id = key.Id;
  signature.TrustedComment = trustedComment;
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
  crypto_sign_detached(signature.FileSignature.data(), nullptr, hash.data(), hash.size(),
                       key.Key.data());
  // The global signature covers the 64-byte file signature followed directly by the trusted
  // comment, with nothing between; Verify rebuilds the same bytes.
  std::string signedBytes =
      std::string(signature.FileSignature.begin(), signature.FileSignature.end())
          .append(trustedComment);
  crypto_sign_detached(signature.GlobalSignature.data(), nullptr,
                       reinterpret_cast<const std::uint8_t*>(signedBytes.data()),
                       signedBytes.size(), key.Key.data());
  return signature;
}

std::string SignatureText(const Signature& signature) {
  std::array<std::uint8_t, kSignatureBytes> raw{};
  // The tag follows Prehashed, so a Signature read from an "Ed" file is written back as "Ed".
  const auto& alg = signature.Prehashed ? kSigAlgHashed : kSigAlg;
  std::copy(std::begin(alg), std::end(alg), raw.begin());
  std::copy(signature.Id.begin(), signature.Id.end(), raw.begin() + 2);
  std::copy(signature.FileSignature.begin(), signature.FileSignature.end(), raw.begin() + 10);
  // Four lines, each ended by "\n". First the untrusted comment, then base64 of the tag, key ID
  // and file signature (74 bytes, 100 characters). Then the trusted comment, then base64 of the
  // global signature (64 bytes, 88 characters).
  return fmt::format("{}{}\n{}\n{}{}\n{}\n", kCommentPrefix, signature.UntrustedComment,
                     Base64(raw.data(), raw.size()), kTrustedPrefix, signature.TrustedComment,
                     Base64(signature.GlobalSignature.data(), signature.GlobalSignature.size()));
}

std::optional<Signature> ParseSignature(std::string_view text, std::string& why) {
  Lines lines(text);
  const auto comment = ReadCommentLine(lines, "signature file", why);
  if (!comment) return std::nullopt;
  Signature signature;
  signature.UntrustedComment = *comment;

  const auto signatureLine = lines.Next();
  if (!signatureLine) {
    why = "the signature file ends after its first line";
    return std::nullopt;
  }
  std::array<std::uint8_t, kSignatureBytes> raw{};
  if (!FromBase64(*signatureLine, raw.data(), raw.size())) {
    why =
        fmt::format("the signature file's second line is not base64 of {} bytes", kSignatureBytes);
    return std::nullopt;
  }
  // Both tags are read; the one found decides how Verify checks the file signature.
  if (Same(raw.data(), kSigAlgHashed)) {
    signature.Prehashed = true;
  } else if (Same(raw.data(), kSigAlg)) {
    signature.Prehashed = false;
  } else {
    why = "the signature's algorithm is unknown (neither \"ED\" nor \"Ed\")";
    return std::nullopt;
  }
  std::copy_n(raw.begin() + 2, signature.Id.size(), signature.Id.begin());
  std::copy_n(raw.begin() + 10, signature.FileSignature.size(), signature.FileSignature.begin());

  const auto trustedLine = lines.Next();
  if (!trustedLine) {
    why = "the signature file ends before its trusted comment";
    return std::nullopt;
  }
  if (!trustedLine->starts_with(kTrustedPrefix)) {
    why = fmt::format("the signature file's third line does not start with \"{}\"", kTrustedPrefix);
    return std::nullopt;
  }
  const std::string_view trusted = trustedLine->substr(kTrustedPrefix.size());
  // Reading allows up to 8173 bytes, as minisign does, which is more than Sign writes.
  if (auto problem = CommentProblem("trusted comment", trusted, kMostReadTrustedCommentBytes)) {
    why = *problem;
    return std::nullopt;
  }
  signature.TrustedComment = trusted;

  const auto globalLine = lines.Next();
  if (!globalLine) {
    why = "the signature file ends before the signature of its trusted comment";
    return std::nullopt;
  }
  if (!FromBase64(*globalLine, signature.GlobalSignature.data(),
                  signature.GlobalSignature.size())) {
    why = fmt::format("the signature file's fourth line is not base64 of {} bytes",
                      signature.GlobalSignature.size());
    return std::nullopt;
  }
  // Blank lines after the fourth are allowed.
  if (!lines.OnlyBlankLeft()) {
    why = "the signature file has more than four lines";
    return std::nullopt;
  }
  return signature;
}

// Returns an empty string when both signatures hold, and otherwise the first reason found.
std::string Verify(const PublicKey& key, std::span<const std::uint8_t> message,
                   const Signature& signature) {
  // The key IDs are compared before SodiumReady is asked, so a signature from another key is named
  // as such rather than as a bad signature.
  if (signature.Id != key.Id)
    return fmt::format("the file was signed by key {}, not by key {}", KeyIdText(signature.Id),
                       KeyIdText(key.Id));
  if (!SodiumReady()) return "libsodium did not start";
  int fileResult = 0;
  // A prehashed signature is checked against the BLAKE2b hash as Sign made it; an "Ed" one against
  // the message itself.
  if (signature.Prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    fileResult = crypto_sign_verify_detached(signature.FileSignature.data(), hash.data(),
                                             hash.size(), key.Key.data());
  } else {
    fileResult = crypto_sign_verify_detached(signature.FileSignature.data(), message.data(),
                                             message.size(), key.Key.data());
  }
  // The trusted comment is checked only after the file signature holds, because its signed bytes
  // begin with that signature.
  if (fileResult != 0) return "the file is not the one that was signed";
  std::string signedBytes =
      std::string(signature.FileSignature.begin(), signature.FileSignature.end())
          .append(signature.TrustedComment);
  if (crypto_sign_verify_detached(signature.GlobalSignature.data(),
                                  reinterpret_cast<const std::uint8_t*>(signedBytes.data()),
                                  signedBytes.size(), key.Key.data()) != 0)
    return "the trusted comment was changed after signing";
  return {};
}

}  // namespace px800::data::minisign
