// The sine-wave displacement passes and the fixed-point steps that feed them. Phases count
// 1/65536 of a sine cycle and index the sine column of the instance's 16.16 table.
#pragma once

#include <cstdint>

#include "fixed_point.h"
#include "plugin.h"
#include "vector_kernels.h"

namespace sine {

inline constexpr std::int32_t kPhaseMask = 0xFFFF;

// v mod 65536 for any int32 v (two's complement keeps the low 16 bits of negatives right).
inline constexpr std::int32_t phaseMod(std::int32_t v) {
    return v & kPhaseMask;
}

// trunc(single(v * 65535)): where a "Sine Start" value puts the wave, 0..65535.
inline std::int32_t startPhase(float v) {
    return truncProduct(v, 65535.0f);
}

// trunc(single(single(v - 0.5) * 8192)): the phase change per call, -4096..4096.
inline std::int32_t autoPhaseStep(float v) {
    return truncProduct(v - 0.5f, 8192.0f);
}

// trunc(single(v * 512)) + 1: phase step per row or per column of the variation-2/3 waves.
inline std::int32_t phaseStep512(float v) {
    return truncProduct(v, 512.0f) + 1;
}

// trunc(single(v * 128)) + 1: variation 1's phase step per pixel.
inline std::int32_t pixelPhaseStep(float v) {
    return truncProduct(v, 128.0f) + 1;
}

// trunc(single(v * 128)): variation 3's amplitude in pixels, 0..128.
inline std::int32_t amplitude128(float v) {
    return truncProduct(v, 128.0f);
}

// trunc(single(single(v * 64) + 0.01)): variation 1/2's amplitude in pixels, 0..64.
inline std::int32_t amplitude64(float v) {
    const float scaled = v * 64.0f;
    const float nudged = scaled + 0.01f;
    return static_cast<std::int32_t>(nudged);
}

// trunc(v) == 1: alpha becomes 255 only at exactly 1.0, otherwise it travels with the pixel.
inline bool opaqueAlpha(float v) {
    return static_cast<std::int32_t>(v) == 1;
}

// 255 - trunc(single(v * 255)): the weight of the X-only result in VyrDorvenna4's blend.
inline std::int32_t xyBlendAmount(float v) {
    return 255 - truncProduct(v, 255.0f);
}

// One call's step of an automatic phase accumulator (0..65535); answers framePhase. Step Auto
// exactly 0.5 parks the accumulator at 0; a step that truncates to 0 freezes it instead.
template <class Accumulator>
std::int32_t advanceAutoPhase(Accumulator& accumulator, float sineStart, float stepAuto) {
    const std::int32_t start = startPhase(sineStart);
    if (stepAuto == 0.5f) {
        accumulator = 0;
        return start;
    }
    const std::int32_t next =
        phaseMod(static_cast<std::int32_t>(accumulator) + autoPhaseStep(stepAuto));
    accumulator = static_cast<Accumulator>(next);
    return phaseMod(start + next);
}

// Source and destination hold width x height pixels of bytesPerPixel (3 or 4) bytes, rows
// packed; they are different buffers. Any other pixel size writes nothing.
struct PassFrame {
    const std::uint8_t* source;
    std::uint8_t* destination;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
};

enum class Axis { x, y };

// A wave whose phase starts at framePhase + y * rowPhaseStep (variation 2) or at framePhase
// in every row (variation 3), and grows by columnPhaseStep from column to column.
struct SineWave {
    std::int32_t framePhase;
    std::int32_t rowPhaseStep;
    std::int32_t columnPhaseStep;
    std::int32_t amplitude;
};

// One phase through the frame: pixelPhaseStep per column, twice that per row.
struct Var1Wave {
    std::int32_t framePhase;
    std::int32_t pixelPhaseStep;
    std::int32_t amplitudeX;
    std::int32_t amplitudeY;
};

// A composite applied to each row of a pass's output as soon as the row is written, while it
// is still in cache: mixFxAmount(row, row, the same row of `with`, amount). Null `with`: none.
struct RowBlend {
    const std::uint8_t* with = nullptr;
    std::int32_t amount = 0;
};

// Variation 3: each row's amplitude follows a wave down the frame, and a wave along the row
// swings the displacement (along `axis`) between 0 and twice it.
void sineDisplacePassVar3(Axis axis, const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table, const RowBlend& blend = {});

// Variation 2: vertical displacement of 0..2 * amplitude rows along a diagonal wave.
void sineDisplacePassVar2(const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table);

// Variation 1: a constant amplitudeY rows down, and a horizontal shift of
// amplitudeX + amplitudeX * sine + amplitudeY * sine; the alpha byte always travels.
void sineDisplacePassVar1(const PassFrame& frame, const Var1Wave& wave, const SinCosEntry* table);

// How a vertical pass walks the frame: row by row, or down strips of columns that copy the rows
// they read into a ring on the stack (reaches up to 256 rows; larger ones walk rows).
enum class VerticalWalk { rows, strips };

// The walk the passes above take for a frame of this size.
VerticalWalk verticalWalkFor(const PassFrame& frame);

// Variations 3 and 2 walking as `walk` says rather than as verticalWalkFor picks (variation 3
// along x walks rows whatever it is given).
void sineDisplacePassVar3WithWalk(VerticalWalk walk, Axis axis, const PassFrame& frame,
                                  const SineWave& wave, bool opaque, const SinCosEntry* table,
                                  const RowBlend& blend = {});
void sineDisplacePassVar2WithWalk(VerticalWalk walk, const PassFrame& frame, const SineWave& wave,
                                  bool opaque, const SinCosEntry* table);

// The sine passes' kernels, widest first: every pass runs the widest one the processor runs
// within the process's kernel cap.
inline constexpr VectorKernel kSineKernels[] = {VectorKernel::avx2, VectorKernel::scalar};

}  // namespace sine
