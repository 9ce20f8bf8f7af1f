#include "host.h"

std::vector<std::uint8_t> seededFrame(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> frame(bytes);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : frame) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t pick = state >> 24;
        byte = pick < 40 ? 0 : pick < 80 ? 255 : static_cast<std::uint8_t>(state >> 8);
    }
    return frame;
}
