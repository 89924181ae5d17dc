#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "wire/FirmwareFile.hpp"

namespace px800::sim {

// An emulated PX800LTR programmer unit with a target chip in its socket. It takes the bytes
// the host writes and gives back the bytes a unit would answer, paced at the line's speed on
// a virtual clock. Written from what a unit must do, not from the host's code, so that it
// checks the host.
class ProgrammerUnit {
 public:
  struct Config {
    std::string Product = "PX800LTR";  // "PX800XXX" for a unit running its loader
    std::string Version = "V2.10";
    std::uint32_t Seed = 1;  // makes the chip's unique ID
    std::uint32_t Baud = 0;  // 0: answers take no time
    // The firmware file the unit's firmware blocks must match; without one the unit takes no
    // firmware.
    std::shared_ptr<const wire::Firmware> Firmware;
  };

  // What a unit does wrong when told to.
  struct Faults {
    // This status instead of the command's own answer (code, and for 0x93 the sub-operation).
    struct Status {
      std::uint8_t Code = 0;
      std::optional<std::uint16_t> Parameter;
      std::uint8_t Answer = 0;
    };
    std::vector<Status> Statuses;
    // This long before the answer to a command (code, and for 0x93 the sub-operation) leaves:
    // a unit that takes its time, as a real one does over a large flash.
    struct Delay {
      std::uint8_t Code = 0;
      std::optional<std::uint16_t> Parameter;
      std::uint64_t Micros = 0;
    };
    std::vector<Delay> Delays;
    bool BadCheckOnNextReply = false;
    bool BadCheckOnEveryReply = false;
    bool Silent = false;             // answers nothing
    std::size_t GarbageBetween = 0;  // bytes of noise before every reply
    std::size_t PieceSize = 0;       // replies arrive in pieces of this size
    int HangUpAfter = -1;            // frames answered before the unit goes away
    int MuteAfter = -1;              // frames answered before the unit answers no more
  };

  // An answer: bytes that reach the host at a time, or the line hanging up.
  struct Delivery {
    std::uint64_t AtMicros = 0;
    std::vector<std::uint8_t> Bytes;
    bool HangUp = false;
    // The last piece of a chip's result report made by the unit itself: the result (0x06 good,
    // else failed); -1 on every other delivery.
    int ChipResult = -1;
  };

  // The emulated target chip.
  struct Chip {
    std::vector<std::uint8_t> Flash = std::vector<std::uint8_t>(std::size_t{4} * 1024 * 1024, 0xFF);
    std::array<std::uint8_t, 4096> DataArea = Erased<4096>();
    std::array<std::uint8_t, 128> OptionBytes = Erased<128>();
    bool Protected = false;
  };

  // The job a download stored.
  struct StoredJob {
    std::vector<std::uint8_t> Header;  // the 512-byte job header, unscrambled
    std::vector<std::uint8_t> Flash;   // blocks by their number
    std::vector<std::uint8_t> Data;    // data-area blocks
    bool Complete = false;             // a restart followed
  };

  explicit ProgrammerUnit(Config config);

  // Bytes written by the host at a time; the answers they cause.
  std::vector<Delivery> Write(std::span<const std::uint8_t> bytes, std::uint64_t nowMicros);

  // After a restart the unit programs chips by itself: the progress frames of one chip,
  // ending with its result (6 = good).
  std::vector<Delivery> ProduceChip(std::uint8_t result, std::uint64_t nowMicros);

  // The unit has restarted with a job stored: it programs chips by itself.
  bool Producing() const { return job_.Complete && !job_.Header.empty(); }
  // What it says it runs: its product name and firmware version.
  const std::string& Product() const { return config_.Product; }
  const std::string& Version() const { return config_.Version; }

  Chip& TargetChip() { return chip_; }
  const StoredJob& Job() const { return job_; }
  Faults& InjectedFaults() { return faults_; }
  std::size_t FramesAnswered() const { return answered_; }
  // Commands as received: code and parameter, in order.
  const std::vector<std::pair<std::uint8_t, std::uint16_t>>& Commands() const { return commands_; }

 private:
  template <std::size_t N>
  static std::array<std::uint8_t, N> Erased() {
    std::array<std::uint8_t, N> a;
    a.fill(0xFF);
    return a;
  }

  std::optional<std::vector<std::uint8_t>> Answer(std::span<const std::uint8_t> frame);
  std::vector<std::uint8_t> Reply(std::span<const std::uint8_t> request,
                                  std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> Status(std::span<const std::uint8_t> request, std::uint8_t status);
  std::vector<std::uint8_t> Identity() const;
  std::vector<Delivery> Deliver(std::vector<std::uint8_t> payload, std::uint64_t at);
  std::uint64_t DelayFor(std::span<const std::uint8_t> request) const;
  std::vector<std::uint8_t> FirmwareBlock(std::span<const std::uint8_t> frame);
  std::optional<std::vector<std::uint8_t>> FirmwareEnd(std::span<const std::uint8_t> frame);

  Config config_;
  Faults faults_;
  Chip chip_;
  StoredJob job_;
  std::vector<std::uint8_t> received_;
  std::vector<std::pair<std::uint8_t, std::uint16_t>> commands_;
  std::size_t answered_ = 0;
  std::uint64_t inboundFreeAt_ = 0;  // when the bytes from the host have all crossed the line
  std::uint64_t lineFreeAt_ = 0;     // when the unit's own answers have
  bool gone_ = false;
  std::set<int> firmwareBlocks_;  // blocks taken since the last end frame
};

}  // namespace px800::sim
