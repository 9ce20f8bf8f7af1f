#include "sine_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace sine {
namespace {

// (start + y * step) mod 65536 for any row: the unsigned product may wrap, but 65536 divides
// 2^32, so its low 16 bits stay exact.
inline std::int32_t rowStartPhase(std::int32_t start, std::int32_t y, std::int32_t step) {
    const std::uint32_t phase = static_cast<std::uint32_t>(start) +
                                static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(step);
    return static_cast<std::int32_t>(phase & kPhaseMask);
}

// (amplitude * sine) >> 16, rounded toward minus infinity; |product| <= 2^23.
inline std::int32_t scaleBySine(std::int32_t amplitude, std::int32_t sine) {
    return shiftDown(amplitude * sine, 16);
}

// amplitude + amplitude * sine: 0..2 * amplitude.
inline std::int32_t swing(std::int32_t amplitude, std::int32_t sine) {
    return amplitude + scaleBySine(amplitude, sine);
}

// What a wave fixes at the start of a row: the phase of column 0, the row's amplitude and the
// row that horizontal passes sample.
struct RowStart {
    std::int32_t phase;
    std::int32_t amplitude;
    std::int32_t sourceRow;
};

struct Var2Rows {
    const SineWave& wave;

    std::int32_t columnStep() const { return wave.columnPhaseStep; }
    RowStart row(std::int32_t y, std::int32_t) const {
        return {rowStartPhase(wave.framePhase, y, wave.rowPhaseStep), wave.amplitude, y};
    }
    std::int32_t displacement(const RowStart& row, std::int32_t sine) const {
        return swing(row.amplitude, sine);
    }
};

struct Var1Rows {
    const Var1Wave& wave;

    std::int32_t columnStep() const { return wave.pixelPhaseStep; }
    RowStart row(std::int32_t y, std::int32_t height) const {
        return {rowStartPhase(wave.framePhase, y, 2 * wave.pixelPhaseStep), wave.amplitudeX,
                wrapCoordinate(y + wave.amplitudeY, height)};
    }
    // The two products round down separately before they are added.
    std::int32_t displacement(const RowStart& row, std::int32_t sine) const {
        return swing(row.amplitude, sine) + scaleBySine(wave.amplitudeY, sine);
    }
};

template <int Bpp, bool Opaque>
inline void copyPixel(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, Bpp);
    if constexpr (Opaque) to[3] = 255;
}

// The one driver of every pass: walks rows and columns, steps the phase, wraps the sampled
// coordinate along `A` and copies the pixel.
template <int Bpp, bool Opaque, Axis A, class Rows>
void displaceRows(const PassFrame& frame, const Rows& rows, const SinCosEntry* table) {
    const std::size_t stride = static_cast<std::size_t>(frame.width) * Bpp;
    const std::int32_t step = rows.columnStep();
    for (std::int32_t y = 0; y < frame.height; ++y) {
        const RowStart row = rows.row(y, frame.height);
        const std::uint8_t* sourceRow =
            frame.source + static_cast<std::size_t>(row.sourceRow) * stride;
        std::uint8_t* out = frame.destination + static_cast<std::size_t>(y) * stride;
        std::int32_t phase = row.phase;
        for (std::int32_t x = 0; x < frame.width; ++x) {
            const std::int32_t d = rows.displacement(row, table[phase].sine);
            const std::uint8_t* from;
            if constexpr (A == Axis::x) {
                from =
                    sourceRow + static_cast<std::size_t>(wrapCoordinate(x + d, frame.width)) * Bpp;
            } else {
                const std::int32_t sourceY = wrapCoordinate(y + d, frame.height);
                from = frame.source + static_cast<std::size_t>(sourceY) * stride +
                       static_cast<std::size_t>(x) * Bpp;
            }
            copyPixel<Bpp, Opaque>(out + static_cast<std::size_t>(x) * Bpp, from);
            phase = phaseMod(phase + step);
        }
    }
}

// Picks the kernel for the pixel size and alpha rule once per frame.
template <Axis A, class Rows>
void displace(const PassFrame& frame, const Rows& rows, bool opaque, const SinCosEntry* table) {
    if (frame.bytesPerPixel == 3) {
        displaceRows<3, false, A>(frame, rows, table);
    } else if (frame.bytesPerPixel == 4) {
        if (opaque) {
            displaceRows<4, true, A>(frame, rows, table);
        } else {
            displaceRows<4, false, A>(frame, rows, table);
        }
    }
}

// Variation 3's column sines are the same in every row, so they are read from the table once
// per block of columns rather than once per pixel; a stack block keeps any frame width.
constexpr std::int32_t kColumnBlock = 1024;

// The pixels of one row of a block whose samples need no wrap: along x, columns at least
// `reach` from both edges; along y, every column of a row at least `reach` from the top and
// bottom. `reach` bounds |d| for the row.
struct Span {
    std::int32_t begin;
    std::int32_t end;
};

inline Span safeSpan(std::int32_t reach, std::int32_t position, std::int32_t size, std::int32_t x0,
                     std::int32_t n, bool alongX) {
    if (alongX) {
        const std::int32_t begin = std::clamp(reach - x0, 0, n);
        const std::int32_t end = std::clamp(size - reach - x0, begin, n);
        return {begin, end};
    }
    const bool inside = position >= reach && position < size - reach;
    return inside ? Span{0, n} : Span{0, 0};
}

// One block of columns [x0, x0 + n) through every row, the block's sines in `sines`. The
// frame and wave come by value so the stores through the output cannot make the compiler
// reload them.
template <int Bpp, bool Opaque, Axis A>
void var3Block(const PassFrame frame, const SineWave wave, const SinCosEntry* table,
               std::int32_t x0, const std::int32_t* sines, std::int32_t n) {
    const std::size_t stride = static_cast<std::size_t>(frame.width) * Bpp;
    const std::uint8_t* source = frame.source;
    for (std::int32_t y = 0; y < frame.height; ++y) {
        const std::int32_t amplitude =
            scaleBySine(wave.amplitude, table[rowStartPhase(0, y, wave.rowPhaseStep)].sine);
        const std::size_t rowStart = static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = frame.destination + rowStart + static_cast<std::size_t>(x0) * Bpp;
        // |d| <= 2 |amplitude|: samples this far from every edge never wrap.
        const std::int32_t reach = 2 * std::abs(amplitude);
        const Span safe =
            safeSpan(reach, y, A == Axis::x ? frame.width : frame.height, x0, n, A == Axis::x);
        const auto sample = [&](std::int32_t i, std::int32_t d, bool wrap) {
            const std::int32_t x = x0 + i;
            const std::uint8_t* from;
            if constexpr (A == Axis::x) {
                const std::int32_t sourceX = wrap ? wrapCoordinate(x + d, frame.width) : x + d;
                from = source + rowStart + static_cast<std::size_t>(sourceX) * Bpp;
            } else {
                const std::int32_t sourceY = wrap ? wrapCoordinate(y + d, frame.height) : y + d;
                from = source + static_cast<std::size_t>(sourceY) * stride +
                       static_cast<std::size_t>(x) * Bpp;
            }
            copyPixel<Bpp, Opaque>(out + static_cast<std::size_t>(i) * Bpp, from);
        };
        for (std::int32_t i = 0; i < safe.begin; ++i) sample(i, swing(amplitude, sines[i]), true);
        for (std::int32_t i = safe.begin; i < safe.end; ++i) {
            sample(i, swing(amplitude, sines[i]), false);
        }
        for (std::int32_t i = safe.end; i < n; ++i) sample(i, swing(amplitude, sines[i]), true);
    }
}

template <int Bpp, bool Opaque, Axis A>
void var3Frame(const PassFrame& frame, const SineWave& wave, const SinCosEntry* table) {
    std::int32_t sines[kColumnBlock];
    for (std::int32_t x0 = 0; x0 < frame.width; x0 += kColumnBlock) {
        const std::int32_t n = std::min(kColumnBlock, frame.width - x0);
        std::int32_t phase = rowStartPhase(wave.framePhase, x0, wave.columnPhaseStep);
        for (std::int32_t i = 0; i < n; ++i) {
            sines[i] = table[phase].sine;
            phase = phaseMod(phase + wave.columnPhaseStep);
        }
        var3Block<Bpp, Opaque, A>(frame, wave, table, x0, sines, n);
    }
}

template <Axis A>
void displaceVar3(const PassFrame& frame, const SineWave& wave, bool opaque,
                  const SinCosEntry* table) {
    if (frame.bytesPerPixel == 3) {
        var3Frame<3, false, A>(frame, wave, table);
    } else if (frame.bytesPerPixel == 4) {
        if (opaque) {
            var3Frame<4, true, A>(frame, wave, table);
        } else {
            var3Frame<4, false, A>(frame, wave, table);
        }
    }
}

}  // namespace

void sineDisplacePassVar3(Axis axis, const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table) {
    if (axis == Axis::x) {
        displaceVar3<Axis::x>(frame, wave, opaque, table);
    } else {
        displaceVar3<Axis::y>(frame, wave, opaque, table);
    }
}

void sineDisplacePassVar2(const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table) {
    displace<Axis::y>(frame, Var2Rows{wave}, opaque, table);
}

void sineDisplacePassVar1(const PassFrame& frame, const Var1Wave& wave, const SinCosEntry* table) {
    displace<Axis::x>(frame, Var1Rows{wave}, false, table);
}

}  // namespace sine
