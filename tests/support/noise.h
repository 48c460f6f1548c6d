#pragma once
// Pseudo-random bytes, the same for a seed on every run: test images that no simple pattern
// could pass by accident.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennark::testing {

inline std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return v;
}

}  // namespace fennark::testing
