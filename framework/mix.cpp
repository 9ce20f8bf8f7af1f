#include "mix.h"

#include <cstddef>
#include <cstring>

namespace {

// round(((255 - A) * s + A * p) / 255); halves cannot occur since 255 is odd.
inline std::uint8_t plusByte(std::uint32_t s, std::uint32_t p, std::uint32_t a) {
    return static_cast<std::uint8_t>((2 * ((255 - a) * s + a * p) + 255) / 510);
}

// round(((255 - A) * 255 * s + A * A * p) / 255^2).
inline std::uint8_t overByte(std::uint32_t s, std::uint32_t p, std::uint32_t a) {
    return static_cast<std::uint8_t>((2 * ((255 - a) * 255 * s + a * a * p) + 65025) / 130050);
}

void compositePlus(std::uint8_t* dst, const std::uint8_t* processed, std::size_t pixels,
                   std::uint32_t a) {
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        for (std::size_t k = 0; k < 3; ++k) dst[i + k] = plusByte(dst[i + k], processed[i + k], a);
    }
}

void compositeOver(std::uint8_t* dst, const std::uint8_t* processed, std::size_t bytes,
                   std::uint32_t a) {
    for (std::size_t i = 0; i < bytes; ++i) dst[i] = overByte(dst[i], processed[i], a);
}

}  // namespace

std::int32_t mixFxAmount(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                         std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                         std::int32_t amount) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return kMixBadSize;
    const bool hasArea = width > 0 && height > 0;
    const std::size_t pixels =
        hasArea ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    const std::size_t bytes = pixels * static_cast<std::size_t>(bytesPerPixel);
    if (dst != nullptr && src != nullptr && dst != src) std::memcpy(dst, src, bytes);
    if (dst == nullptr || src == nullptr || processed == nullptr) return kMixNullBuffer;
    if (!hasArea) return kMixBadSize;
    const auto a = static_cast<std::uint32_t>(amount);
    if (bytesPerPixel == 4) {
        compositePlus(dst, processed, pixels, a);
    } else {
        compositeOver(dst, processed, bytes, a);
    }
    return kMixOk;
}
