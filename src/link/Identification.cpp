/*
 * Decides what a frame received in link mode means. ReadText pulls the text out of an
 * identification reply, and StartsWith and VersionWord test its name and version; CheckDeviceReply
 * combines them into Accepted, TooOld or NoMatch. LinkHandler decodes the channel's frame and
 * passes progress frames to Messages. It then connects an accepted unit, hands a too-old unit, or
 * one whose text names the loader, to StartUpgrade, and otherwise marks the channel unconnected.
 * Channel state, gauges and the info panel are shared with the rest of the link layer through
 * references.
 */
#include "link/Identification.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "link/Receiver.hpp"
#include "link/texts.hpp"
#include "wire/FrameCodec.hpp"
#include "wire/Protocol.hpp"

namespace px800::link {

using namespace wire;

namespace {

// Longest identification text kept for display; the reply's text is also cut at its first zero
// byte.
constexpr std::size_t kMaxIdentText = 127;
constexpr std::size_t kMaxVersionWord = 8;
// Reply time-out given to a channel once its unit is connected.
constexpr std::uint16_t kRxTimeoutConnected = 500;

// The N+1 text bytes from textOffset, bytes below 0x20 or from 0x80 made 0; bytes past the
// end of the frame count as 0. Empty when the frame is not an identification reply.
std::string ReadText(std::span<const std::uint8_t> frame, std::size_t textOffset) {
  if (frame.size() < kFrameHeaderSize ||
      !std::equal(protocol::kIdentify.begin(), protocol::kIdentify.end(), frame.begin())) {
    return {};
  }
  // n comes from header bytes 6 and 7, little-endian, and n + 1 bytes are read; for example n = 10
  // yields an 11-character string.
  const std::size_t n = frame[6] | frame[7] << 8;
  if (n == 0) return {};
  std::string text(n + 1, '\0');
  // The loop stops at the frame's end, so positions it never reaches keep the zero they were
  // constructed with.
  for (std::size_t i = 0; i <= n && textOffset + i < frame.size(); ++i) {
    const std::uint8_t b = frame[textOffset + i];
    text[i] = (b < 0x20 || b >= 0x80) ? '\0' : static_cast<char>(b);
  }
  return text;
}

bool StartsWith(const std::string& text, std::string_view name) {
  // A name that contains a zero byte never matches, whatever the text holds.
  return text.size() >= name.size() && std::string_view(text).substr(0, name.size()) == name &&
         name.find('\0') == std::string_view::npos;
}

// The version word: the first "V" right after a blank, and what follows it up to the next
// blank or comma, at most eight characters in all.
std::string_view VersionWord(std::string_view text) {
  // Starts at 1 because the V must follow a blank, so a V at index 0 is never found. In "PX800
  // V2.05,rev" the V at 6 follows a blank and the word runs to the comma: "V2.05". A zero byte
  // does not end the word; only a blank, a comma, the text's end or the eight-character limit
  // does.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != 'V' || text[i - 1] != ' ') continue;
    std::size_t end = i + 1;
    while (end < text.size() && end - i < kMaxVersionWord && text[end] != ' ' && text[end] != ',') {
      ++end;
    }
    return text.substr(i, end - i);
  }
  return {};
}

// Versions compare as text, character by character, up to the end of the minimum.
bool OlderThan(std::string_view version, const FirmwareVersion& minimum) {
  // A minimum whose first character is zero accepts any version.
  if (minimum[0] == '\0') return false;
  // A reply with no version word counts as older than any set minimum.
  if (version.empty()) return true;
  // Compares unsigned character codes, so "V10" is older than "V2.05" because '1' < '2'. A shorter
  // version that matches so far is not older: "V2" against "V2.05" returns false.
  for (std::size_t i = 0; i < version.size() && i < minimum.size(); ++i) {
    const auto have = static_cast<unsigned char>(version[i]);
    const auto need = static_cast<unsigned char>(minimum[i]);
    if (have != need) return have < need;
    // The minimum's zero padding ends the comparison, so a longer version that matches the whole
    // minimum is not older.
    if (need == 0) break;
  }
  return false;
}

}  // namespace

std::string_view FirmwareVersionOf(std::string_view identText) {
  return VersionWord(identText);
}

DeviceCheck CheckDeviceReply(std::span<const std::uint8_t> frame, std::string_view expected,
                             const FirmwareVersion& minimum, std::string& identText,
                             std::size_t textOffset) {
  const std::string text = ReadText(frame, textOffset);
  if (!StartsWith(text, expected)) return DeviceCheck::NoMatch;
  // When the text has no zero, find returns npos and only the 127-character limit applies.
  const std::string shown = text.substr(0, std::min(text.find('\0'), kMaxIdentText));
  // identText is written only on Accepted; on TooOld and NoMatch the caller's string is left as it
  // was.
  if (OlderThan(VersionWord(text), minimum)) return DeviceCheck::TooOld;
  identText = shown;
  return DeviceCheck::Accepted;
}

bool CheckUpgradeName(std::span<const std::uint8_t> frame, std::string_view name,
                      std::size_t textOffset) {
  return StartsWith(ReadText(frame, textOffset), name);
}

void Identification::LinkHandler(int channel, std::size_t frameLength) {
  Channel& ch = channels_.At(channel);
  std::span<const std::uint8_t> frame;
  if (DecodeRxFrame(ch, frameLength, frame) != 0) return;  // dropped without a word
  if (frame[0] == protocol::kProgressFrame) {
    messages_.ReportProgress(channel, frame);
    return;
  }
  if (frame[0] == protocol::kIgnoredFrame) return;

  std::string text;
  // The product name is checked first; the loader name is tried only after NoMatch.
  switch (CheckDeviceReply(frame, protocol::kProductName, MinFirmwareVersion, text,
                           protocol::kIdentTextOffset)) {
    case DeviceCheck::Accepted:
      IdentText = text;
      ch.Ident = text;
      view_.gauges.SetPresent(channel, true);
      // LinkedCount counts every accepted reply, including repeated replies from a channel.
      ++LinkedCount;
      ch.LinkConnected = true;
      ch.OpState = kOpIdle;
      ch.RxTimeout = kRxTimeoutConnected;
      view_.infoPanel.SetCaption(text);
      messages_.LogChannelLine(fmt::format(texts::kDeviceFound, text), channel);
      return;
    case DeviceCheck::TooOld:
      view_.gauges.SetPresent(channel, true);
      // StartUpgrade may be unset; then the unit is only marked present.
      if (StartUpgrade) StartUpgrade(channel);
      return;
    case DeviceCheck::NoMatch:
      break;
  }
  if (CheckUpgradeName(frame, protocol::kLoaderName, protocol::kIdentTextOffset)) {
    view_.gauges.SetPresent(channel, true);
    if (StartUpgrade) StartUpgrade(channel);
    return;
  }
  // Any other reply leaves the channel unconnected and tells the operator that no device was
  // found.
  ch.LinkConnected = false;
  view_.infoPanel.SetCaption(std::string(texts::kNoDevicePanel));
  messages_.LogChannelLine(texts::kNoDeviceLine, channel);
}

}  // namespace px800::link
