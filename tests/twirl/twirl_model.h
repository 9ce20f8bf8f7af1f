// The twirl worked out the long way, pixel by pixel, in 64-bit arithmetic with explicit floor
// divisions and true modulo: what the plug-in's fixed-point shortcuts must agree with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace twirl_model {

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

inline std::int64_t trueMod(std::int64_t a, std::int64_t n) {
    const std::int64_t r = a % n;
    return r < 0 ? r + n : r;
}

// The integer square root of r^2 + c^2, settled with integer checks.
inline std::int64_t distance(std::int64_t r, std::int64_t c) {
    const std::int64_t sum = r * r + c * c;
    auto d = static_cast<std::int64_t>(std::sqrt(static_cast<double>(sum)));
    while (d * d > sum) --d;
    while ((d + 1) * (d + 1) <= sum) ++d;
    return d;
}

struct Turn {
    std::int64_t sine;
    std::int64_t cosine;
};

// 16.16 sine and cosine of k/65536 turn, truncated; the four quarter turns exact.
inline const std::vector<Turn>& turns() {
    static const std::vector<Turn> table = [] {
        std::vector<Turn> t(65536);
        for (int k = 0; k < 65536; ++k) {
            const double angle = 2.0 * 3.141592653589793 * k / 65536.0;
            t[k] = {static_cast<std::int64_t>(std::sin(angle) * 65536.0),
                    static_cast<std::int64_t>(std::cos(angle) * 65536.0)};
        }
        t[0] = {0, 65536};
        t[16384] = {65536, 0};
        t[32768] = {0, -65536};
        t[49152] = {-65536, 0};
        return t;
    }();
    return table;
}

using Frame = std::vector<std::uint8_t>;

// The processed frame of one twirl pass over a packed width x height frame.
inline Frame twirl(const Frame& input, int width, int height, int bpp, std::int64_t amount,
                   std::int64_t rotateOffset) {
    Frame out(input.size());
    const std::int64_t cx = width / 2;
    const std::int64_t cy = height / 2;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t d = distance(std::min<std::int64_t>(cy + y, height - 1),
                                            std::min<std::int64_t>(cx + x, width - 1));
            const Turn turn = turns()[trueMod(floorDiv(d * amount, 16384) + rotateOffset, 65536)];
            const std::int64_t dx = x - cx;
            const std::int64_t dy = y - cy;
            const std::int64_t sx =
                cx + floorDiv(dx * turn.cosine, 65536) - floorDiv(dy * turn.sine, 65536);
            const std::int64_t sy =
                cy + floorDiv(dy * turn.cosine, 65536) + floorDiv(dx * turn.sine, 65536);
            const std::int64_t from = trueMod(sy, height) * width + trueMod(sx, width);
            std::memcpy(&out[(y * width + x) * bpp], &input[from * bpp], bpp);
        }
    }
    return out;
}

// The six parameter values, as the plug-in holds them.
struct Settings {
    float twirl, rotate, twirlAuto, rotateAuto, alphaMode, fxAmount;
};

inline std::int32_t scaled(float v, float k) {
    return static_cast<std::int32_t>(v * k);
}

// One instance's automatic phases, from creation on.
struct Instance {
    std::int32_t twirlPhase = 0, twirlDir = 1;
    std::int32_t rotatePhase = 16383, rotateDir = -1;

    static void bounce(std::int32_t& phase, std::int32_t& dir, std::int32_t step,
                       std::int32_t limit) {
        const std::int32_t next = phase + dir * step;
        if (next < 0 || next >= limit) {
            dir = -dir;
        } else {
            phase = next;
        }
    }

    // The processed frame of the next accepted call; the phases move first.
    Frame process(const Frame& input, int width, int height, int bpp, const Settings& s) {
        const std::int32_t twirlStep = scaled(s.twirlAuto, 1024.0f);
        const std::int32_t rotateStep = scaled(s.rotateAuto, 512.0f);
        bounce(twirlPhase, twirlDir, twirlStep, 32768);
        bounce(rotatePhase, rotateDir, rotateStep, 16384);
        if (bpp == 4 && s.alphaMode < 1.0f) {
            Frame out(input);
            for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
            return out;
        }
        const std::int32_t amount =
            twirlStep > 0 ? twirlPhase - 16384 : scaled(s.twirl - 0.5f, 32768.0f);
        const std::int32_t rotateIndex = rotateStep > 0 ? rotatePhase : scaled(s.rotate, 16384.0f);
        return twirl(input, width, height, bpp, amount, turns()[rotateIndex % 65536].sine);
    }
};

}  // namespace twirl_model
