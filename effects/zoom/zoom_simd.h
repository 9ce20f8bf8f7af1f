// The vector side of the zoom passes: when the AVX2 kernel runs, and the AVX2 steps the passes
// share.
// Every lane step reproduces the scalar integers exactly (32-bit products that stay in range,
// arithmetic shifts, the true modulo of the wrap); a 3-byte group whose gather would read past
// the frame is redone in scalar code.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "vector_kernels.h"
#include "zoom_math.h"

namespace zoom {

inline bool avx2Runs(VectorKernel kernel, const FrameGeometry& frame, int bytesPerPixel) {
    return kernel == VectorKernel::avx2 && offsetsFit(frame.width, frame.height, bytesPerPixel);
}

// Multiplying by 43691 and shifting by 17 divides by 3 exactly for every sum up to 765
// (the error stays below 1/3 of the gap to the next multiple), so no table is gathered.
inline constexpr std::int32_t kThirdMultiplier = 43691;
inline constexpr int kThirdShift = 17;

#if defined(VYR_X86_GATHERS)

// The steps on the vector layer's lane types that serve every zoom pass.

// The brightness (b0 + b1 + b2) / 3.
template <class V>
[[gnu::always_inline]] inline void brightnessOf(const V& pixels, V& value) {
    const V sum = (pixels & 0xFF) + ((pixels >> 8) & 0xFF) + ((pixels >> 16) & 0xFF);
    value = (sum * kThirdMultiplier) >> kThirdShift;
}

// A set's window, broadcast once per call.
template <class V>
struct WindowLanesOf {
    V level;
    V rangePlusOne;
};

template <class V>
[[gnu::always_inline]] inline WindowLanesOf<V> windowLanes(std::int32_t level, std::int32_t range) {
    return {V{} + level, V{} + (range + 1)};
}

// The distance of each value from the window's level; `inside` gets all ones where the value
// lies in the window.
template <class V>
[[gnu::always_inline]] inline void windowDistance(const WindowLanesOf<V>& window, const V& value,
                                                  V& distance, V& inside) {
    const V offset = value - window.level;
    distance = offset < 0 ? -offset : offset;
    inside = window.rangePlusOne > distance;
}

// A set's window and weights, broadcast once per call.
template <class V>
struct WeightLanesOf {
    WindowLanesOf<V> window;
    V top;
    V step;
};

template <class V>
[[gnu::always_inline]] inline WeightLanesOf<V> weightLanes(std::int32_t level, std::int32_t range,
                                                           std::int32_t top, std::int32_t step) {
    return {windowLanes<V>(level, range), V{} + top, V{} + step};
}

// The zoom weight of each value; `inside` gets all ones where the value lies in the window.
// Lanes outside it take the weight of the window's centre: their products then stay in range
// (these lanes compute in signed integers that must not overflow) and are dropped later.
template <class V>
[[gnu::always_inline]] inline void keyedWeight(const WeightLanesOf<V>& set, const V& value,
                                               V& weight, V& inside) {
    V distance;
    windowDistance(set.window, value, distance, inside);
    weight = (set.top - (inside ? distance : 0) * set.step) >> 16;
}

// The sine and cosine of one rotation, broadcast.
template <class V>
struct TurnLanesOf {
    V sine;
    V cosine;
};

template <class V>
[[gnu::always_inline]] inline TurnLanesOf<V> turnLanes(const SinCosEntry& turn) {
    return {V{} + turn.sine, V{} + turn.cosine};
}

// centre + R * offset, each product shifted on its own, as rotateAbout; Turned false is the
// identity rotation (sine 0, cosine 65536), whose products come out as the offsets.
template <bool Turned, class V>
[[gnu::always_inline]] inline void rotateOffsets(const TurnLanesOf<V>& turn, const V& centreX,
                                                 const V& centreY, const V& offsetX,
                                                 const V& offsetY, V& x, V& y) {
    if constexpr (Turned) {
        x = centreX + ((turn.cosine * offsetX) >> 16) - ((turn.sine * offsetY) >> 16);
        y = centreY + ((turn.sine * offsetX) >> 16) + ((turn.cosine * offsetY) >> 16);
    } else {
        x = centreX + offsetX;
        y = centreY + offsetY;
    }
}

// The quotient v / n truncated from the double product with the reciprocal is within one of
// floor(v / n) for every 32-bit v and n below 2^16, so one addition or subtraction puts the
// remainder into 0..n-1. Lanes wrap in 32 bits, so the remainder comes out right even where
// quotient * n leaves the range.
VYR_AVX2 inline __m128i nearQuotient(__m128i value, __m256d reciprocal) {
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(value), reciprocal));
}

VYR_AVX2 inline __m256i trueModulo(__m256i value, __m256i n, __m256d reciprocal) {
    const __m256i q = _mm256_inserti128_si256(
        _mm256_castsi128_si256(nearQuotient(_mm256_castsi256_si128(value), reciprocal)),
        nearQuotient(_mm256_extracti128_si256(value, 1), reciprocal), 1);
    const __m256i last = _mm256_sub_epi32(n, _mm256_set1_epi32(1));
    return wrapNearLanes(_mm256_sub_epi32(value, _mm256_mullo_epi32(q, n)), n, last);
}

// wrapNear in lanes: one addition or subtraction of n, and the true modulo only for a group
// with a lane still outside 0..n-1.
VYR_AVX2 inline __m256i wrapLanes(__m256i value, __m256i n, __m256d reciprocal) {
    const __m256i last = _mm256_sub_epi32(n, _mm256_set1_epi32(1));
    const __m256i wrapped = wrapNearLanes(value, n, last);
    const __m256i far = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), wrapped),
                                        _mm256_cmpgt_epi32(wrapped, last));
    return _mm256_testz_si256(far, far) ? wrapped : trueModulo(value, n, reciprocal);
}

// What a group's lanes share: the frame and the lane coordinates of its pixels.
struct FrameLanes {
    __m256i width;
    __m256i height;
    __m256i centreX;
    __m256i centreY;
    __m256d widthReciprocal;
    __m256d heightReciprocal;
    __m256i lastPixel;  // the frame's last pixel index, which a 3-byte gather must not read
};

VYR_AVX2 inline FrameLanes frameLanes(std::int32_t width, std::int32_t height, std::int32_t centreX,
                                      std::int32_t centreY) {
    return {_mm256_set1_epi32(width),
            _mm256_set1_epi32(height),
            _mm256_set1_epi32(centreX),
            _mm256_set1_epi32(centreY),
            _mm256_set1_pd(1.0 / width),
            _mm256_set1_pd(1.0 / height),
            _mm256_set1_epi32(width * height - 1)};
}

// v mod n for -n <= v < 2n, as wrapNear, without a test: exactly one of v - n, v and v + n lies
// in 0..n-1, and it is the least of the three as unsigned. A lane farther out comes back n or
// more as unsigned (the sums that leave 32 bits land at 2^31 - n or more).
VYR_AVX2 inline __m256i nearWrapLanes(__m256i v, __m256i n) {
    return _mm256_min_epu32(_mm256_min_epu32(v, _mm256_sub_epi32(v, n)), _mm256_add_epi32(v, n));
}

// The near wrap of a group's samples, which keeps the largest wrapped coordinate on each axis
// (as unsigned) so one test per group tells whether every sample lay within one side.
struct NearWrap {
    __m256i reachX;
    __m256i reachY;

    [[gnu::always_inline]] VYR_AVX2 void operator()(const FrameLanes& frame, __m256i& x,
                                                    __m256i& y) {
        x = nearWrapLanes(x, frame.width);
        y = nearWrapLanes(y, frame.height);
        reachX = _mm256_max_epu32(reachX, x);
        reachY = _mm256_max_epu32(reachY, y);
    }
    VYR_AVX2 bool reachedFar(const FrameLanes& frame) const {
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i lastX = _mm256_sub_epi32(frame.width, one);
        const __m256i lastY = _mm256_sub_epi32(frame.height, one);
        const __m256i held =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(reachX, lastX), lastX),
                             _mm256_cmpeq_epi32(_mm256_max_epu32(reachY, lastY), lastY));
        return !_mm256_testc_si256(held, _mm256_set1_epi32(-1));
    }
};

// The wrap of wrapNear for every value.
struct TrueWrap {
    [[gnu::always_inline]] VYR_AVX2 void operator()(const FrameLanes& frame, __m256i& x,
                                                    __m256i& y) const {
        x = wrapLanes(x, frame.width, frame.widthReciprocal);
        y = wrapLanes(y, frame.height, frame.heightReciprocal);
    }
};

// The pixel index of the sample (x, y) for lanes inside the window and of the pixel's own
// position (ownX, ownY) for the others, wrapped into the frame by `wrap`. `bad` marks the lanes
// the vector path cannot take: for 3-byte pixels, the frame's last pixel.
template <int Bpp, class Wrap>
[[gnu::always_inline]] VYR_AVX2 inline __m256i sampleIndex(const FrameLanes& frame, __m256i inside,
                                                           __m256i x, __m256i y, __m256i ownX,
                                                           __m256i ownY, Wrap& wrap, __m256i& bad) {
    __m256i wrappedX = _mm256_blendv_epi8(ownX, x, inside);
    __m256i wrappedY = _mm256_blendv_epi8(ownY, y, inside);
    wrap(frame, wrappedX, wrappedY);
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(wrappedY, frame.width), wrappedX);
    if constexpr (Bpp == 3) bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(index, frame.lastPixel));
    return index;
}

// Forced inline as the others: left to GCC at -O2 it became a call per group.
template <int Bpp>
[[gnu::always_inline]] VYR_AVX2 inline __m256i sampleIndex(const FrameLanes& frame, __m256i inside,
                                                           __m256i x, __m256i y, __m256i ownX,
                                                           __m256i ownY, __m256i& bad) {
    TrueWrap exact;
    return sampleIndex<Bpp>(frame, inside, x, y, ownX, ownY, exact, bad);
}

// The pixel index of the sample (x, y) wrapped into the frame, as sampleIndex with every lane
// inside the window.
template <int Bpp>
[[gnu::always_inline]] VYR_AVX2 inline __m256i wrappedIndex(const FrameLanes& frame, __m256i x,
                                                            __m256i y, __m256i& bad) {
    return sampleIndex<Bpp>(frame, _mm256_set1_epi32(-1), x, y, x, y, bad);
}

// One set's window, weights and turn, broadcast once per call.
struct SetLanes {
    WeightLanesOf<Int32x8> weights;
    TurnLanesOf<Int32x8> turn;
};

VYR_AVX2 inline SetLanes setLanes(const ZoomSet& set) {
    return {
        weightLanes<Int32x8>(set.window.level, set.window.range, set.weights.top, set.weights.step),
        turnLanes<Int32x8>(set.turn)};
}

// The frame and both keyed sets (main, and A for ownZoom), broadcast once per call.
struct KeyedFrameLanes {
    FrameLanes frame;
    SetLanes main;
    SetLanes alpha;
};

VYR_AVX2 inline KeyedFrameLanes keyedFrameLanes(const FrameGeometry& g, const ZoomSet& main,
                                                const ZoomSet& alpha) {
    return {frameLanes(g.width, g.height, g.centre.x, g.centre.y), setLanes(main), setLanes(alpha)};
}

// The sample index of each lane for `value` keyed by `set`, as keyedZoomSource, with `wrap`.
template <int Bpp, bool Turned, class Wrap>
[[gnu::always_inline]] VYR_AVX2 inline __m256i zoomIndex(const FrameLanes& frame,
                                                         const SetLanes& set, const Int32x8& value,
                                                         const Int32x8& xs, const Int32x8& ys,
                                                         Wrap& wrap, __m256i& bad) {
    const Int32x8 centreX = Int32x8(frame.centreX);
    const Int32x8 centreY = Int32x8(frame.centreY);
    Int32x8 weight, inside;
    keyedWeight(set.weights, value, weight, inside);
    const Int32x8 offsetX = ((xs - centreX) * weight) >> 8;
    const Int32x8 offsetY = ((ys - centreY) * weight) >> 8;
    Int32x8 x, y;
    rotateOffsets<Turned>(set.turn, centreX, centreY, offsetX, offsetY, x, y);
    return sampleIndex<Bpp>(frame, __m256i(inside), __m256i(x), __m256i(y), __m256i(xs),
                            __m256i(ys), wrap, bad);
}

// A group's keyed indexes, keyed(wrap) forming them with the wrap it is given: almost every
// sample lies within one side of the frame, so the near wrap first, and the whole group again
// with the true one where a sample does not.
template <class Keyed>
[[gnu::always_inline]] VYR_AVX2 inline auto nearWrapFirst(const FrameLanes& frame, Keyed&& keyed) {
    NearWrap near{_mm256_setzero_si256(), _mm256_setzero_si256()};
    const auto indexes = keyed(near);
    if (!near.reachedFar(frame)) return indexes;
    TrueWrap exact;
    return keyed(exact);
}

// The entries of Stride bytes at the given indexes, asked into the cache one at a time; the
// lanes set in `skip` are left out. Unrolled at every optimisation level: a loop here costs as
// much as the misses it hides. Every function that only prefetches is forced inline: GCC at -O2
// finds such a function without effect and drops its calls.
template <int Stride, int Lanes>
[[gnu::always_inline]] inline void prefetchEach(const void* table,
                                                const std::int32_t (&lanes)[Lanes], unsigned skip) {
#pragma GCC unroll 16
    for (int lane = 0; lane < Lanes; ++lane) {
        if ((skip >> lane & 1u) == 0) {
            _mm_prefetch(static_cast<const char*>(table) + std::ptrdiff_t(lanes[lane]) * Stride,
                         _MM_HINT_T0);
        }
    }
}

// The entries of Stride bytes at the lane indexes, as prefetchEach.
template <int Stride>
[[gnu::always_inline]] VYR_AVX2 inline void prefetchLanes(const void* table, __m256i index,
                                                          unsigned skip = 0) {
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), index);
    prefetchEach<Stride>(table, lanes, skip);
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

inline constexpr std::int32_t kAlphaByte = static_cast<std::int32_t>(0xFF000000u);

#endif

#if defined(VYR_X86_AVX512)

// The 16-lane counterparts of the steps above, for the kernels that have one: the same integers
// lane by lane, comparisons answering in mask registers.

[[gnu::always_inline]] VYR_AVX512 inline __m512i nearWrapLanes(__m512i v, __m512i n) {
    return _mm512_min_epu32(_mm512_min_epu32(v, _mm512_sub_epi32(v, n)), _mm512_add_epi32(v, n));
}

[[gnu::always_inline]] VYR_AVX512 inline __m512i trueModulo(__m512i value, __m512i n,
                                                            __m512d reciprocal) {
    const auto quotient = [reciprocal](__m256i half) VYR_AVX512 __attribute__((always_inline)) {
        return _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(half), reciprocal));
    };
    const __m512i q =
        _mm512_inserti64x4(_mm512_castsi256_si512(quotient(_mm512_castsi512_si256(value))),
                           quotient(_mm512_extracti64x4_epi64(value, 1)), 1);
    return nearWrapLanes(_mm512_sub_epi32(value, _mm512_mullo_epi32(q, n)), n);
}

// The near wrap, and the true modulo only for a group with a sample farther out.
[[gnu::always_inline]] VYR_AVX512 inline __m512i wrapLanes(__m512i value, __m512i n,
                                                           __m512d reciprocal) {
    const __m512i wrapped = nearWrapLanes(value, n);
    return _mm512_cmpge_epu32_mask(wrapped, n) == 0 ? wrapped : trueModulo(value, n, reciprocal);
}

struct FrameLanes16 {
    __m512i width;
    __m512i height;
    __m512i centreX;
    __m512i centreY;
    __m512d widthReciprocal;
    __m512d heightReciprocal;
    __m512i lastPixel;
};

[[gnu::always_inline]] VYR_AVX512 inline FrameLanes16 frameLanes16(const FrameGeometry& g) {
    return {_mm512_set1_epi32(g.width),
            _mm512_set1_epi32(g.height),
            _mm512_set1_epi32(g.centre.x),
            _mm512_set1_epi32(g.centre.y),
            _mm512_set1_pd(1.0 / g.width),
            _mm512_set1_pd(1.0 / g.height),
            _mm512_set1_epi32(g.width * g.height - 1)};
}

// As wrappedIndex with the true wrap.
template <int Bpp>
[[gnu::always_inline]] VYR_AVX512 inline __m512i wrappedIndex(const FrameLanes16& frame, __m512i x,
                                                              __m512i y, __mmask16& bad) {
    const __m512i wrappedX = wrapLanes(x, frame.width, frame.widthReciprocal);
    const __m512i wrappedY = wrapLanes(y, frame.height, frame.heightReciprocal);
    const __m512i index = _mm512_add_epi32(_mm512_mullo_epi32(wrappedY, frame.width), wrappedX);
    if constexpr (Bpp == 3) bad |= _mm512_cmpeq_epi32_mask(index, frame.lastPixel);
    return index;
}

// As prefetchLanes: the lanes set in `skip` are left out.
template <int Stride>
[[gnu::always_inline]] VYR_AVX512 inline void prefetchLanes(const void* table, __m512i index,
                                                            __mmask16 skip = 0) {
    alignas(64) std::int32_t lanes[16];
    _mm512_store_si512(lanes, index);
    prefetchEach<Stride>(table, lanes, skip);
}

// As sameLineLanes.
template <int Stride>
[[gnu::always_inline]] VYR_AVX512 inline __mmask16 sameLineLanes(const void* table, __m512i index,
                                                                 __m512i other) {
    const __m512i base =
        _mm512_set1_epi32(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(table)));
    const __m512i stride = _mm512_set1_epi32(Stride);
    const auto line = [&](__m512i lanes) VYR_AVX512 __attribute__((always_inline)) {
        return _mm512_srli_epi32(_mm512_add_epi32(base, _mm512_mullo_epi32(lanes, stride)), 6);
    };
    return _mm512_cmpeq_epi32_mask(line(index), line(other));
}

#endif

}  // namespace zoom
