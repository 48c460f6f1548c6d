// ReadIntelHex on arbitrary file contents: no crash, no write outside the destination, and a
// read that copies stays within the image.
#include "buffer/intel_hex.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/fennark_fuzz_hex_" + std::to_string(::getpid());
  static std::vector<std::uint8_t> dest(fennark::IntelHexImageSize);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::uint32_t copied = 0;
  const int r = fennark::ReadIntelHex(path.c_str(), dest.data(), &copied);
  std::remove(path.c_str());
  if ((r != 0 && r != 1) || copied > fennark::IntelHexImageSize || (r == 0 && copied != 0)) std::abort();
  return 0;
}
