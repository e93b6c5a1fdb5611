/*
 * Derives seeds and draws random values: MixSeed turns a seed and a stream number into a new seed,
 * and Integer and Normal draw from the generator.
 */
#include "random.h"

#include <cmath>
#include <numbers>

namespace sheetgen {

std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t stream) {
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (stream + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int Random::Integer(int low, int high) {
  if (high <= low)
    return low;
  // Both ends count, so 3 to 5 has a span of 3.
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<int>(engine_() % span);
}

double Random::Normal() {
  const double u1 = 1.0 - Unit(); // (0, 1], keeps log finite
  const double u2 = Unit();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

} // namespace sheetgen
