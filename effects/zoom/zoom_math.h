// Fixed-point steps the zoom passes share: the integers a parameter set derives, the level
// window and its zoom weight, the rotation about the frame centre, and the alpha-mode choice.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fixed_point.h"
#include "param_values.h"
#include "plugin.h"
#include "vector_kernels.h"

namespace zoom {

// trunc(v * 255): the level a window is centred on, 0..255.
inline std::int32_t sourceLevel(float v) {
    return truncProduct(v, 255.0f);
}
// trunc(v * 254) + 1: the half-width of a window, 1..255.
inline std::int32_t levelRange(float v) {
    return truncProduct(v, 254.0f) + 1;
}
// 65536 / levelRange: stands in for the division by the range in every weight.
inline std::int32_t rangeReciprocal(std::int32_t range) {
    return 65536 / range;
}
// trunc(v * 1024): a zoom in 1/256, so 256 leaves an offset unchanged.
inline std::int32_t zoomFactor(float v) {
    return truncProduct(v, 1024.0f);
}
// Low 16 bits of trunc(v * 98304): one and a half turns over 0..1, in 1/65536 turn.
inline std::int32_t rotationIndex(float v) {
    return truncProduct(v, 98304.0f) & 0xFFFF;
}

enum class AlphaMode { withPixel, ownZoom, opaque };

// trunc(v * 2), so opaque needs exactly 1.0.
inline AlphaMode alphaMode(float v) {
    switch (truncProduct(v, 2.0f)) {
        case 0:
            return AlphaMode::withPixel;
        case 1:
            return AlphaMode::ownZoom;
        default:
            return AlphaMode::opaque;
    }
}

// The values a set selects: those within `range` of `level`, the edges included.
struct LevelWindow {
    std::int32_t level;
    std::int32_t range;
};

inline std::int32_t levelDistance(const LevelWindow& window, std::int32_t value) {
    return std::abs(value - window.level);
}
inline bool withinWindow(const LevelWindow& window, std::int32_t distance) {
    return distance <= window.range;
}

// The zoom weight in 1/256, falling from about zoomFactor at the level to 0 at the window's
// edge: (top - distance * step) >> 16 with top = range * zoom * reciprocal and
// step = zoom * reciprocal, both formed once per call.
struct ZoomWeights {
    std::int32_t top;
    std::int32_t step;
};

inline ZoomWeights zoomWeights(std::int32_t range, std::int32_t zoom) {
    const std::int32_t step = zoom * rangeReciprocal(range);
    return {range * step, step};
}
inline std::int32_t zoomWeight(const ZoomWeights& weights, std::int32_t distance) {
    return shiftDown(weights.top - distance * weights.step, 16);
}

struct Point {
    std::int32_t x;
    std::int32_t y;
};

// The 16.16 sine and cosine of one rotation, read once per call.
inline SinCosEntry turnAt(const SinCosEntry* table, std::int32_t index) {
    return table[index];
}

// Sine 0 and cosine 65536 rotate nothing: each product shifted down gives the offset back.
inline bool isIdentityTurn(const SinCosEntry& turn) {
    return turn.sine == 0 && turn.cosine == 65536;
}

// Whether a call needs the rotating kernels: the main set turns, or in ownZoom the A set does.
template <AlphaMode Mode>
bool callTurns(const SinCosEntry& mainTurn, const SinCosEntry& alphaTurn) {
    return !isIdentityTurn(mainTurn) || (Mode == AlphaMode::ownZoom && !isIdentityTurn(alphaTurn));
}

// Calls run.operator()<Turned>() with the rotation's form fixed once per call.
template <class Run>
void withTurn(bool turned, Run&& run) {
    if (turned) {
        run.template operator()<true>();
    } else {
        run.template operator()<false>();
    }
}

// centre + R * offset; each of the four products is shifted down on its own before the sums.
inline Point rotateAbout(Point centre, std::int32_t offsetX, std::int32_t offsetY,
                         const SinCosEntry& turn) {
    return {centre.x + shiftDown(turn.cosine * offsetX, 16) - shiftDown(turn.sine * offsetY, 16),
            centre.y + shiftDown(turn.sine * offsetX, 16) + shiftDown(turn.cosine * offsetY, 16)};
}

// The frame a pass reads and writes, with the centre every offset is taken from.
struct FrameGeometry {
    std::int32_t width;
    std::int32_t height;
    Point centre;  // (width >> 1, height >> 1)
};

inline FrameGeometry frameGeometry(std::int32_t width, std::int32_t height) {
    return {width, height, {width >> 1, height >> 1}};
}

// Byte offset of the pixel at p once wrapped into the frame.
inline std::ptrdiff_t wrappedPixel(const FrameGeometry& frame, Point p, int bytesPerPixel) {
    const std::ptrdiff_t x = wrapNear(p.x, frame.width);
    const std::ptrdiff_t y = wrapNear(p.y, frame.height);
    return (y * frame.width + x) * bytesPerPixel;
}

// A weight never reaches this: it is a 32-bit value shifted down by 16.
inline constexpr std::int32_t kOutsideWindow = INT32_MIN;

// The zoom weight of every byte value 0..255, kOutsideWindow where the value lies outside the
// window; formed once per call so no pixel computes a distance or a weight.
struct WeightTable {
    std::int32_t weight[256];
};

inline WeightTable weightTable(const LevelWindow& window, const ZoomWeights& weights) {
    WeightTable table;
    for (std::int32_t value = 0; value < 256; ++value) {
        const std::int32_t distance = levelDistance(window, value);
        table.weight[value] =
            withinWindow(window, distance) ? zoomWeight(weights, distance) : kOutsideWindow;
    }
    return table;
}

// One keyed zoom: the window that selects, the weights that scale and the rotation.
struct ZoomSet {
    LevelWindow window;
    ZoomWeights weights;
    SinCosEntry turn;
    WeightTable weightOf;
};

// The derived integers of one set, as its parameters give them.
struct ZoomSetIntegers {
    std::int32_t sourceLevel;
    std::int32_t levelRange;
    std::int32_t zoomFactor;
    std::int32_t rotationIndex;
};

// Reads a set of four consecutive parameters: value, range, zoom, rotation.
inline ZoomSetIntegers zoomSetIntegers(const PlugObj& obj, int firstIndex) {
    return {sourceLevel(paramValue(obj, firstIndex)), levelRange(paramValue(obj, firstIndex + 1)),
            zoomFactor(paramValue(obj, firstIndex + 2)),
            rotationIndex(paramValue(obj, firstIndex + 3))};
}

inline ZoomSet zoomSet(const ZoomSetIntegers& set, const SinCosEntry* sinCos) {
    const LevelWindow window{set.sourceLevel, set.levelRange};
    const ZoomWeights weights = zoomWeights(set.levelRange, set.zoomFactor);
    return {window, weights, turnAt(sinCos, set.rotationIndex), weightTable(window, weights)};
}

// What a set's sampling point takes from the row alone, for every byte value: the centre
// plus the rotated row offset. Filled once per row so each pixel keeps only its column terms.
struct ZoomRow {
    std::int32_t baseX[256];
    std::int32_t baseY[256];
};

// The sums are regrouped (centre - b) + a for centre + a - b: the same integers.
inline void fillZoomRow(ZoomRow& row, const FrameGeometry& frame, const ZoomSet& set,
                        std::int32_t y) {
    const std::int32_t offsetRow = y - frame.centre.y;
    for (std::int32_t value = 0; value < 256; ++value) {
        const std::int32_t weight = set.weightOf.weight[value];
        if (weight == kOutsideWindow) continue;  // never read
        const std::int32_t offsetY = shiftDown(offsetRow * weight, 8);
        row.baseX[value] = frame.centre.x - shiftDown(set.turn.sine * offsetY, 16);
        row.baseY[value] = frame.centre.y + shiftDown(set.turn.cosine * offsetY, 16);
    }
}

// The source offset of `value` (a byte value, 0..255) read at column x of the row `row` was
// filled for: the pixel's offset from the centre scaled by weight / 256 (arithmetic shift),
// then rotated about the centre; `own` when the value lies outside the window.
inline std::ptrdiff_t keyedZoomSource(const FrameGeometry& frame, const ZoomSet& set,
                                      const ZoomRow& row, std::int32_t value, std::int32_t x,
                                      std::ptrdiff_t own, int bytesPerPixel) {
    const std::int32_t weight = set.weightOf.weight[value];
    if (weight == kOutsideWindow) return own;
    const std::int32_t offsetX = shiftDown((x - frame.centre.x) * weight, 8);
    const Point source{row.baseX[value] + shiftDown(set.turn.cosine * offsetX, 16),
                       row.baseY[value] + shiftDown(set.turn.sine * offsetX, 16)};
    return wrappedPixel(frame, source, bytesPerPixel);
}

// Byte 3 in ownZoom: the alpha keyed on its own value by `set`, sampled on its own.
inline std::uint8_t ownZoomAlpha(const FrameGeometry& frame, const ZoomSet& set, const ZoomRow& row,
                                 const std::uint8_t* source, std::int32_t x, std::ptrdiff_t at) {
    return source[keyedZoomSource(frame, set, row, source[at + 3], x, at, 4) + 3];
}

// Calls pass.operator()<Bpp, Mode>() for the call's pixel size and alpha mode, chosen once per
// call so no pixel loop branches on the format; 3-byte pixels have no alpha to treat.
template <class Pass>
void withPixelFormat(int bytesPerPixel, AlphaMode mode, Pass&& pass) {
    if (bytesPerPixel != 4) {
        pass.template operator()<3, AlphaMode::withPixel>();
        return;
    }
    switch (mode) {
        case AlphaMode::withPixel:
            pass.template operator()<4, AlphaMode::withPixel>();
            break;
        case AlphaMode::ownZoom:
            pass.template operator()<4, AlphaMode::ownZoom>();
            break;
        case AlphaMode::opaque:
            pass.template operator()<4, AlphaMode::opaque>();
            break;
    }
}

// The frame-size limit of a plug-in whose 32-bit products fit only up to `limit` pixels a side.
inline bool sidesWithin(const VideoInfoStruct& format, std::uint32_t limit) {
    return format.frameWidth <= limit && format.frameHeight <= limit;
}

}  // namespace zoom
