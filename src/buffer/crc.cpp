#include "buffer/crc.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define FENNARK_CRC_CLMUL 1
#endif

namespace fennark {
namespace {

// Slice k holds the register change of byte i followed by k zero bytes; slice 0 is the
// classic byte table.
constexpr int kSlices = 16;

template <typename Reg, Reg Poly>
struct SlicedTable {
  Reg t[kSlices][256];
  SlicedTable() {
    for (unsigned i = 0; i < 256; ++i) {
      Reg r = static_cast<Reg>(i);
      for (int b = 0; b < 8; ++b) r = (r & 1) ? static_cast<Reg>((r >> 1) ^ Poly) : static_cast<Reg>(r >> 1);
      t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k)
      for (unsigned i = 0; i < 256; ++i)
        t[k][i] = static_cast<Reg>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  }
};

using Crc16Table = SlicedTable<std::uint16_t, 0xA001>;
using Crc32Table = SlicedTable<std::uint32_t, 0xEDB88320u>;

// Function-local statics: built on first use, once, also when threads race for it.
const Crc16Table& Table16() {
  static const Crc16Table table;
  return table;
}
const Crc32Table& Table32() {
  static const Crc32Table table;
  return table;
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host assumed (x86-64, arm64)
}

// 16 bytes a round: the register is folded into the first word, then every byte indexes
// the slice for its distance from the end of the block.
template <typename Reg, typename Table>
Reg RunSliced(const Table& tb, Reg crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = tb.t;
  while (n >= 16) {
    const std::uint64_t a = Load64(p) ^ crc;
    const std::uint64_t b = Load64(p + 8);
    crc = static_cast<Reg>(
        t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
        t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
        t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
        t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56]);
    p += 16;
    n -= 16;
  }
  while (n--) crc = static_cast<Reg>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
  return crc;
}

#if FENNARK_CRC_CLMUL
// x^e mod P for the CRC-32 polynomial, bit-reflected and shifted left by one: the form in
// which a carry-less multiply of reflected data moves a 64-bit half e - 32 bits ahead.
constexpr std::uint64_t FoldConstant(int e) {
  std::uint64_t r = 1;
  for (int i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  std::uint64_t reflected = 0;
  for (int b = 0; b < 32; ++b)
    if (r & (1ull << b)) reflected |= 1ull << (31 - b);
  return reflected << 1;
}

// Folding a 128-bit lane over a distance of T bits: the lane's first (low) half moves by
// T + 64, its second half by T; the constants carry the 32-bit offset of the register.
constexpr std::uint64_t kFold512Lo = FoldConstant(512 + 32), kFold512Hi = FoldConstant(512 - 32);
constexpr std::uint64_t kFold128Lo = FoldConstant(128 + 32), kFold128Hi = FoldConstant(128 - 32);
static_assert(kFold512Lo == 0x154442BD4ull && kFold128Hi == 0x0CCAA009Eull, "fold constants");

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds 64-byte blocks in four lanes, then the lanes into one; what is left of the data
// (one lane of 16 bytes and a tail) has the same remainder as the whole and goes through
// the byte table. Needs n >= 64.
__attribute__((target("pclmul,sse2"))) std::uint32_t Crc32Clmul(std::uint32_t crc, const std::uint8_t* p,
                                                                std::size_t n) {
  auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  while (n >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), load(p));
    x1 = _mm_xor_si128(Fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), load(p + 48));
    p += 64;
    n -= 64;
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  x1 = _mm_xor_si128(Fold(x0, k128), x1);
  x2 = _mm_xor_si128(Fold(x1, k128), x2);
  x3 = _mm_xor_si128(Fold(x2, k128), x3);
  while (n >= 16) {
    x3 = _mm_xor_si128(Fold(x3, k128), load(p));
    p += 16;
    n -= 16;
  }
  std::uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x3);
  const Crc32Table& tb = Table32();
  std::uint32_t r = RunSliced<std::uint32_t>(tb, 0, lane, 16);
  return RunSliced<std::uint32_t>(tb, r, p, n);
}

bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
}
#endif

}  // namespace

void BuildCRC16Table() { (void)Table16(); }
void BuildCRC32Table() { (void)Table32(); }

std::uint16_t UpdateCRC16(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ Table16().t[0][(crc ^ byte) & 0xFF]);
}

std::uint32_t UpdateCRC32(std::uint32_t crc, std::uint32_t byte) {
  return (crc >> 8) ^ Table32().t[0][(crc ^ byte) & 0xFF];
}

std::uint16_t CRC16Run(std::uint16_t crc, const std::uint8_t* data, std::size_t length) {
  if (length == 0) return crc;
  return RunSliced<std::uint16_t>(Table16(), crc, data, length);
}

std::uint32_t CRC32Run(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  if (length == 0) return crc;
#if FENNARK_CRC_CLMUL
  if (length >= 64 && HaveClmul()) return Crc32Clmul(crc, data, length);
#endif
  return RunSliced<std::uint32_t>(Table32(), crc, data, length);
}

std::uint16_t CRC16(std::size_t length, const std::uint8_t* data) { return CRC16Run(0, data, length); }

std::uint32_t CRC32(std::size_t length, const std::uint8_t* data) {
  return CRC32Run(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

}  // namespace fennark
