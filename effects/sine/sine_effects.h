// The five sine-wave displacement effects, their parameter layouts and instance records.
#pragma once

#include <cstdint>

#include "plugin.h"

// VyrDorvenna1.
namespace dorvenna1_params {
enum : int { sineStart, sineStep, strengthX, stepAuto, strengthY, fxAmount, count };
}

// VyrDorvenna2, VyrDorvenna3 and VyrDorvenna5: one wave along one axis.
namespace wave_params {
enum : int { sineStart, vertStep, horizStep, stepAuto, strength, alphaMode, fxAmount, count };
}

// VyrDorvenna4: an X wave and a Y wave, each parameter once per axis.
namespace xy_wave_params {
enum : int {
    sineStartX,
    sineStartY,
    vertStepX,
    vertStepY,
    horizStepX,
    horizStepY,
    stepAutoX,
    stepAutoY,
    strengthX,
    strengthY,
    xyBlend,
    alphaMode,
    fxAmount,
    count
};
}

// VyrDorvenna1, VyrDorvenna2, VyrDorvenna3.
struct SineObj : PlugObj {
    std::int32_t fAutoPhase;  // 0..65535
};

// VyrDorvenna5: a 16-bit accumulator wraps by its width.
struct SineObj16 : PlugObj {
    std::uint16_t fAutoPhase;
};

// VyrDorvenna4: the Y pass and the X/Y blend write fProcessedY; each axis keeps its phase.
struct SineXYObj : PlugObj {
    std::uint8_t* fProcessedY;
    std::int32_t fAutoPhaseX;
    std::int32_t fAutoPhaseY;
};

extern const Effect sineDisplaceVar1;    // VyrDorvenna1
extern const Effect sineDisplaceVar2;    // VyrDorvenna2
extern const Effect sineDisplaceVar3Y;   // VyrDorvenna3
extern const Effect sineDisplaceVar3XY;  // VyrDorvenna4
extern const Effect sineDisplaceVar3X;   // VyrDorvenna5
