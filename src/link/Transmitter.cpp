/*
 * Builds the host's request frames in a channel's TxFrame and sends them. Begin writes the frame
 * header (code, parameter, target model bytes, data length) and returns the data area. The Send*
 * methods fill that area, mostly with a 64-byte control block from the job settings followed by
 * image bytes. Send then appends the CRC, encodes the frame into TxWire and hands it to the
 * transport, whose result it returns. The download header instead carries a 512-byte job header,
 * written twice and scrambled. Control blocks and job headers draw from the injected random source
 * in a fixed order, so a seeded run produces the same frames.
 */
#include "link/Transmitter.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "data/Gbk.hpp"
#include "optionbytes/OptionBytes.hpp"
#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace px800::link {

using namespace wire;

namespace {

using namespace protocol;

// Low byte first, and only the low 16 bits are kept: 0x1234 is written as 0x34, 0x12.
void Put16(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t value) {
  at[offset] = static_cast<std::uint8_t>(value);
  at[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Little-endian over four bytes: 0x12345678 is written as 78 56 34 12.
void Put32(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t value) {
  Put16(at, offset, value);
  Put16(at, offset + 2, value >> 16);
}

// Image bytes from offset on; what lies past the image reads as erased flash.
void CopyImage(std::span<std::uint8_t> out, std::span<const std::uint8_t> image,
               std::size_t offset) {
  // An offset at or past the image's end copies nothing. For a 1000-byte image, offset 900 and a
  // 1024-byte block, 100 bytes are copied and 924 are filled with kErased.
  const std::size_t available = offset < image.size() ? image.size() - offset : 0;
  const std::size_t count = std::min(out.size(), available);
  if (count > 0) std::memcpy(out.data(), image.data() + offset, count);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), data::kErased);
}

// A text up to its first zero byte, in the units' code page (GBK), cut at the field's width
// on a character boundary and padded with zero bytes; a single "?" for an empty text.
void PutText(std::span<std::uint8_t> field, std::string_view text) {
  std::fill(field.begin(), field.end(), 0);
  // Cutting at the first zero byte comes first, so a text that begins with one counts as empty and
  // becomes "?".
  text = text.substr(0, text.find('\0'));
  const std::string gbk = text.empty() ? std::string("?") : data::ToGbk(text, field.size());
  std::memcpy(field.data(), gbk.data(), gbk.size());
}

// Bytes at even indices are XORed with key[0] and odd ones with key[1]. Doing it again with the
// same parameter restores the original bytes.
void Scramble(std::span<std::uint8_t> bytes, std::uint16_t parameter) {
  const auto key = ScrambleKey(parameter);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i & 1];
}

}  // namespace

// Zero-fills all 64 bytes, then writes the fields at fixed offsets. Bytes not written here, such
// as 0 to 2 and 12 to 15, stay zero. Multi-byte fields are little-endian.
void BuildControlBlock(std::span<std::uint8_t, 64> out, const Job& job, std::uint16_t callerValue,
                       RandomSource& random) {
  const data::TargetInfo& t = job.Target;
  const data::JobSettings& s = job.Settings;
  std::fill(out.begin(), out.end(), 0);
  out[3] = t.ProgModel;
  out[4] = t.ChipFamily;
  out[5] = t.ChipSubType;
  out[6] = random.Byte();
  // Flags are carried as 0x0F for on and 0 for off; the same convention is used for the job
  // header's serial and count flags.
  out[7] = s.AutoDetect ? 0x0F : 0;
  Put16(out, 8, s.PassThroughWord);
  Put16(out, 10, callerValue);
  // The used flash is given in bytes at 16 and in KB at 20. For 256 KB that is 262144 (0x00040000)
  // and 256.
  Put32(out, 16, s.UsedFlashKB * 1024u);
  Put16(out, 20, s.UsedFlashKB);
  Put16(out, 22, s.FlashSizeCopy);
  Put16(out, 24, s.BlockSize);
  out[29] = 1;
  Put16(out, 30, t.EepStart);
  out[32] = s.JobFlags1;
  out[33] = s.JobFlags2;
  out[34] = s.JobFlags3;
  out[35] = s.JobFlags4;
  out[36] = s.JobFlags5;
  out[37] = s.JobFlags6;
  Put32(out, 38, t.FlashStart);
  out[42] = s.PowerUpDelay;
  out[43] = s.ResetDelay;
  out[44] = s.InsertDelay;
  out[46] = s.RemoveDelay;
  Put16(out, 48, s.FlashCrc);
  // Bytes 48 to 51 are replaced per channel by ControlBlockAt when the channel holds its own chip
  // bytes.
  Put16(out, 50, s.ChipChecksum());
  Put16(out, 52, s.OtpCrc);
  Put16(out, 54, s.OtpSum);
  // From the image as it is now: what the unit checks the bytes it gets against.
  const optionbytes::Sums sums = optionbytes::ComputeOptionByteChecksum(job.Images.OptionByteImage);
  Put16(out, 56, sums.Checksum);
  Put16(out, 58, sums.Sum);
  out[60] = t.OptionByteCount;
  out[61] = s.PassThroughByte;
  Put16(out, 62, s.RunTime);
}

// Layout: magic at 0, control block at 4 to 67, serial-number and count fields from 68,
// option-byte image from 112, chip name at 240, product name at 256, 64 random bytes at 304, CRC
// at 508 and sum at 510.
void BuildJobHeader(std::span<std::uint8_t, 512> out, const Job& job, RandomSource& random,
                    const std::optional<SerialBlock>& block,
                    std::optional<std::uint32_t> countLimit) {
  const data::JobSettings& s = job.Settings;
  std::fill(out.begin(), out.end(), 0);  // including the unassigned bytes 368..507
  std::copy(kJobMagic.begin(), kJobMagic.end(), out.begin());
  // The arguments are evaluated before the call, so the Word for the caller value is drawn before
  // the control block's Byte, and both come before the 64 bytes at 304. This order keeps a seeded
  // run repeatable.
  BuildControlBlock(out.subspan<4, 64>(), job, random.Word(), random);
  out[68] = s.SnEnabled ? 0x0F : 0;
  out[69] = 4;  // serial-number width in bytes
  Put16(out, 70, s.SnStep);
  Put32(out, 72, s.SnAddress);
  Put32(out, 76, s.SnStart);
  Put16(out, 80, s.ChipChecksum());
  Put16(out, 82, s.FileChecksum());
  out[84] = s.CountLimitOn ? 0x0F : 0;
  // As collected: 0xFFFFFFFF when the limit is off, 0 when a limit of 0 turned it off.
  Put32(out, 86, s.CountLimit);
  // A unit's own block, or its share of a count, limits it further: the smallest limit holds.
  if (block) Put32(out, 76, block->Start);
  // Any per-unit limit forces the count flag on and stores the smallest limit. Example: a job
  // limit of 1000, a block of 300 and a share of 500 store 300. With the job limit off and only a
  // share of 500, 500 is stored.
  if (block || countLimit) {
    const bool limited = s.CountLimitOn && s.CountLimit != 0 && s.CountLimit != 0xFFFFFFFF;
    std::uint32_t most = limited ? s.CountLimit : 0xFFFFFFFF;
    if (block) most = std::min(most, block->Count);
    if (countLimit) most = std::min(most, *countLimit);
    out[84] = 0x0F;
    Put32(out, 86, most);
  }
  std::copy(job.Images.OptionByteImage.begin(), job.Images.OptionByteImage.end(),
            out.begin() + 112);
  PutText(out.subspan(240, 16), job.Target.ChipName);
  PutText(out.subspan(256, 48), job.Target.ProductName);
  // Bytes 368 to 507 stay zero from the fill above.
  for (std::size_t i = 304; i < 368; ++i) out[i] = random.Byte();
  // The CRC covers bytes 0 to 507. The 16-bit sum is written after it and covers bytes 0 to 509,
  // CRC included, so the two lines must stay in this order.
  Put16(out, 508, FrameCrc16(out.first(508)));
  Put16(out, 510, std::accumulate(out.begin(), out.begin() + 510, 0u));
}

// Only the header bytes are written; the returned data area keeps whatever the last frame left
// there until the caller fills it.
std::span<std::uint8_t> Transmitter::Begin(Channel& ch, std::uint8_t code, std::uint16_t parameter,
                                           std::size_t dataLength) {
  std::span<std::uint8_t> frame(ch.TxFrame);
  frame[0] = code;
  Put16(frame, 1, parameter);
  frame[3] = job_.Target.ProgModel;
  frame[4] = job_.Target.ChipFamily;
  frame[5] = job_.Target.ChipSubType;
  Put16(frame, 6, static_cast<std::uint32_t>(dataLength));
  return frame.subspan(kFrameHeaderSize, dataLength);
}

// Uses caller value 0. A channel holding its own chip bytes gets its own flash CRC and chip sum in
// place of the job's. The block is returned so a caller can overwrite more fields afterwards.
std::span<std::uint8_t, 64> Transmitter::ControlBlockAt(std::span<std::uint8_t> data, int channel) {
  auto block = data.first<kControlBlockSize>();
  BuildControlBlock(block, job_, 0, random_);
  const ChipBytes& own = channels_.At(channel).Own;
  if (!own.Empty()) {
    Put16(block, 48, own.FlashCrc);
    Put16(block, 50, own.ChipSum);
  }
  return block;
}

bool Transmitter::Send(int channel, std::size_t dataLength) {
  Channel& ch = channels_.At(channel);
  const std::size_t length = kFrameHeaderSize + dataLength;
  // The CRC covers the header and data and is stored right after them. The check field is then
  // encoded along with them.
  Put16(ch.TxFrame, length, FrameCrc16(std::span(ch.TxFrame).first(length)));
  const std::size_t wireLength =
      EncodeFrame(std::span(ch.TxFrame).first(length + kFrameCheckSize), ch.TxWire);
  return transport_.SendData(channel, std::span(ch.TxWire).first(wireLength));
}

// Sends the fixed kIdentify frame as it stands; TxFrame is not touched and no CRC is added here.
bool Transmitter::SendIdentify(int channel) {
  Channel& ch = channels_.At(channel);
  const std::size_t wireLength = EncodeFrame(kIdentify, ch.TxWire);
  return transport_.SendData(channel, std::span(ch.TxWire).first(wireLength));
}

bool Transmitter::SendCommand(std::uint8_t code, std::uint16_t parameter, int channel) {
  ControlBlockAt(Begin(channels_.At(channel), code, parameter, kControlBlockSize), channel);
  return Send(channel, kControlBlockSize);
}

bool Transmitter::SendFlashBlock(std::uint8_t code, std::uint16_t block, std::uint32_t address,
                                 int channel) {
  constexpr std::size_t kLength = kControlBlockSize + kBlockBytes;
  Channel& ch = channels_.At(channel);
  const auto data = Begin(ch, code, block, kLength);
  ControlBlockAt(data, channel);
  // The block number is kept to 12 bits and the address to its 16-byte row. Block 4 with address
  // 0x123 gives offset 4096 + 0x120 = 4384.
  const std::size_t offset = (block & 0xFFFu) * 1024u + (address & 0xFFFFF0u);
  CopyImage(data.subspan(kControlBlockSize), job_.Images.FlashImage, offset);
  // Overlay runs after CopyImage, so whatever it writes replaces the image bytes in this block.
  // Sent is set only when it returns true.
  if (ch.Own.Overlay(data.subspan(kControlBlockSize), offset)) ch.Own.Sent = true;
  return Send(channel, kLength);
}

bool Transmitter::SendEepBlock(std::uint8_t lowByte, int channel) {
  // The data length is the smaller of the target's EEP size and the image size, so an EEP size of
  // 0 sends the control block alone.
  const std::size_t size = std::min<std::size_t>(job_.Target.EepSize, data::kEepImageSize);
  const auto data =
      Begin(channels_.At(channel), kCmdProgramData,
            static_cast<std::uint16_t>(kOtpImageMarker << 8 | lowByte), kControlBlockSize + size);
  ControlBlockAt(data, channel);
  std::copy_n(job_.Images.EepImage.begin(), size, data.begin() + kControlBlockSize);
  return Send(channel, kControlBlockSize + size);
}

// The sub-command travels as the parameter. The whole option-byte image follows the control block.
bool Transmitter::SendOptionBytes(int channel) {
  constexpr std::size_t kLength = kControlBlockSize + data::kOptionByteImageSize;
  const auto data = Begin(channels_.At(channel), kCmdService, kSubWriteOptionBytes, kLength);
  ControlBlockAt(data, channel);
  std::copy(job_.Images.OptionByteImage.begin(), job_.Images.OptionByteImage.end(),
            data.begin() + kControlBlockSize);
  return Send(channel, kLength);
}

// The parameter is the channel's BlockIndex, so the caller must set BlockIndex before sending.
bool Transmitter::SendReadCommand(std::uint8_t code, int channel) {
  Channel& ch = channels_.At(channel);
  ControlBlockAt(Begin(ch, code, ch.BlockIndex, kControlBlockSize), channel);
  return Send(channel, kControlBlockSize);
}

bool Transmitter::SendReadAddress(int channel) {
  const auto block = ControlBlockAt(
      Begin(channels_.At(channel), kCmdService, kSubReadAddress, kControlBlockSize), channel);
  // These fields overwrite bytes 48 to 53, which otherwise carry the flash CRC, the chip sum and
  // the OTP CRC. They must come after ControlBlockAt, which writes those bytes.
  Put32(block, 48, job_.Settings.ReadAddress);
  Put16(block, 52, job_.Settings.ReadCount);
  return Send(channel, kControlBlockSize);
}

// Writes the 512-byte job header right after the frame header, with this channel's own serial
// block and count share.
void Transmitter::BuildJobHeader(int channel) {
  std::span<std::uint8_t> frame(channels_.At(channel).TxFrame);
  link::BuildJobHeader(frame.subspan(kFrameHeaderSize).first<kJobHeaderSize>(), job_, random_,
                       channels_.At(channel).OwnBlock, channels_.At(channel).OwnCountLimit);
}

bool Transmitter::SendDownloadHeader(int channel) {
  constexpr std::uint16_t kParameter = 0;
  const bool otp = job_.Target.HasOtp;
  // 1024 bytes hold the job header twice; with OTP, the first 1024 bytes of the EEP image follow.
  const std::size_t length = otp ? 2048 : 1024;
  const auto data = Begin(channels_.At(channel), kCmdDownloadHeader, kParameter, length);
  BuildJobHeader(channel);
  // The second copy is taken from the first after it is built, so both halves carry the same
  // random bytes.
  std::copy_n(data.begin(), kJobHeaderSize, data.begin() + kJobHeaderSize);
  if (otp) std::copy_n(job_.Images.EepImage.begin(), 1024, data.begin() + 1024);
  // Scrambling comes last and covers every data byte, both header copies and any EEP bytes
  // included.
  Scramble(data, kParameter);
  return Send(channel, length);
}

bool Transmitter::SendDownloadBlock(std::uint8_t code, std::uint16_t block, std::uint32_t address,
                                    int channel) {
  // With OTP, this code carries the EEP image, limited to the smaller of the EEP and image sizes,
  // instead of a flash block.
  if (code == kCmdDownloadData && job_.Target.HasOtp) {
    const std::size_t size = std::min<std::size_t>(job_.Target.EepSize, data::kEepImageSize);
    const auto data = Begin(channels_.At(channel), code, block, size);
    std::copy_n(job_.Images.EepImage.begin(), size, data.begin());
    return Send(channel, size);
  }
  const auto data = Begin(channels_.At(channel), code, block, kBlockBytes);
  // Download frames carry no control block. Block 2 with address 0x35 reads from offset 2048 +
  // 0x30 = 2096.
  CopyImage(data, job_.Images.FlashImage, std::size_t{block} * 1024 + (address & 0xFFFF0u));
  return Send(channel, kBlockBytes);
}

bool Transmitter::SendDownloadDataBlock(std::uint16_t block, int channel) {
  Channel& ch = channels_.At(channel);
  const auto data = Begin(ch, kCmdDownloadBlock, block, kBlockBytes);
  // The data area lies at image offset 0x80000; the parameter counts on from the main flash.
  const std::size_t offset = 0x80000 + (std::size_t{block} - ch.BlockCount) * 1024;
  CopyImage(data, job_.Images.FlashImage, offset);
  return Send(channel, kBlockBytes);
}

bool Transmitter::SendRestart(int channel) {
  Channel& ch = channels_.At(channel);
  const auto data = Begin(ch, kCmdRestart, 0, 2);
  // The fixed restart header is copied from byte 1 on, over what Begin wrote there. The two data
  // bytes are then set to zero.
  std::copy(kRestartHeader.begin(), kRestartHeader.end(), ch.TxFrame.begin() + 1);
  data[0] = 0;
  data[1] = 0;
  return Send(channel, 2);
}

}  // namespace px800::link
