// The seven zoom effects written the long way, one pixel at a time: 64-bit arithmetic, floor
// shifts, a modulo for the wrap, and sines and directions evaluated instead of read from tables
// (a set's rotation once per frame, each direction per sample). Tests compare the plug-ins'
// passes against it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "zoom_effects.h"

namespace zoom_model {

// Each value selects one pass in processed(); the A forms of channel3 and pixel1 add a second
// parameter set and an alpha mode for byte 3, while displace2A differs from displace2 in its
// parameters, its direction table side and its alpha mode.
enum class Variant { channel3, channel3A, displace2, displace2A, pixel1, pixel1A, rotate };

struct Plugin {
    const char* name;
    Variant variant;
};

// Pairs each plug-in name with its model pass; tests iterate all seven entries, and the rotation
// entry is the seventh.
inline constexpr Plugin kPlugins[] = {
    {"VyrKelvaron3A", Variant::channel3A},  {"VyrKelvaron3", Variant::channel3},
    {"VyrKelvaron2A", Variant::displace2A}, {"VyrKelvaron2", Variant::displace2},
    {"VyrKelvaron1A", Variant::pixel1A},    {"VyrKelvaron1", Variant::pixel1},
    {"VyrMIKelvaron1", Variant::rotate},
};

// Lets gtest print a Plugin test parameter by its name.
inline void PrintTo(const Plugin& plugin, std::ostream* out) {
    *out << plugin.name;
}

// The product is taken in single precision before truncating toward zero, so a float just below
// 1/254 times 254 rounds to 1.0 and yields 1.
inline std::int64_t scaled(float v, float k) {
    return static_cast<std::int32_t>(v * k);
}

struct Turn {
    std::int64_t sine, cosine;
};

// Returns sine and cosine in 16.16 fixed point for an angle of index/65536 turns, after wrapping
// the index to 16 bits. Quarter turns come from the table, so 16384 gives exactly {65536, 0}.
// Other angles truncate toward zero.
inline Turn turn(std::int64_t index) {
    const std::int64_t k = index & 0xFFFF;
    constexpr Turn kQuarters[] = {{0, 65536}, {65536, 0}, {0, -65536}, {-65536, 0}};
    if (k % 16384 == 0) return kQuarters[k / 16384];
    const double a = 2.0 * M_PI * static_cast<double>(k) / 65536.0;
    return {static_cast<std::int64_t>(std::sin(a) * 65536.0),
            static_cast<std::int64_t>(std::cos(a) * 65536.0)};
}

// atan2 takes the column offset first, and 4π is added so the angle is positive. Then 65536 counts
// a quarter turn. Example: r at the centre and c right of it gives (π/2 + 4π) · 65536 / (π/2) =
// 589824, and callers mask that with 0xFFFF to 0.
inline std::int64_t direction(std::int64_t side, std::int64_t r, std::int64_t c) {
    const std::int64_t centre = side / 2;
    const double angle =
        std::atan2(static_cast<double>(c - centre), static_cast<double>(r - centre));
    return static_cast<std::int32_t>((angle + 12.566370614359172) * 65536.0 / 1.5707963267948966);
}

// Non-negative remainder for positive n: mod(-1, 320) is 319, where the % operator alone would
// give -1.
inline std::int64_t mod(std::int64_t v, std::int64_t n) {
    return ((v % n) + n) % n;
}

// level is 0..255, range is 1..255, zoom is in 1/1024 steps (1/512 plus one for displace2), and
// rotation is already turned into sine and cosine.
struct Set {
    std::int64_t level, range, zoom;
    Turn rotation;
};

// Value, range, zoom and rotation, read at four given indexes.
inline Set readSet(const std::vector<float>& p, int value, int range, int zoom, int rotation,
                   float zoomScale = 1024.0f, std::int64_t zoomPlus = 0) {
    // Adding 1 to the range keeps it at least 1, which weightFor divides by. The rotation scale
    // 98304 makes 1/6 a quarter turn (16384). turn() wraps 2/3 to 0 and maps 1.0 back to a half
    // turn.
    return {scaled(p[value], 255.0f), scaled(p[range], 254.0f) + 1,
            scaled(p[zoom], zoomScale) + zoomPlus, turn(scaled(p[rotation], 98304.0f))};
}

// Weight in 1/256 for a value at `distance` from the level, or -1 outside the window.
inline std::int64_t weightFor(const Set& s, std::int64_t value) {
    const std::int64_t distance = std::llabs(value - s.level);
    if (distance > s.range) return -1;
    const std::int64_t reciprocal = 65536 / s.range;
    // Example at the defaults (level 76, range 77, zoom 512): the reciprocal is 851, and distance
    // 0 gives 77·512·851 >> 16 = 511. Distance 77 gives 0, and distance 78 falls outside the
    // window.
    return (s.range * s.zoom * reciprocal - distance * s.zoom * reciprocal) >> 16;
}

struct Frame {
    // Holds a reference only, so the input vector must outlive the Frame.
    const std::vector<std::uint8_t>& in;
    std::int64_t w, h, bpp;
    std::int64_t cx() const { return w / 2; }
    std::int64_t cy() const { return h / 2; }
    // Both coordinates wrap with mod, so callers may pass any offset, including negative ones, and
    // still read inside the frame.
    std::uint8_t at(std::int64_t x, std::int64_t y, int k) const {
        return in[static_cast<std::size_t>(((mod(y, h) * w) + mod(x, w)) * bpp + k)];
    }
};

struct Pt {
    std::int64_t x, y;
};

// Each product is floored separately by the arithmetic shift before the centre is added. The
// result is not wrapped; Frame::at does that.
inline Pt rotated(const Frame& f, std::int64_t ox, std::int64_t oy, const Turn& t) {
    return {f.cx() + ((t.cosine * ox) >> 16) - ((t.sine * oy) >> 16),
            f.cy() + ((t.sine * ox) >> 16) + ((t.cosine * oy) >> 16)};
}

inline Pt zoomed(const Frame& f, std::int64_t x, std::int64_t y, std::int64_t weight,
                 const Turn& rotation) {
    // Example: 640x480 with weight 511 at (0, 0) gives offsets -639 and -480, so the point is
    // (-319, -240), which at() wraps to (321, 240).
    return rotated(f, ((x - f.cx()) * weight) >> 8, ((y - f.cy()) * weight) >> 8, rotation);
}

inline int alphaModeOf(float v) {
    // Truncating v times 2 sends values below 0.5 to 0, values in [0.5, 1) to 1, and 1.0 to 2.
    // Larger values are clamped to 2.
    const auto mode = static_cast<std::int32_t>(v * 2.0f);
    return mode < 2 ? mode : 2;
}

// Zoom source of byte k of (x, y) keyed on its own value.
inline std::uint8_t keyedByte(const Frame& f, const Set& s, std::int64_t x, std::int64_t y, int k) {
    // The byte's own value picks the weight, so each channel of a pixel may come from a different
    // place.
    const std::int64_t w = weightFor(s, f.at(x, y, k));
    if (w < 0) return f.at(x, y, k);
    const Pt p = zoomed(f, x, y, w, s.rotation);
    return f.at(p.x, p.y, k);
}

// Without the A set, a is a copy of main and mode is 0, so byte 3 is zoomed like the colours. With
// 3-byte pixels k never reaches 3 and the mode has no effect.
inline std::vector<std::uint8_t> channel3(const Frame& f, const std::vector<float>& p, bool hasA) {
    namespace q = zoom_param::alpha_set;
    const Set main = readSet(p, q::sourceValue, q::sourceRange, q::maxZoom, q::rotation);
    const Set a =
        hasA ? readSet(p, q::sourceValueA, q::sourceRangeA, q::maxZoomA, q::rotationA) : main;
    const int mode = hasA ? alphaModeOf(p[q::alphaMode]) : 0;
    std::vector<std::uint8_t> out(f.in.size());
    for (std::int64_t y = 0; y < f.h; ++y) {
        for (std::int64_t x = 0; x < f.w; ++x) {
            for (int k = 0; k < f.bpp; ++k) {
                std::uint8_t value = keyedByte(f, main, x, y, k);
                // Byte 3 is still computed from main first and then overwritten.
                if (k == 3 && mode == 1) value = keyedByte(f, a, x, y, 3);
                if (k == 3 && mode == 2) value = 255;
                out[static_cast<std::size_t>((y * f.w + x) * f.bpp + k)] = value;
            }
        }
    }
    return out;
}

// Copies the colour of `from` to pixel (x, y), and byte 3 as the mode says (0 with the pixel,
// 1 keyed on its own value by `alpha`, 2 opaque).
template <class AlphaSource>
void writePixel(const Frame& f, std::vector<std::uint8_t>& out, std::int64_t x, std::int64_t y,
                Pt from, int mode, AlphaSource alpha) {
    // The alpha callback runs only in mode 1 and only for 4-byte pixels.
    const auto base = static_cast<std::size_t>((y * f.w + x) * f.bpp);
    for (int k = 0; k < 3; ++k) out[base + k] = f.at(from.x, from.y, k);
    if (f.bpp != 4) return;
    out[base + 3] = mode == 0 ? f.at(from.x, from.y, 3) : mode == 1 ? alpha() : 255;
}

inline std::vector<std::uint8_t> pixel1(const Frame& f, const std::vector<float>& p, bool hasA) {
    namespace q = zoom_param::alpha_set;
    const Set main = readSet(p, q::sourceValue, q::sourceRange, q::maxZoom, q::rotation);
    const Set a =
        hasA ? readSet(p, q::sourceValueA, q::sourceRangeA, q::maxZoomA, q::rotationA) : main;
    const int mode = hasA ? alphaModeOf(p[q::alphaMode]) : 0;
    std::vector<std::uint8_t> out(f.in.size());
    for (std::int64_t y = 0; y < f.h; ++y) {
        for (std::int64_t x = 0; x < f.w; ++x) {
            // The three colour bytes are averaged with truncation, and that one weight moves the
            // whole pixel.
            const std::int64_t brightness = (f.at(x, y, 0) + f.at(x, y, 1) + f.at(x, y, 2)) / 3;
            const std::int64_t w = weightFor(main, brightness);
            const Pt from = w < 0 ? Pt{x, y} : zoomed(f, x, y, w, main.rotation);
            // The A set keys byte 3 on the pixel's own alpha at (x, y), not at the place the
            // colour came from.
            writePixel(f, out, x, y, from, mode, [&] { return keyedByte(f, a, x, y, 3); });
        }
    }
    return out;
}

inline std::vector<std::uint8_t> displace2(const Frame& f, const std::vector<float>& p,
                                           bool frameSized) {
    Set set{};
    std::int64_t scale = 0;
    int mode = 0;
    if (frameSized) {
        namespace q = zoom_param::displace_a;
        set = readSet(p, q::sourceValue, q::sourceRange, q::maxZoom, q::rotation);
        scale = scaled(p[q::multiply], 1024.0f);
        mode = alphaModeOf(p[q::alphaMode]);
    } else {
        namespace q = zoom_param::displace;
        // Zoom counts in 1/512 plus one: a parameter of 0 gives 1 and 1.0 gives 513.
        set = readSet(p, q::sourceValue, q::sourceRange, q::maxZoom, q::rotation, 512.0f, 1);
        // Adding 256 makes parameter 0 a unit scale and 1.0 a scale of 1280/256.
        scale = scaled(p[q::multiply], 1024.0f) + 256;
    }
    // displace2A's table side is the larger frame dimension; displace2's is fixed at 2048.
    const std::int64_t side = frameSized ? std::max(f.w, f.h) : 2048;
    auto source = [&](std::int64_t x, std::int64_t y, std::int64_t value) {
        const std::int64_t w = weightFor(set, value);
        if (w < 0) return Pt{x, y};
        // With frameSized, pixel (0, 0) lands on the table's centre. Otherwise the frame centre
        // maps to 1024, the centre of the 2048 side.
        const std::int64_t row =
            frameSized ? mod(y + side / 2, side) : mod(y - f.cy() + 1024, 2048);
        const std::int64_t col =
            frameSized ? mod(x + side / 2, side) : mod(x - f.cx() + 1024, 2048);
        const Turn d = turn(direction(side, row, col) & 0xFFFF);
        // The weight enters as a quarter, scaled by the unit sine or cosine of the pixel's
        // direction.
        const std::int64_t shiftX = (w * d.sine) >> 18;
        const std::int64_t shiftY = (w * d.cosine) >> 18;
        return rotated(f, ((x - f.cx() - shiftX) * scale) >> 8,
                       ((y - f.cy() - shiftY) * scale) >> 8, set.rotation);
    };
    std::vector<std::uint8_t> out(f.in.size());
    for (std::int64_t y = 0; y < f.h; ++y) {
        for (std::int64_t x = 0; x < f.w; ++x) {
            // displace2 ignores byte 2 here: (2 · 0 + 228) / 3 = 76 falls in the default window.
            const std::int64_t brightness =
                frameSized ? (f.at(x, y, 0) + f.at(x, y, 1) + f.at(x, y, 2)) / 3
                           : (2 * f.at(x, y, 0) + f.at(x, y, 1)) / 3;
            writePixel(f, out, x, y, source(x, y, brightness), mode, [&] {
                // The alpha source takes the same displacement, keyed on byte 3's value, and reads
                // byte 3 at the point it reaches.
                const Pt a = source(x, y, f.at(x, y, 3));
                return f.at(a.x, a.y, 3);
            });
        }
    }
    return out;
}

inline std::vector<std::uint8_t> rotate(const Frame& f, const std::vector<float>& p) {
    namespace q = zoom_param::rotate;
    const Set set = readSet(p, q::sourceValue, q::sourceRange, q::maxZoom, q::rotation);
    std::vector<std::uint8_t> out(f.in.size());
    for (std::int64_t y = 0; y < f.h; ++y) {
        for (std::int64_t x = 0; x < f.w; ++x) {
            const std::int64_t brightness = (f.at(x, y, 0) + f.at(x, y, 1) + f.at(x, y, 2)) / 3;
            // Only the window test is applied; the zoom parameter plays no part, and pixels in the
            // window are turned about the centre unscaled.
            const bool within = std::llabs(brightness - set.level) <= set.range;
            const Pt from = within ? rotated(f, x - f.cx(), y - f.cy(), set.rotation) : Pt{x, y};
            // Mode 0 carries byte 3 with the colour, so the callback is never called.
            writePixel(f, out, x, y, from, 0, [] { return std::uint8_t{0}; });
        }
    }
    return out;
}

// The processed frame of one call: parameters already clamped, in the plug-in's order.
inline std::vector<std::uint8_t> processed(Variant variant, const std::vector<float>& params,
                                           const std::vector<std::uint8_t>& input, int width,
                                           int height, int bpp) {
    // The ints widen to 64 bits, so index products in at() cannot overflow for these frame sizes.
    const Frame f{input, width, height, bpp};
    switch (variant) {
        case Variant::channel3A:
            return channel3(f, params, true);
        case Variant::channel3:
            return channel3(f, params, false);
        case Variant::displace2A:
            return displace2(f, params, true);
        case Variant::displace2:
            return displace2(f, params, false);
        case Variant::pixel1A:
            return pixel1(f, params, true);
        case Variant::pixel1:
            return pixel1(f, params, false);
        case Variant::rotate:
            return rotate(f, params);
    }
    // Reached only by a value outside the enumerators; it returns an empty frame.
    return {};
}

}  // namespace zoom_model
