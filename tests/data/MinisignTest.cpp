/*
 * Tests minisign key and signature reading and writing, first against this library's own output
 * and then, outside Windows, against the installed minisign program. Small string helpers split
 * and rejoin files by line. Another helper re-encodes a base64 line after changing its decoded
 * bytes, so each damaged file differs from a good one in one field only. The MinisignTest fixture
 * makes two new key pairs and a message that holds a NUL and a 0xFF byte. MinisignProgramTest adds
 * a temporary directory with that message written to job.bin, and skips itself when minisign does
 * not run. Each table-driven test copies its good input before changing it, so one case never
 * changes the next.
 */
#include "data/Minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace px800::data::minisign {
namespace {

using namespace std::string_view_literals;

// Copies the characters as bytes. With an sv literal the length includes embedded NULs, which is
// why the fixture builds its message from one.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Splits at '\n' only, so a '\r' before it stays in the line. A final '\n' yields no empty last
// line ("a\nb\n" gives two lines), inner blank lines are kept, and empty text gives none.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    // When no '\n' is left, end is npos, substr takes the rest, and start jumps to the end to stop
    // the loop.
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  return lines;
}

// Every line gets the ending, the last one too, so passing "\r\n" turns a file into one with CRLF
// endings throughout.
std::string JoinLines(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(end);
  return text;
}

// The text with its line number `index` (from 0) replaced.
std::string WithLine(std::string_view text, std::size_t index, std::string line) {
  // at throws std::out_of_range for an index past the last line, which fails the test at once.
  std::vector<std::string> lines = SplitLines(text);
  lines.at(index) = std::move(line);
  // The result always ends with '\n', whether or not the input did.
  return JoinLines(lines);
}

// A base64 line decoded, changed and encoded again, to make files whose fields are wrong but
// whose base64 is good.
std::string Rewrite(std::string_view line,
                    const std::function<void(std::vector<std::uint8_t>&)>& change) {
  // Decoded data is shorter than its base64, so line.size() bytes is always room enough.
  std::vector<std::uint8_t> bytes(line.size());
  std::size_t size = 0;
  // No characters are ignored, so any stray character makes the decode fail and the EXPECT report
  // it.
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &size,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(size);
  change(bytes);
  // The encoded length counts the terminating NUL that sodium_bin2base64 writes; pop_back then
  // drops it.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// Rewrites line `index` of a file's text.
std::string RewriteLine(std::string_view text, std::size_t index,
                        const std::function<void(std::vector<std::uint8_t>&)>& change) {
  // The line is split out of the same text in both calls, so index must name an existing line.
  return WithLine(text, index, Rewrite(SplitLines(text).at(index), change));
}

class MinisignTest : public ::testing::Test {
 protected:
  // On failure the expectation records why. A default Signature comes back so the calling test can
  // go on instead of dereferencing an empty optional.
  Signature SignOrFail(std::span<const std::uint8_t> bytes, std::string_view trusted,
                       std::string_view untrusted = "signed by px800") const {
    std::string why;
    const auto signature = Sign(pair.Secret, bytes, trusted, untrusted, why);
    EXPECT_TRUE(signature) << why;
    return signature.value_or(Signature{});
  }

  // gtest builds a new fixture for every test, so each test works with its own new pairs; other is
  // the pair that did not sign.
  const KeyPair pair = GenerateKeyPair();
  const KeyPair other = GenerateKeyPair();
  // The message holds a newline, a NUL and 0xFF, so signing and the minisign program both see
  // bytes that are not plain text.
  const std::vector<std::uint8_t> message = Bytes("a job for line 1\n\x00\xFF the end"sv);
};

TEST_F(MinisignTest, KeysAndSignaturesReadBackAsWritten) {
  std::string why;
  const std::string publicText = PublicKeyText(pair.Public);
  EXPECT_EQ(SplitLines(publicText).at(0),
            "untrusted comment: minisign public key " + KeyIdText(pair.Public.Id));
  // ParsePublicKey must accept the whole file, the bare base64 line with or without a newline, and
  // a file with CRLF endings.
  for (const std::string& text :
       {publicText, PublicKeyLine(pair.Public), PublicKeyLine(pair.Public) + "\n",
        JoinLines(SplitLines(publicText), "\r\n")}) {
    EXPECT_EQ(ParsePublicKey(text, why), pair.Public) << text << why;
  }

  const Signature signature = SignOrFail(message, R"({"product":"PUMP","version":3})");
  const std::string text = SignatureText(signature);
  // The variants are CRLF endings, the last newline removed, and two extra newlines at the end.
  for (const std::string& variant : {text, JoinLines(SplitLines(text), "\r\n"),
                                     text.substr(0, text.size() - 1), text + "\n\n"}) {
    EXPECT_EQ(ParseSignature(variant, why), signature) << variant << why;
  }
  // Verify returns an empty string for a good signature and the reason otherwise, as
  // VerifySaysWhatWasChanged checks.
  EXPECT_EQ(Verify(pair.Public, message, *ParseSignature(text, why)), "");

  // An empty passphrase writes the key unencrypted, and SecretKeyCost then reports the default
  // KdfCost rather than kQuickCost.
  const std::string plain = SecretKeyText(pair.Secret, "", kQuickCost);
  EXPECT_EQ(SecretKeyEncrypted(plain), false);
  EXPECT_EQ(SecretKeyCost(plain), (KdfCost{}));
  EXPECT_EQ(ParseSecretKey(plain, "", why), pair.Secret) << why;
  // A passphrase given for an unencrypted key is ignored rather than refused.
  EXPECT_EQ(ParseSecretKey(plain, "a passphrase it does not need", why), pair.Secret) << why;
}

TEST_F(MinisignTest, AnEncryptedSecretKeyOpensWithItsPassphraseOnly) {
  // kQuickCost keeps scrypt fast, and SecretKeyCost reads that same cost back from the file.
  const std::string text = SecretKeyText(pair.Secret, "correct horse", kQuickCost);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(SecretKeyEncrypted(text), true);
  EXPECT_EQ(SecretKeyCost(text), kQuickCost);
  // The key number and the key are not in the file as they are.
  EXPECT_NE(SplitLines(text).at(1), SplitLines(SecretKeyText(pair.Secret, "", kQuickCost)).at(1));

  std::string why;
  EXPECT_EQ(ParseSecretKey(text, "correct horse", why), pair.Secret) << why;
  // A single trailing space makes the passphrase wrong, so passphrases are not trimmed.
  EXPECT_FALSE(ParseSecretKey(text, "correct horse ", why));
  EXPECT_EQ(why, "the passphrase is wrong, or the key file is damaged");
  // An empty passphrase on an encrypted key gets its own reason, distinct from a wrong one.
  EXPECT_FALSE(ParseSecretKey(text, "", why));
  EXPECT_EQ(why, "the secret key is encrypted and needs its passphrase");
}

TEST_F(MinisignTest, VerifySaysWhatWasChanged) {
  const std::string trusted = R"({"product":"PUMP","version":3})";
  const Signature signature = SignOrFail(message, trusted);
  const Signature another = SignOrFail(Bytes("another file"), "version 4");
  // Each case changes the message, the signature or the public key in place and names the reason
  // Verify must give; an empty reason means Verify must accept.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&, Signature&, PublicKey&)> change;
    std::string why;
  };
  const std::string notSigned = "the file is not the one that was signed";
  const std::string commentChanged = "the trusted comment was changed after signing";
  // Changes to the file or to its signature give notSigned. Changes to the trusted comment or its
  // global signature give commentChanged. The untrusted comment may change freely. A different key
  // is reported with both key ids, but swapping only the key bytes under the same id reaches the
  // signature check and fails as notSigned.
  const Case cases[] = {
      {"nothing", [](auto&, auto&, auto&) {}, ""},
      {"a byte of the file", [](auto& m, auto&, auto&) { m[3] ^= 0x01; }, notSigned},
      {"a byte more", [](auto& m, auto&, auto&) { m.push_back(0); }, notSigned},
      {"the file's signature", [](auto&, auto& s, auto&) { s.FileSignature[10] ^= 0x80; },
       notSigned},
      // The signature of the hash is no signature of the file itself.
      {"the algorithm", [](auto&, auto& s, auto&) { s.Prehashed = false; }, notSigned},
      {"a byte of the trusted comment", [](auto&, auto& s, auto&) { s.TrustedComment[12] = 'Q'; },
       commentChanged},
      {"a trusted comment longer", [](auto&, auto& s, auto&) { s.TrustedComment += " "; },
       commentChanged},
      {"the signature of the trusted comment",
       [](auto&, auto& s, auto&) { s.GlobalSignature[0] ^= 0x01; }, commentChanged},
      // Another signature's trusted comment, with its own signature, does not carry over.
      {"another signature's trusted comment",
       [&](auto&, auto& s, auto&) {
         // Both fields come from one real signature. They are still refused because the global
         // signature covers the file signature followed by the trusted comment (as withComments
         // below builds it), and the file signatures differ.
         s.TrustedComment = another.TrustedComment;
         s.GlobalSignature = another.GlobalSignature;
       },
       commentChanged},
      {"the untrusted comment", [](auto&, auto& s, auto&) { s.UntrustedComment = "anything"; }, ""},
      {"another key", [&](auto&, auto&, auto& k) { k = other.Public; },
       "the file was signed by key " + KeyIdText(pair.Public.Id) + ", not by key " +
           KeyIdText(other.Public.Id)},
      {"another key under this key's number",
       [&](auto&, auto&, auto& k) { k.Key = other.Public.Key; }, notSigned},
  };
  // Each case starts from new copies, so no change carries over to the next case.
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = message;
    Signature changed = signature;
    PublicKey key = pair.Public;
    c.change(file, changed, key);
    EXPECT_EQ(Verify(key, file, changed), c.why) << c.what;
  }
}

TEST_F(MinisignTest, SignRefusesCommentsMinisignCannotReadBack) {
  struct Case {
    std::string trusted;
    std::string untrusted;
    std::string why;  // empty: signed
  };
  // Sign's limits are kMostTrustedCommentBytes trusted bytes (one more is reported as 1007) and
  // 1003 untrusted bytes, each on one line with no CR or NUL. Two empty comments are accepted.
  const Case cases[] = {
      {std::string(kMostTrustedCommentBytes, 't'), std::string(1003, 'u'), ""},
      {"", "", ""},
      {std::string(kMostTrustedCommentBytes + 1, 't'), "",
       "the trusted comment is 1007 bytes long"},
      {"two\nlines", "", "the trusted comment is more than one line"},
      {"a\rb", "", "the trusted comment holds a carriage return"},
      {std::string("a\0b", 3), "", "the trusted comment holds a NUL byte"},
      {"", std::string(1004, 'u'), "the untrusted comment is 1004 bytes long"},
      {"", "two\nlines", "the untrusted comment is more than one line"},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto signature = Sign(pair.Secret, message, c.trusted, c.untrusted, why);
    EXPECT_EQ(signature.has_value(), c.why.empty()) << c.why;
    // Only the start of the reason is compared, so the message may go on. For an accepted case the
    // empty prefix always matches.
    EXPECT_EQ(why.substr(0, c.why.size()), c.why);
    if (signature) {
      // Whatever Sign accepts must come back unchanged through SignatureText and ParseSignature.
      EXPECT_EQ(ParseSignature(SignatureText(*signature), why), signature) << why;
    }
  }
}

TEST_F(MinisignTest, ParseSignatureRefusesDamagedFiles) {
  // The four lines of good are: the untrusted comment; base64 of 74 bytes (algorithm, key id and
  // file signature); the trusted comment; and base64 of the 64-byte global signature.
  const std::string good = SignatureText(SignOrFail(message, "version 3"));
  // Splits good again on each call; the cases only read it.
  const auto line = [&](std::size_t i) { return SplitLines(good).at(i); };
  struct Case {
    const char* what;
    std::string text;
    std::string why;
  };
  // The cases follow the file from top to bottom. The base64 cases tell apart a character outside
  // the alphabet, a trailing blank, dropped characters, and a valid encoding of the wrong byte
  // count made by RewriteLine. The parse limit for the trusted comment, 8173 bytes, is above the
  // one Sign keeps to.
  const Case cases[] = {
      {"nothing", "", "the signature file is empty"},
      {"the comment alone", line(0) + "\n", "the signature file ends after its first line"},
      {"no comment prefix", WithLine(good, 0, "comment: x"),
       "the signature file's first line does not start with \"untrusted comment: \""},
      {"an untrusted comment too long",
       WithLine(good, 0, "untrusted comment: " + std::string(1004, 'u')),
       "the untrusted comment is 1004 bytes long, longer than the 1003 bytes minisign reads"},
      {"a NUL in the untrusted comment", WithLine(good, 0, line(0) + std::string(1, '\0')),
       "the untrusted comment holds a NUL byte"},
      {"a character outside base64", WithLine(good, 1, "!" + line(1).substr(1)),
       "the signature file's second line is not base64 of 74 bytes"},
      {"a blank after the base64", WithLine(good, 1, line(1) + " "),
       "the signature file's second line is not base64 of 74 bytes"},
      {"four base64 characters fewer", WithLine(good, 1, line(1).substr(4)),
       "the signature file's second line is not base64 of 74 bytes"},
      {"base64 of 73 bytes", RewriteLine(good, 1, [](auto& b) { b.pop_back(); }),
       "the signature file's second line is not base64 of 74 bytes"},
      {"an unknown algorithm", RewriteLine(good, 1, [](auto& b) { b[1] = 'X'; }),
       "the signature's algorithm is unknown (neither \"ED\" nor \"Ed\")"},
      {"no trusted comment", line(0) + "\n" + line(1) + "\n",
       "the signature file ends before its trusted comment"},
      {"no trusted comment prefix", WithLine(good, 2, "trusted: version 3"),
       "the signature file's third line does not start with \"trusted comment: \""},
      {"a carriage return inside the trusted comment", WithLine(good, 2, line(2) + "\r4"),
       "the trusted comment holds a carriage return"},
      {"a trusted comment longer than minisign reads",
       WithLine(good, 2, "trusted comment: " + std::string(8174, 't')),
       "the trusted comment is 8174 bytes long, longer than the 8173 bytes minisign reads"},
      {"no signature of the trusted comment", JoinLines({line(0), line(1), line(2)}),
       "the signature file ends before the signature of its trusted comment"},
      {"a short signature of the trusted comment",
       RewriteLine(good, 3, [](auto& b) { b.pop_back(); }),
       "the signature file's fourth line is not base64 of 64 bytes"},
      {"a fifth line", good + "\nmore\n", "the signature file has more than four lines"},
  };
  // Each case must fail with exactly this reason, not merely a prefix of it.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseSignature(c.text, why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  // The longest trusted comment minisign reads is read here too.
  std::string why;
  // 8173 bytes is one below the length the table refuses, so this fixes the boundary from the
  // accepting side.
  const auto longest =
      ParseSignature(WithLine(good, 2, "trusted comment: " + std::string(8173, 't')), why);
  ASSERT_TRUE(longest) << why;
  EXPECT_EQ(longest->TrustedComment.size(), 8173u);
}

TEST_F(MinisignTest, ParsePublicKeyRefusesDamagedKeys) {
  const std::string good = PublicKeyText(pair.Public);
  const std::string base64 = SplitLines(good).at(1);
  struct Case {
    const char* what;
    std::string text;
    std::string why;
  };
  // Unlike a signature file, a lone base64 line counts as a key, so the 43-byte case is a bare
  // line while the 41-byte case sits in a file. Setting byte 1 to 'D' gives "ED", the prehashed
  // signature algorithm, which the parser refuses for a key.
  const Case cases[] = {
      {"nothing", "", "the public key is empty"},
      {"the comment alone", SplitLines(good).at(0) + "\n",
       "the public key file ends after its comment line"},
      {"no comment prefix", WithLine(good, 0, "comment: minisign public key"),
       "the public key file's first line does not start with \"untrusted comment: \""},
      {"a comment too long", WithLine(good, 0, "untrusted comment: " + std::string(1004, 'c')),
       "the untrusted comment is 1004 bytes long, longer than the 1003 bytes minisign reads"},
      {"a character outside base64",
       WithLine(good, 1, base64.substr(0, 10) + "-" + base64.substr(11)),
       "the public key is not base64 of 42 bytes"},
      {"base64 of 43 bytes", Rewrite(base64, [](auto& b) { b.push_back(1); }),
       "the public key is not base64 of 42 bytes"},
      {"base64 of 41 bytes in a file", RewriteLine(good, 1, [](auto& b) { b.pop_back(); }),
       "the public key is not base64 of 42 bytes"},
      {"the signature algorithm of prehashed signatures",
       Rewrite(base64, [](auto& b) { b[1] = 'D'; }),
       "the public key is not an Ed25519 key (its algorithm is not \"Ed\")"},
      {"a third line", good + "more\n", "the public key file has more than two lines"},
  };
  // As with signatures, the reason must match in full.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParsePublicKey(c.text, why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

TEST_F(MinisignTest, ParseSecretKeyRefusesDamagedKeys) {
  // Both files hold the same key. The plain file gives an unencrypted layout to damage; the
  // encrypted file gives the salt and the scrypt fields.
  const std::string plain = SecretKeyText(pair.Secret, "", kQuickCost);
  const std::string encrypted = SecretKeyText(pair.Secret, "pw", kQuickCost);
  ASSERT_FALSE(encrypted.empty());
  // Writes value as eight bytes, least significant first, starting at offset at of the decoded
  // key. It is used at offsets 38 and 46, which the expected messages report as opslimit and
  // memlimit.
  const auto storeLe64 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  struct Case {
    const char* what;
    std::string text;
    std::string why;
    bool secretKeyFile = true;  // SecretKeyEncrypted still tells encrypted or not
  };
  // Offsets in the decoded 158 bytes: 1 is the algorithm, 2 the key derivation, 5 the checksum
  // kind, 6 the salt, 70 and 100 lie inside the key, 120 in the public half, and 126 on is the
  // checksum. The first eight cases break the form, so SecretKeyEncrypted gives nullopt for them
  // too. 2 * MemLimit + 1 gives 2147483649, one over the 2147483648 limit, and an all-ones
  // opslimit prints as 18446744073709551615.
  const Case cases[] = {
      {"nothing", "", "the secret key file is empty", false},
      {"the comment alone", SplitLines(plain).at(0) + "\n",
       "the secret key file ends after its comment line", false},
      {"no comment prefix", WithLine(plain, 0, "minisign encrypted secret key"),
       "the secret key file's first line does not start with \"untrusted comment: \"", false},
      {"base64 of 157 bytes", RewriteLine(plain, 1, [](auto& b) { b.pop_back(); }),
       "the secret key file's second line is not base64 of 158 bytes", false},
      {"a third line", plain + "more\n", "the secret key file has more than two lines", false},
      {"another signature algorithm", RewriteLine(plain, 1, [](auto& b) { b[1] = 'D'; }),
       "the secret key is not an Ed25519 key (its algorithm is not \"Ed\")", false},
      {"another key derivation", RewriteLine(plain, 1, [](auto& b) { b[2] = 'A'; }),
       "the secret key is encrypted in an unknown way (neither scrypt nor none)", false},
      {"another checksum", RewriteLine(plain, 1, [](auto& b) { b[5] = '3'; }),
       "the secret key's checksum is not BLAKE2b (\"B2\")", false},
      {"a byte of the key", RewriteLine(plain, 1, [](auto& b) { b[70] ^= 0x01; }),
       "the secret key file is damaged (its checksum does not match)"},
      // Without a checksum (minisign -G -W writes none) the public half still shows damage.
      {"a byte of the public half, no checksum",
       RewriteLine(plain, 1,
                   [](auto& b) {
                     b[120] ^= 0x01;
                     std::fill(b.begin() + 126, b.end(), 0);
                   }),
       "the secret key file is damaged (its public half does not match its seed)"},
      {"a byte of the encrypted key", RewriteLine(encrypted, 1, [](auto& b) { b[100] ^= 0x01; }),
       "the passphrase is wrong, or the key file is damaged"},
      {"a byte of the salt", RewriteLine(encrypted, 1, [](auto& b) { b[6] ^= 0x01; }),
       "the passphrase is wrong, or the key file is damaged"},
      {"more memory than minisign's twice",
       RewriteLine(encrypted, 1,
                   [&](auto& b) { storeLe64(b, 46, 2 * kMinisignCost.MemLimit + 1); }),
       "the secret key asks too much of scrypt (opslimit 524288, memlimit 2147483649; at most "
       "67108864 and 2147483648)"},
      {"more work than minisign's twice",
       RewriteLine(encrypted, 1, [&](auto& b) { storeLe64(b, 38, ~std::uint64_t{0}); }),
       "the secret key asks too much of scrypt (opslimit 18446744073709551615, memlimit 16777216; "
       "at most 67108864 and 2147483648)"},
  };
  // "pw" opens the encrypted file and is ignored by the plain one, so every failure comes from the
  // damage alone.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseSecretKey(c.text, "pw", why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_EQ(SecretKeyEncrypted(c.text).has_value(), c.secretKeyFile) << c.what;
  }
  // minisign -G -W leaves the checksum zero; the key reads all the same.
  const std::string noChecksum =
      RewriteLine(plain, 1, [](auto& b) { std::fill(b.begin() + 126, b.end(), 0); });
  std::string why;
  EXPECT_EQ(ParseSecretKey(noChecksum, "", why), pair.Secret) << why;
}

TEST(MinisignKeyId, IsTheLittleEndianNumberWithoutLeadingZerosAsMinisignPrintsIt) {
  struct Case {
    KeyId id;
    const char* text;
  };
  // The bytes form a little-endian 64-bit number printed in uppercase hex without leading zeros.
  // For example {0x7E,0x00,0x64,0x33,0x85,0xE1,0x39,0x04} reversed is 0439E1853364007E, shown as
  // 439E1853364007E. A lone 0x01 prints as "1", while trailing zero bytes are high digits and
  // stay.
  const Case cases[] = {
      {{0x37, 0x89, 0x18, 0x67, 0x2B, 0x28, 0x5F, 0xD5}, "D55F282B67188937"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0x7E, 0x00, 0x64, 0x33, 0x85, 0xE1, 0x39, 0x04}, "439E1853364007E"},
      {{0, 0, 0, 0, 0, 0, 0, 0xAB}, "AB00000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyIdText(c.id), c.text);
}

// ---- with the minisign program ----
// Run through a POSIX shell, as it is installed on Linux.
#ifndef _WIN32

struct Outcome {
  // Stays -1 when popen fails or the shell did not exit normally, for example on a signal.
  int exit = -1;
  std::string output;  // stdout and stderr
};

// Runs the command through popen with stderr merged into stdout, reads the pipe to its end in 4
// KiB chunks, and takes the exit code from the wait status that pclose returns.
Outcome Shell(const std::string& command) {
  Outcome run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// One shell word, whatever it holds.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  // Inside single quotes the shell takes every character literally except the quote itself. Each
  // quote is therefore closed, given as \' and reopened, so it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class MinisignProgramTest : public MinisignTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body, so these tests are skipped, not failed, where
    // minisign is missing.
    if (Shell("minisign -v").exit != 0) GTEST_SKIP() << "minisign is not installed";
    // Each test gets a new directory; file holds the path that the minisign commands read.
    file = dir.Write("job.bin", std::string(message.begin(), message.end()));
  }

  Outcome VerifyWithMinisign(const std::string& signatureText, const PublicKey& key,
                             const std::string& options = "") {
    // The same two file names are rewritten on each call, so one test can verify several
    // signatures in turn.
    const std::string sig = dir.Write("job.bin.minisig", signatureText);
    const std::string pub = dir.Write("key.pub", PublicKeyText(key));
    // options goes into the command line unquoted, so it may hold flags such as -Q.
    return Shell("minisign -V " + options + " -m " + file + " -x " + sig + " -p " + pub);
  }

  test::TempDir dir;
  std::string file;
};

TEST_F(MinisignProgramTest, MinisignVerifiesOurSignatures) {
  const std::string trusted =
      R"({"product":"PUMP-CTRL","fingerprint":"1A2B3C4D","version":3,"stations":["it's"]})";
  const std::string text = SignatureText(SignOrFail(message, trusted));
  const Outcome run = VerifyWithMinisign(text, pair.Public);
  EXPECT_EQ(run.exit, 0) << run.output;
  EXPECT_NE(run.output.find("Trusted comment: " + trusted + "\n"), std::string::npos) << run.output;
  // With -Q minisign prints only the trusted comment and a newline.
  const Outcome quiet = VerifyWithMinisign(text, pair.Public, "-Q");
  EXPECT_EQ(quiet.exit, 0) << quiet.output;
  EXPECT_EQ(quiet.output, trusted + "\n");
  // -P takes the key's base64 line on the command line, quoted as one word. The signature file is
  // the one the last VerifyWithMinisign call wrote.
  const Outcome line = Shell("minisign -Vq -m " + file + " -x " + dir / "job.bin.minisig" + " -P " +
                             Quote(PublicKeyLine(pair.Public)));
  EXPECT_EQ(line.exit, 0) << line.output;

  // Where Verify says no, so does minisign.
  std::string why;
  Signature changed = *ParseSignature(text, why);
  // The last character was '}', so this changes the trusted comment without changing its length.
  changed.TrustedComment.back() = ']';
  EXPECT_EQ(VerifyWithMinisign(SignatureText(changed), pair.Public).exit, 1);
  EXPECT_EQ(VerifyWithMinisign(text, other.Public).exit, 1);
}

// The lines minisign reads, it reads here, and those it refuses are refused here too.
TEST_F(MinisignProgramTest, MinisignAndParseSignatureReadTheSameLines) {
  // Signs an empty trusted comment, puts in the given comments, and remakes the global signature
  // over the 64 file-signature bytes followed by the new trusted comment, using the pair's secret
  // key.
  const auto withComments = [&](std::string untrusted, std::string trusted) {
    Signature signature = SignOrFail(message, "");
    signature.UntrustedComment = std::move(untrusted);
    signature.TrustedComment = std::move(trusted);
    // Signed again by hand, as Sign keeps below what minisign reads.
    std::string global(signature.FileSignature.begin(), signature.FileSignature.end());
    global += signature.TrustedComment;
    crypto_sign_detached(signature.GlobalSignature.data(), nullptr,
                         reinterpret_cast<const std::uint8_t*>(global.data()), global.size(),
                         pair.Secret.Key.data());
    return SignatureText(signature);
  };
  const std::string good = withComments("u", "t");
  const std::vector<std::string> goodLines = SplitLines(good);
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  // The limits here are minisign's reading limits, 1003 untrusted and 8173 trusted bytes. 'e' in
  // byte 0 gives an algorithm that is neither "ED" nor "Ed", and the last case drops the fourth
  // line.
  const Case cases[] = {
      {"the longest comments", withComments(std::string(1003, 'u'), std::string(8173, 't')), true},
      {"an untrusted comment too long", withComments(std::string(1004, 'u'), "t"), false},
      {"a trusted comment too long", withComments("u", std::string(8174, 't')), false},
      {"\\r\\n line ends", JoinLines(SplitLines(good), "\r\n"), true},
      {"no \\n at the end", good.substr(0, good.size() - 1), true},
      {"an unknown algorithm", RewriteLine(good, 1, [](auto& b) { b[0] = 'e'; }), false},
      {"no signature of the trusted comment", JoinLines({goodLines.begin(), goodLines.end() - 1}),
       false},
  };
  for (const Case& c : cases) {
    const Outcome run = VerifyWithMinisign(c.text, pair.Public);
    // Exit 0 means minisign read and verified the file. Each case must pass or fail the same way
    // through minisign and through ParseSignature with Verify.
    EXPECT_EQ(run.exit == 0, c.read) << c.what << ": " << run.output;
    std::string why;
    const auto signature = ParseSignature(c.text, why);
    EXPECT_EQ(signature && Verify(pair.Public, message, *signature).empty(), c.read)
        << c.what << ": " << why;
  }
}

TEST_F(MinisignProgramTest, WeReadMinisignKeysAndSignatures) {
  const std::string pub = dir / "k.pub";
  const std::string key = dir / "k.key";
  // -W writes the secret key without a passphrase, so it reads with an empty one; -f lets existing
  // files be overwritten.
  const Outcome generate = Shell("minisign -G -W -f -p " + pub + " -s " + key);
  ASSERT_EQ(generate.exit, 0) << generate.output;
  std::string why;
  const auto publicKey = ParsePublicKey(test::TempDir::Read(pub), why);
  ASSERT_TRUE(publicKey) << why;
  EXPECT_EQ(SplitLines(test::TempDir::Read(pub)).at(0),
            "untrusted comment: minisign public key " + KeyIdText(publicKey->Id));
  const auto secretKey = ParseSecretKey(test::TempDir::Read(key), "", why);
  ASSERT_TRUE(secretKey) << why;
  EXPECT_EQ(secretKey->Id, publicKey->Id);
  // In a libsodium Ed25519 secret key the last 32 bytes are the public key, so the two parsed
  // files must agree there.
  EXPECT_TRUE(
      std::equal(publicKey->Key.begin(), publicKey->Key.end(), secretKey->Key.begin() + 32));

  struct Case {
    const char* options;
    bool prehashed;
    std::string trusted;  // empty: minisign's own (a time stamp and the file name)
  };
  // -l makes minisign write a legacy signature that is not prehashed. With no -t, minisign writes
  // its own trusted comment, which the check finds by its "\tfile:job.bin" part.
  const Case cases[] = {
      {"-t 'TRUSTED \"text\"' -c 'untrusted text'", true, "TRUSTED \"text\""},
      {"-l -t legacy", false, "legacy"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same signature file.
    const std::string sig = dir / "minisign.minisig";
    const Outcome sign = Shell("minisign -S " + std::string(c.options) + " -m " + file + " -s " +
                               key + " -x " + sig);
    ASSERT_EQ(sign.exit, 0) << c.options << ": " << sign.output;
    const auto signature = ParseSignature(test::TempDir::Read(sig), why);
    ASSERT_TRUE(signature) << c.options << ": " << why;
    EXPECT_EQ(signature->Prehashed, c.prehashed) << c.options;
    EXPECT_TRUE(c.trusted.empty()
                    ? signature->TrustedComment.find("\tfile:job.bin") != std::string::npos
                    : signature->TrustedComment == c.trusted)
        << signature->TrustedComment;
    EXPECT_EQ(Verify(*publicKey, message, *signature), "") << c.options;
    std::vector<std::uint8_t> changed = message;
    // Flipping bit 5 of the last byte changes the file, so its signature must no longer verify.
    changed.back() ^= 0x20;
    EXPECT_EQ(Verify(*publicKey, changed, *signature), "the file is not the one that was signed");
  }

  // What we sign with minisign's secret key, minisign verifies with its public key.
  const auto ours = Sign(*secretKey, message, "signed here", "", why);
  ASSERT_TRUE(ours) << why;
  const std::string sig = dir.Write("ours.minisig", SignatureText(*ours));
  const Outcome verify = Shell("minisign -Vq -m " + file + " -x " + sig + " -p " + pub);
  EXPECT_EQ(verify.exit, 0) << verify.output;
}

// minisign 0.11 reads the passphrase with fgets from stdin when it is no terminal.
TEST_F(MinisignProgramTest, MinisignSignsWithOurEncryptedSecretKey) {
  // kQuickCost keeps scrypt fast here, and minisign must accept the cost recorded in the file.
  const std::string key =
      dir.Write("ours.key", SecretKeyText(pair.Secret, "correct horse", kQuickCost));
  const std::string sig = dir / "theirs.minisig";
  const std::string sign =
      "minisign -S -m " + file + " -s " + key + " -x " + sig + " -t 'by minisign'";
  // printf supplies the passphrase line through a pipe, so no terminal is involved.
  const Outcome signing = Shell("printf 'correct horse\\n' | " + sign);
  ASSERT_EQ(signing.exit, 0) << signing.output;
  std::string why;
  const auto signature = ParseSignature(test::TempDir::Read(sig), why);
  ASSERT_TRUE(signature) << why;
  EXPECT_EQ(signature->TrustedComment, "by minisign");
  EXPECT_EQ(Verify(pair.Public, message, *signature), "");

  // One extra character makes the passphrase wrong, and minisign must fail and say "Wrong
  // password".
  const Outcome wrong = Shell("printf 'correct horses\\n' | " + sign);
  EXPECT_NE(wrong.exit, 0);
  EXPECT_NE(wrong.output.find("Wrong password"), std::string::npos) << wrong.output;
}
#endif  // _WIN32

}  // namespace
}  // namespace px800::data::minisign
