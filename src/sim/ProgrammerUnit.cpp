/*
 * Emulates one programmer unit on a serial line, in simulated microseconds. Write collects the
 * host's bytes, cuts them into delimited frames, decodes and checks each one, and passes it to
 * Answer. Answer acts on an in-memory chip and job store and builds a reply with Reply or Status.
 * Deliver encodes each reply into timed pieces, so the host sees realistic transfer times. The
 * Faults set through ApplyFault can override answers, delay or corrupt replies, break them up, or
 * make the unit fall silent or hang up. ProduceChip separately emits the progress frames of a chip
 * run.
 */
#include "sim/ProgrammerUnit.hpp"

#include <algorithm>
#include <cstring>

#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace px800::sim {
namespace {

using namespace wire::protocol;

// Answers a unit gives of its own.
constexpr std::uint8_t kOk = 0x00;
// Status bytes placed in the single data byte of a Status reply.
constexpr std::uint8_t kNotBlank = 0x15;
constexpr std::uint8_t kProtected = 0x13;
constexpr std::uint8_t kUnknownCommand = 0x25;
constexpr std::uint8_t kBadJobHeader = 0x34;
constexpr std::uint8_t kCommandError = 0x45;
constexpr std::uint8_t kBadPacket = 0x20;
constexpr std::uint8_t kVerifyError = 0x31;
constexpr std::uint8_t kPacketError = 0xC1;
constexpr std::uint8_t kPacketCheckError = 0xC2;
constexpr std::uint8_t kAddressError = 0xD0;
// A unit that goes away: its line goes this long after its last answer.
constexpr std::uint64_t kLineGoesAfterMicros = 50'000;

// The control block starts where a frame's data does, right after the header.
constexpr std::size_t kControlBlockOffset = wire::kFrameHeaderSize;

std::uint32_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  // Little-endian. A read that would run past the end returns 0 instead of reading out of bounds.
  return at + 1 < b.size() ? static_cast<std::uint32_t>(b[at] | b[at + 1] << 8) : 0;
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

// No bounds check: b must already hold at least at + 2 bytes.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void AppendCheck(std::vector<std::uint8_t>& frame) {
  // Appended low byte first, the order in which Write reads the check back with Get16.
  const std::uint16_t crc = wire::FrameCrc16(frame);
  frame.push_back(static_cast<std::uint8_t>(crc));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// count bytes of memory from offset; what lies outside reads as erased.
std::vector<std::uint8_t> Slice(std::span<const std::uint8_t> memory, std::size_t offset,
                                std::size_t count) {
  // For example, with 1024 bytes of memory, offset 1000 and count 64, 24 bytes are copied and the
  // other 40 stay 0xFF; an offset past the end gives all 0xFF.
  std::vector<std::uint8_t> out(count, 0xFF);
  if (offset < memory.size()) {
    std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(offset),
                std::min(count, memory.size() - offset), out.begin());
  }
  return out;
}

// Programs bytes at offset as NOR flash does: a write only clears bits (new = old AND data), so
// a chip that was not erased keeps its zero bits and a verify finds them. False when the bytes
// do not fit.
bool Program(std::span<std::uint8_t> memory, std::size_t offset,
             std::span<const std::uint8_t> bytes) {
  // Written as a subtraction so that offset + size cannot wrap.
  if (offset > memory.size() || memory.size() - offset < bytes.size()) return false;
  // For example, an old byte of 0xF0 programmed with 0x3C becomes 0x30.
  std::transform(bytes.begin(), bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(offset),
                 memory.begin() + static_cast<std::ptrdiff_t>(offset),
                 [](std::uint8_t data, std::uint8_t old) { return old & data; });
  return true;
}

}  // namespace

ProgrammerUnit::ProgrammerUnit(Config config) : config_(std::move(config)) {}

std::vector<ProgrammerUnit::Delivery> ProgrammerUnit::Write(std::span<const std::uint8_t> bytes,
                                                            std::uint64_t nowMicros) {
  std::vector<Delivery> out;
  // A unit that has hung up swallows all further input.
  if (gone_) return out;
  // Microseconds per byte, as 11 bit times per byte: at 115200 baud this is 11,000,000 / 115200 =
  // 95 µs. Baud 0 makes transfers instant.
  const std::uint64_t perByte = config_.Baud ? 11'000'000ull / config_.Baud : 0;
  // Bytes written in several pieces queue behind each other on the line.
  inboundFreeAt_ = std::max(inboundFreeAt_, nowMicros) + bytes.size() * perByte;
  const std::uint64_t arrived = inboundFreeAt_;
  received_.insert(received_.end(), bytes.begin(), bytes.end());

  // Frames are 0xC0, escaped bytes, 0xC0; anything between frames is skipped.
  for (;;) {
    auto start = std::find(received_.begin(), received_.end(), wire::kFrameEnd);
    // No delimiter anywhere: every byte received so far is noise and is dropped.
    if (start == received_.end()) {
      received_.clear();
      break;
    }
    auto body = start + 1;
    while (body != received_.end() && *body == wire::kFrameEnd) ++body;  // doubled delimiters
    const auto end = std::find(body, received_.end(), wire::kFrameEnd);
    if (end == received_.end()) {
      // body - 1 is the last delimiter of a doubled run, so exactly one opening delimiter is kept
      // for the next write to complete.
      received_.erase(received_.begin(), body - 1);  // keep the opening delimiter
      break;
    }
    // raw keeps both delimiters. Erasing through end consumes the closing one, so the next frame
    // needs its own opening delimiter.
    std::vector<std::uint8_t> raw(body - 1, end + 1);
    received_.erase(received_.begin(), end + 1);

    std::size_t rawLength = raw.size();
    std::vector<std::uint8_t> payload(raw.size());
    std::size_t length = 0;
    const std::uint8_t decoded = wire::DecodeFrame(raw, rawLength, payload, length);
    payload.resize(length);

    std::optional<std::vector<std::uint8_t>> answer;
    // The identify request is matched on its exact decoded bytes before any decode or check test,
    // and it is logged with parameter 0.
    if (length == kIdentify.size() &&
        std::equal(kIdentify.begin(), kIdentify.end(), payload.begin())) {
      commands_.emplace_back(kIdentify[0], 0);
      answer = Identity();
    } else if (decoded != 0) {
      answer = Status(payload, kPacketError);
    } else if (wire::FrameCrc16(std::span(payload).first(length - 2)) !=
               Get16(payload, length - 2)) {
      answer = Status(payload, kPacketCheckError);
    } else {
      answer = Answer(payload);
    }
    // MuteAfter below zero turns muting off, and the same holds for HangUpAfter. The frame has
    // already been answered and logged, so the chip and job keep changing while the unit is silent
    // or muted.
    const bool muted =
        faults_.MuteAfter >= 0 && answered_ >= static_cast<std::size_t>(faults_.MuteAfter);
    if (!answer || faults_.Silent || muted) continue;

    if (faults_.BadCheckOnNextReply || faults_.BadCheckOnEveryReply) {
      // Corrupts the last byte, which is the high byte of the check written by AppendCheck.
      answer->back() ^= 0x5A;
      faults_.BadCheckOnNextReply = false;
    }
    // A reply starts after its injected delay and no sooner than the end of the previous reply on
    // the same line.
    const std::uint64_t sendFrom = std::max(arrived + DelayFor(payload), lineFreeAt_);
    // The payload bytes plus two more for the delimiters, all at the line's per-byte rate.
    const std::uint64_t at = sendFrom + (answer->size() + 2) * perByte;
    lineFreeAt_ = at;
    auto deliveries = Deliver(std::move(*answer), at);
    out.insert(out.end(), deliveries.begin(), deliveries.end());
    ++answered_;
    if (faults_.HangUpAfter >= 0 && answered_ >= static_cast<std::size_t>(faults_.HangUpAfter)) {
      // Its last answer reaches the host before the line goes, as the bytes a unit sent before
      // its cable came out do.
      gone_ = true;
      // An empty delivery with its flag set marks the line going. The break leaves any frames
      // still buffered unanswered.
      out.push_back({at + kLineGoesAfterMicros, {}, true});
      break;
    }
  }
  // With hangup:0, a write that produced no answer takes the unit away as soon as its bytes have
  // arrived, without any answer.
  if (faults_.HangUpAfter == 0 && !gone_) {
    gone_ = true;
    out.push_back({arrived, {}, true});
  }
  return out;
}

std::uint64_t ProgrammerUnit::DelayFor(std::span<const std::uint8_t> request) const {
  // A request needs its code byte and the two parameter bytes; anything shorter is never delayed.
  if (request.size() < 3) return 0;
  const auto parameter = static_cast<std::uint16_t>(Get16(request, 1));
  for (const auto& delay : faults_.Delays) {
    // A rule without a parameter matches any parameter; the first matching rule wins.
    if (delay.Code == request[0] && (!delay.Parameter || *delay.Parameter == parameter)) {
      return delay.Micros;
    }
  }
  return 0;
}

std::vector<ProgrammerUnit::Delivery> ProgrammerUnit::Deliver(std::vector<std::uint8_t> payload,
                                                              std::uint64_t at) {
  std::vector<std::uint8_t> wire(wire::EncodedSizeLimit(payload.size()));
  // The encoding is built in a buffer of the size limit and cut to the length EncodeFrame returns,
  // less kFrameTrailer.
  wire.resize(wire::EncodeFrame(payload, wire) - wire::kFrameTrailer);
  if (faults_.GarbageBetween > 0) {
    // GarbageBetween bytes of 0x5A are placed in front of the encoded frame.
    std::vector<std::uint8_t> noisy(faults_.GarbageBetween, 0x5A);
    noisy.insert(noisy.end(), wire.begin(), wire.end());
    wire = std::move(noisy);
  }
  std::vector<Delivery> out;
  const std::size_t piece = faults_.PieceSize ? faults_.PieceSize : wire.size();
  // All pieces carry the same time. For example, 10 bytes with PieceSize 4 give pieces of 4, 4 and
  // 2; PieceSize 0 sends one piece.
  for (std::size_t from = 0; from < wire.size(); from += piece) {
    const std::size_t end = std::min(wire.size(), from + piece);
    out.push_back({at,
                   {wire.begin() + static_cast<std::ptrdiff_t>(from),
                    wire.begin() + static_cast<std::ptrdiff_t>(end)},
                   false});
  }
  return out;
}

std::vector<std::uint8_t> ProgrammerUnit::Identity() const {
  const std::string text = config_.Product + " " + config_.Version + ",emulated unit";
  // One extra zero byte follows the text. The length written at offset 6 counts only the text, not
  // that zero.
  std::vector<std::uint8_t> frame(kIdentTextOffset + text.size() + 1, 0);
  std::copy(kIdentify.begin(), kIdentify.end(), frame.begin());
  // The length is written at bytes 6–7 of the header, the same field that Answer reads the request
  // length from.
  Put16(frame, 6, static_cast<std::uint32_t>(text.size()));
  std::copy(text.begin(), text.end(), frame.begin() + kIdentTextOffset);
  AppendCheck(frame);
  return frame;
}

std::vector<std::uint8_t> ProgrammerUnit::Reply(std::span<const std::uint8_t> request,
                                                std::span<const std::uint8_t> data) {
  // The reply echoes the request header and replaces only its length field, so request must hold
  // at least kFrameHeaderSize bytes.
  std::vector<std::uint8_t> frame(request.begin(), request.begin() + wire::kFrameHeaderSize);
  Put16(frame, 6, static_cast<std::uint32_t>(data.size()));
  frame.insert(frame.end(), data.begin(), data.end());
  AppendCheck(frame);
  return frame;
}

std::vector<std::uint8_t> ProgrammerUnit::Status(std::span<const std::uint8_t> request,
                                                 std::uint8_t status) {
  std::vector<std::uint8_t> header(wire::kFrameHeaderSize, 0);
  // Pads a short or damaged request with zeros so that Reply always gets a full header.
  std::copy_n(request.begin(), std::min(request.size(), header.size()), header.begin());
  const std::uint8_t data[] = {status};
  return Reply(header, data);
}

std::optional<std::vector<std::uint8_t>> ProgrammerUnit::Answer(
    std::span<const std::uint8_t> frame) {
  const std::uint8_t code = frame[0];
  const auto parameter = static_cast<std::uint16_t>(Get16(frame, 1));
  const std::size_t n = Get16(frame, 6);
  const std::size_t room =
      frame.size() >= wire::kFrameOverhead ? frame.size() - wire::kFrameOverhead : 0;
  const auto data = frame.subspan(wire::kFrameHeaderSize, std::min(n, room));
  commands_.emplace_back(code, parameter);
  // Injected statuses replace the normal answer, and the command is not carried out.
  for (const auto& fault : faults_.Statuses) {
    if (fault.Code == code && (!fault.Parameter || *fault.Parameter == parameter)) {
      return Status(frame, fault.Answer);
    }
  }
  const auto control =
      frame.subspan(kControlBlockOffset, std::min<std::size_t>(kControlBlockSize, data.size()));
  const auto payload = data.subspan(std::min(kControlBlockSize, data.size()));
  // The parameter gives a 1 KB block number: parameter 3 means byte offset 3072.
  const std::size_t block = std::size_t{parameter} * 1024;

  switch (code) {
    case kCmdService:
      switch (parameter) {
        case kSubErase:
          std::fill(chip_.Flash.begin(), chip_.Flash.end(), 0xFF);
          chip_.DataArea.fill(0xFF);
          // Erasing also clears read protection, so the blank check answers after an erase.
          chip_.Protected = false;
          return Status(frame, kOk);
        case kSubBlankCheck: {
          if (chip_.Protected) return Status(frame, kProtected);
          // The size is given in KB at control offset 22: 64 checks the first 65536 bytes, 0
          // checks the whole flash, and larger values are cut to the flash size.
          const std::size_t size = std::size_t{Get16(control, 22)} * 1024;
          const auto end =
              chip_.Flash.begin() + static_cast<std::ptrdiff_t>(std::min(
                                        size ? size : chip_.Flash.size(), chip_.Flash.size()));
          const bool blank =
              std::all_of(chip_.Flash.begin(), end, [](auto b) { return b == 0xFF; });
          return Status(frame, blank ? kOk : kNotBlank);
        }
        case kSubReadOptionBytes:
          return Reply(frame, chip_.OptionBytes);
        case kSubWriteOptionBytes:
          // The write is rejected unless the payload covers every option byte.
          if (payload.size() < chip_.OptionBytes.size()) return Status(frame, kCommandError);
          std::copy_n(payload.begin(), chip_.OptionBytes.size(), chip_.OptionBytes.begin());
          return Status(frame, kOk);
        case kSubReadChipId: {
          std::array<std::uint8_t, 12> id{};
          // The ID depends only on Seed, so a unit built with the same seed always reports the
          // same 12 bytes.
          std::uint32_t x = config_.Seed * 2654435761u + 12345;
          for (auto& b : id) {
            x = x * 1103515245u + 12345;
            b = static_cast<std::uint8_t>(x >> 16);
          }
          return Reply(frame, id);
        }
        case kSubReadAddress: {
          const std::uint32_t address = Get32(control, 48);
          // Reads between 16 and 4096 bytes: a requested count of 8 reads 16 bytes.
          const std::size_t count = std::clamp<std::size_t>(Get16(control, 52), 16, 4096);
          const std::uint32_t flashStart = Get32(control, 38);
          const std::size_t offset =
              address >= flashStart ? address - flashStart : chip_.Flash.size();
          return Reply(frame, Slice(chip_.Flash, offset, count));
        }
        default:
          return Status(frame, kUnknownCommand);
      }
    case kCmdProgramFlash:
      return Status(frame, Program(chip_.Flash, block, payload) ? kOk : kAddressError);
    case kCmdProgramData:
      // A parameter whose high byte is kOtpImageMarker writes the data area from offset 0,
      // whatever its low byte.
      if ((parameter >> 8) == kOtpImageMarker) {
        return Status(frame, Program(chip_.DataArea, 0, payload) ? kOk : kAddressError);
      }
      return Status(frame, Program(chip_.DataArea, block, payload) ? kOk : kAddressError);
    case kCmdReadFlash:
      // Reads a whole kBlockBytes block, padded with 0xFF beyond the end of memory.
      return Reply(frame, Slice(chip_.Flash, block, kBlockBytes));
    case kCmdReadData:
      return Reply(frame, Slice(chip_.DataArea, block, kBlockBytes));
    case kCmdDownloadHeader: {
      if (data.size() != 1024 && data.size() != 2048) return Status(frame, kBadJobHeader);
      std::vector<std::uint8_t> plain(data.begin(), data.end());
      const auto key = ScrambleKey(parameter);
      // Bytes at even indices are XORed with key[0] and bytes at odd indices with key[1].
      for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= key[i & 1];
      const auto header = std::span(plain).first(kJobHeaderSize);
      // The header must appear twice, at offset 0 and at offset 512.
      const bool copiesAgree = std::equal(header.begin(), header.end(), plain.begin() + 512);
      unsigned sum = 0;
      for (std::size_t i = 0; i < 510; ++i) sum += header[i];
      const bool valid = copiesAgree &&
                         std::equal(kJobMagic.begin(), kJobMagic.end(), header.begin()) &&
                         wire::FrameCrc16(header.first(508)) == Get16(header, 508) &&
                         (sum & 0xFFFF) == Get16(header, 510);
      if (!valid) return Status(frame, kBadJobHeader);
      // A valid header starts a fresh job, which drops any blocks downloaded before it. The second
      // KB of a 2048-byte download becomes the job's data.
      job_ = StoredJob{};
      job_.Header.assign(header.begin(), header.end());
      if (plain.size() == 2048) job_.Data.assign(plain.begin() + 1024, plain.end());
      return Status(frame, kOk);
    }
    case kCmdDownloadBlock:
    case kCmdDownloadData: {
      std::vector<std::uint8_t>& into = code == kCmdDownloadBlock ? job_.Flash : job_.Data;
      // Rejects any block that would reach past 8 MiB. Data is stored as received, without
      // descrambling, and any gap is filled with 0xFF.
      if (block + data.size() > std::size_t{8} * 1024 * 1024) return Status(frame, kAddressError);
      if (into.size() < block + data.size()) into.resize(block + data.size(), 0xFF);
      std::copy(data.begin(), data.end(), into.begin() + static_cast<std::ptrdiff_t>(block));
      return Status(frame, kOk);
    }
    case kCmdFirmwareBlock:
      return FirmwareBlock(frame);
    case kCmdFirmwareEnd:
      return FirmwareEnd(frame);
    case kCmdRestart:
      if (!std::equal(kRestartHeader.begin(), kRestartHeader.end(), frame.begin() + 1)) {
        return Status(frame, kUnknownCommand);
      }
      job_.Complete = true;
      // Restarting marks the job complete and sends no reply.
      return std::nullopt;  // the unit restarts and says nothing
    default:
      return Status(frame, kUnknownCommand);
  }
}

// A block of new firmware: 2048 bytes of which each group of four carries three image bytes
// XOR the block key (low, high, low) and a 0, each byte XOR the pad byte 2048 places on; the
// pad is groups of three bytes below 255 and a 0.
std::vector<std::uint8_t> ProgrammerUnit::FirmwareBlock(std::span<const std::uint8_t> frame) {
  constexpr std::size_t kData = 2048;
  // The data lies at frame offsets 8 to 2055, and the pad starts at 2056. A full frame is 2056 +
  // 2080 pad bytes + 2 check bytes = 4138 bytes.
  constexpr std::size_t kPad = 8 + kData;
  if (!config_.Firmware) return Status(frame, kUnknownCommand);
  if (frame.size() != kPad + 2080 + 2 || Get16(frame, 6) != kFirmwareBlockData ||
      frame[1] % 4 != 0 || Get16(frame, 2) > 65524 || frame[4] == 0xFF || frame[5] == 0xFF) {
    return Status(frame, kBadPacket);
  }
  // The block number is the first parameter byte divided by 4: a value of 12 means block 3.
  const int block = frame[1] / 4;
  const std::uint8_t key[3] = {frame[2], frame[3], frame[2]};
  const auto& image = config_.Firmware->Image;
  for (std::size_t g = 0; g < 2080 / 4; ++g) {
    const auto pad = frame.subspan(kPad + 4 * g, 4);
    // Every pad group, including the 8 groups beyond the data, must have three bytes below 0xFF
    // and a zero last byte.
    if (pad[0] == 0xFF || pad[1] == 0xFF || pad[2] == 0xFF || pad[3] != 0) {
      return Status(frame, kBadPacket);
    }
    if (g >= kData / 4) continue;
    // Since the pad's fourth byte is 0, the data's fourth byte must be 0 as well.
    if ((frame[8 + 4 * g + 3] ^ pad[3]) != 0) return Status(frame, kBadPacket);
    for (std::size_t j = 0; j < 3; ++j) {
      const std::uint8_t sent = frame[8 + 4 * g + j] ^ pad[j] ^ key[j];
      // The image index wraps at its size. For block 1, group 0, byte 2, the index is 2048 + 2 =
      // 2050.
      if (sent != image[(std::size_t(block) * kData + 4 * g + j) % image.size()]) {
        return Status(frame, kVerifyError);
      }
    }
  }
  // A set, so a block sent twice counts once.
  firmwareBlocks_.insert(block);
  return Status(frame, kOk);
}

// The end of an upgrade: with every block of the firmware taken, the unit restarts into it
// and says it runs the file's version; otherwise it stays in its loader. Either way it says
// nothing now.
std::optional<std::vector<std::uint8_t>> ProgrammerUnit::FirmwareEnd(
    std::span<const std::uint8_t> frame) {
  const std::uint8_t expected[] = {kCmdFirmwareEnd, 0, 'R', 'S', 0, 0, 2, 0, 0, 0};
  if (!config_.Firmware) return Status(frame, kUnknownCommand);
  // The frame must be exactly these 10 bytes plus the 2-byte check.
  if (frame.size() != sizeof expected + 2 ||
      !std::equal(std::begin(expected), std::end(expected), frame.begin())) {
    return Status(frame, kBadPacket);
  }
  const wire::Firmware& firmware = *config_.Firmware;
  bool complete = true;
  for (int b = 0; b < firmware.Blocks(); ++b) complete = complete && firmwareBlocks_.contains(b);
  // Cleared in both cases, so each upgrade must send all of its blocks again.
  firmwareBlocks_.clear();
  if (complete) {
    config_.Product = std::string(kProductName);
    // The version runs up to the first NUL in MinVersion; an empty version keeps the old one.
    // Identity reports the new product and version from now on.
    const std::string version(firmware.MinVersion.data(),
                              ::strnlen(firmware.MinVersion.data(), firmware.MinVersion.size()));
    if (!version.empty()) config_.Version = version;
  } else {
    config_.Product = std::string(kLoaderName);
  }
  return std::nullopt;
}

std::vector<ProgrammerUnit::Delivery> ProgrammerUnit::ProduceChip(std::uint8_t result,
                                                                  std::uint64_t nowMicros) {
  std::vector<Delivery> out;
  if (gone_) return out;
  // Progress frames go through Deliver, so garbage and pieces apply to them, while silent, mute,
  // badcheck and line timing do not.
  const auto progress = [&](std::uint8_t stage, std::uint8_t code, std::uint16_t b,
                            std::uint16_t t) {
    std::vector<std::uint8_t> frame{kProgressFrame,
                                    stage,
                                    code,
                                    static_cast<std::uint8_t>(b),
                                    static_cast<std::uint8_t>(b >> 8),
                                    static_cast<std::uint8_t>(t),
                                    static_cast<std::uint8_t>(t >> 8),
                                    0};
    unsigned sum = 0;
    for (std::size_t i = 0; i < 7; ++i) sum += frame[i];
    // Makes the eight bytes sum to 0 modulo 256: a sum of 0x61 gives 0x9F.
    frame[7] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    AppendCheck(frame);
    auto deliveries = Deliver(std::move(frame), nowMicros);
    out.insert(out.end(), deliveries.begin(), deliveries.end());
  };
  // The used size in KB is read from header offset 24 when the header is long enough, and defaults
  // to 4 otherwise.
  const std::uint16_t usedKB = job_.Header.size() >= 4 + 22
                                   ? static_cast<std::uint16_t>(Get16(job_.Header, 4 + 20))
                                   : std::uint16_t{4};
  // One progress frame per 4 KB, with at least one: 64 KB gives blocks 0 to 15 out of 16.
  const auto blocks = static_cast<std::uint16_t>(std::max(1, usedKB / 4));
  progress(0x10, 0, 0, 0);
  progress(0x20, 0, 0, 0);
  progress(0x30, 0, 0, 0);
  for (std::uint16_t b = 0; b < blocks; ++b) progress(0x40, 0, b, blocks);
  progress(0x70, 0, 0, 0);
  progress(0xA0, 0, 0, 0);
  progress(0xF0, result, 0, 0);
  // The result is attached to the last delivery, which is the last piece of the final frame when
  // replies are split.
  if (!out.empty()) out.back().ChipResult = result;
  return out;
}

}  // namespace px800::sim
