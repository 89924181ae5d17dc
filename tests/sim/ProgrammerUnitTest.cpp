#include "sim/ProgrammerUnit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "link/FirmwareUpgrade.hpp"
#include "support/FakeClock.hpp"
#include "support/Frames.hpp"
#include "support/RecordingTransport.hpp"
#include "wire/FrameCodec.hpp"

namespace px800::sim {
namespace {

using test::Bytes;

// A host frame on the wire: header, data, check value, escaped, with the 0xFF trailer.
Bytes HostWire(std::uint8_t code, std::uint16_t parameter, const Bytes& data) {
  Bytes payload = test::ReplyPayload(code, data, parameter);
  Bytes wire(wire::EncodedSizeLimit(payload.size()));
  wire.resize(wire::EncodeFrame(payload, wire));
  return wire;
}

Bytes Payload(const ProgrammerUnit::Delivery& d) {
  Bytes raw = d.Bytes;
  std::size_t rawLength = raw.size();
  Bytes out(raw.size());
  std::size_t length = 0;
  wire::DecodeFrame(raw, rawLength, out, length);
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

// Programming only clears bits, as on NOR flash: a block written over a chip that was not
// erased keeps the chip's zero bits, and only an erase brings the ones back.
TEST(ProgrammerUnit, ProgramsAsNorFlashDoes) {
  ProgrammerUnit unit({});
  unit.TargetChip().Flash[1] = 0x0F;
  Bytes block(64, 0);
  block.resize(64 + 4096, 0xF3);
  unit.Write(HostWire(0x95, 0, block), 0);
  EXPECT_EQ(unit.TargetChip().Flash[0], 0xF3);
  EXPECT_EQ(unit.TargetChip().Flash[1], 0x03);
  block.back() = 0xFF;  // a second write cannot set bits again
  unit.Write(HostWire(0x95, 0, block), 0);
  EXPECT_EQ(unit.TargetChip().Flash[4095], 0xF3);
  unit.Write(HostWire(0x93, 3, Bytes(64, 0)), 0);
  unit.Write(HostWire(0x95, 0, block), 0);
  EXPECT_EQ(unit.TargetChip().Flash[1], 0xF3);
  EXPECT_EQ(unit.TargetChip().Flash[4095], 0xFF);
}

// The host's firmware frames, as its upgrade builds them, checked by a unit that holds the
// firmware file: blocks past the 64-KiB image take their bytes from its start again; a changed
// byte, or a pad not as laid out, is refused; the end frame restarts the unit into the new
// version only when every block has come.
class FirmwareFrames : public ::testing::Test {
 protected:
  FirmwareFrames() {
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
    std::mt19937 engine(4);
    const std::string file = wire::WriteFirmwareFile(
        bytes, "V2.20", [&] { return static_cast<std::uint8_t>(engine()); });
    firmware = std::make_shared<wire::Firmware>(
        wire::ReadFirmwareFile({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}));
    upgrade.SetFirmware(*firmware);
  }

  // The frame the host sends, changed, with its check value made right again.
  Bytes Frame(const std::function<void()>& send, const std::function<void(Bytes&)>& change) {
    send();
    Bytes payload = transport.frames.back().Payload;
    change(payload);
    const std::uint16_t crc = wire::FrameCrc16(std::span(payload).first(payload.size() - 2));
    payload[payload.size() - 2] = static_cast<std::uint8_t>(crc);
    payload.back() = static_cast<std::uint8_t>(crc >> 8);
    Bytes wire(wire::EncodedSizeLimit(payload.size()));
    wire.resize(wire::EncodeFrame(payload, wire));
    return wire;
  }
  Bytes Block(
      int block, const std::function<void(Bytes&)>& change = [](Bytes&) {}) {
    return Frame([this, block] { upgrade.SendFirmwareBlock(block, 1); }, change);
  }
  Bytes End() {
    return Frame([this] { upgrade.SendUpgradeEnd(1); }, [](Bytes&) {});
  }
  static int Answer(ProgrammerUnit& unit, const Bytes& wire) {
    const auto answer = unit.Write(wire, 0);
    if (answer.empty()) return -1;  // none
    return Payload(answer[0]).at(8);
  }

  test::FakeClock clock;
  view::Presentation view{clock};
  link::Channels channels;
  link::Messages messages{channels, view};
  test::RecordingTransport transport;
  link::SeededRandom random{9};
  link::FirmwareUpgrade upgrade{channels, messages, view, transport, random};
  std::shared_ptr<wire::Firmware> firmware;
};

TEST_F(FirmwareFrames, TheUnitChecksEveryBlock) {
  struct Case {
    const char* name;
    int block;
    std::function<void(Bytes&)> change;
    int answer;
  };
  const auto none = [](Bytes&) {};
  const std::vector<Case> cases{
      {"block 0", 0, none, 0x00},
      {"block 2", 2, none, 0x00},
      {"block 32 is block 0's bytes again", 32, none, 0x00},
      {"block 33", 33, none, 0x00},
      {"a firmware byte changed", 1, [](Bytes& f) { f[8 + 401] ^= 0x01; }, 0x31},
      {"a group's fourth byte set", 1, [](Bytes& f) { f[8 + 7] ^= 0x01; }, 0x20},
      {"a pad byte of 255", 1, [](Bytes& f) { f[2056 + 4] = 0xFF; }, 0x20},
      {"a pad group's fourth byte set", 1, [](Bytes& f) { f[2056 + 3] = 1; }, 0x20},
  };
  ProgrammerUnit unit({.Firmware = firmware});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes wire = Block(c.block, c.change);
    const Bytes& sent = transport.frames.back().Payload;
    ASSERT_EQ(sent.size(), 4138u);
    EXPECT_EQ(sent[0], 0xB7);
    EXPECT_EQ(sent[1], static_cast<std::uint8_t>(c.block * 4));
    EXPECT_LE(sent[2] | sent[3] << 8, 65524);
    EXPECT_EQ(sent[6] | sent[7] << 8, 0x1020);
    EXPECT_EQ(Answer(unit, wire), c.answer);
  }
  ProgrammerUnit noFirmware({});
  EXPECT_EQ(Answer(noFirmware, Block(0)), 0x25);
}

TEST_F(FirmwareFrames, TheEndRestartsIntoTheNewVersionOnlyWhenEveryBlockCame) {
  ProgrammerUnit unit({.Product = "PX800XXX", .Version = "V0.10", .Firmware = firmware});
  for (int b : {0, 2}) EXPECT_EQ(Answer(unit, Block(b)), 0x00);
  EXPECT_EQ(Answer(unit, End()), -1);  // it restarts and says nothing
  EXPECT_EQ(unit.Product(), "PX800XXX");
  for (int b : {0, 1, 2}) EXPECT_EQ(Answer(unit, Block(b)), 0x00);
  EXPECT_EQ(Answer(unit, End()), -1);
  EXPECT_EQ(unit.Product(), "PX800LTR");
  EXPECT_EQ(unit.Version(), "V2.20");
  const Bytes& end = transport.frames.back().Payload;
  EXPECT_EQ(end,
            (Bytes{0xBD, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, end[10], end[11]}));
}

}  // namespace
}  // namespace px800::sim
