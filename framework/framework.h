// The framework operations behind plugMain's dispatch, and the helpers effects build on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin.h"

inline int numParams() {
    return static_cast<int>(thePlugin.params.size());
}

// Identity and capabilities (codes 0, 13, 10); none needs an instance.
FFWord getInfo();
FFWord getExtendedInfo();
FFWord getPluginCaps(std::uint32_t index);

// Parameters (codes 5 to 9). An index of N or more answers FF_FAIL and touches nothing.
FFWord getParameterName(std::uint32_t index);
FFWord getParameterDefault(std::uint32_t index);
FFWord getParameterDisplay(PlugObj& obj, std::uint32_t index);
FFWord setParameter(PlugObj& obj, const SetParameterStruct* record);
FFWord getParameter(PlugObj& obj, std::uint32_t index);
// Brings every stored value into [0, 1] in place, the upper bound first; NaN stays.
void clampParams(PlugObj& obj);

// Instances (codes 11 and 12) and the registry of this library's live ones.
FFWord instantiate(const VideoInfoStruct* format);
FFWord deInstantiate(FFWord handle);
// The live instance behind a handle, or null for 0, a destroyed or a never-issued handle.
PlugObj* liveInstance(FFWord handle);

// Processing (codes 3, 14, 16).
FFWord processFrame(PlugObj& obj, void* frame);
FFWord processFrameCopy(PlugObj& obj, const ProcessFrameCopyStruct* record);
FFWord processMulti(PlugObj& obj, const MultiFrameStruct* record);
