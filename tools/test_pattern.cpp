/*
 * Builds the reference frame by computing each pixel on its own from its coordinates and the frame
 * size, using integer arithmetic apart from a square-root estimate that is then corrected.
 * patternPixel chooses the band by row and overwrites alpha with a diagonal ramp. fillTestPattern
 * walks rows top to bottom and stores the first bytesPerPixel bytes of each RGBA pixel, and
 * makeTestPattern allocates the buffer for it.
 */
#include "test_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr std::int64_t kGridSpacing = 32;
constexpr std::int64_t kGridLineWidth = 2;
constexpr std::int64_t kBullseyeRings = 5;

// position * 255 / (count - 1), truncated: 0 at the first of count positions, 255 at the last.
std::uint8_t ramp(std::int64_t position, std::int64_t count) {
    // With count 256 the output equals position, e.g. 128 * 255 / 255 = 128. A count of 1 or less
    // gives 0 without dividing by zero.
    return count <= 1 ? 0 : static_cast<std::uint8_t>(position * 255 / (count - 1));
}

// floor(sqrt(n)), exact for any n the pattern meets.
std::int64_t integerSqrt(std::int64_t n) {
    // The double result can land one off for large n; the two loops step it back to the exact
    // floor.
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n) --root;
    while ((root + 1) * (root + 1) <= n) ++root;
    return root;
}

// Fully saturated hue at 'value' brightness; hue runs over 6 sectors of 256 steps.
Rgba hueColour(std::int64_t hue, std::int64_t value) {
    const auto up = static_cast<std::int64_t>(hue & 255);
    const std::int64_t down = 255 - up;
    std::int64_t r = 0, g = 0, b = 0;
    // Sectors 0 to 5 cover hue 0 to 1535, e.g. hue 300 is sector 1 with up 44, giving r 211 and g
    // 255.
    switch (hue >> 8) {
        case 0:
            r = 255, g = up;
            break;
        case 1:
            r = down, g = 255;
            break;
        case 2:
            g = 255, b = up;
            break;
        case 3:
            g = down, b = 255;
            break;
        case 4:
            r = up, b = 255;
            break;
        default:
            r = 255, b = down;
            break;
    }
    // Truncating: value 255 keeps the channel, 0 makes it black.
    auto scale = [value](std::int64_t c) { return static_cast<std::uint8_t>(c * value / 255); };
    return {scale(r), scale(g), scale(b), 255};
}

// Rings alternating white and black inside the bullseye, a black grid over a colour field
// outside it.
Rgba lowerHalf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    // For a 256 by 128 lower band the radius is 42 and each ring 8 wide; ring index
    // floor(distance) / 8 is even, so white, at the centre.
    const std::int64_t radius = std::max<std::int64_t>(1, std::min(width, height) / 3);
    const std::int64_t dx = x - width / 2, dy = y - height / 2;
    const std::int64_t distanceSquared = dx * dx + dy * dy;
    if (distanceSquared < radius * radius) {
        const std::int64_t ringWidth = std::max<std::int64_t>(1, radius / kBullseyeRings);
        const bool white = integerSqrt(distanceSquared) / ringWidth % 2 == 0;
        return white ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    }
    // Coordinates are relative to the lower band, so its first two rows are a grid line.
    if (x % kGridSpacing < kGridLineWidth || y % kGridSpacing < kGridLineWidth) {
        return {0, 0, 0, 255};
    }
    const std::uint8_t r = ramp(x, width), g = ramp(y, height);
    return {r, g, static_cast<std::uint8_t>(255 - (r + g) / 2), 255};
}

Rgba patternPixel(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    // Rounded up so that even a frame 1 or 2 rows high starts with the grey ramp.
    const std::int64_t greyEnd = (height + 3) / 4, hueEnd = (height + 1) / 2;
    Rgba pixel;
    if (y < greyEnd) {
        const std::uint8_t level = ramp(x, width);
        pixel = {level, level, level, 255};
    } else if (y < hueEnd) {
        // Multiplying by 1535 lets the last column reach the final hue step.
        const std::int64_t hue = width <= 1 ? 0 : x * (6 * 256 - 1) / (width - 1);
        // Brightness falls from 255 on the first hue row to 0 on the last.
        pixel = hueColour(hue, 255 - ramp(y - greyEnd, hueEnd - greyEnd));
    } else {
        pixel = lowerHalf(x, y - hueEnd, width, height - hueEnd);
    }
    // x + y spans 0 to width + height - 2, so the bottom-right corner ramps to 255 and gets alpha
    // 0.
    pixel.a = static_cast<std::uint8_t>(255 - ramp(x + y, width + height - 1));
    return pixel;
}

}  // namespace

void fillTestPattern(std::span<std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                     std::uint32_t bytesPerPixel) {
    std::size_t offset = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba pixel = patternPixel(x, y, width, height);
            const std::uint8_t bytes[4] = {pixel.r, pixel.g, pixel.b, pixel.a};
            // With 3 bytes per pixel the alpha byte is dropped; frame must hold width * height *
            // bytesPerPixel bytes.
            std::copy_n(bytes, bytesPerPixel, frame.begin() + static_cast<std::ptrdiff_t>(offset));
            offset += bytesPerPixel;
        }
    }
}

std::vector<std::uint8_t> makeTestPattern(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t bytesPerPixel) {
    // The size_t first factor keeps the product from overflowing 32 bits.
    std::vector<std::uint8_t> frame(std::size_t{width} * height * bytesPerPixel);
    fillTestPattern(frame, width, height, bytesPerPixel);
    return frame;
}
