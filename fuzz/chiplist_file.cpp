// ChipList.dat as the start-up loads it: inflate, date and version, the packet. An input whose
// first byte is odd has its remaining bytes compressed first, so that the content behind a
// valid zlib stream is explored as well as the stream itself.

#include "chipbase/chip_list.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

using namespace fennark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (size > 0 && (data[0] & 1)) {
    uLongf length = compressBound(size - 1);
    file.resize(length);
    if (compress(file.data(), &length, data + 1, size - 1) != Z_OK) return 0;
    file.resize(length);
  }
  std::FILE* stream = file.empty() ? std::fopen("/dev/null", "rb") : fmemopen(file.data(), file.size(), "rb");
  if (!stream) return 0;
  ChipDatabase base;
  NullLog log;
  base.LoadChipList(stream, "24C02", log);
  std::fclose(stream);
  base.ChipListVersionText();
  return 0;
}
