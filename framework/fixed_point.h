// Named fixed-point steps shared by the effects. Every integer that an effect derives from a
// parameter goes through these, so the rounding is written once.
#pragma once

#include <cmath>
#include <cstdint>

#include "plugin.h"

// The clamped value of parameter `index`; a NaN the host stored counts as 0.0 so that no
// NaN is ever converted to an integer.
inline float paramValue(const PlugObj& obj, int index) {
    const float value = obj.fParams[index].value;
    return std::isnan(value) ? 0.0f : value;
}

// trunc(single(v * k)): the product rounded to single precision, then truncated toward zero.
inline std::int32_t truncProduct(float v, float k) {
    const float product = v * k;
    return static_cast<std::int32_t>(product);
}

// The final mix amount: trunc(FX Amount * 255), FX Amount being every plug-in's last parameter.
inline std::int32_t fxAmount(const PlugObj& obj, int numParams) {
    return truncProduct(paramValue(obj, numParams - 1), 255.0f);
}

// Arithmetic right shift of a signed 32-bit product: a division rounded toward minus infinity.
inline constexpr std::int32_t shiftDown(std::int32_t value, int bits) {
    return value >> bits;
}

// True modulo into 0..n-1 for n >= 1; the division runs only for values outside the frame.
inline constexpr std::int32_t wrapCoordinate(std::int32_t value, std::int32_t n) {
    if (value >= 0 && value < n) return value;
    const std::int64_t v = value;
    const std::int64_t m = n;
    if (v >= m) return static_cast<std::int32_t>(v - m * (v / m));
    return static_cast<std::int32_t>(v + m * ((m - v - 1) / m));
}
