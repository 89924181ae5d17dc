#include "sim/ProgrammerUnit.hpp"

#include <gtest/gtest.h>

#include "link/FrameCodec.hpp"
#include "support/Frames.hpp"

namespace px800::sim {
namespace {

using test::Bytes;

// A host frame on the wire: header, data, check value, escaped, with the 0xFF trailer.
Bytes HostWire(std::uint8_t code, std::uint16_t parameter, const Bytes& data) {
  Bytes payload = test::ReplyPayload(code, data, parameter);
  Bytes wire(link::EncodedSizeLimit(payload.size()));
  wire.resize(link::EncodeFrame(payload, wire));
  return wire;
}

Bytes Payload(const ProgrammerUnit::Delivery& d) {
  Bytes raw = d.Bytes;
  std::size_t rawLength = raw.size();
  Bytes out(raw.size());
  std::size_t length = 0;
  link::DecodeFrame(raw, rawLength, out, length);
  out.resize(length);
  return out;
}

// At 1,000,000 baud and 11 bits a byte, a 4-KB block and its answer take about 46 ms, and a
// second request waits for the line.
TEST(ProgrammerUnit, PacesItsAnswersAtTheBaudRate) {
  ProgrammerUnit unit({.Baud = 1'000'000});
  Bytes block(64, 0);
  block.resize(64 + 4096, 0x11);
  const Bytes wire = HostWire(0x95, 0, block);
  const auto first = unit.Write(wire, 0);
  ASSERT_EQ(first.size(), 1u);
  const std::uint64_t expected = (wire.size() + 13) * 11;  // the answer: 11 bytes and 2 delimiters
  EXPECT_EQ(first[0].AtMicros, expected);
  EXPECT_NEAR(static_cast<double>(first[0].AtMicros), 46'000, 500);
  const auto second = unit.Write(HostWire(0x93, 5, Bytes(64, 0)), 0);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_GT(second[0].AtMicros, first[0].AtMicros);
  EXPECT_EQ(Payload(first[0]), test::ReplyPayload(0x95, {0x00}));

  // The same frame written in two pieces at once takes as long: the pieces queue on the line.
  ProgrammerUnit split({.Baud = 1'000'000});
  EXPECT_TRUE(split.Write(std::span(wire).first(1000), 0).empty());
  const auto answer = split.Write(std::span(wire).subspan(1000), 0);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].AtMicros, expected);
  EXPECT_EQ(unit.TargetChip().Flash[4095], 0x11);
}

TEST(ProgrammerUnit, RefusesWhatAUnitWouldRefuse) {
  struct Case {
    const char* name;
    Bytes wire;
    std::uint8_t status;
  };
  Bytes badCheck = HostWire(0x93, 5, Bytes(64, 0));
  badCheck[badCheck.size() - 7] ^= 0x01;  // the check value's high byte, before the trailer
  const Case cases[] = {
      {"unknown command", HostWire(0x42, 0, Bytes(64, 0)), 0x25},
      {"unknown sub-operation", HostWire(0x93, 0x77, Bytes(64, 0)), 0x25},
      {"wrong check value", badCheck, 0xC2},
      {"block past the flash", HostWire(0x95, 0x1000, Bytes(64 + 4096, 0)), 0xD0},
      {"job header that does not check out", HostWire(0x53, 0, Bytes(1024, 0)), 0x34},
  };
  for (const Case& c : cases) {
    ProgrammerUnit unit({});
    const auto answers = unit.Write(c.wire, 0);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    const Bytes reply = Payload(answers[0]);
    ASSERT_EQ(reply.size(), 11u) << c.name;
    EXPECT_EQ(reply[8], c.status) << c.name;
  }
}

}  // namespace
}  // namespace px800::sim
