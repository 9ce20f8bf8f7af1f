// The final mix worked out the long way: the exact quotient and its remainder, rounded to the
// nearest integer. Tests compare the plug-ins' fast mix against it.
#pragma once

#include <cstdint>
#include <vector>

inline std::uint8_t roundedQuotient(std::uint32_t numerator, std::uint32_t denominator) {
    const std::uint32_t quotient = numerator / denominator;
    const std::uint32_t remainder = numerator % denominator;
    return static_cast<std::uint8_t>(2 * remainder > denominator ? quotient + 1 : quotient);
}

inline std::uint8_t referencePlus(std::uint32_t s, std::uint32_t p, std::uint32_t a) {
    const std::uint32_t value = roundedQuotient((255 - a) * s + a * p, 255);
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

inline std::uint8_t referenceOver(std::uint32_t s, std::uint32_t p, std::uint32_t a) {
    return roundedQuotient((255 - a) * 255 * s + a * a * p, 255 * 255);
}

// The output frame a plug-in delivers for an input and its processed frame.
inline std::vector<std::uint8_t> referenceOutput(const std::vector<std::uint8_t>& input,
                                                 const std::vector<std::uint8_t>& processed,
                                                 int bytesPerPixel, std::uint32_t amount) {
    std::vector<std::uint8_t> out(input);
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (bytesPerPixel == 4) {
            if (i % 4 != 3) out[i] = referencePlus(input[i], processed[i], amount);
        } else {
            out[i] = referenceOver(input[i], processed[i], amount);
        }
    }
    return out;
}
