#include "base/utf8.h"

namespace {

bool isContinuation(int byte) { return byte >= 0x80 && byte <= 0xbf; }

// The length of the sequence that 'lead' begins, or 0 when it begins none of
// two bytes or more (an ASCII byte, a continuation byte, or one never used).
std::size_t sequenceLength(int lead) {
  if (lead >= 0xc2 && lead <= 0xdf) {
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return 4;
  }
  return 0;
}

// Whether 'second' may follow 'lead': some leads allow only part of the
// continuation bytes, so that no character is encoded too long, as a
// surrogate or beyond U+10FFFF.
bool canFollow(int lead, int second) {
  switch (lead) {
    case 0xe0:
      return second >= 0xa0 && second <= 0xbf;
    case 0xed:
      return second >= 0x80 && second <= 0x9f;
    case 0xf0:
      return second >= 0x90 && second <= 0xbf;
    case 0xf4:
      return second >= 0x80 && second <= 0x8f;
    default:
      return isContinuation(second);
  }
}

}  // namespace

std::size_t keepWholeCharacters(std::string_view kept, int next) {
  if (!isContinuation(next)) {
    return kept.size();
  }
  // The lead byte of a split character stands at most three bytes from the
  // end, after it only continuation bytes.
  constexpr std::size_t longestStart = 3;
  for (std::size_t back = 1; back <= longestStart && back <= kept.size(); ++back) {
    const std::size_t start = kept.size() - back;
    const int byte = static_cast<unsigned char>(kept[start]);
    if (isContinuation(byte)) {
      continue;
    }
    const int second = back == 1 ? next : static_cast<unsigned char>(kept[start + 1]);
    return sequenceLength(byte) > back && canFollow(byte, second) ? start : kept.size();
  }
  return kept.size();
}

std::size_t characterLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(text[i])); };
  const int lead = byte(0);
  if (lead < 0x80) {
    return 1;
  }
  const std::size_t length = sequenceLength(lead);
  if (length == 0 || text.size() < length || !canFollow(lead, byte(1))) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i))) {
      return 0;
    }
  }
  return length;
}
