#include "mix.h"

#include <cstddef>
#include <cstring>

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

#if defined(VYR_X86_LANES)

// 4-byte pixels at A = 255: the processed colour bytes under the input's alpha, no blend.
std::size_t keepAlphaSse2(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                          std::size_t bytes) {
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(processed + i));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + i),
            _mm_or_si128(_mm_andnot_si128(alphaBytes, p), _mm_and_si128(alphaBytes, s)));
    }
    return i;
}

VYR_AVX2 std::size_t keepAlphaAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                   const std::uint8_t* processed, std::size_t bytes) {
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(processed + i));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(dst + i),
            _mm256_or_si256(_mm256_andnot_si256(alphaBytes, p), _mm256_and_si256(alphaBytes, s)));
    }
    return i;
}

// Eight 16-bit lanes of round(((255 - A) * s + A * p) / 255), as plusByte.
inline __m128i plusLanes(__m128i s, __m128i p, __m128i weightS, __m128i weightP) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, weightS), _mm_mullo_epi16(p, weightP));
    const __m128i rounded = _mm_add_epi16(sum, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(rounded, _mm_srli_epi16(rounded, 8)), 8);
}

std::size_t compositePlusSse2(std::uint8_t* dst, const std::uint8_t* src,
                              const std::uint8_t* processed, std::size_t bytes, std::uint32_t a) {
    if (a == 255) return keepAlphaSse2(dst, src, processed, bytes);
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

// The over composition's weights split so every step fits unsigned 16-bit lanes: with
// A^2 = 255 q + r, t = 255 ((255 - A) s + q p) + r p, and
// round(t / 255^2) = floor(((255 - A) s + q p + round(r p / 255) + 127) / 255).
// The sum stays below 65407, and floor(x / 255) is the high half of x * 0x8081 shifted by 7
// for every 16-bit x.
struct OverWeights {
    short source;    // 255 - A
    short quotient;  // q
    short rest;      // r
};

OverWeights overWeights(std::uint32_t a) {
    return {static_cast<short>(255 - a), static_cast<short>(a * a / 255),
            static_cast<short>(a * a % 255)};
}

inline __m128i overLanes(__m128i s, __m128i p, const OverWeights& w) {
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(0x8081));
    const __m128i half = _mm_set1_epi16(127);
    const __m128i rest = _mm_add_epi16(_mm_mullo_epi16(p, _mm_set1_epi16(w.rest)), half);
    const __m128i restRounded = _mm_srli_epi16(_mm_mulhi_epu16(rest, by255), 7);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, _mm_set1_epi16(w.source)),
                                      _mm_mullo_epi16(p, _mm_set1_epi16(w.quotient)));
    const __m128i total = _mm_add_epi16(sum, _mm_add_epi16(restRounded, half));
    return _mm_srli_epi16(_mm_mulhi_epu16(total, by255), 7);
}

std::size_t compositeOverSse2(std::uint8_t* dst, const std::uint8_t* src,
                              const std::uint8_t* processed, std::size_t bytes, std::uint32_t a) {
    const __m128i zero = _mm_setzero_si128();
    const OverWeights weights = overWeights(a);
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(processed + i));
        const __m128i low =
            overLanes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero), weights);
        const __m128i high =
            overLanes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(p, zero), weights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
    }
    return i;
}

// The same compositions 32 bytes at a time, for processors that have AVX2.
VYR_AVX2 inline __m256i overLanesAvx2(__m256i s, __m256i p, const OverWeights& w) {
    const __m256i by255 = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i half = _mm256_set1_epi16(127);
    const __m256i rest = _mm256_add_epi16(_mm256_mullo_epi16(p, _mm256_set1_epi16(w.rest)), half);
    const __m256i restRounded = _mm256_srli_epi16(_mm256_mulhi_epu16(rest, by255), 7);
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_set1_epi16(w.source)),
                                         _mm256_mullo_epi16(p, _mm256_set1_epi16(w.quotient)));
    const __m256i total = _mm256_add_epi16(sum, _mm256_add_epi16(restRounded, half));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(total, by255), 7);
}

VYR_AVX2 std::size_t compositeOverAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                       const std::uint8_t* processed, std::size_t bytes,
                                       std::uint32_t a) {
    const OverWeights weights = overWeights(a);
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(processed + i));
        const __m256i zero = _mm256_setzero_si256();
        // unpack and pack both work within 128-bit halves, so the byte order comes back intact.
        const __m256i low =
            overLanesAvx2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(p, zero), weights);
        const __m256i high =
            overLanesAvx2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(p, zero), weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(low, high));
    }
    return i;
}

VYR_AVX2 inline __m256i plusLanesAvx2(__m256i s, __m256i p, __m256i weightS, __m256i weightP) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(s, weightS), _mm256_mullo_epi16(p, weightP));
    const __m256i rounded = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(rounded, _mm256_srli_epi16(rounded, 8)), 8);
}

VYR_AVX2 std::size_t compositePlusAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                       const std::uint8_t* processed, std::size_t bytes,
                                       std::uint32_t a) {
    if (a == 255) return keepAlphaAvx2(dst, src, processed, bytes);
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

Compositions compositions(VectorKernel kernel) {
    switch (kernel) {
#if defined(VYR_X86_LANES)
        case VectorKernel::avx2:
            return {&compositePlusAvx2, &compositeOverAvx2};
        case VectorKernel::sse2:
            return {&compositePlusSse2, &compositeOverSse2};
#endif
        default:
            return {&noVector, &noVector};
    }
}

}  // namespace

std::int32_t mixFxAmount(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* processed,
                         std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                         std::int32_t amount) {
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
    const Compositions kernels = compositions(widestVectorKernel(kMixKernels));
    if (bytesPerPixel == 4) {
        const std::size_t done = kernels.plus(dst, src, processed, bytes, a);
        compositePlusScalar(dst, src, processed, done, bytes, a);
    } else {
        const std::size_t done = kernels.over(dst, src, processed, bytes, a);
        compositeOverScalar(dst, src, processed, done, bytes, a);
    }
    return kMixOk;
}
