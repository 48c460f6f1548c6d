// The E2P reader on arbitrary file contents, from a memory-backed file.
#include "buffer/e2p_file.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> dest(1 << 16);
  // An empty buffer is skipped because fmemopen may refuse a size of 0.
  if (size == 0) return 0;
  std::vector<std::uint8_t> copy(data, data + size);
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  std::size_t n = 0;
  const fennark::E2PResult r = fennark::ReadE2P(f, dest.data(), dest.size(), &n);
  std::fclose(f);
  const std::size_t data_bytes = size > fennark::E2PHeaderSize ? size - fennark::E2PHeaderSize : 0;
  // Success must report the bytes after the header, capped at the 65536 of dest: a header plus 100
  // bytes gives 100. Any other result must report 0.
  if (r == fennark::E2PResult::Ok ? n != std::min(data_bytes, dest.size()) : n != 0) std::abort();
  return 0;
}
