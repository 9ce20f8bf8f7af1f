#include "sine_pass.h"

#include <cstddef>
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

struct Var3Rows {
    const SineWave& wave;
    const SinCosEntry* table;

    std::int32_t columnStep() const { return wave.columnPhaseStep; }
    RowStart row(std::int32_t y, std::int32_t) const {
        const std::int32_t rowPhase = rowStartPhase(0, y, wave.rowPhaseStep);
        return {wave.framePhase, scaleBySine(wave.amplitude, table[rowPhase].sine), y};
    }
    std::int32_t displacement(const RowStart& row, std::int32_t sine) const {
        return swing(row.amplitude, sine);
    }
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

}  // namespace

void sineDisplacePassVar3(Axis axis, const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table) {
    const Var3Rows rows{wave, table};
    if (axis == Axis::x) {
        displace<Axis::x>(frame, rows, opaque, table);
    } else {
        displace<Axis::y>(frame, rows, opaque, table);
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
