// Parameter values as the effects read them from an instance, and the final mix's amount.
#pragma once

#include <cmath>
#include <cstdint>

#include "fixed_point.h"
#include "plugin.h"

// The clamped value of parameter `index`; a NaN the host stored counts as 0.0 so that no
// NaN is ever converted to an integer.
inline float paramValue(const PlugObj& obj, int index) {
    const float value = obj.fParams[index].value;
    return std::isnan(value) ? 0.0f : value;
}

// The final mix amount: trunc(FX Amount * 255), FX Amount being every plug-in's last parameter.
inline std::int32_t fxAmount(const PlugObj& obj, int numParams) {
    return truncProduct(paramValue(obj, numParams - 1), 255.0f);
}
