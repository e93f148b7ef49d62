/*
 * Converts a balloon notification between its fields and a fixed 2696-byte little-endian record:
 * three zero-terminated UTF-16 text areas of 64, 256 and 1024 units, then an 8-byte flash value.
 * Serialize and Parse share the offsets below, so a change to one side must be made on both.
 */
#include "core/game_client.h"

#include <cstring>

namespace vlm::core {
namespace {

void PutText(std::string& out, size_t offset, size_t chars, const std::u16string& text) {
  // At most chars-1 units are written, and Serialize starts from a zeroed buffer, so the last unit
  // stays zero: a 300-unit text in the 256-unit area keeps 255 units plus the terminator.
  size_t n = std::min(text.size(), chars - 1);
  for (size_t i = 0; i < n; ++i) {
    out[offset + 2 * i] = static_cast<char>(text[i] & 0xFF);
    out[offset + 2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
}

std::u16string GetText(const std::string& in, size_t offset, size_t chars) {
  std::u16string text;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c = static_cast<char16_t>(static_cast<uint8_t>(in[offset + 2 * i]) |
                                       (static_cast<uint8_t>(in[offset + 2 * i + 1]) << 8));
    // A zero unit ends the text; without one all `chars` units are read, so a sender that fills an
    // area to the end still parses.
    if (c == 0) break;
    text += c;
  }
  return text;
}

// Byte offsets: text at 128, sound at 640, the flash value at 2688, whose 8 bytes bring the record
// to kSize, 2696.
constexpr size_t kTextOffset = 2 * GameNotification::kTitleChars;
constexpr size_t kSoundOffset = kTextOffset + 2 * GameNotification::kTextChars;
constexpr size_t kWindowOffset = kSoundOffset + 2 * GameNotification::kSoundChars;

}  // namespace

std::string GameNotification::Serialize() const {
  std::string out(kSize, '\0');
  PutText(out, 0, kTitleChars, title);
  PutText(out, kTextOffset, kTextChars, text);
  PutText(out, kSoundOffset, kSoundChars, soundPath);
  for (int i = 0; i < 8; ++i) out[kWindowOffset + i] = static_cast<char>((flashWindow >> (8 * i)) & 0xFF);
  return out;
}

std::optional<GameNotification> GameNotification::Parse(const std::string& payload) {
  // Longer payloads are accepted; the bytes past the record are ignored.
  if (payload.size() < kSize) return std::nullopt;
  GameNotification n;
  n.title = GetText(payload, 0, kTitleChars);
  n.text = GetText(payload, kTextOffset, kTextChars);
  n.soundPath = GetText(payload, kSoundOffset, kSoundChars);
  for (int i = 0; i < 8; ++i)
    n.flashWindow |= static_cast<uint64_t>(static_cast<uint8_t>(payload[kWindowOffset + i])) << (8 * i);
  return n;
}

}  // namespace vlm::core
