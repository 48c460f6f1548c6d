#include "buffer/intel_hex.h"

#include "base/regular_file.h"
#include "base/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fennark {
namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The two upper-case digits of each byte value, in one table.
struct HexPairs {
  char pair[256][2];
  HexPairs() {
    for (int i = 0; i < 256; ++i) {
      pair[i][0] = kHexDigits[i >> 4];
      pair[i][1] = kHexDigits[i & 15];
    }
  }
};

inline char* PutByte(char* out, const HexPairs& hp, unsigned v) {
  std::memcpy(out, hp.pair[v & 0xFF], 2);
  return out + 2;
}

// The 32 upper-case digits of 16 bytes; returns their sum.
inline unsigned PutSixteen(char* out, const HexPairs& hp, const std::uint8_t* data) {
#if defined(__SSE2__)
  // The unaligned load is needed since data may start at any address.
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i low4 = _mm_set1_epi8(0x0F);
  auto ascii = [](__m128i n) {
    // Nibbles above 9 need 7 more to get from the characters after '9' to 'A': 10 gives 48 + 10 +
    // 7 = 65, which is 'A'.
    const __m128i letter = _mm_cmpgt_epi8(n, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8('A' - '0' - 10)));
  };
  // The shift works on 16-bit lanes, so bits of the neighbouring byte move into the upper half of
  // the lower one; the mask removes them.
  const __m128i hi = ascii(_mm_and_si128(_mm_srli_epi16(d, 4), low4));
  const __m128i lo = ascii(_mm_and_si128(d, low4));
  // Interleaving puts each high digit before its low digit: the first 8 bytes fill out[0..15], the
  // other 8 fill out[16..31].
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(hi, lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(hi, lo));
  // Against zero, the sum of absolute differences is the plain byte sum, one per 8 bytes. Each is
  // at most 8 * 255 = 2040, so reading the second half's sum as 16-bit word 4 loses nothing.
  const __m128i sums = _mm_sad_epu8(d, _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
  unsigned sum = 0;
  for (int k = 0; k < 16; ++k) {
    sum += data[k];
    out = PutByte(out, hp, data[k]);
  }
  return sum;
#endif
}

// Digit values of both cases; -1 for every other character.
struct DigitTable {
  signed char v[256];
  DigitTable() {
    std::memset(v, -1, sizeof v);
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      v['A' + i] = static_cast<signed char>(10 + i);
      v['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};

const DigitTable& Digits() {
  static const DigitTable table;
  return table;
}

// The byte at two digits, or -1 when either is no hexadecimal digit.
inline int PairAt(const DigitTable& dt, const char* s) {
  // The unsigned cast keeps characters above 0x7F from becoming negative indexes.
  const int hi = dt.v[static_cast<unsigned char>(s[0])];
  const int lo = dt.v[static_cast<unsigned char>(s[1])];
  // A -1 on either side leaves the sign bit set in hi | lo, so one test covers both digits.
  return (hi | lo) < 0 ? -1 : (hi << 4) | lo;
}

// Reads the file in large blocks and hands it out as the strings a 256-byte fgets would
// return: a line with its break, or the first 255 characters of a longer one.
class LineReader {
 public:
  static constexpr std::size_t kMaxRead = 255;

  explicit LineReader(std::FILE* f) : f_(f), buf_(kBlock + kMaxRead) {}

  // Everything read from the file so far.
  std::uint64_t Taken() const { return taken_; }

  // False at the end of the file.
  bool Next(const char** text, std::size_t* length) {
    // Refilling as soon as less than a full read remains means a line is never cut at the edge of
    // the buffer. It also moves the buffer's content, so text from an earlier call is valid only
    // until the next one.
    if (end_ - pos_ < kMaxRead && !eof_) Refill();
    if (pos_ == end_) return false;
    const std::size_t avail = std::min(end_ - pos_, kMaxRead);
    const char* start = buf_.data() + pos_;
    const void* nl = std::memchr(start, '\n', avail);
    // Without a break in reach the piece is 255 characters long, and the rest of the line comes
    // back as the next piece.
    const std::size_t n = nl ? static_cast<const char*>(nl) - start + 1 : avail;
    *text = start;
    *length = n;
    pos_ += n;
    return true;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  void Refill() {
    const std::size_t keep = end_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, keep);
    pos_ = 0;
    end_ = keep;
    while (end_ < buf_.size() && !eof_) {
      const std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
      if (got == 0) eof_ = true;
      end_ += got;
      taken_ += got;
    }
  }

  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t taken_ = 0;
  bool eof_ = false;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int WriteIntelHex(const char* fileName, const std::uint8_t* data, std::uint32_t size, std::string* error) {
  static const HexPairs hp;
  SafeFileWriter out;
  auto failed = [&] {
    if (error) *error = out.ErrorText();
    return 0;
  };
  if (!out.Open(fileName)) return failed();

  // A data line is at most 45 characters; the block is flushed before it could overflow.
  constexpr std::size_t kBlock = 1 << 20;
  // A segment starts with fewer than kBlock characters pending. Its 17-character address record
  // and one 45-character data line reach at most kBlock - 1 + 62, which the 64 spare bytes hold.
  std::vector<char> block(kBlock + 64);
  char* w = block.data();
  bool ok = true;
  auto flush = [&] {
    // After one failed write ok stays false and later blocks are dropped, but w is still reset, so
    // formatting stays inside the block.
    ok = ok && out.Write(block.data(), static_cast<std::size_t>(w - block.data()));
    w = block.data();
  };

  const std::uint32_t full = size / 65536, rest = size % 65536;
  // Runs once more than there are full segments: a size of 0 or an exact multiple of 65536 ends
  // with an address record that has no data lines.
  for (std::uint32_t s = 0; s <= full; ++s) {
    std::memcpy(w, ":02000004", 9);
    w += 9;
    w = PutByte(w, hp, s >> 8);
    w = PutByte(w, hp, s);
    // Count 2 and type 4 sum to 6, so the checksum starts from 0x100 - 6 = 0xFA; PutByte keeps the
    // low byte. Segment 1 gives :020000040001F9.
    w = PutByte(w, hp, 0xFA - (s >> 8) - s);
    *w++ = '\r';
    *w++ = '\n';
    const std::uint32_t segSize = s < full ? 65536 : rest;
    const std::uint8_t* seg = data + static_cast<std::size_t>(s) * 65536;
    for (std::uint32_t o = 0; o < segSize;) {
      const std::uint32_t n = segSize - o < 16 ? segSize - o : 16;
      // The checksum covers count and both address bytes too; type 00 adds nothing. A full line at
      // 0x0100 starts with 16 + 1 + 0 = 17.
      unsigned sum = n + (o >> 8) + (o & 0xFF);
      *w++ = ':';
      w = PutByte(w, hp, n);
      w = PutByte(w, hp, o >> 8);
      w = PutByte(w, hp, o);
      *w++ = '0';
      *w++ = '0';
      if (n == 16) {
        sum += PutSixteen(w, hp, seg + o);
        w += 32;
      } else {
        for (std::uint32_t k = 0; k < n; ++k) {
          sum += seg[o + k];
          w = PutByte(w, hp, seg[o + k]);
        }
      }
      // A sum with low byte 0 gives 0x100 here, which PutByte writes as 00.
      w = PutByte(w, hp, 0x100 - (sum & 0xFF));
      *w++ = '\r';
      *w++ = '\n';
      o += n;
      if (static_cast<std::size_t>(w - block.data()) >= kBlock) flush();
    }
  }
  std::memcpy(w, ":00000001FF\r\n", 13);
  w += 13;
  flush();
  return ok && out.Commit() ? 1 : failed();
}

int ReadIntelHex(const char* fileName, std::uint8_t* dest, std::uint32_t* copied, std::string* error,
                 std::uint64_t fileLimit) {
  if (copied) *copied = 0;
  if (error) error->clear();
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(fileName, "r", &why));
  if (!file) {
    if (error) *error = "Can not open file " + why;
    return 0;
  }
  const auto tooLong = [&] {
    if (error)
      *error = "The file " + std::string(fileName) + " is longer than any Intel HEX file for the buffer (more than " +
               std::to_string(fileLimit) + " bytes): reading stopped, nothing was loaded";
    return 0;
  };

  // The work image is made of 64 KiB blocks, each allocated as erased (0xFF) when a record
  // first touches it: a small file costs little, and address gaps read as an erased chip.
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks(IntelHexImageSize / kBlock);
  auto put = [&](std::size_t at, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      std::unique_ptr<std::uint8_t[]>& block = blocks[at / kBlock];
      if (!block) {
        block.reset(new std::uint8_t[kBlock]);
        std::memset(block.get(), 0xFF, kBlock);
      }
      const std::size_t k = std::min(n, kBlock - at % kBlock);
      std::memcpy(block.get() + at % kBlock, bytes, k);
      at += k;
      bytes += k;
      n -= k;
    }
  };
  enum class Mode { None, Segment, Linear } mode = Mode::None;
  std::uint32_t segment = 0, upper = 0;
  std::uint64_t highest = 0;
  bool kept = false, endSeen = false;

  const DigitTable& dt = Digits();
  LineReader reader(file.get());
  const char* line;
  std::size_t len;
  // A read holds at most 255 characters, so a record that passed the length check has at
  // most 4 + 122 + 1 bytes.
  std::uint8_t rec[128];
  while (reader.Next(&line, &len)) {
    // Counted as it is read: a file that grows meanwhile stops here too.
    if (reader.Taken() > fileLimit) return tooLong();
    if (len && line[len - 1] == '\n') --len;
    if (len && line[len - 1] == '\r') --len;
    if (len == 0 || line[0] != ':') {
      if (!endSeen) return 0;
      continue;
    }
    // Count, address, type, data, checksum: every field must be there as digit pairs, and
    // the bytes must sum to 0 modulo 256.
    if (len < 11) return 0;
    const int count = PairAt(dt, line + 1);
    if (count < 0 || len < 11 + 2 * static_cast<std::size_t>(count)) return 0;
    unsigned sum = 0;
    const std::size_t pairs = 4 + static_cast<std::size_t>(count) + 1;
    for (std::size_t i = 0; i < pairs; ++i) {
      const int b = PairAt(dt, line + 1 + 2 * i);
      if (b < 0) return 0;
      rec[i] = static_cast<std::uint8_t>(b);
      sum += static_cast<unsigned>(b);
    }
    if (sum & 0xFF) return 0;
    const std::uint32_t address = (static_cast<std::uint32_t>(rec[1]) << 8) | rec[2];
    const std::uint8_t type = rec[3];
    const std::uint8_t* payload = rec + 4;

    switch (type) {
      case 0x00: {
        const std::uint64_t phys = mode == Mode::Segment ? static_cast<std::uint64_t>(segment) * 16 + address
                                                         : static_cast<std::uint64_t>(upper) * 65536 + address;
        if (phys + static_cast<std::uint64_t>(count) > IntelHexImageSize) {
          if (mode == Mode::Segment)
            std::fprintf(stderr, "Data record skipped at %4X:%4X\n", segment, address);
          else
            std::fprintf(stderr, "Data record skipped at %8llX\n", static_cast<unsigned long long>(phys));
          break;
        }
        if (count == 0) return 0;
        const std::uint64_t top = phys + static_cast<std::uint64_t>(count) - 1;
        put(static_cast<std::size_t>(phys), payload, static_cast<std::size_t>(count));
        if (!kept || top > highest) highest = top;
        kept = true;
        break;
      }
      case 0x01:
        endSeen = true;
        break;
      case 0x02:
      case 0x04: {
        if (count < 2) return 0;
        const std::uint32_t value = (static_cast<std::uint32_t>(payload[0]) << 8) | payload[1];
        const Mode wanted = type == 0x02 ? Mode::Segment : Mode::Linear;
        if (mode == Mode::None) mode = wanted;
        if (mode == wanted) (type == 0x02 ? segment : upper) = value;
        break;
      }
      default:
        break;  // start addresses and unknown types carry nothing for the image
    }
  }
  if (std::ferror(file.get())) {
    if (error) *error = "Can not read file " + FileErrorText(fileName, errno);
    return 0;
  }

  if (kept) {
    const std::size_t n = static_cast<std::size_t>(highest + 1);
    for (std::size_t at = 0; at < n; at += kBlock) {
      const std::size_t len = std::min(kBlock, n - at);
      if (blocks[at / kBlock])
        std::memcpy(dest + at, blocks[at / kBlock].get(), len);
      else
        std::memset(dest + at, 0xFF, len);
    }
    if (copied) *copied = static_cast<std::uint32_t>(n);
  }
  return 1;
}

}  // namespace fennark
