/*
 * Runs a unit's firmware upgrade over its channel: StartUpgrade marks it running and sends block
 * 0, each acknowledgement passed to UpgradeStep sends the next block, and after the last one the
 * end frame goes out. The per-channel state moves None, Running, then Done or Failed, and
 * OperationEnded turns a run cut short into Failed. AutoUpgrade refuses a channel already Done or
 * Failed in the round. Each block frame is scrambled with a random key and random padding, then
 * given its CRC and the wire encoding.
 */
#include "link/FirmwareUpgrade.hpp"

#include <fmt/format.h>

#include "link/Operations.hpp"
#include "link/ResultCodes.hpp"
#include "link/texts.hpp"
#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace px800::link {

using namespace wire;

namespace {

constexpr std::size_t kDataBytes = 2048;
constexpr std::size_t kPadBytes = 2080;
// 8 header bytes, 2048 data and 2080 padding: 4136 bytes, 4138 with the CRC, which fits TxFrame.
constexpr std::size_t kBlockFrame = 8 + kDataBytes + kPadBytes;  // 4136, then the check value
constexpr std::uint16_t kUpgradeTimeout = 500;

}  // namespace

void FirmwareUpgrade::StartUpgrade(int channel) {
  if (!firmware_.Loaded) {
    // The unit is left unconnected: say why rather than nothing.
    messages_.LogChannelLine(texts::kNoFirmwareForUpgrade, channel);
    return;
  }
  Channel& ch = channels_.At(channel);
  // UpgradeRan stays set until cleared elsewhere, for the search after upgrades.
  UpgradeRan = true;
  states_[Index(channel)] = State::Running;
  // Connected mode sends the unit's replies to the connected-mode handler, which passes them to
  // UpgradeStep.
  ch.LinkConnected = true;  // the acknowledgements go to the connected-mode handler
  ch.OpState = kOpUpgrade;
  ch.GaugeCreep = false;
  ch.ChannelBusy = true;
  ch.RxTimeout = kUpgradeTimeout;
  ch.BlockIndex = 0;
  // Blocks() gives the count of 2048-byte blocks; BlockIndex counts from 0 up to it.
  ch.BlockCount = static_cast<std::uint16_t>(firmware_.Blocks());
  view_.gauges.SetRange(channel, 2, ch.BlockCount);
  view_.gauges.SetColour(channel, view::GaugeColour::Blue);
  messages_.LogChannelLine(fmt::format(texts::kUpgradeStart, channel), channel);
  SendFirmwareBlock(0, channel);
}

void FirmwareUpgrade::AutoUpgrade(int channel) {
  const State state = states_[Index(channel)];
  // Done or Failed in this round: starting again could loop without end, so the unit is left out.
  if (state == State::Done || state == State::Failed) {
    messages_.LogChannelLine(texts::kUpgradeNotRepeated, channel);
    return;
  }
  StartUpgrade(channel);
}

void FirmwareUpgrade::UpgradeStep(std::uint8_t code, int channel) {
  Channel& ch = channels_.At(channel);
  // A unit may acknowledge a block with 0 or 6.
  if (!IsSuccess(code)) {
    // The upgrade is over, failed: the re-search after upgrades must not wait for it.
    states_[Index(channel)] = State::Failed;
    // The failed code is reported through messages_, which ends the channel's operation.
    messages_.ReportResult(code, channel);
    return;
  }
  view_.gauges.SetPosition(channel, view_.gauges.At(channel).Position + 1);
  ++ch.BlockIndex;
  // Each acknowledgement advances the gauge by one and sends the next block until BlockCount
  // blocks are acknowledged.
  if (ch.BlockIndex < ch.BlockCount) {
    SendFirmwareBlock(ch.BlockIndex, channel);
    return;
  }
  // Done is set before the end frame goes out, so OperationEnded will not turn it into Failed.
  states_[Index(channel)] = State::Done;
  SendUpgradeEnd(channel);
  messages_.LogChannelLine(fmt::format(texts::kUpgradeDone, channel), channel);
  messages_.Succeed(channel);
}

void FirmwareUpgrade::OperationEnded(int channel) {
  State& state = states_[Index(channel)];
  // Only a running upgrade is changed; Done, Failed and None stay as they are.
  if (state == State::Running) state = State::Failed;
}

bool FirmwareUpgrade::Send(int channel, std::size_t length) {
  Channel& ch = channels_.At(channel);
  // The CRC is stored low byte first right after the payload, and the encoding covers both.
  const std::uint16_t crc = FrameCrc16(std::span(ch.TxFrame).first(length));
  ch.TxFrame[length] = static_cast<std::uint8_t>(crc);
  ch.TxFrame[length + 1] = static_cast<std::uint8_t>(crc >> 8);
  const std::size_t wire = EncodeFrame(std::span(ch.TxFrame).first(length + 2), ch.TxWire);
  return transport_.SendData(channel, std::span(ch.TxWire).first(wire));
}

bool FirmwareUpgrade::SendFirmwareBlock(int block, int channel) {
  std::span<std::uint8_t> f(channels_.At(channel).TxFrame);
  const auto key = static_cast<std::uint16_t>(random_.Next() % 65525);
  const auto keyLow = static_cast<std::uint8_t>(key);
  const auto keyHigh = static_cast<std::uint8_t>(key >> 8);
  f[0] = protocol::kCmdFirmwareBlock;
  // Byte 1 carries the block number times four.
  f[1] = static_cast<std::uint8_t>(block * 4);
  f[2] = keyLow;
  f[3] = keyHigh;
  f[4] = random_.Byte();
  f[5] = random_.Byte();
  f[6] = static_cast<std::uint8_t>(protocol::kFirmwareBlockData);
  f[7] = static_cast<std::uint8_t>(protocol::kFirmwareBlockData >> 8);
  const std::size_t base = static_cast<std::size_t>(block) * kDataBytes;
  // Each group of four image bytes: the first three are XORed with the key bytes, the fourth is
  // sent as 0; the index wraps at the image size. Block 1, for example, reads from image byte 2048
  // on.
  for (std::size_t g = 0; g < kDataBytes / 4; ++g) {
    const auto image = [&](std::size_t j) {
      return firmware_.Image[(base + 4 * g + j) % kFirmwareImageSize];
    };
    f[8 + 4 * g] = image(0) ^ keyLow;
    f[9 + 4 * g] = image(1) ^ keyHigh;
    f[10 + 4 * g] = image(2) ^ keyLow;
    f[11 + 4 * g] = 0;
  }
  // The padding is random, except every fourth byte is 0.
  for (std::size_t p = 0; p < kPadBytes; p += 4) {
    f[8 + kDataBytes + p] = random_.Byte();
    f[9 + kDataBytes + p] = random_.Byte();
    f[10 + kDataBytes + p] = random_.Byte();
    f[11 + kDataBytes + p] = 0;
  }
  // The first 2048 padding bytes are XORed over the data, so each group's fourth byte stays 0.
  for (std::size_t i = 0; i < kDataBytes; ++i) f[8 + i] ^= f[8 + kDataBytes + i];
  return Send(channel, kBlockFrame);
}

bool FirmwareUpgrade::SendUpgradeEnd(int channel) {
  std::span<std::uint8_t> f(channels_.At(channel).TxFrame);
  // A fixed ten-byte end frame, sent with its CRC like a block.
  const std::uint8_t end[] = {protocol::kCmdFirmwareEnd, 0, 'R', 'S', 0, 0, 2, 0, 0, 0};
  std::copy(std::begin(end), std::end(end), f.begin());
  return Send(channel, sizeof end);
}

}  // namespace px800::link
