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
// A policy whose samples miss the cache may also declare how it is walked:
//   static constexpr std::int32_t kColumnWidth
//                                      the output is walked in columns this wide (a multiple of
//                                      8), each top to bottom: samples that follow each pixel's
//                                      own value lie near those of the rows just before, still in
//                                      cache, where a whole row's samples of a large frame are not
//   static constexpr int kRunGroups    a row's groups go in runs of this many, with
//   void prefetch(indexes)             each group's samples asked for as its indexes are formed,
//                                      one run ahead of the run being gathered, so the misses
//                                      overlap each other and the next run's arithmetic
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vector_kernels.h"
#include "zoom_math.h"
#include "zoom_simd.h"

namespace zoom {

// The walk of the passes whose samples follow each pixel's own value: columns and runs keep the
// samples in cache (measured).
struct ValueKeyedWalk {
    static constexpr std::int32_t kColumnWidth = 512;
    static constexpr int kRunGroups = 32;
};

#if defined(VYR_X86_GATHERS)

template <class Policy>
constexpr std::int32_t columnWidth() {
    if constexpr (requires { Policy::kColumnWidth; }) {
        return Policy::kColumnWidth;
    } else {
        return 0;
    }
}

template <class Policy>
constexpr int runGroups() {
    if constexpr (requires { Policy::kRunGroups; }) {
        return Policy::kRunGroups;
    } else {
        return 1;
    }
}

// Groups of Lanes pixels from xBegin up to groupsEnd (a whole number of groups on), in runs of
// RunGroups groups, each run formed while the one before it is gathered:
//   void form(Group&, x)            the group of pixels x..x+Lanes-1: its sample indexes, its
//                                   samples asked for
//   void gather(const Group&, x)    its output pixels written
// so that a run's misses overlap each other and the next run's arithmetic. It has no target of
// its own: forced inline, it compiles for the kernel that calls it.
template <int Lanes, int RunGroups, class Group, class Form, class Gather>
[[gnu::always_inline]] inline void walkPrefetchedRuns(std::int32_t xBegin, std::int32_t groupsEnd,
                                                      const Form& form, const Gather& gather) {
    struct Run {
        std::int32_t start;
        std::int32_t groups;
        Group group[RunGroups];
    };
    // Each step forms one run and gathers the one before; the first has none to gather, the
    // last none to form. One call site each keeps form and gather inline at -O2.
    Run runs[2];
    runs[1].groups = 0;
    for (std::int32_t start = xBegin, formed = 0;; start += Lanes * RunGroups, formed ^= 1) {
        Run& forming = runs[formed];
        const Run& ready = runs[formed ^ 1];
        forming.start = start;
        forming.groups = std::clamp<std::int32_t>((groupsEnd - start) / Lanes, 0, RunGroups);
        for (std::int32_t k = 0; k < forming.groups; ++k) form(forming.group[k], start + Lanes * k);
        for (std::int32_t k = 0; k < ready.groups; ++k) {
            gather(ready.group[k], ready.start + Lanes * k);
        }
        if (forming.groups == 0) return;
    }
}

// Pixels xBegin..xEnd-1 of row y, eight a step in runs; the span's tail and a group with a bad
// lane go through the scalar span, the row prepared the first time it needs it.
template <int Bpp, bool Turned, class Policy, class Lanes>
VYR_AVX2 void driveSpanAvx2(const FrameGeometry& g, Policy& policy, const Lanes& frame,
                            std::int32_t y, std::int32_t xBegin, std::int32_t xEnd,
                            const std::uint8_t* source, std::uint8_t* processed) {
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * g.width * Bpp;
    const auto row = policy.rowLanes(frame, y);
    bool prepared = false;
    const auto scalar = [&](std::int32_t begin, std::int32_t end) {
        if (!prepared) policy.prepareRow(y);
        prepared = true;
        policy.span(y, begin, end);
    };
    using Indexes = decltype(policy.template indexes<Turned>(frame, row, __m256i{}, __m256i{},
                                                             std::declval<__m256i&>()));
    struct Group {
        Indexes indexes;
        bool scalar;
    };
    constexpr int kRun = runGroups<Policy>();
    const std::int32_t groupsEnd = xBegin + (xEnd - xBegin) / 8 * 8;
    walkPrefetchedRuns<8, kRun, Group>(
        xBegin, groupsEnd,
        [&](Group& group, std::int32_t x) VYR_AVX2 {
            __m256i bad = _mm256_setzero_si256();
            group.indexes = policy.template indexes<Turned>(
                frame, row, loadPixels<Bpp>(source + rowStart + std::ptrdiff_t(x) * Bpp),
                columnLanes(x), bad);
            group.scalar = !_mm256_testz_si256(bad, bad);
            if constexpr (kRun > 1) {
                if (!group.scalar) policy.prefetch(group.indexes);
            }
        },
        [&](const Group& group, std::int32_t x) VYR_AVX2 {
            if (group.scalar) {
                scalar(x, x + 8);
            } else {
                storePixels<Bpp>(processed + rowStart + std::ptrdiff_t(x) * Bpp,
                                 policy.gathered(group.indexes));
            }
        });
    if (groupsEnd < xEnd) scalar(groupsEnd, xEnd);
}

template <int Bpp, bool Turned, class Policy>
VYR_AVX2 void driveFrameAvx2(const FrameGeometry& g, Policy& policy, const std::uint8_t* source,
                             std::uint8_t* processed) {
    const auto frame = policy.frameLanes();
    const std::int32_t column = columnWidth<Policy>() > 0 ? columnWidth<Policy>() : g.width;
    for (std::int32_t left = 0; left < g.width; left += column) {
        const std::int32_t right = g.width - left > column ? left + column : g.width;
        for (std::int32_t y = 0; y < g.height; ++y) {
            driveSpanAvx2<Bpp, Turned>(g, policy, frame, y, left, right, source, processed);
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
