// The seven brightness-keyed zoom effects and the parameter layouts of their plug-ins.
#pragma once

#include "plugin.h"
#include "vector_kernels.h"

extern const Effect channelZoomVar3A;    // VyrKelvaron3A
extern const Effect channelZoomVar3;     // VyrKelvaron3
extern const Effect pixelDisplaceVar2A;  // VyrKelvaron2A
extern const Effect pixelDisplaceVar2;   // VyrKelvaron2
extern const Effect pixelZoomVar1A;      // VyrKelvaron1A
extern const Effect pixelZoomVar1;       // VyrKelvaron1
extern const Effect pixelRotateVar1;     // VyrMIKelvaron1

namespace zoom {

// The zoom passes' kernels, widest first. Pixel displacement adds a 16-lane kernel; the other
// passes have none (it did not measure faster for them) and stop at AVX2.
inline constexpr VectorKernel kZoomKernels[] = {VectorKernel::avx2, VectorKernel::scalar};
inline constexpr VectorKernel kDisplaceKernels[] = {VectorKernel::avx512, VectorKernel::avx2,
                                                    VectorKernel::scalar};

// An effect's render on a given kernel of its list.
using KernelRender = const std::uint8_t* (*)(VectorKernel kernel, PlugObj& obj,
                                             const FrameJob& job);

// The Effect's own render: Render on the widest kernel of Kernels the processor runs.
template <KernelRender Render, const auto& Kernels = kZoomKernels>
const std::uint8_t* renderOnWidest(PlugObj& obj, const FrameJob& job) {
    return Render(widestVectorKernel(Kernels), obj, job);
}

}  // namespace zoom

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
