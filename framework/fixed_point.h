// Named fixed-point steps shared by the effects: plain integer arithmetic, knowing nothing of
// instances or vectors. Every integer that an effect derives from a parameter goes through
// these, so the rounding is written once.
#pragma once

#include <cstdint>

// trunc(single(v * k)): the product rounded to single precision, then truncated toward zero.
inline std::int32_t truncProduct(float v, float k) {
    const float product = v * k;
    return static_cast<std::int32_t>(product);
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

// wrapCoordinate with one addition or subtraction for values within one side of the edges,
// where displaced samples mostly land; only farther ones pay for the division.
inline constexpr std::int32_t wrapNear(std::int32_t value, std::int32_t n) {
    if (static_cast<std::uint32_t>(value) < static_cast<std::uint32_t>(n)) return value;
    if (value < 0 && value >= -n) return value + n;
    if (value >= n && value - n < n) return value - n;
    return wrapCoordinate(value, n);
}
