#pragma once

// Integers as the object formats store them, in either byte order.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZarvoBytes {

// The integer of `width` bytes (at most 8) at `at` of `bytes`, big-endian
// (`big`) or little-endian; the caller has checked that they are there.
inline std::uint64_t number(const std::string& bytes, std::size_t at, std::size_t width, bool big) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t index = big ? at + i : at + width - 1 - i;
        value = value << 8 | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

}  // namespace ZarvoBytes
