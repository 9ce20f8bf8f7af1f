// The final mix of every plug-in: the output receives the input frame, composited with the
// processed frame by `amount` (0..255, the processed frame's weight).
#pragma once

#include <cstdint>

#include "vector_kernels.h"

inline constexpr std::int32_t kMixOk = 0;
inline constexpr std::int32_t kMixNullBuffer = -8;
inline constexpr std::int32_t kMixBadSize = -6;

// 4-byte pixels: bytes 0..2 become round(((255-A)*s + A*p) / 255) and byte 3 keeps the input's
// alpha. 3-byte pixels: every byte becomes round(((255-A)*255*s + A*A*p) / 255^2), the
// processed frame weighted by (A/255)^2. dst may be src (composited in place, nothing copied).
// A bytesPerPixel other than 3 or 4 touches nothing. Copying and compositing are one pass.
std::int32_t mixFxAmount(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                         std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                         std::int32_t amount);

// The mix's kernels, widest first: mixFxAmount runs the widest one the processor runs within
// the process's kernel cap.
inline constexpr VectorKernel kMixKernels[] = {VectorKernel::avx2, VectorKernel::sse2,
                                               VectorKernel::scalar};
