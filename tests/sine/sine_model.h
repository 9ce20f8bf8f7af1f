// The sine displacements worked out pixel by pixel from their closed forms, in 64-bit
// arithmetic with explicit floor division and true modulo, for comparison with the passes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace sine_model {

using Frame = std::vector<std::uint8_t>;
using SineColumn = std::vector<std::int32_t>;  // 65536 entries

// trunc(65536 * sin(2 pi k / 65536)) with exact quarter turns.
inline SineColumn realSines() {
    SineColumn sines(65536);
    for (int k = 0; k < 65536; ++k) {
        sines[k] = static_cast<std::int32_t>(std::sin(k * 6.283185307179586 * 0x1p-16) * 65536.0);
    }
    // Quarter turns are set exactly: 0 at zero and half a turn, +65536 and -65536 at one and three
    // quarters. Every other entry is truncated toward zero by the cast.
    sines[0] = sines[32768] = 0;
    sines[16384] = 65536;
    sines[49152] = -65536;
    return sines;
}

inline std::int64_t floorShift16(std::int64_t v) {
    // Floor division by 65536, negatives included, unlike C++ /: -1 gives -1 and -65537 gives -2,
    // where -1 / 65536 would give 0.
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}
inline std::int64_t mod(std::int64_t v, std::int64_t n) {
    // For positive n the result always lies in [0, n), even for negative v: mod(-4096, 65536) =
    // 61440.
    return ((v % n) + n) % n;
}

struct Size {
    int width, height, bpp;
};

// Copies source pixel (sx, sy) to (x, y) for every pixel; `sample` gives (sx, sy).
template <class Sample>
Frame remap(const Frame& src, const Size& s, bool opaque, Sample sample) {
    Frame out(src.size());
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            // sample must return coordinates inside the frame; every model below wraps them with
            // mod.
            const auto [sx, sy] = sample(std::int64_t{x}, std::int64_t{y});
            for (int k = 0; k < s.bpp; ++k) {
                out[(std::size_t(y) * s.width + x) * s.bpp + k] =
                    src[(std::size_t(sy) * s.width + std::size_t(sx)) * s.bpp + k];
            }
            // Opaque forces alpha only at 4 bytes per pixel; 3-byte pixels are copied as they are.
            if (opaque && s.bpp == 4) out[(std::size_t(y) * s.width + x) * 4 + 3] = 255;
        }
    }
    return out;
}

struct Pair {
    std::int64_t x, y;
};

inline Frame var3(bool alongX, const Frame& src, const Size& s, std::int64_t framePhase,
                  std::int64_t rowStep, std::int64_t columnStep, std::int64_t amplitude,
                  bool opaque, const SineColumn& sine) {
    return remap(src, s, opaque, [&](std::int64_t x, std::int64_t y) {
        // In each row, the sine at y * rowStep scales amplitude; in each column, that row
        // amplitude is scaled again by the sine at framePhase + x * columnStep. Example: amplitude
        // 3, sine[1] = -65536 and sine[1000] = 100 give, in row 1, d = -3 + floor(-300 / 65536) =
        // -4, so y 1 samples row 97 of 100.
        const std::int64_t rowAmplitude = floorShift16(sine[mod(y * rowStep, 65536)] * amplitude);
        const std::int64_t d =
            rowAmplitude +
            floorShift16(rowAmplitude * sine[mod(framePhase + x * columnStep, 65536)]);
        return alongX ? Pair{mod(x + d, s.width), y} : Pair{x, mod(y + d, s.height)};
    });
}

inline Frame var2(const Frame& src, const Size& s, std::int64_t framePhase, std::int64_t rowStep,
                  std::int64_t columnStep, std::int64_t amplitude, bool opaque,
                  const SineColumn& sine) {
    return remap(src, s, opaque, [&](std::int64_t x, std::int64_t y) {
        const std::int64_t phase = mod(framePhase + y * rowStep + x * columnStep, 65536);
        // d runs from 0 to 2 * amplitude. Amplitude 41 with sine -100 gives 41 + floor(-4100 /
        // 65536) = 40.
        const std::int64_t d = amplitude + floorShift16(sine[phase] * amplitude);
        return Pair{x, mod(y + d, s.height)};
    });
}

inline Frame var1(const Frame& src, const Size& s, std::int64_t framePhase, std::int64_t pixelStep,
                  std::int64_t amplitudeX, std::int64_t amplitudeY, const SineColumn& sine) {
    return remap(src, s, false, [&](std::int64_t x, std::int64_t y) {
        // The phase advances with x + 2y. The x shift is amplitudeX plus the sine shares of both
        // amplitudes, while y moves by amplitudeY whatever the sine.
        const std::int64_t sn = sine[mod(framePhase + (x + 2 * y) * pixelStep, 65536)];
        const std::int64_t shift =
            amplitudeX + floorShift16(amplitudeX * sn) + floorShift16(amplitudeY * sn);
        return Pair{mod(x + shift, s.width), mod(y + amplitudeY, s.height)};
    });
}

}  // namespace sine_model
