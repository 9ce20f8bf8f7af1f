// The one frame driver of the zoom passes: it walks the output, runs eight pixels a step on the
// AVX2 kernel and hands the rest to the pass's scalar span. A pass gives a policy:
//   void prepareRow(y)                 the row state its span reads (row tables); may do nothing
//   void span(y, xBegin, xEnd)         pixels xBegin..xEnd-1 of row y, the row prepared
// and, for the AVX2 kernel, members carrying VYR_AVX2:
//   FrameLanes frameLanes()            what every group of the frame shares, broadcast once
//   RowLanes rowLanes(frame, y)        what every group of row y shares
//   Indexes indexes<Turned>(frame, row, pixels, xs, bad)
//                                      the sample indexes of a group; `bad` marks lanes the
//                                      vector path cannot take
//   __m256i gathered(indexes)          the group's output pixels
//   void prefetch(indexes)             optional: asks for the group's sample lines early
// A policy whose samples scatter with each pixel's own value declares
//   static constexpr bool kScattered = true
// and is walked in columns and batches (below); the others row by row, a group at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "vector_kernels.h"
#include "zoom_math.h"
#include "zoom_simd.h"

namespace zoom {

#if defined(VYR_X86_GATHERS)

// Scattered samples are walked in columns this wide, each from top to bottom: the samples of a
// row of a column lie close to those of the rows just before it, so they are still in cache,
// where a whole row's samples of a large frame are not. A multiple of the 8-pixel step.
inline constexpr std::int32_t kColumnWidth = 512;
// And in batches of this many groups whose indexes are all formed before any of them is
// gathered: the gathers then run back to back, with many of their loads in flight at once.
inline constexpr int kBatchGroups = 64;

template <class Policy>
constexpr bool scatteredSamples() {
    if constexpr (requires { Policy::kScattered; }) {
        return Policy::kScattered;
    } else {
        return false;
    }
}

// Pixels xBegin..xEnd-1 of row y, eight a step in batches of Batch groups; the span's tail and a
// group with a bad lane go through the scalar span, the row prepared the first time it needs it.
template <int Bpp, bool Turned, int Batch, class Policy, class Lanes>
VYR_AVX2 void driveSpanAvx2(const FrameGeometry& g, Policy& policy, const Lanes& frame,
                            std::int32_t y, std::int32_t xBegin, std::int32_t xEnd,
                            const std::uint8_t* source, std::uint8_t* processed) {
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * g.width * Bpp;
    const auto row = policy.rowLanes(frame, y);
    using Indexes = decltype(policy.template indexes<Turned>(frame, row, __m256i{}, __m256i{},
                                                             std::declval<__m256i&>()));
    Indexes batch[Batch];
    bool badGroup[Batch];
    bool prepared = false;
    const auto scalar = [&](std::int32_t begin, std::int32_t end) {
        if (!prepared) policy.prepareRow(y);
        prepared = true;
        policy.span(y, begin, end);
    };
    std::int32_t x = xBegin;
    while (x + 8 <= xEnd) {
        const std::int32_t batchStart = x;
        int groups = 0;
        for (; groups < Batch && x + 8 <= xEnd; ++groups, x += 8) {
            __m256i bad = _mm256_setzero_si256();
            batch[groups] = policy.template indexes<Turned>(
                frame, row, loadPixels<Bpp>(source + rowStart + std::ptrdiff_t(x) * Bpp),
                columnLanes(x), bad);
            badGroup[groups] = !_mm256_testz_si256(bad, bad);
            if constexpr (requires { policy.prefetch(batch[groups]); }) {
                policy.prefetch(batch[groups]);
            }
        }
        for (int i = 0; i < groups; ++i) {
            const std::int32_t at = batchStart + 8 * i;
            if (badGroup[i]) {
                scalar(at, at + 8);
            } else {
                storePixels<Bpp>(processed + rowStart + std::ptrdiff_t(at) * Bpp,
                                 policy.gathered(batch[i]));
            }
        }
    }
    if (x < xEnd) scalar(x, xEnd);
}

template <int Bpp, bool Turned, class Policy>
VYR_AVX2 void driveFrameAvx2(const FrameGeometry& g, Policy& policy, const std::uint8_t* source,
                             std::uint8_t* processed) {
    const auto frame = policy.frameLanes();
    if constexpr (scatteredSamples<Policy>()) {
        for (std::int32_t left = 0; left < g.width; left += kColumnWidth) {
            const std::int32_t right =
                g.width - left > kColumnWidth ? left + kColumnWidth : g.width;
            for (std::int32_t y = 0; y < g.height; ++y) {
                driveSpanAvx2<Bpp, Turned, kBatchGroups>(g, policy, frame, y, left, right, source,
                                                         processed);
            }
        }
    } else {
        for (std::int32_t y = 0; y < g.height; ++y) {
            driveSpanAvx2<Bpp, Turned, 1>(g, policy, frame, y, 0, g.width, source, processed);
        }
    }
}

#endif

// Runs `policy` over the frame `source` to `processed` on `kernel`; `turned` fixes the
// rotation's form of the AVX2 kernel once per call.
template <int Bpp, class Policy>
void driveFrame([[maybe_unused]] VectorKernel kernel, const FrameGeometry& frame, Policy& policy,
                [[maybe_unused]] bool turned, [[maybe_unused]] const std::uint8_t* source,
                [[maybe_unused]] std::uint8_t* processed) {
#if defined(VYR_X86_GATHERS)
    if (avx2Runs(kernel, frame, Bpp)) {
        withTurn(turned, [&]<bool Turned>() {
            driveFrameAvx2<Bpp, Turned>(frame, policy, source, processed);
        });
        return;
    }
#endif
    for (std::int32_t y = 0; y < frame.height; ++y) {
        policy.prepareRow(y);
        policy.span(y, 0, frame.width);
    }
}

}  // namespace zoom
