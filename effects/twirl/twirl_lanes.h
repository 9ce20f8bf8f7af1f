// The lane sets the twirl's vector pass is written over: 8 lanes of AVX2 and 16 of AVX-512.
// Each names its vector, its lane mask and the steps whose instructions differ between the two
// (the gathers are vector_kernels.h's, overloaded on the vector); twirl_lane_pass.h holds the
// pass itself, once for both.
#pragma once

#include <cstdint>

#include "sin_cos_table.h"
#include "vector_kernels.h"

#if defined(VYR_X86_GATHERS)

struct Lanes8 {
    using Vector = __m256i;
    using Mask = __m256i;  // a lane of all ones is set
    using SinCos = SinCosLanes;
    static constexpr std::int32_t kCount = 8;

    VYR_AVX2 static Vector splat(std::int32_t value) { return _mm256_set1_epi32(value); }
    VYR_AVX2 static Vector load(const std::int32_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    VYR_AVX2 static void store(std::uint8_t* at, Vector words) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), words);
    }
    VYR_AVX2 static Vector add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    VYR_AVX2 static Vector sub(Vector a, Vector b) { return _mm256_sub_epi32(a, b); }
    VYR_AVX2 static Vector mul(Vector a, Vector b) { return _mm256_mullo_epi32(a, b); }
    VYR_AVX2 static Vector bitAnd(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    template <int Shift>
    VYR_AVX2 static Vector shiftDown(Vector a) {
        return _mm256_srai_epi32(a, Shift);
    }
    VYR_AVX2 static Vector columns(std::int32_t x) { return columnLanes(x); }

    VYR_AVX2 static Mask allLanes() { return _mm256_set1_epi32(-1); }
    VYR_AVX2 static bool all(Mask mask) { return _mm256_movemask_epi8(mask) == -1; }
    // `inside` without the lanes where a equals b.
    VYR_AVX2 static Mask unlessEqual(Mask inside, Vector a, Vector b) {
        return _mm256_andnot_si256(_mm256_cmpeq_epi32(a, b), inside);
    }
    // wrapNearLanes; `inside` loses every lane that still lies outside afterwards.
    VYR_AVX2 static Vector wrapNearInside(Vector v, Vector n, Vector nLess1, Mask& inside) {
        const __m256i wrapped = wrapNearLanes(v, n, nLess1);
        inside = _mm256_and_si256(inside,
                                  _mm256_cmpeq_epi32(_mm256_min_epu32(wrapped, nLess1), wrapped));
        return wrapped;
    }
    // Whether every lane of v lies in 0..n-1.
    VYR_AVX2 static bool allBelow(Vector v, std::int32_t n) {
        return all(_mm256_cmpeq_epi32(_mm256_min_epu32(v, _mm256_set1_epi32(n - 1)), v));
    }
    template <int Lane>
    VYR_AVX2 static std::int32_t lane(Vector v) {
        return _mm_extract_epi32(_mm256_extracti128_si256(v, Lane / 4), Lane % 4);
    }

    // run[at] for `at` in 0..7: the eight entries are read whole and split into sines and
    // cosines, which leaves entry j at place 0 1 4 5 2 3 6 7 [j]; each lane then picks its own.
    VYR_AVX2 static SinCos pickFromRun(const SinCosEntry* run, Vector at) {
        const __m256 low = _mm256_castsi256_ps(load(&run[0].sine));
        const __m256 high = _mm256_castsi256_ps(load(&run[4].sine));
        const __m256i place =
            _mm256_permutevar8x32_epi32(_mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7), at);
        const __m256i sines =
            _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i cosines =
            _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        return {_mm256_permutevar8x32_epi32(sines, place),
                _mm256_permutevar8x32_epi32(cosines, place)};
    }
};

#endif

#if defined(VYR_X86_AVX512)

struct Lanes16 {
    using Vector = __m512i;
    using Mask = __mmask16;
    using SinCos = SinCosLanes16;
    static constexpr std::int32_t kCount = 16;

    VYR_AVX512 static Vector splat(std::int32_t value) { return _mm512_set1_epi32(value); }
    VYR_AVX512 static Vector load(const std::int32_t* at) { return _mm512_loadu_si512(at); }
    VYR_AVX512 static void store(std::uint8_t* at, Vector words) { _mm512_storeu_si512(at, words); }
    VYR_AVX512 static Vector add(Vector a, Vector b) { return _mm512_add_epi32(a, b); }
    VYR_AVX512 static Vector sub(Vector a, Vector b) { return _mm512_sub_epi32(a, b); }
    VYR_AVX512 static Vector mul(Vector a, Vector b) { return _mm512_mullo_epi32(a, b); }
    VYR_AVX512 static Vector bitAnd(Vector a, Vector b) { return _mm512_and_si512(a, b); }
    // The masked form: the plain one starts from an undefined register, which GCC 12 reports
    // as maybe uninitialised.
    template <int Shift>
    VYR_AVX512 static Vector shiftDown(Vector a) {
        return _mm512_maskz_srai_epi32(0xFFFF, a, Shift);
    }
    VYR_AVX512 static Vector columns(std::int32_t x) {
        return _mm512_add_epi32(_mm512_set1_epi32(x), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                        9, 10, 11, 12, 13, 14, 15));
    }

    VYR_AVX512 static Mask allLanes() { return 0xFFFF; }
    VYR_AVX512 static bool all(Mask mask) { return mask == 0xFFFF; }
    VYR_AVX512 static Mask unlessEqual(Mask inside, Vector a, Vector b) {
        return _mm512_mask_cmpneq_epi32_mask(inside, a, b);
    }
    // As Lanes8's: v mod n for -n <= v < 2n, one masked addition or subtraction.
    VYR_AVX512 static Vector wrapNearInside(Vector v, Vector n, Vector nLess1, Mask& inside) {
        const __mmask16 below = _mm512_cmplt_epi32_mask(v, _mm512_setzero_si512());
        const __mmask16 above = _mm512_cmpgt_epi32_mask(v, nLess1);
        const __m512i wrapped =
            _mm512_mask_sub_epi32(_mm512_mask_add_epi32(v, below, v, n), above, v, n);
        inside = _mm512_mask_cmple_epu32_mask(inside, wrapped, nLess1);
        return wrapped;
    }
    VYR_AVX512 static bool allBelow(Vector v, std::int32_t n) {
        return all(_mm512_cmplt_epu32_mask(v, _mm512_set1_epi32(n)));
    }
    template <int Lane>
    VYR_AVX512 static std::int32_t lane(Vector v) {
        return _mm_extract_epi32(_mm512_maskz_extracti32x4_epi32(0xF, v, Lane / 4), Lane % 4);
    }

    // run[at] for `at` in 0..15, from the sixteen entries read whole.
    VYR_AVX512 static SinCos pickFromRun(const SinCosEntry* run, Vector at) {
        return pickSinCos(load(&run[0].sine), load(&run[8].sine), at);
    }
};

#endif
