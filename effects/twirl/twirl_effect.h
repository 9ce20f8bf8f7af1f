// The twirl effect of VyrMovra1: each output pixel samples the input at a point turned about
// the frame centre by an angle that grows with a per-pixel distance, plus a rotation offset.
// The twirl amount and the rotation can each swing back and forth on their own, frame by frame.
#pragma once

#include <cstdint>

#include "plugin.h"
#include "vector_kernels.h"

enum TwirlParam : int {
    kTwirl,
    kRotate,
    kTwirlAuto,
    kRotateAuto,
    kAlphaMode,
    kTwirlFxAmount,
    kTwirlParamCount
};

// The twirl record: the common head, the distance table and the two ping-pong phases.
struct TwirlObj : PlugObj {
    std::int32_t* fDistTable;   // width x height entries, row-major, floor(sqrt(r*r + c*c))
    std::int32_t fTwirlPhase;   // 0..32767
    std::int32_t fTwirlDir;     // +1 or -1
    std::int32_t fRotatePhase;  // 0..16383
    std::int32_t fRotateDir;    // +1 or -1
};

extern const Effect twirlEffect;

// The twirl's state limits and its starting point: the twirl at the bottom of its range
// moving up, the rotation at the top of its range moving down.
inline constexpr std::int32_t kTwirlPhaseLimit = 32768;
inline constexpr std::int32_t kRotatePhaseLimit = 16384;
inline constexpr std::int32_t kTwirlPhaseStart = 0;
inline constexpr std::int32_t kRotatePhaseStart = kRotatePhaseLimit - 1;

// A new width x height distance table (empty for a zero side), or null when memory runs out.
std::int32_t* buildDistTable(std::int32_t width, std::int32_t height);

// One ping-pong step of `phase` within 0..limit-1: moves it by `step` in direction `dir`, or,
// where that would leave the range, turns `dir` and holds the phase for this frame.
// Answers the phase for this frame.
std::int32_t advancePingPong(std::int32_t& phase, std::int32_t& dir, std::int32_t step,
                             std::int32_t limit);

// The angle of a pixel in 1/65536 turn: (floor(distance * amount / 16384) + rotateOffset)
// mod 65536. Only bits 14..29 of the product matter, so it is formed modulo 2^32.
inline constexpr std::int32_t twirlAngle(std::int32_t distance, std::int32_t amount,
                                         std::int32_t rotateOffset) {
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(distance) *
                                                   static_cast<std::uint32_t>(amount));
    return ((product >> 14) + rotateOffset) & 0xFFFF;
}

// What one twirl pass reads besides the frames. Sides are below 65536, so every rotation
// product fits 32 bits.
struct TwirlGeometry {
    const std::int32_t* distTable;
    const SinCosEntry* sinCosTable;
    std::int32_t width;
    std::int32_t height;
    std::int32_t twirlAmount;   // -16384..16384; +-16384 turns one table step per distance unit
    std::int32_t rotateOffset;  // 0..65536, added to every angle
};

// Writes all width x height pixels of `processed` from `source`, both packed frames of
// bytesPerPixel (3 or 4) bytes; a 4-byte pixel's alpha travels with it.
void twirlPass(const TwirlGeometry& geometry, const std::uint8_t* source, std::uint8_t* processed,
               int bytesPerPixel);

// The twirl's kernels, widest first: twirlPass runs the widest one the processor runs within the
// process's kernel cap.
inline constexpr VectorKernel kTwirlKernels[] = {VectorKernel::avx512, VectorKernel::avx2,
                                                 VectorKernel::scalar};
