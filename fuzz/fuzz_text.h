#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Fuzz input read as UTF-16 code units, two bytes each, little-endian: every
// code unit, unpaired surrogates and NUL included, can appear.
inline std::u16string FuzzText(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  }
  return text;
}

// A broken property ends the run as a crash, with the property named.
#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) {                                          \
      std::fprintf(stderr, "property failed: %s\n", #condition); \
      std::abort();                                              \
    }                                                            \
  } while (0)
