/*
 * Checks the frame layer: the 16-bit CRC and sum over an inclusive byte range, the encoder that
 * wraps a payload in 0xC0 delimiters with 0xDB escapes and a 0xFF trailer, the decoder that takes
 * a frame from the front of a raw buffer and shifts the rest down, and the status read from a
 * reply. Each decode case names what stays in the buffer, since the next frame is read from there.
 */
#include "wire/FrameCodec.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/Frames.hpp"
#include "wire/ResultCodes.hpp"

namespace px800::wire {
namespace {

using test::Bytes;

// The sum is 0x10000 less the byte sum, kept in 32 bits: "abc" adds to 0x126, giving 0xFEDA, and a
// single zero byte gives 0x10000; the one-argument CRC equals the range 0 to the last index.
TEST(FrameChecks, WorkedValues) {
  struct Case {
    Bytes bytes;
    std::uint16_t crc;
    std::uint32_t sum;
  };
  const Case cases[] = {
      {{'a'}, 0x0061, 0xFF9F},
      {{'a', 'b', 'c'}, 0x2543, 0xFEDA},
      {{0x01, 0x00}, 0x4A12, 0xFFFF},
      {{0x00}, 0x0000, 0x10000},
  };
  for (const Case& c : cases) {
    const auto last = static_cast<std::uint32_t>(c.bytes.size() - 1);
    EXPECT_EQ(FrameCrc16(c.bytes, 0, last), c.crc) << c.bytes.size() << " bytes";
    EXPECT_EQ(FrameCrc16(c.bytes), c.crc);
    EXPECT_EQ(FrameSum16(c.bytes, 0, last), c.sum);
  }
}

TEST(FrameChecks, RangeGuards) {
  const Bytes buffer(64, 0x5A);
  struct Case {
    std::uint32_t first, last;
    std::uint16_t crc;
    std::uint32_t sum;
  };
  // A reversed range reads nothing and gives CRC 0 with the sum of no bytes, 0x10000; a last index
  // above 0xFFFFFF or past the buffer gives 0 for both.
  const Case cases[] = {
      {5, 4, 0, 0x10000},    // last below first
      {0, 0x1000000, 0, 0},  // last above 0xFFFFFF
      {0x1000000, 0x1000001, 0, 0},
      {0, 64, 0, 0},  // last outside the buffer: nothing is read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameCrc16(buffer, c.first, c.last), c.crc) << c.first << ".." << c.last;
    EXPECT_EQ(FrameSum16(buffer, c.first, c.last), c.sum) << c.first << ".." << c.last;
  }
  // The range is inclusive: 2 to 5 is the same four bytes as subspan(2, 4).
  EXPECT_EQ(FrameCrc16(buffer, 2, 5), FrameCrc16(std::span(buffer).subspan(2, 4)));
  EXPECT_NE(FrameCrc16(buffer, 2, 5), 0);
}

TEST(EncodeFrame, WireForms) {
  struct Case {
    Bytes payload;
    Bytes wire;
  };
  // 0xC0 goes out as DB DC and 0xDB as DB DD, between two 0xC0 delimiters and followed by five
  // 0xFF bytes.
  const Case cases[] = {
      {{0x01, 0xC0, 0xDB, 0x02},
       {0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0x02, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{0xC0, 0xDB}, {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{0xA3, 0xA5, 0x35}, {0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes out(EncodedSizeLimit(c.payload.size()));
    out.resize(EncodeFrame(c.payload, out));
    EXPECT_EQ(out, c.wire);
  }
}

TEST(EncodeFrame, RefusesWhatItCannotWriteSafely) {
  // An empty payload and one past kMaxEncodePayload both give 0.
  Bytes out(EncodedSizeLimit(kMaxEncodePayload + 1), 0x11);
  EXPECT_EQ(EncodeFrame(Bytes{}, out), 0u);
  EXPECT_EQ(EncodeFrame(Bytes(kMaxEncodePayload + 1, 0x00), out), 0u);
  // Too small for the worst case of four bytes, although these four need no escape.
  Bytes small(EncodedSizeLimit(4) - 1, 0x11);
  // The output is judged by EncodedSizeLimit, not by what these bytes need, and is left untouched
  // when refused.
  EXPECT_EQ(EncodeFrame(Bytes{1, 2, 3, 4}, small), 0u);
  EXPECT_EQ(small, Bytes(EncodedSizeLimit(4) - 1, 0x11));
}

TEST(DecodeFrame, Cases) {
  struct Case {
    const char* name;
    Bytes raw;
    std::uint8_t result;
    Bytes payload;
    Bytes rest;  // what stays in raw
  };
  const Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
  // A doubled start and bytes before the first 0xC0 are skipped; a 7-byte payload is still written
  // but gives 0x20; a bad escape drops the buffer up to the bad byte, and an unfinished frame
  // drops everything.
  const Case cases[] = {
      {"plain", test::Concat({{0xC0}, eight, {0xC0}}), 0, eight, {}},
      {"doubled start", test::Concat({{0xC0, 0xC0}, eight, {0xC0}}), 0, eight, {}},
      {"escapes",
       {0xC0, 0xDB, 0xDC, 0xDB, 0xDD, 3, 4, 5, 6, 7, 8, 0xC0},
       0,
       {0xC0, 0xDB, 3, 4, 5, 6, 7, 8},
       {}},
      {"garbage before, rest after",
       test::Concat({{0x55, 0x66, 0xC0}, eight, {0xC0, 0xAA, 0xBB}}),
       0,
       eight,
       {0xAA, 0xBB}},
      {"seven bytes are delivered but unusable",
       {0xC0, 1, 2, 3, 4, 5, 6, 7, 0xC0},
       0x20,
       {1, 2, 3, 4, 5, 6, 7},
       {}},
      {"bad escape", {0xC0, 1, 2, 0xDB, 0x41, 9, 0xC0}, 0x20, {}, {9, 0xC0}},
      {"no end delimiter", {0xC0, 1, 2, 3}, 0x20, {}, {}},
      {"no delimiter at all", {1, 2, 3}, 0x20, {}, {}},
      {"empty frame", {0xC0, 0xC0, 0xC0, 5}, 0x20, {}, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes raw = c.raw;
    std::size_t rawLength = raw.size();
    Bytes out(64, 0xEE);
    std::size_t outLength = 99;
    EXPECT_EQ(DecodeFrame(raw, rawLength, out, outLength), c.result);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outLength)), c.payload);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(rawLength)), c.rest);
  }
}

// The payload of 20 does not fit the 12-byte span, so outLength becomes 0, the frame is still
// consumed up to 0x77, and bytes past the span keep 0xEE.
TEST(DecodeFrame, PayloadLongerThanTheOutputIsRefusedAndConsumed) {
  Bytes raw = test::Concat({{0xC0}, Bytes(20, 0x11), {0xC0, 0x77}});
  std::size_t rawLength = raw.size();
  Bytes out(16, 0xEE);
  std::size_t outLength = 5;
  EXPECT_EQ(DecodeFrame(raw, rawLength, std::span(out).first(12), outLength), kResultBadFrame);
  EXPECT_EQ(outLength, 0u);
  ASSERT_EQ(rawLength, 1u);
  EXPECT_EQ(raw[0], 0x77);
  EXPECT_EQ(Bytes(out.begin() + 12, out.end()), Bytes(4, 0xEE));  // nothing written past out
}

TEST(DecodeFrame, RoundTripsEveryPayload) {
  std::mt19937 random(7);
  for (std::size_t length : {8u, 9u, 100u, 4106u, 4170u}) {
    // A payload of only 0xC0 and 0xDB escapes every byte, the worst case EncodedSizeLimit must
    // hold; the lengths sit around the 8-byte minimum and past 4096.
    for (int specialsOnly = 0; specialsOnly < 2; ++specialsOnly) {
      Bytes payload(length);
      for (auto& b : payload) {
        const auto r = static_cast<std::uint8_t>(random());
        b = specialsOnly ? (r & 1 ? 0xC0 : 0xDB) : r;
      }
      Bytes wire(EncodedSizeLimit(length));
      std::size_t wireLength = EncodeFrame(payload, wire);
      ASSERT_GT(wireLength, 0u);
      Bytes out(length);
      std::size_t outLength = 0;
      ASSERT_EQ(DecodeFrame(wire, wireLength, out, outLength), kResultOk);
      EXPECT_EQ(out, payload);
      EXPECT_EQ(wireLength, kFrameTrailer);  // only the 0xFF trailer is left
    }
  }
}

TEST(CheckReplyFrame, Statuses) {
  struct Case {
    const char* name;
    Bytes frame;
    std::uint8_t status;
  };
  // Flipping the last byte spoils the reply's check value.
  Bytes badCheck = test::ReplyPayload(0x93, {0x00});
  badCheck.back() ^= 0x01;
  Bytes shortCheck = test::ReplyPayload(0x93, {});  // data length 0: no room for a status
  const Bytes header = test::ReplyPayload(0x93, {0x25});
  // One or two data bytes give the first as status, three give success, a bad check value gives
  // 0x23 whatever the status, and a frame with no status byte or cut to 8 or 9 bytes gives 0x20.
  const Case cases[] = {
      {"status in a one-byte reply", test::ReplyPayload(0x93, {0x25}), 0x25},
      {"status in a two-byte reply", test::ReplyPayload(0x93, {0x00, 0x99}), 0x00},
      {"three data bytes count as success", test::ReplyPayload(0x93, {0x25, 1, 2}), 0x00},
      {"wrong check value, whatever the status", badCheck, 0x23},
      {"no status byte before the check value", shortCheck, 0x20},
      {"eight bytes", Bytes(header.begin(), header.begin() + 8), 0x20},
      {"nine bytes", Bytes(header.begin(), header.begin() + 9), 0x20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckReplyFrame(c.frame), c.status) << c.name;
  }
}

}  // namespace
}  // namespace px800::wire
