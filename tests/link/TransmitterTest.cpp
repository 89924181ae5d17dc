/*
 * Tests the link transmitter. The fixture fills a target, job settings and images with
 * recognisable patterns, then builds one Transmitter over a recording transport and a seeded
 * random source. Each test sends one frame and inspects the last recorded payload. DataOf checks
 * the fields every frame shares, so a test only has to look at the data it cares about. All
 * multi-byte fields are read little-endian.
 */
#include "link/Transmitter.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "support/Frames.hpp"
#include "support/RecordingTransport.hpp"
#include "wire/Protocol.hpp"

namespace px800::link {
namespace {

using test::Bytes;
using namespace wire;
namespace p = wire::protocol;

// Reads a little-endian 16-bit value, so the bytes 0x40, 0x00 give 0x0040. The result is 32 bits
// wide so that Get32 can shift it left by 16.
std::uint32_t Get16(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8;
}
// Puts the low half at `at` and the high half two bytes later.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

class TransmitterTest : public ::testing::Test {
 protected:
  TransmitterTest() {
    target.ChipName = "CMT4531KCQ6";
    target.ProductName = "app.hex";
    target.ProgModel = 26;
    target.ChipFamily = 0x80;
    target.ChipSubType = 4;
    target.FlashStart = 0x01000000;
    target.EepStart = 0x08080000;
    target.EepSize = 512;
    target.OptionByteCount = 16;
    settings.UsedFlashKB = 8;
    settings.FlashSizeCopy = 256;
    settings.FlashCrc = 0x1234;
    settings.ChipSum = 0xABCD5678;
    settings.FileSum = 0x00C0FFEE;
    // Truncating to uint8_t tags each KiB with its own number: offset 4096 holds 4 and offset 8192
    // holds 8. The block cases read these tags back.
    for (std::size_t i = 0; i < images.FlashImage.size(); ++i) {
      images.FlashImage[i] = static_cast<std::uint8_t>(i / 1024);  // each KiB its own value
    }
    for (std::size_t k = 0; k < 16; ++k) {  // the data area at image offset 0x80000
      // Data-area KiB k holds 0xD0 + k, so 0xD4 marks its fifth KiB wherever a block lands there.
      std::fill_n(images.FlashImage.begin() + 0x80000 + 1024 * k, 1024, 0xD0 + k);
    }
    // Option bytes count up from 0, so the first 24 sum to 276 and the option-byte frame begins 0,
    // 1.
    std::iota(images.OptionByteImage.begin(), images.OptionByteImage.end(), 0);
    // EEPROM counts up from 7, so the OTP block is expected to begin 7, 8.
    std::iota(images.EepImage.begin(), images.EepImage.end(), 7);
  }

  // Call only after a send: back() on an empty frame list is undefined.
  const Bytes& Last() const { return transport.frames.back().Payload; }
  // Checks the frame's header and check value; returns its data.
  Bytes DataOf(const Bytes& frame, std::uint8_t code, std::uint16_t parameter) const {
    // Frame layout: the code in byte 0, the parameter in bytes 1-2, the model, family and subtype
    // in bytes 3-5, the data length N in bytes 6-7, the data from byte 8, then a two-byte check
    // value.
    EXPECT_GE(frame.size(), kFrameOverhead);
    EXPECT_EQ(frame[0], code);
    EXPECT_EQ(Get16(frame, 1), parameter);
    EXPECT_EQ(frame[3], 26);
    EXPECT_EQ(frame[4], 0x80);
    EXPECT_EQ(frame[5], 4);
    const std::size_t n = Get16(frame, 6);
    EXPECT_EQ(frame.size(), n + kFrameOverhead);
    // A frame with three or more data bytes must check to 0. A shorter one is expected to give
    // back its first data byte.
    EXPECT_EQ(CheckReplyFrame(frame), n >= 3 ? 0 : frame[8]) << "check value";
    return Bytes(frame.begin() + 8, frame.end() - 2);
  }

  data::TargetInfo target;
  data::JobSettings settings;
  data::Images images;
  Channels channels;
  test::RecordingTransport transport;
  // A fixed seed makes the control block's random byte repeatable, which the same-seed test relies
  // on.
  SeededRandom random{1};
  // Declared last, so every member it is given is already constructed.
  Transmitter tx{channels, Job{target, settings, images}, transport, random};
};

TEST_F(TransmitterTest, IdentifyIsAlwaysTheSameTenBytes) {
  ASSERT_TRUE(tx.SendIdentify(3));
  EXPECT_EQ(transport.frames[0].Channel, 3);
  EXPECT_EQ(transport.frames[0].Wire,
            (Bytes{0xC0, 0xA3, 0xA5, 0x35, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TransmitterTest, CommandCarriesTheControlBlock) {
  // A command frame is 8 header bytes, a 64-byte control block (length 0x40) and a 2-byte CRC over
  // the first 72 bytes.
  ASSERT_TRUE(tx.SendCommand(0x93, 0x0005, 1));
  const Bytes& frame = Last();
  ASSERT_EQ(frame.size(), 74u);
  EXPECT_EQ(frame[6], 0x40);
  EXPECT_EQ(frame[7], 0x00);
  EXPECT_EQ(Get16(frame, 72), FrameCrc16(std::span(frame).first(72)));
  const Bytes cb = DataOf(frame, 0x93, 0x0005);
  struct Field {
    std::size_t offset, width;
    std::uint32_t value;
  };
  const std::uint16_t optionSum = 276;  // 0 + 1 + ... + 23
  // Each entry gives an offset, a width and the expected little-endian value. For example, {16, 4,
  // 8*1024} is UsedFlashKB in bytes, {50, 2, 0x5678} is the low half of ChipSum, and offsets 56
  // and 58 hold the option-byte sum's complement and the sum itself.
  const Field fields[] = {
      {0, 3, 0},          {3, 1, 26},      {4, 1, 0x80},        {5, 1, 4},
      {7, 1, 0x0F},       {8, 2, 0},       {10, 2, 0},          {12, 4, 0},
      {16, 4, 8 * 1024},  {20, 2, 8},      {22, 2, 256},        {24, 2, 1024},
      {26, 2, 0},         {28, 1, 0},      {29, 1, 1},          {30, 2, 0x0000},
      {32, 1, 0x6C},      {35, 1, 0x80},   {38, 4, 0x01000000}, {42, 1, 10},
      {43, 1, 10},        {44, 1, 17},     {45, 1, 0},          {46, 1, 17},
      {47, 1, 0},         {48, 2, 0x1234}, {50, 2, 0x5678},     {56, 2, 0xFFFFu & ~optionSum},
      {58, 2, optionSum}, {60, 1, 16},     {61, 1, 0},          {62, 2, 50},
  };
  for (const Field& f : fields) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < f.width; ++i) value |= std::uint32_t{cb[f.offset + i]} << (8 * i);
    EXPECT_EQ(value, f.value) << "ControlBlock offset " << f.offset;
  }
  // Byte 6 comes from the random source, so the table skips it and only its range is checked.
  EXPECT_LT(cb[6], 255);  // the random byte
}

TEST_F(TransmitterTest, BlocksTakeTheirImageBytes) {
  struct Case {
    const char* name;
    std::function<bool()> send;
    std::uint8_t code;
    std::uint16_t parameter;
    std::size_t before;  // data bytes before the image bytes (the ControlBlock)
    std::size_t length;
    Bytes firstBytes;
  };
  // BlockCount 8 matches UsedFlashKB 8. The "after 8 KiB of flash" case expects block 12 to land
  // on data-area KiB 4, whose tag is 0xD4.
  Channel& ch = channels.At(2);
  ch.BlockCount = 8;
  const Case cases[] = {
      {"program block 4",
       [&] { return tx.SendFlashBlock(0x95, 4, 0, 2); },
       0x95,
       4,
       64,
       4096,
       {4, 4}},
      {"data-area block",
       [&] { return tx.SendFlashBlock(0x99, 4, 0x08080000, 2); },
       0x99,
       4,
       64,
       4096,
       {0xD4}},
      {"program block past the image reads erased",
       [&] { return tx.SendFlashBlock(0x95, 0xFFF, 0xFFFFF0, 2); },
       0x95,
       0xFFF,
       64,
       4096,
       {0xFF}},
      {"download block",
       [&] { return tx.SendDownloadBlock(0x55, 8, 0, 2); },
       0x55,
       8,
       0,
       4096,
       {8}},
      {"download data-area block",
       [&] { return tx.SendDownloadBlock(0x5A, 4, 0x08080000, 2); },
       0x5A,
       4,
       0,
       4096,
       {0xD4}},
      {"download data block after 8 KiB of flash",
       [&] { return tx.SendDownloadDataBlock(12, 2); },
       0x55,
       12,
       0,
       4096,
       {0xD4}},
      {"OTP image", [&] { return tx.SendEepBlock(0, 2); }, 0x99, 0x5000, 64, 512, {7, 8}},
      {"option bytes", [&] { return tx.SendOptionBytes(2); }, 0x93, 0x0035, 64, 128, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.send());
    const Bytes data = DataOf(Last(), c.code, c.parameter);
    ASSERT_EQ(data.size(), c.before + c.length);
    // Only the listed leading bytes after the control block are compared, enough to identify the
    // source KiB.
    EXPECT_TRUE(std::equal(c.firstBytes.begin(), c.firstBytes.end(), data.begin() + c.before));
  }
  EXPECT_EQ(Last().size(), 202u);  // option bytes: N = 192, check value over bytes 0..199
}

TEST_F(TransmitterTest, ReadCommandsCarryTheBlockAndTheAddress) {
  // The read command's parameter is the channel's BlockIndex. The address read puts ReadAddress at
  // control-block offset 48 and ReadCount at 52.
  channels.At(1).BlockIndex = 12;
  ASSERT_TRUE(tx.SendReadCommand(0x9B, 1));
  DataOf(Last(), 0x9B, 12);
  settings.ReadAddress = 0x08000120;
  settings.ReadCount = 100;
  ASSERT_TRUE(tx.SendReadAddress(1));
  const Bytes cb = DataOf(Last(), 0x93, 0x0079);
  EXPECT_EQ(Get32(cb, 48), 0x08000120u);
  EXPECT_EQ(Get16(cb, 52), 100u);
}

TEST_F(TransmitterTest, RestartRequest) {
  ASSERT_TRUE(tx.SendRestart(5));
  const Bytes& frame = Last();
  // A fixed ten-byte request followed by its CRC, low byte first.
  EXPECT_EQ(frame, test::Concat(
                       {{0x8A, 'R', 'E', 'S', 'T', 0xA8, 2, 0, 0, 0},
                        {static_cast<std::uint8_t>(FrameCrc16(std::span(frame).first(10))),
                         static_cast<std::uint8_t>(FrameCrc16(std::span(frame).first(10)) >> 8)}}));
}

TEST_F(TransmitterTest, JobHeader) {
  target.ChipName = "";
  settings.CountLimitOn = false;
  settings.CountLimit = 0xFFFFFFFF;  // as collected with the limit off
  // The header is built into channel 4's TxFrame. Its 512 bytes start where frame data starts, at
  // offset 8.
  tx.BuildJobHeader(4);
  const Bytes header(channels.At(4).TxFrame.begin() + 8, channels.At(4).TxFrame.begin() + 8 + 512);
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{'Z', 'W', 'L', 'P'}));
  // The control block follows the four magic bytes, so header[7] is control-block byte 3, the
  // model 26.
  EXPECT_EQ(header[4 + 3], 26);  // the ControlBlock
  EXPECT_EQ(header[69], 4);
  EXPECT_EQ(Get16(header, 80), 0x5678u);
  EXPECT_EQ(Get16(header, 82), 0xFFEEu);
  EXPECT_EQ(Get32(header, 86), 0xFFFFFFFFu);  // no quantity limit
  EXPECT_EQ(header[112 + 5], 5);              // the option-byte image
  // The empty ChipName is expected to be written as '?' padded with zeros to 16 bytes.
  EXPECT_EQ(Bytes(header.begin() + 240, header.begin() + 256), test::Concat({{'?'}, Bytes(15, 0)}));
  EXPECT_EQ(Bytes(header.begin() + 256, header.begin() + 264),
            test::Concat({test::TextBytes("app.hex"), {0}}));
  EXPECT_EQ(Bytes(header.begin() + 368, header.begin() + 508), Bytes(140, 0));
  // Two trailers: a CRC over bytes 0-507, then a 16-bit byte sum over bytes 0-509, which includes
  // that CRC.
  EXPECT_EQ(Get16(header, 508), FrameCrc16(std::span(header).first(508)));
  EXPECT_EQ(Get16(header, 510), std::accumulate(header.begin(), header.begin() + 510, 0u) & 0xFFFF);
}

TEST_F(TransmitterTest, DownloadHeaderIsTwoScrambledCopies) {
  for (bool otp : {false, true}) {
    SCOPED_TRACE(otp ? "with OTP" : "without OTP");
    target.HasOtp = otp;
    ASSERT_TRUE(tx.SendDownloadHeader(6));
    Bytes data = DataOf(Last(), 0x53, 0);
    ASSERT_EQ(data.size(), otp ? 2048u : 1024u);
    const auto key = p::ScrambleKey(0);
    // The two-byte key alternates by index parity, so XORing with it again undoes the scrambling.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] ^= key[i & 1];
    const Bytes first(data.begin(), data.begin() + 512);
    EXPECT_EQ(Bytes(data.begin() + 512, data.begin() + 1024), first);
    EXPECT_EQ(Get16(first, 508), FrameCrc16(std::span(first).first(508)));
    if (otp) {
      EXPECT_TRUE(std::equal(data.begin() + 1024, data.end(), images.EepImage.begin()));
    }
  }
}

TEST_F(TransmitterTest, SameSeedSameFramesAndAClosedPortSaysSo) {
  ASSERT_TRUE(tx.SendCommand(0x93, 3, 1));
  SeededRandom again{1};
  test::RecordingTransport other;
  Transmitter tx2{channels, Job{target, settings, images}, other, again};
  ASSERT_TRUE(tx2.SendCommand(0x93, 3, 1));
  // Both transmitters start from seed 1, so even the random control-block byte matches on the
  // wire.
  EXPECT_EQ(other.frames[0].Wire, transport.frames[0].Wire);
  // A disconnected transport must make the send report failure.
  other.connected = false;
  EXPECT_FALSE(tx2.SendCommand(0x93, 3, 1));
}

}  // namespace
}  // namespace px800::link
