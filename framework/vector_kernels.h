// The vector layer every family of kernels shares: the kernel choice, which kernels the build
// and the processor run, and the steps more than one family's kernels take. Every kernel of a
// family gives the same bytes; tests run each available one against a model.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "sin_cos_table.h"

// x86 with SSE2 builds the lane kernels and, through gatherWords, the gathering ones.
#if defined(__SSE2__)
// GCC 12's AVX-512 intrinsics start from deliberately undefined vectors, which its
// uninitialised-use warnings report in every kernel that inlines them (clang, which builds the
// fuzz targets, has no such warning).
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#define VYR_X86_LANES 1
#define VYR_X86_GATHERS 1
#define VYR_AVX2 __attribute__((target("avx2")))
#endif
// The 32-bit builds (and a native build made with VYR_KERNELS_32BIT) gather with the index in a
// fixed register: qemu-i386, which runs their tests, takes a gather whose index register is
// ymm4 for one without an index, and its lanes read words (or fault) far from where ymm4 points.
#if defined(VYR_X86_GATHERS) && (!defined(__x86_64__) || defined(VYR_KERNELS_32BIT))
#define VYR_PINNED_GATHER_INDEX 1
#endif

// The 64-bit builds add AVX-512 kernels; the 32-bit builds' tests run under an emulator that has
// none, so those builds stop at AVX2.
#if defined(VYR_X86_GATHERS) && defined(__x86_64__) && !defined(VYR_KERNELS_32BIT)
#define VYR_X86_AVX512 1
#define VYR_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#endif

// Widest first: a kernel is narrower than another when it comes later.
enum class VectorKernel { avx512, avx2, sse2, scalar };

// A family's kernels, widest first; the last, scalar, runs everywhere.
using VectorKernels = std::span<const VectorKernel>;

inline constexpr VectorKernel kVectorKernels[] = {VectorKernel::avx512, VectorKernel::avx2,
                                                  VectorKernel::sse2, VectorKernel::scalar};

inline constexpr std::string_view vectorKernelName(VectorKernel kernel) {
    constexpr std::string_view kNames[] = {"avx512", "avx2", "sse2", "scalar"};
    return kNames[static_cast<int>(kernel)];
}

inline std::optional<VectorKernel> vectorKernelNamed(std::string_view name) {
    for (VectorKernel kernel : kVectorKernels) {
        if (vectorKernelName(kernel) == name) return kernel;
    }
    return std::nullopt;
}

// The environment variable that caps the kernel choice of a whole process.
inline constexpr char kVectorKernelCapVariable[] = "VYR_KERNEL";

// The widest kernel any family may choose in this process. Every kernel gives the same bytes,
// so the cap changes speed alone: it lets one run hold a host or a suite to the kernels a
// processor without AVX-512 or AVX2 would take. It starts as VYR_KERNEL names it; unset or
// naming no kernel, it caps nothing. Tests move it to run every kernel through one entry.
inline std::atomic<VectorKernel>& vectorKernelCap() {
    static std::atomic<VectorKernel> cap{[] {
        const char* name = std::getenv(kVectorKernelCapVariable);
        return vectorKernelNamed(name != nullptr ? name : "").value_or(VectorKernel::avx512);
    }()};
    return cap;
}

// Whether this build has the kernel and the processor runs it.
inline bool vectorKernelRuns(VectorKernel kernel) {
    switch (kernel) {
#if defined(VYR_X86_AVX512)
        case VectorKernel::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#endif
#if defined(VYR_X86_LANES)
        case VectorKernel::avx2:
            return __builtin_cpu_supports("avx2");
        case VectorKernel::sse2:
            return true;
#endif
        case VectorKernel::scalar:
            return true;
        default:
            return false;
    }
}

// The widest kernel of the family the processor runs, within the process's cap.
inline VectorKernel widestVectorKernel(VectorKernels family) {
    const VectorKernel cap = vectorKernelCap().load(std::memory_order_relaxed);
    for (VectorKernel kernel : family) {
        if (kernel >= cap && vectorKernelRuns(kernel)) return kernel;
    }
    return VectorKernel::scalar;
}

// The vector kernels address a frame's bytes by signed 32-bit offsets: larger frames stay on
// the scalar kernel.
inline bool offsetsFit(std::int32_t width, std::int32_t height, int bytesPerPixel) {
    return std::int64_t{width} * height * bytesPerPixel <= INT32_MAX;
}

#if defined(VYR_X86_LANES)

// 32-bit lanes as GCC vector types, the one way a kernel is written for every lane width. Steps
// written on them are plain lane arithmetic with no target of their own: forced inline, each
// compiles for the kernel that calls it, so one body serves the 8-lane (AVX2) and the 16-lane
// (AVX-512) kernels. They take and give vectors by reference or in structs: a vector passed by
// value would follow the default target's calling rules.
typedef std::int32_t Int32x8 __attribute__((vector_size(32)));
#if defined(VYR_X86_AVX512)
typedef std::int32_t Int32x16 __attribute__((vector_size(64)));
#endif

// Columns x .. x + 7.
VYR_AVX2 inline __m256i columnLanes(std::int32_t x) {
    return _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// v mod n for -n <= v < 2n, as wrapNear: one addition or subtraction, both tests on v so
// neither waits for the other. Lanes farther out come back outside 0..n-1. Callers broadcast
// n - 1 once, out of their loops.
VYR_AVX2 inline __m256i wrapNearLanes(__m256i v, __m256i n, __m256i nLess1) {
    const __m256i below = _mm256_cmpgt_epi32(_mm256_setzero_si256(), v);
    const __m256i above = _mm256_cmpgt_epi32(v, nLess1);
    return _mm256_sub_epi32(_mm256_add_epi32(v, _mm256_and_si256(below, n)),
                            _mm256_and_si256(above, n));
}

// Eight pixels as 32-bit lanes, byte k of a pixel in byte k of its lane. 3-byte pixels are
// read with two 16-byte loads that end exactly at the group's last byte.
template <int Bpp>
VYR_AVX2 inline __m256i loadPixels(const std::uint8_t* at) {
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
VYR_AVX2 inline void storePixels(std::uint8_t* at, __m256i pixels) {
    if constexpr (Bpp == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pixels);
    } else {
        // Each half packs its four pixels into its low 12 bytes; the high half's follow on.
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

#endif

#if defined(VYR_X86_GATHERS)

// The 32-bit words at base + Scale * index, lanes whose mask has its top bit set; the others
// keep `fallback`'s.
template <int Scale>
VYR_AVX2 inline __m256i gatherWordsWhere(__m256i fallback, const void* base, __m256i index,
                                         __m256i mask) {
#if defined(VYR_PINNED_GATHER_INDEX)
    register __m256i pinnedIndex asm("xmm5") = index;
    // The "m" operand tells the compiler the gather reads memory from `base` on, and nothing else.
    asm("vpgatherdd %[mask], (%[base], %[index], %c[scale]), %[out]"
        : [out] "+&x"(fallback), [mask] "+&x"(mask)
        : [base] "r"(base), [index] "x"(pinnedIndex), [scale] "i"(Scale),
          "m"(*static_cast<const char(*)[]>(base)));
    return fallback;
#else
    return _mm256_mask_i32gather_epi32(fallback, static_cast<const int*>(base), index, mask, Scale);
#endif
}

// The 32-bit words at base + Scale * index.
template <int Scale>
VYR_AVX2 inline __m256i gatherWords(const void* base, __m256i index) {
#if defined(VYR_PINNED_GATHER_INDEX)
    return gatherWordsWhere<Scale>(_mm256_setzero_si256(), base, index, _mm256_set1_epi32(-1));
#else
    return _mm256_i32gather_epi32(static_cast<const int*>(base), index, Scale);
#endif
}

// The four 64-bit quadwords at base + Scale * index.
template <int Scale>
VYR_AVX2 inline __m256i gatherQuadwords(const void* base, __m128i index) {
#if defined(VYR_PINNED_GATHER_INDEX)
    register __m128i pinnedIndex asm("xmm5") = index;
    __m256i out = _mm256_setzero_si256();
    __m256i mask = _mm256_set1_epi32(-1);
    asm("vpgatherdq %[mask], (%[base], %[index], %c[scale]), %[out]"
        : [out] "+&x"(out), [mask] "+&x"(mask)
        : [base] "r"(base), [index] "x"(pinnedIndex), [scale] "i"(Scale),
          "m"(*static_cast<const char(*)[]>(base)));
    return out;
#else
    return _mm256_i32gather_epi64(static_cast<const long long*>(base), index, Scale);
#endif
}

// Byte offsets of the 3-byte pixels at the given pixel indexes.
VYR_AVX2 inline __m256i threeByteOffsets(__m256i index) {
    return _mm256_add_epi32(index, _mm256_add_epi32(index, index));
}

// The pixels at the given pixel indexes. A 3-byte pixel is gathered as 4 bytes, so no lane may
// point at the frame's last pixel.
template <int Bpp>
VYR_AVX2 inline __m256i gatherPixels(const std::uint8_t* frame, __m256i index) {
    if constexpr (Bpp == 4) return gatherWords<4>(frame, index);
    return gatherWords<1>(frame, threeByteOffsets(index));
}

struct SinCosLanes {
    __m256i sine;
    __m256i cosine;
};

// The table entries at eight angles, gathered whole as 4 + 4 quadwords rather than as 8 sines and
// 8 cosines: half the gathered elements. The angles go in as lanes 0 1 4 5 and 2 3 6 7 so that
// splitting each 128-bit half into even and odd words puts every lane back in its place.
VYR_AVX2 inline SinCosLanes gatherSinCos(const SinCosEntry* table, __m256i angle) {
    const __m256i order =
        _mm256_permutevar8x32_epi32(angle, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
    const __m256 low =
        _mm256_castsi256_ps(gatherQuadwords<8>(table, _mm256_castsi256_si128(order)));
    const __m256 high =
        _mm256_castsi256_ps(gatherQuadwords<8>(table, _mm256_extracti128_si256(order, 1)));
    return {_mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)))};
}

#endif

#if defined(VYR_X86_AVX512)

// Columns x .. x + 15.
[[gnu::always_inline]] VYR_AVX512 inline __m512i columnLanes16(std::int32_t x) {
    return _mm512_add_epi32(_mm512_set1_epi32(x), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                    10, 11, 12, 13, 14, 15));
}

// Sixteen pixels as 32-bit lanes, as loadPixels. 3-byte pixels are read four to a 16-byte load;
// the last load starts 4 bytes early so it ends exactly at the group's last byte.
template <int Bpp>
[[gnu::always_inline]] VYR_AVX512 inline __m512i loadPixels16(const std::uint8_t* at) {
    if constexpr (Bpp == 4) return _mm512_loadu_si512(at);
    const auto load = [at](int offset) VYR_AVX512 __attribute__((always_inline)) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
    };
    __m512i quarters = _mm512_castsi128_si512(load(0));
    quarters = _mm512_inserti32x4(quarters, load(12), 1);
    quarters = _mm512_inserti32x4(quarters, load(24), 2);
    quarters = _mm512_inserti32x4(quarters, load(32), 3);
    const __m512i spread = _mm512_inserti32x4(
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)),
        _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1), 3);
    return _mm512_shuffle_epi8(quarters, spread);
}

// Bytes 0..Bpp-1 of each lane, written as sixteen packed pixels.
template <int Bpp>
[[gnu::always_inline]] VYR_AVX512 inline void storePixels16(std::uint8_t* at, __m512i pixels) {
    if constexpr (Bpp == 4) {
        _mm512_storeu_si512(at, pixels);
    } else {
        // Each quarter packs its four pixels into its low 12 bytes, then the quarters close up.
        const __m512i pack = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        const __m512i closeUp =
            _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
        const __m512i packed = _mm512_permutexvar_epi32(closeUp, _mm512_shuffle_epi8(pixels, pack));
        _mm512_mask_storeu_epi8(at, (std::uint64_t{1} << 48) - 1, packed);
    }
}

// 16-lane counterparts of the gathers above. They use the intrinsics' masked forms (zero
// source, every lane): the plain ones, and GCC 12's 512-to-256-bit cast, start from an
// undefined register, which GCC 12 reports as maybe uninitialised.

// The 32-bit words at base + Scale * index.
template <int Scale>
VYR_AVX512 inline __m512i gatherWords(const void* base, __m512i index) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, index, base, Scale);
}

// The eight 64-bit quadwords at base + Scale * index.
template <int Scale>
VYR_AVX512 inline __m512i gatherQuadwords(const void* base, __m256i index) {
    return _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), 0xFF, index, base, Scale);
}

VYR_AVX512 inline __m512i threeByteOffsets(__m512i index) {
    return _mm512_add_epi32(index, _mm512_add_epi32(index, index));
}

template <int Bpp>
VYR_AVX512 inline __m512i gatherPixels(const std::uint8_t* frame, __m512i index) {
    if constexpr (Bpp == 4) return gatherWords<4>(frame, index);
    return gatherWords<1>(frame, threeByteOffsets(index));
}

struct SinCosLanes16 {
    __m512i sine;
    __m512i cosine;
};

// Sixteen table entries from two 16-dword vectors holding 8 entries each, `at` giving the
// entry's place 0..15 across the pair.
VYR_AVX512 inline SinCosLanes16 pickSinCos(__m512i low, __m512i high, __m512i at) {
    const __m512i sineAt = _mm512_add_epi32(at, at);
    return {_mm512_permutex2var_epi32(low, sineAt, high),
            _mm512_permutex2var_epi32(low, _mm512_add_epi32(sineAt, _mm512_set1_epi32(1)), high)};
}

// The table entries at sixteen angles, gathered whole as 8 + 8 quadwords.
VYR_AVX512 inline SinCosLanes16 gatherSinCos(const SinCosEntry* table, __m512i angle) {
    const __m512i low = gatherQuadwords<8>(table, _mm512_maskz_extracti64x4_epi64(0xF, angle, 0));
    const __m512i high = gatherQuadwords<8>(table, _mm512_maskz_extracti64x4_epi64(0xF, angle, 1));
    return pickSinCos(low, high,
                      _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

#endif
