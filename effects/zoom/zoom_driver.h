// The one frame driver of the zoom passes: it walks the rows, runs eight pixels a step on the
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
//   void prefetch(indexes)             optional: asks for the group's samples ahead of the
//                                      gather (driveFrameInRunsAvx2)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vector_kernels.h"
#include "zoom_math.h"
#include "zoom_simd.h"

namespace zoom {

#if defined(VYR_X86_GATHERS)

// Eight pixels a step; the row's tail and a group with a bad lane go through the scalar span,
// the row prepared the first time it needs it.
template <int Bpp, bool Turned, class Policy>
VYR_AVX2 void driveFrameAvx2(const FrameGeometry& g, Policy& policy, const std::uint8_t* source,
                             std::uint8_t* processed) {
    const auto frame = policy.frameLanes();
    for (std::int32_t y = 0; y < g.height; ++y) {
        const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * g.width * Bpp;
        const auto row = policy.rowLanes(frame, y);
        bool prepared = false;
        const auto scalar = [&](std::int32_t begin, std::int32_t end) {
            if (!prepared) policy.prepareRow(y);
            prepared = true;
            policy.span(y, begin, end);
        };
        std::int32_t x = 0;
        for (; x + 8 <= g.width; x += 8) {
            const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
            __m256i bad = _mm256_setzero_si256();
            const auto indexes = policy.template indexes<Turned>(
                frame, row, loadPixels<Bpp>(source + at), columnLanes(x), bad);
            if (!_mm256_testz_si256(bad, bad)) {
                scalar(x, x + 8);
                continue;
            }
            storePixels<Bpp>(processed + at, policy.gathered(indexes));
        }
        if (x < g.width) scalar(x, g.width);
    }
}

// The entries of Stride bytes at the given lane indexes, asked into the cache one at a time;
// the lanes set in `skip` are left out.
template <int Stride>
VYR_AVX2 inline void prefetchLanes(const void* table, __m256i index, unsigned skip = 0) {
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), index);
    for (unsigned wanted = ~skip & 0xFFu; wanted != 0; wanted &= wanted - 1) {
        const std::int32_t lane = lanes[__builtin_ctz(wanted)];
        _mm_prefetch(static_cast<const char*>(table) + std::ptrdiff_t(lane) * Stride, _MM_HINT_T0);
    }
}

// The lanes whose entries lie in the same cache line as the same lane's of `other`, both
// indexing `table` with entries of Stride bytes.
template <int Stride>
VYR_AVX2 inline unsigned sameLineLanes(const void* table, __m256i index, __m256i other) {
    // The low 32 bits of the addresses tell the lines apart well enough for a prefetch.
    const __m256i base =
        _mm256_set1_epi32(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(table)));
    const __m256i stride = _mm256_set1_epi32(Stride);
    const auto line = [&](__m256i lanes) VYR_AVX2 {
        return _mm256_srli_epi32(_mm256_add_epi32(base, _mm256_mullo_epi32(lanes, stride)), 6);
    };
    const __m256i same = _mm256_cmpeq_epi32(line(index), line(other));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same)));
}

// The groups of a run of driveFrameInRunsAvx2: enough loads in flight to cover a miss, few
// enough that they are still in cache when gathered (measured).
inline constexpr std::int32_t kRunGroups = 16;

// driveFrameAvx2 for policies whose samples scatter beyond the cache: a row goes in runs of
// groups, and while one run's indexes are formed and its samples prefetched, the run before it
// is gathered, so a run's misses overlap each other and the next run's arithmetic instead of
// each group waiting for its own.
template <int Bpp, bool Turned, class Policy>
VYR_AVX2 void driveFrameInRunsAvx2(const FrameGeometry& g, Policy& policy,
                                   const std::uint8_t* source, std::uint8_t* processed) {
    const auto frame = policy.frameLanes();
    using Indexes = decltype(policy.template indexes<Turned>(
        frame, policy.rowLanes(frame, 0), __m256i{}, __m256i{}, std::declval<__m256i&>()));
    for (std::int32_t y = 0; y < g.height; ++y) {
        const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * g.width * Bpp;
        const auto row = policy.rowLanes(frame, y);
        bool prepared = false;
        const auto scalar = [&](std::int32_t begin, std::int32_t end) {
            if (!prepared) policy.prepareRow(y);
            prepared = true;
            policy.span(y, begin, end);
        };
        const std::int32_t groupsEnd = g.width & ~7;
        struct Run {
            std::int32_t start;
            std::int32_t groups;
            Indexes indexes[kRunGroups];
            bool scalarGroup[kRunGroups];
        };
        Run runs[2];
        const auto form = [&](Run& run, std::int32_t start) VYR_AVX2 {
            run.start = start;
            run.groups = std::min(kRunGroups, (groupsEnd - start) / 8);
            for (std::int32_t k = 0; k < run.groups; ++k) {
                const std::int32_t x = start + 8 * k;
                __m256i bad = _mm256_setzero_si256();
                run.indexes[k] = policy.template indexes<Turned>(
                    frame, row, loadPixels<Bpp>(source + rowStart + std::ptrdiff_t(x) * Bpp),
                    columnLanes(x), bad);
                run.scalarGroup[k] = !_mm256_testz_si256(bad, bad);
                if (!run.scalarGroup[k]) policy.prefetch(run.indexes[k]);
            }
        };
        const auto gather = [&](const Run& run) VYR_AVX2 {
            for (std::int32_t k = 0; k < run.groups; ++k) {
                const std::int32_t x = run.start + 8 * k;
                if (run.scalarGroup[k]) {
                    scalar(x, x + 8);
                } else {
                    storePixels<Bpp>(processed + rowStart + std::ptrdiff_t(x) * Bpp,
                                     policy.gathered(run.indexes[k]));
                }
            }
        };
        int current = 0;  // the run to gather next; the other is being formed
        if (groupsEnd > 0) form(runs[0], 0);
        for (std::int32_t start = 8 * kRunGroups; start < groupsEnd; start += 8 * kRunGroups) {
            form(runs[current ^ 1], start);
            gather(runs[current]);
            current ^= 1;
        }
        if (groupsEnd > 0) gather(runs[current]);
        if (groupsEnd < g.width) scalar(groupsEnd, g.width);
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
            if constexpr (requires { &Policy::prefetch; }) {
                driveFrameInRunsAvx2<Bpp, Turned>(frame, policy, source, processed);
            } else {
                driveFrameAvx2<Bpp, Turned>(frame, policy, source, processed);
            }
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
