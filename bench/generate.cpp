// quimbrel-generate: writes a deterministic database.txt of N typical
// activities to stdout, for benchmarking.
//
//   quimbrel-generate N > database.txt
//
// Each record has a three-word title, a two-word location, an eight-word
// description, one of the four seasons, a year from 2000 to 2030 and a month
// from 1 to 12. The words come from fixed lists, picked by a small PRNG with
// a fixed seed, so the same N always gives the same bytes on every platform
// and standard library. A record averages about 88 bytes, so N = 1,000,000
// gives a file of about 88 MB.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// SplitMix64: tiny, fast, and exactly defined, unlike the standard
// distributions whose output differs between library implementations.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Value in [0, n). The modulo bias is negligible for these small n and
  // does not affect determinism.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Word lists. Their mean lengths set the record size: about 5.3 letters for
// title words, 5.8 for location words and 4.75 for description words, which
// with the spaces, separators, season, year and month makes about 88 bytes a
// line. Retune these if the lists change.
const char* const ACTIONS[] = {
    "Kayak", "Hike", "Climb", "Paddle",   "Cycle", "Explore",    "Visit",  "Sail",
    "Camp",  "Ski",  "Skate", "Swim",     "Tour",  "Walk",       "Picnic", "Fish",
    "Canoe", "Surf", "Ride",  "Snowshoe", "Watch", "Photograph", "Forage", "Row",
};
const char* const ADJECTIVES[] = {
    "the",     "misty", "northern", "quiet", "old",   "hidden", "sunny",   "frozen",
    "coastal", "wild",  "golden",   "windy", "upper", "lower",  "eastern", "silver",
};
const char* const NOUNS[] = {
    "bay",     "ridge", "river", "lakes", "harbour", "forest", "valley",  "canyon", "islands", "glacier",
    "meadows", "trail", "falls", "dunes", "marsh",   "coast",  "orchard", "caves",  "summit",  "lagoon",
};
const char* const PLACES[] = {
    "Harbour", "Mount", "Cedar",    "Maple",   "Granite", "Willow", "Eagle", "Pine",   "Silver", "Crystal",
    "Bramble", "Heron", "Foxglove", "Thistle", "Juniper", "Alder",  "Raven", "Copper", "Marsh",  "Stone",
};
const char* const PLACE_KINDS[] = {
    "Point",   "Ash",     "Creek",  "Valley",  "Lake",    "Park",   "Island",   "Cove",
    "Heights", "Springs", "Hollow", "Landing", "Reserve", "Bluffs", "Crossing", "Gardens",
};
const char* const WORDS[] = {
    "paddle", "along",  "through",  "cliffs", "around", "dawn",  "with",   "scenic", "guide",
    "two",    "days",   "onto",     "slopes", "bring",  "warm",  "boots",  "plus",   "lunch",
    "easy",   "path",   "families", "always", "ages",   "see",   "birds",  "near",   "water",
    "meet",   "beside", "old",      "bridge", "rent",   "gear",  "inside", "town",   "long",
    "views",  "over",   "hills",    "stop",   "cafe",   "after", "noon",   "wear",   "layers",
    "quiet",  "spot",   "sunset",   "snacks", "maps",   "camp",  "fire",
};

const char SEASONS[] = {'s', 'u', 'f', 'w'};

template <std::size_t N>
void append(std::string& out, const char* const (&list)[N], Rng& rng) {
  out += list[rng.below(N)];
}

void appendRecord(std::string& out, Rng& rng) {
  append(out, ACTIONS, rng);
  out += ' ';
  append(out, ADJECTIVES, rng);
  out += ' ';
  append(out, NOUNS, rng);
  out += '|';
  append(out, PLACES, rng);
  out += ' ';
  append(out, PLACE_KINDS, rng);
  out += '|';
  out += SEASONS[rng.below(4)];
  out += '|';
  // Description: eight words, the first one capitalised.
  std::size_t start = out.size();
  for (int i = 0; i < 8; ++i) {
    if (i > 0) {
      out += ' ';
    }
    append(out, WORDS, rng);
  }
  if (out[start] >= 'a' && out[start] <= 'z') {
    out[start] = static_cast<char>(out[start] - 'a' + 'A');
  }
  out += '|';
  out += std::to_string(2000 + rng.below(31));
  out += '|';
  out += std::to_string(1 + rng.below(12));
  out += '\n';
}

bool writeAll(const std::string& data) {
  if (data.empty()) {
    return true;
  }
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
}

bool parseCount(const char* text, unsigned long long& n) {
  if (text[0] < '0' || text[0] > '9') {
    return false;  // no sign, no blanks
  }
  errno = 0;
  char* end = nullptr;
  n = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0';
}

int fail(const char* what) {
  // Nothing more to do if the message cannot be written.
  static_cast<void>(
      std::fprintf(stderr, "quimbrel-generate: %s: %s\n", what, std::strerror(errno != 0 ? errno : EIO)));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long n = 0;
  if (argc != 2 || !parseCount(argv[1], n)) {
    static_cast<void>(std::fputs("usage: quimbrel-generate N > database.txt\n", stderr));
    return 2;
  }

  Rng rng(0x5155494D4252454CULL);  // fixed seed: same N, same bytes
  std::string buf = std::to_string(n) + "\n";
  const std::size_t flushAt = 1 << 20;
  buf.reserve(flushAt + 512);

  errno = 0;
  for (unsigned long long i = 0; i < n; ++i) {
    appendRecord(buf, rng);
    if (buf.size() >= flushAt) {
      if (!writeAll(buf)) {
        return fail("write failed");
      }
      buf.clear();
    }
  }
  if (!writeAll(buf)) {
    return fail("write failed");
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    return fail("write failed");
  }
  // The descriptor rather than the stream, which the C library still
  // flushes (now a no-op) and closes at exit.
  if (::close(STDOUT_FILENO) != 0) {
    return fail("closing output failed");
  }
  return 0;
}
