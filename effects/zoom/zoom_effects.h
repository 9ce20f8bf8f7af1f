// The seven brightness-keyed zoom effects and the parameter layouts of their plug-ins.
#pragma once

#include "plugin.h"

extern const Effect channelZoomVar3A;    // VyrKelvaron3A
extern const Effect channelZoomVar3;     // VyrKelvaron3
extern const Effect pixelDisplaceVar2A;  // VyrKelvaron2A
extern const Effect pixelDisplaceVar2;   // VyrKelvaron2
extern const Effect pixelZoomVar1A;      // VyrKelvaron1A
extern const Effect pixelZoomVar1;       // VyrKelvaron1
extern const Effect pixelRotateVar1;     // VyrMIKelvaron1

// Parameter indexes, one layout per table shape; `count` is the table's length.
namespace zoom_param {

// VyrKelvaron3, VyrKelvaron1.
namespace plain {
enum : int { sourceValue, sourceRange, maxZoom, rotation, fxAmount, count };
}

// VyrKelvaron3A, VyrKelvaron1A: a second set that keys the alpha byte on its own.
namespace alpha_set {
enum : int {
    sourceValue,
    sourceRange,
    maxZoom,
    rotation,
    sourceValueA,
    sourceRangeA,
    maxZoomA,
    rotationA,
    alphaMode,
    fxAmount,
    count
};
}

// VyrKelvaron2.
namespace displace {
enum : int { sourceValue, sourceRange, maxZoom, multiply, rotation, fxAmount, count };
}

// VyrKelvaron2A; its A set is stored and shown but drives nothing.
namespace displace_a {
enum : int {
    sourceValue,
    sourceRange,
    maxZoom,
    multiply,
    rotation,
    sourceValueA,
    sourceRangeA,
    maxZoomA,
    multiplyA,
    rotationA,
    alphaMode,
    fxAmount,
    count
};
}

// VyrMIKelvaron1; "Max Zoom" and "Switch Inputs" are stored but drive nothing.
namespace rotate {
enum : int { sourceValue, sourceRange, maxZoom, rotation, switchInputs, fxAmount, count };
}

}  // namespace zoom_param
