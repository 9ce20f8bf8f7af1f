// Variation 2's derived integers, which differ between its two plug-ins.
#pragma once

#include <cstdint>

#include "plugin.h"
#include "zoom_math.h"

namespace zoom {

// VyrKelvaron2A keeps a frame-sized angle table centred on the frame's top-left pixel;
// VyrKelvaron2 a fixed 2048 table centred on the frame centre.
enum class AngleTableKind { frameSized, fixed };

struct DisplaceIntegers {
    std::int32_t sourceLevel;
    std::int32_t levelRange;
    std::int32_t zoomFactor;   // 2A: trunc(v * 1024); 2: trunc(v * 512) + 1
    std::int32_t offsetScale;  // in 1/256; 2A: trunc(v * 1024); 2: trunc(v * 1024) + 256
    std::int32_t rotationIndex;
    AlphaMode alphaMode;  // 2 has no "Alpha Mode": its pixels always carry their alpha
};

DisplaceIntegers displaceIntegers(const PlugObj& obj, AngleTableKind kind);

}  // namespace zoom
