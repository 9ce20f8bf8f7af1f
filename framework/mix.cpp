#include "mix.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define VYR_MIX_X86 1
#endif

namespace {

// round(((255 - A) * s + A * p) / 255); halves cannot occur since 255 is odd. The sum fits 16
// bits, and round(t / 255) = (u + (u >> 8)) >> 8 with u = t + 128 for every t up to 255^2.
inline std::uint8_t plusByte(std::uint32_t s, std::uint32_t p, std::uint32_t a) {
    const std::uint32_t rounded = (255 - a) * s + a * p + 128;
    return static_cast<std::uint8_t>((rounded + (rounded >> 8)) >> 8);
}

// round(((255 - A) * 255 * s + A * A * p) / 255^2): the numerator stays below 2^24.
inline std::uint8_t overByte(std::uint32_t s, std::uint32_t p, std::uint32_t a) {
    return static_cast<std::uint8_t>((2 * ((255 - a) * 255 * s + a * a * p) + 65025) / 130050);
}

// Both compositions write dst = blend(src, processed) in one pass; dst may be src.
void compositePlusScalar(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                         std::size_t begin, std::size_t end, std::uint32_t a) {
    for (std::size_t i = begin; i < end; ++i) {
        dst[i] = (i % 4 == 3) ? src[i] : plusByte(src[i], processed[i], a);
    }
}

void compositeOverScalar(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                         std::size_t begin, std::size_t end, std::uint32_t a) {
    for (std::size_t i = begin; i < end; ++i) dst[i] = overByte(src[i], processed[i], a);
}

#if defined(VYR_MIX_X86)

// Eight 16-bit lanes of round(((255 - A) * s + A * p) / 255), as plusByte.
inline __m128i plusLanes(__m128i s, __m128i p, __m128i weightS, __m128i weightP) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, weightS), _mm_mullo_epi16(p, weightP));
    const __m128i rounded = _mm_add_epi16(sum, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(rounded, _mm_srli_epi16(rounded, 8)), 8);
}

std::size_t compositePlusSse2(std::uint8_t* dst, const std::uint8_t* src,
                              const std::uint8_t* processed, std::size_t bytes, std::uint32_t a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightS = _mm_set1_epi16(static_cast<short>(255 - a));
    const __m128i weightP = _mm_set1_epi16(static_cast<short>(a));
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(processed + i));
        const __m128i low =
            plusLanes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero), weightS, weightP);
        const __m128i high =
            plusLanes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(p, zero), weightS, weightP);
        const __m128i colour = _mm_andnot_si128(alphaBytes, _mm_packus_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(colour, _mm_and_si128(alphaBytes, s)));
    }
    return i;
}

// Four 32-bit lanes of round(t / 255^2), t = (255 - A) * 255 * s + A * A * p. Every step is
// exact in single precision (t + 32512 < 2^24), and truncating the product with 1 / 255^2
// gives the rounded quotient for every t that can occur.
inline __m128i overLanes(__m128i s, __m128i p, __m128 weightS, __m128 weightP) {
    const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(s), weightS),
                                _mm_mul_ps(_mm_cvtepi32_ps(p), weightP));
    const __m128 rounded = _mm_add_ps(t, _mm_set1_ps(32512.0f));
    return _mm_cvttps_epi32(_mm_mul_ps(rounded, _mm_set1_ps(1.0f / 65025.0f)));
}

// Eight 16-bit lanes through overLanes, four at a time.
inline __m128i overHalf(__m128i s16, __m128i p16, __m128 weightS, __m128 weightP) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        overLanes(_mm_unpacklo_epi16(s16, zero), _mm_unpacklo_epi16(p16, zero), weightS, weightP);
    const __m128i high =
        overLanes(_mm_unpackhi_epi16(s16, zero), _mm_unpackhi_epi16(p16, zero), weightS, weightP);
    return _mm_packs_epi32(low, high);
}

std::size_t compositeOverSse2(std::uint8_t* dst, const std::uint8_t* src,
                              const std::uint8_t* processed, std::size_t bytes, std::uint32_t a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 weightS = _mm_set1_ps(static_cast<float>((255 - a) * 255));
    const __m128 weightP = _mm_set1_ps(static_cast<float>(a * a));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(processed + i));
        const __m128i low =
            overHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero), weightS, weightP);
        const __m128i high =
            overHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(p, zero), weightS, weightP);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
    }
    return i;
}

// The same two compositions 32 bytes at a time, for processors that have AVX2.
__attribute__((target("avx2"))) inline __m256i overLanesAvx2(__m256i s, __m256i p, __m256 weightS,
                                                             __m256 weightP) {
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(s), weightS),
                                   _mm256_mul_ps(_mm256_cvtepi32_ps(p), weightP));
    const __m256 rounded = _mm256_add_ps(t, _mm256_set1_ps(32512.0f));
    return _mm256_cvttps_epi32(_mm256_mul_ps(rounded, _mm256_set1_ps(1.0f / 65025.0f)));
}

__attribute__((target("avx2"))) std::size_t compositeOverAvx2(std::uint8_t* dst,
                                                              const std::uint8_t* src,
                                                              const std::uint8_t* processed,
                                                              std::size_t bytes, std::uint32_t a) {
    const __m256 weightS = _mm256_set1_ps(static_cast<float>((255 - a) * 255));
    const __m256 weightP = _mm256_set1_ps(static_cast<float>(a * a));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(processed + i));
        const __m256i low =
            overLanesAvx2(_mm256_cvtepu8_epi32(s), _mm256_cvtepu8_epi32(p), weightS, weightP);
        const __m256i high =
            overLanesAvx2(_mm256_cvtepu8_epi32(_mm_srli_si128(s, 8)),
                          _mm256_cvtepu8_epi32(_mm_srli_si128(p, 8)), weightS, weightP);
        // packs works within 128-bit halves; the permute puts the 16 words back in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        const __m128i bytes16 =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes16);
    }
    return i;
}

__attribute__((target("avx2"))) inline __m256i plusLanesAvx2(__m256i s, __m256i p, __m256i weightS,
                                                             __m256i weightP) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(s, weightS), _mm256_mullo_epi16(p, weightP));
    const __m256i rounded = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(rounded, _mm256_srli_epi16(rounded, 8)), 8);
}

__attribute__((target("avx2"))) std::size_t compositePlusAvx2(std::uint8_t* dst,
                                                              const std::uint8_t* src,
                                                              const std::uint8_t* processed,
                                                              std::size_t bytes, std::uint32_t a) {
    const __m256i weightS = _mm256_set1_epi16(static_cast<short>(255 - a));
    const __m256i weightP = _mm256_set1_epi16(static_cast<short>(a));
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(processed + i));
        const __m256i zero = _mm256_setzero_si256();
        // unpack and pack both work within 128-bit halves, so the byte order comes back intact.
        const __m256i low = plusLanesAvx2(_mm256_unpacklo_epi8(s, zero),
                                          _mm256_unpacklo_epi8(p, zero), weightS, weightP);
        const __m256i high = plusLanesAvx2(_mm256_unpackhi_epi8(s, zero),
                                           _mm256_unpackhi_epi8(p, zero), weightS, weightP);
        const __m256i colour = _mm256_andnot_si256(alphaBytes, _mm256_packus_epi16(low, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_or_si256(colour, _mm256_and_si256(alphaBytes, s)));
    }
    return i;
}

#endif

// A vector kernel composites the whole 16- or 32-byte blocks of a frame and answers how many
// bytes it did; the scalar code finishes the tail.
using CompositeKernel = std::size_t (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                        std::size_t, std::uint32_t);

std::size_t noVector(std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                     std::uint32_t) {
    return 0;
}

struct Compositions {
    CompositeKernel plus;
    CompositeKernel over;
};

Compositions compositions(MixKernel kernel) {
    switch (kernel) {
#if defined(VYR_MIX_X86)
        case MixKernel::avx2:
            return {&compositePlusAvx2, &compositeOverAvx2};
        case MixKernel::sse2:
            return {&compositePlusSse2, &compositeOverSse2};
#endif
        default:
            return {&noVector, &noVector};
    }
}

MixKernel widestMixKernel() {
    static const MixKernel widest = mixKernelAvailable(MixKernel::avx2)   ? MixKernel::avx2
                                    : mixKernelAvailable(MixKernel::sse2) ? MixKernel::sse2
                                                                          : MixKernel::scalar;
    return widest;
}

}  // namespace

bool mixKernelAvailable(MixKernel kernel) {
#if defined(VYR_MIX_X86)
    if (kernel == MixKernel::avx2) return __builtin_cpu_supports("avx2");
    return true;
#else
    return kernel == MixKernel::scalar;
#endif
}

std::int32_t mixFxAmount(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                         std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                         std::int32_t amount) {
    return mixFxAmountWith(widestMixKernel(), dst, src, processed, width, height, bytesPerPixel,
                           amount);
}

std::int32_t mixFxAmountWith(MixKernel kernel, std::uint8_t* dst, const std::uint8_t* src,
                             const std::uint8_t* processed, std::int32_t width, std::int32_t height,
                             std::int32_t bytesPerPixel, std::int32_t amount) {
    if (bytesPerPixel != 3 && bytesPerPixel != 4) return kMixBadSize;
    const bool hasArea = width > 0 && height > 0;
    const std::size_t pixels =
        hasArea ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
    const std::size_t bytes = pixels * static_cast<std::size_t>(bytesPerPixel);
    if (dst == nullptr || src == nullptr || processed == nullptr) {
        if (dst != nullptr && src != nullptr && dst != src) std::memcpy(dst, src, bytes);
        return kMixNullBuffer;
    }
    if (!hasArea) return kMixBadSize;
    // The input's copy into dst is fused with the composition: every byte of dst is written
    // once, from src and processed, with the same result as copying first.
    const auto a = static_cast<std::uint32_t>(amount);
    // At 0 every byte is the input's, and 3-byte pixels at 255 are the processed bytes: both
    // compositions reduce to copies there.
    if (a == 0) {
        if (dst != src) std::memcpy(dst, src, bytes);
        return kMixOk;
    }
    if (bytesPerPixel == 3 && a == 255) {
        if (dst != processed) std::memcpy(dst, processed, bytes);
        return kMixOk;
    }
    if (bytesPerPixel == 4) {
        const std::size_t done = compositions(kernel).plus(dst, src, processed, bytes, a);
        compositePlusScalar(dst, src, processed, done, bytes, a);
    } else {
        const std::size_t done = compositions(kernel).over(dst, src, processed, bytes, a);
        compositeOverScalar(dst, src, processed, done, bytes, a);
    }
    return kMixOk;
}
