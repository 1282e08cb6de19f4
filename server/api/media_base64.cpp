/*
 * Encodes and decodes base64 using the 64-character alphabet and a reverse table built from it at
 * compile time. Encoding writes whole 3-byte groups into a pre-sized buffer, then handles a one-
 * or two-byte tail. Decoding walks the characters through a four-state group position and emits a
 * byte at each group's second, third and fourth character. It throws when the input ends with a
 * group still open.
 */
#include "server/api/media_base64.h"

#include <array>

namespace ossel::api {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each alphabet character maps to its 6-bit value and every other byte to 0xFF, which the decoder
// skips.
constexpr std::array<unsigned char, 256> _decode_table() {
  std::array<unsigned char, 256> t{};
  for (auto &v : t) v = 0xFF;
  for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}

constexpr auto kTable = _decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_encode_append(out, bytes);
  return out;
}

void base64_encode_append(std::string &out, std::string_view bytes) {
  // Written by index into a sized buffer: this runs over files of up to 50 MiB.
  const std::size_t start = out.size();
  // Sized up to whole 4-character groups and pre-filled with '=', so the tail only overwrites data
  // characters and the padding is already there: 5 bytes give (5+2)/3*4 = 8 characters, the last
  // one '='.
  out.resize(start + (bytes.size() + 2) / 3 * 4, '=');
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  char *o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte writes two characters and keeps "=="; two bytes write three and keep "=".
    const unsigned v = (b[i] << 16) | (rest == 2 ? b[i + 1] << 8 : 0);
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
}

std::string base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  int quad_pos = 0;
  int pads = 0;
  unsigned left = 0;
  for (const char ch : text) {
    if (ch == '=') {
      // Padding only counts after at least two characters of a group; once the group is
      // complete nothing after it is read.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;
      continue;
    }
    const unsigned char v = kTable[static_cast<unsigned char>(ch)];
    if (v == 0xFF) continue;
    // A data character resets the '=' run, so a stray '=' between data characters is ignored.
    pads = 0;
    switch (quad_pos) {
      case 0:
        left = v;
        quad_pos = 1;
        break;
      case 1:
        out += static_cast<char>((left << 2) | (v >> 4));
        left = v & 0x0F;
        quad_pos = 2;
        break;
      case 2:
        out += static_cast<char>((left << 4) | (v >> 2));
        left = v & 0x03;
        quad_pos = 3;
        break;
      default:
        out += static_cast<char>((left << 6) | v);
        left = 0;
        quad_pos = 0;
        break;
    }
  }
  // A lone trailing character holds only 6 bits, too few for a byte. The count in the message is
  // rebuilt from the output, so 5 data characters give 3 bytes and report 5.
  if (quad_pos == 1)
    throw std::invalid_argument("Invalid base64-encoded string: number of data characters (" +
                                std::to_string(out.size() / 3 * 4 + 1) +
                                ") cannot be 1 more than a multiple of 4");
  // Two or three trailing characters without the '=' run that completes their group also throw, so
  // unpadded input is refused.
  if (quad_pos != 0) throw std::invalid_argument("Incorrect padding");
  return out;
}

}  // namespace ossel::api
