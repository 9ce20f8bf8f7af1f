// The vector side of the zoom passes: which kernel runs, and the AVX2 steps the passes share.
// Every lane step reproduces the scalar integers exactly (32-bit products that stay in range,
// arithmetic shifts, the true modulo of the wrap); a 3-byte group whose gather would read past
// the frame is redone in scalar code.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "zoom_math.h"

// The vector kernels are 64-bit only: qemu-i386, which runs the 32-bit build's tests, faults
// on their gathers.
#if defined(__x86_64__)
#include <immintrin.h>
#define VYR_ZOOM_X86 1
#define VYR_ZOOM_AVX2 __attribute__((target("avx2")))
#endif

namespace zoom {

// Every kernel gives the same bytes; tests run each available one.
enum class ZoomKernel { avx2, scalar };

inline bool zoomKernelAvailable(ZoomKernel kernel) {
#if defined(VYR_ZOOM_X86)
    if (kernel == ZoomKernel::avx2) return __builtin_cpu_supports("avx2");
#endif
    return kernel == ZoomKernel::scalar;
}

// The widest kernel the processor runs, until a test picks another.
inline std::atomic<ZoomKernel>& chosenZoomKernel() {
    static std::atomic<ZoomKernel> kernel{
        zoomKernelAvailable(ZoomKernel::avx2) ? ZoomKernel::avx2 : ZoomKernel::scalar};
    return kernel;
}

// False, and nothing changed, when the processor lacks the kernel.
inline bool useZoomKernel(ZoomKernel kernel) {
    if (!zoomKernelAvailable(kernel)) return false;
    chosenZoomKernel().store(kernel, std::memory_order_relaxed);
    return true;
}

// The AVX2 kernel addresses pixels by 32-bit byte offsets, so larger frames stay scalar.
inline bool avx2Runs(const FrameGeometry& frame, int bytesPerPixel) {
    return chosenZoomKernel().load(std::memory_order_relaxed) == ZoomKernel::avx2 &&
           std::int64_t{frame.width} * frame.height * bytesPerPixel <= INT32_MAX;
}

// Multiplying by 43691 and shifting by 17 divides by 3 exactly for every sum up to 765
// (the error stays below 1/3 of the gap to the next multiple), so no table is gathered.
inline constexpr std::int32_t kThirdMultiplier = 43691;
inline constexpr int kThirdShift = 17;

#if defined(VYR_ZOOM_X86)

// Eight pixels as 32-bit lanes, byte k of a pixel in byte k of its lane. 3-byte pixels are
// read with two 16-byte loads that end exactly at the group's last byte.
template <int Bpp>
VYR_ZOOM_AVX2 inline __m256i loadPixels(const std::uint8_t* at) {
    if constexpr (Bpp == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i spread =
        _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                         4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_shuffle_epi8(both, spread);
}

// Bytes 0..Bpp-1 of each lane, written as eight packed pixels.
template <int Bpp>
VYR_ZOOM_AVX2 inline void storePixels(std::uint8_t* at, __m256i pixels) {
    if constexpr (Bpp == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pixels);
    } else {
        const __m256i pack =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i packed = _mm256_shuffle_epi8(pixels, pack);
        const __m128i low = _mm256_castsi256_si128(packed);
        const __m128i high = _mm256_extracti128_si256(packed, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         _mm_or_si128(low, _mm_slli_si128(high, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), _mm_srli_si128(high, 4));
    }
}

// The pixels at the given pixel indexes. A 3-byte pixel is gathered as 4 bytes, so the pass
// never lets a lane point at the frame's last pixel (see sampleIndex).
template <int Bpp>
VYR_ZOOM_AVX2 inline __m256i gatherPixels(const std::uint8_t* frame, __m256i index) {
    const auto* base = reinterpret_cast<const int*>(frame);
    if constexpr (Bpp == 4) return _mm256_i32gather_epi32(base, index, 4);
    return _mm256_i32gather_epi32(base, _mm256_add_epi32(index, _mm256_add_epi32(index, index)), 1);
}

VYR_ZOOM_AVX2 inline __m256i byteLane(__m256i pixels, int k) {
    return _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * k), _mm256_set1_epi32(0xFF));
}

// The brightness (b0 + b1 + b2) / 3.
VYR_ZOOM_AVX2 inline __m256i brightnessLanes(__m256i pixels) {
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(byteLane(pixels, 0), byteLane(pixels, 1)),
                                         byteLane(pixels, 2));
    return _mm256_srli_epi32(_mm256_mullo_epi32(sum, _mm256_set1_epi32(kThirdMultiplier)),
                             kThirdShift);
}

// A set's window and weights, broadcast once per call.
struct WeightLanes {
    __m256i level;
    __m256i rangePlusOne;
    __m256i top;
    __m256i step;
};

VYR_ZOOM_AVX2 inline WeightLanes weightLanes(std::int32_t level, std::int32_t range,
                                             std::int32_t top, std::int32_t step) {
    return {_mm256_set1_epi32(level), _mm256_set1_epi32(range + 1), _mm256_set1_epi32(top),
            _mm256_set1_epi32(step)};
}

// The zoom weight of each value; `inside` gets all ones where the value lies in the window.
VYR_ZOOM_AVX2 inline __m256i weightOf(const WeightLanes& set, __m256i value, __m256i& inside) {
    const __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(value, set.level));
    inside = _mm256_cmpgt_epi32(set.rangePlusOne, distance);
    return _mm256_srai_epi32(_mm256_sub_epi32(set.top, _mm256_mullo_epi32(distance, set.step)), 16);
}

VYR_ZOOM_AVX2 inline __m256i productShifted(__m256i a, __m256i b, int bits) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, b), bits);
}

// The sine and cosine of one rotation, broadcast.
struct TurnLanes {
    __m256i sine;
    __m256i cosine;
};

// centre + R * offset, each product shifted on its own, as rotateAbout; Turned false is the
// identity rotation (sine 0, cosine 65536), whose products come out as the offsets.
template <bool Turned>
VYR_ZOOM_AVX2 inline void rotateLanes(const TurnLanes& turn, __m256i centreX, __m256i centreY,
                                      __m256i offsetX, __m256i offsetY, __m256i& x, __m256i& y) {
    if constexpr (Turned) {
        x = _mm256_sub_epi32(_mm256_add_epi32(centreX, productShifted(turn.cosine, offsetX, 16)),
                             productShifted(turn.sine, offsetY, 16));
        y = _mm256_add_epi32(_mm256_add_epi32(centreY, productShifted(turn.sine, offsetX, 16)),
                             productShifted(turn.cosine, offsetY, 16));
    } else {
        x = _mm256_add_epi32(centreX, offsetX);
        y = _mm256_add_epi32(centreY, offsetY);
    }
}

// The quotient v / n truncated from the double product with the reciprocal is within one of
// floor(v / n) for every 32-bit v and n below 2^16, so one addition or subtraction puts the
// remainder into 0..n-1. Lanes wrap in 32 bits, so the remainder comes out right even where
// quotient * n leaves the range.
VYR_ZOOM_AVX2 inline __m128i nearQuotient(__m128i value, __m256d reciprocal) {
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(value), reciprocal));
}

VYR_ZOOM_AVX2 inline __m256i trueModulo(__m256i value, __m256i n, __m256d reciprocal) {
    const __m256i q = _mm256_inserti128_si256(
        _mm256_castsi128_si256(nearQuotient(_mm256_castsi256_si128(value), reciprocal)),
        nearQuotient(_mm256_extracti128_si256(value, 1), reciprocal), 1);
    const __m256i rest = _mm256_sub_epi32(value, _mm256_mullo_epi32(q, n));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lifted =
        _mm256_add_epi32(rest, _mm256_and_si256(_mm256_cmpgt_epi32(zero, rest), n));
    const __m256i last = _mm256_sub_epi32(n, _mm256_set1_epi32(1));
    return _mm256_sub_epi32(lifted, _mm256_and_si256(_mm256_cmpgt_epi32(lifted, last), n));
}

// wrapNear in lanes: one addition or subtraction of n, and the true modulo only for a group
// with a lane still outside 0..n-1.
VYR_ZOOM_AVX2 inline __m256i wrapLanes(__m256i value, __m256i n, __m256d reciprocal) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lifted =
        _mm256_add_epi32(value, _mm256_and_si256(_mm256_cmpgt_epi32(zero, value), n));
    const __m256i last = _mm256_sub_epi32(n, _mm256_set1_epi32(1));
    const __m256i wrapped =
        _mm256_sub_epi32(lifted, _mm256_and_si256(_mm256_cmpgt_epi32(lifted, last), n));
    const __m256i far =
        _mm256_or_si256(_mm256_cmpgt_epi32(zero, wrapped), _mm256_cmpgt_epi32(wrapped, last));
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

VYR_ZOOM_AVX2 inline FrameLanes frameLanes(std::int32_t width, std::int32_t height,
                                           std::int32_t centreX, std::int32_t centreY) {
    return {_mm256_set1_epi32(width),
            _mm256_set1_epi32(height),
            _mm256_set1_epi32(centreX),
            _mm256_set1_epi32(centreY),
            _mm256_set1_pd(1.0 / width),
            _mm256_set1_pd(1.0 / height),
            _mm256_set1_epi32(width * height - 1)};
}

// The pixel index of the sample (x, y) for lanes inside the window and of the pixel's own
// position (ownX, ownY) for the others, wrapped into the frame. `bad` marks the lanes the
// vector path cannot take: for 3-byte pixels, the frame's last pixel.
template <int Bpp>
VYR_ZOOM_AVX2 inline __m256i sampleIndex(const FrameLanes& frame, __m256i inside, __m256i x,
                                         __m256i y, __m256i ownX, __m256i ownY, __m256i& bad) {
    const __m256i wrappedX =
        wrapLanes(_mm256_blendv_epi8(ownX, x, inside), frame.width, frame.widthReciprocal);
    const __m256i wrappedY =
        wrapLanes(_mm256_blendv_epi8(ownY, y, inside), frame.height, frame.heightReciprocal);
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(wrappedY, frame.width), wrappedX);
    if constexpr (Bpp == 3) bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(index, frame.lastPixel));
    return index;
}

VYR_ZOOM_AVX2 inline __m256i columnLanes(std::int32_t x) {
    return _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// One set's window, weights and turn, broadcast once per call.
struct SetLanes {
    WeightLanes weights;
    TurnLanes turn;
};

VYR_ZOOM_AVX2 inline SetLanes setLanes(const ZoomSet& set) {
    return {weightLanes(set.window.level, set.window.range, set.weights.top, set.weights.step),
            {_mm256_set1_epi32(set.turn.sine), _mm256_set1_epi32(set.turn.cosine)}};
}

// The sample index of each lane for `value` keyed by `set`, as keyedZoomSource.
template <int Bpp, bool Turned>
VYR_ZOOM_AVX2 inline __m256i zoomIndex(const FrameLanes& frame, const SetLanes& set, __m256i value,
                                       __m256i xs, __m256i ys, __m256i& bad) {
    __m256i inside;
    const __m256i weight = weightOf(set.weights, value, inside);
    const __m256i offsetX = productShifted(_mm256_sub_epi32(xs, frame.centreX), weight, 8);
    const __m256i offsetY = productShifted(_mm256_sub_epi32(ys, frame.centreY), weight, 8);
    __m256i x, y;
    rotateLanes<Turned>(set.turn, frame.centreX, frame.centreY, offsetX, offsetY, x, y);
    return sampleIndex<Bpp>(frame, inside, x, y, xs, ys, bad);
}

inline constexpr std::int32_t kAlphaByte = static_cast<std::int32_t>(0xFF000000u);

#endif

}  // namespace zoom
