#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "data/Images.hpp"
#include "data/JobSettings.hpp"
#include "data/TargetInfo.hpp"
#include "link/Channel.hpp"
#include "link/RandomSource.hpp"
#include "link/Transport.hpp"

namespace px800::link {

// The job the frames describe: the chip, the settings and the images, as the Host holds them.
struct Job {
  const data::TargetInfo& Target;
  const data::JobSettings& Settings;
  const data::Images& Images;
};

// Fills the 64-byte block of job settings that command frames and the job header carry.
// callerValue goes to its offset 10.
void BuildControlBlock(std::span<std::uint8_t, 64> out, const Job& job, std::uint16_t callerValue,
                       RandomSource& random);

// Fills the 512-byte job header of a download, its check value and sum included. A unit's own
// block of serial numbers replaces the job's start value and caps its count limit; its own count
// limit (its share of a signed job's count) caps it too.
void BuildJobHeader(std::span<std::uint8_t, 512> out, const Job& job, RandomSource& random,
                    const std::optional<SerialBlock>& block = std::nullopt,
                    std::optional<std::uint32_t> countLimit = std::nullopt);

// Builds every frame the host sends to a unit, one channel at a time: the payload in the
// channel's TxFrame, its wire form in TxWire, handed to the transport. Each returns what the
// transport's SendData returned.
class Transmitter {
 public:
  Transmitter(Channels& channels, const Job& job, Transport& transport, RandomSource& random)
      : channels_(channels), job_(job), transport_(transport), random_(random) {}

  bool SendIdentify(int channel);
  bool SendCommand(std::uint8_t code, std::uint16_t parameter, int channel);
  // A 4-KB block: kCmdProgramFlash with address 0, or kCmdProgramData with EepStart.
  bool SendFlashBlock(std::uint8_t code, std::uint16_t block, std::uint32_t address, int channel);
  bool SendEepBlock(std::uint8_t lowByte, int channel);
  bool SendOptionBytes(int channel);
  bool SendReadCommand(std::uint8_t code, int channel);  // the channel's BlockIndex
  bool SendReadAddress(int channel);
  bool SendDownloadHeader(int channel);
  bool SendDownloadBlock(std::uint8_t code, std::uint16_t block, std::uint32_t address,
                         int channel);
  bool SendDownloadDataBlock(std::uint16_t block, int channel);
  bool SendRestart(int channel);
  // The job header at data offset 0 of the channel's TxFrame; sends nothing.
  void BuildJobHeader(int channel);

 private:
  // Writes the header of a frame with dataLength bytes of data into TxFrame and returns the
  // data area; Send then adds the check value, escapes and hands the frame over.
  std::span<std::uint8_t> Begin(Channel& ch, std::uint8_t code, std::uint16_t parameter,
                                std::size_t dataLength);
  bool Send(int channel, std::size_t dataLength);
  // The control block, with the check values of the channel's chip when it has bytes of its own.
  std::span<std::uint8_t, 64> ControlBlockAt(std::span<std::uint8_t> data, int channel);

  Channels& channels_;
  Job job_;
  Transport& transport_;
  RandomSource& random_;
};

}  // namespace px800::link
