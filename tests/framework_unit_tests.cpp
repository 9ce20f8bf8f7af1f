// The framework's pure pieces, linked directly: the mix, the frame slots, the sine/cosine table,
// the wrap and the single-precision scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

#include "alloc.h"
#include "failing_alloc.h"
#include "fixed_point.h"
#include "frame_at_page_end.h"
#include "frame_slots.h"
#include "kernel_cap.h"
#include "mix.h"
#include "reference_mix.h"
#include "sin_cos_table.h"

namespace {

struct MixCase {
    int bytesPerPixel;
    std::int32_t amount;
    std::uint8_t s, p, result;
};

TEST(Mix, WorkedExamples) {
    const MixCase cases[] = {
        {3, 128, 200, 200, 150}, {4, 128, 200, 200, 200}, {3, 63, 255, 0, 192},
        {3, 63, 0, 255, 16},     {4, 63, 255, 0, 192},    {4, 63, 0, 255, 63},
        {3, 128, 255, 255, 191}, {4, 128, 255, 255, 255}, {3, 0, 17, 250, 17},
        {3, 255, 17, 250, 250},  {4, 0, 17, 250, 17},     {4, 255, 17, 250, 250},
    };
    for (const MixCase& c : cases) {
        std::vector<std::uint8_t> src(c.bytesPerPixel, c.s), processed(c.bytesPerPixel, c.p);
        std::vector<std::uint8_t> dst(c.bytesPerPixel, 0);
        EXPECT_EQ(
            mixFxAmount(dst.data(), src.data(), processed.data(), 1, 1, c.bytesPerPixel, c.amount),
            kMixOk);
        EXPECT_EQ(dst[0], c.result) << c.bytesPerPixel << " A=" << c.amount;
        if (c.bytesPerPixel == 4) {
            EXPECT_EQ(dst[3], c.s);
        }
    }
}

TEST(Mix, StatusesAndWhatTheyLeave) {
    std::vector<std::uint8_t> src(12, 200), processed(12, 0), dst(12, 1);
    EXPECT_EQ(mixFxAmount(dst.data(), src.data(), nullptr, 1, 3, 4, 128), kMixNullBuffer);
    EXPECT_EQ(dst, src);  // the copy still runs
    dst.assign(12, 1);
    EXPECT_EQ(mixFxAmount(nullptr, src.data(), processed.data(), 1, 3, 4, 128), kMixNullBuffer);
    EXPECT_EQ(mixFxAmount(dst.data(), nullptr, processed.data(), 1, 3, 4, 128), kMixNullBuffer);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(12, 1));
    EXPECT_EQ(mixFxAmount(dst.data(), src.data(), processed.data(), 0, 3, 4, 128), kMixBadSize);
    EXPECT_EQ(mixFxAmount(dst.data(), src.data(), processed.data(), 3, -1, 4, 128), kMixBadSize);
    EXPECT_EQ(mixFxAmount(dst.data(), src.data(), processed.data(), 1, 1, 2, 128), kMixBadSize);
    EXPECT_EQ(dst, std::vector<std::uint8_t>(12, 1));
}

// ---- every mix kernel, the process capped to it ----

class MixKernels : public KernelTest {};
INSTANTIATE_KERNEL_TESTS(MixKernels, kMixKernels);

// What the long-hand rounding gives the pair (s, p) at amount A, at entry A * 65536 + s * 256 + p.
// Worked out once per pixel size and shared by every kernel's test.
const std::vector<std::uint8_t>& allPairs(int bytesPerPixel) {
    static std::vector<std::uint8_t> tables[2];
    std::vector<std::uint8_t>& table = tables[bytesPerPixel - 3];
    if (table.empty()) {
        const auto reference = bytesPerPixel == 4 ? referencePlus : referenceOver;
        table.resize(256 * 65536);
        for (std::uint32_t i = 0; i < table.size(); ++i) {
            table[i] = reference((i >> 8) & 255, i & 255, i >> 16);
        }
    }
    return table;
}

// Every (A, s, p) for one pixel size, against the long-hand rounding. Pixel i carries the pair
// s = i / 256, p = i % 256 in every byte. The frame is whole vector groups, so the last one
// writes the destination's last byte.
void expectAllPairs(int bytesPerPixel) {
    const std::size_t bytes = 256 * 256 * std::size_t(bytesPerPixel);
    std::vector<std::uint8_t> src(bytes), processed(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t pair = i / std::size_t(bytesPerPixel);
        src[i] = static_cast<std::uint8_t>(pair >> 8);
        processed[i] = static_cast<std::uint8_t>(pair);
    }
    const std::vector<std::uint8_t>& want = allPairs(bytesPerPixel);
    FrameAtPageEnd dst(bytes, 0);
    for (std::uint32_t a = 0; a < 256; ++a) {
        mixFxAmount(dst.data(), src.data(), processed.data(), 256, 256, bytesPerPixel,
                    std::int32_t(a));
        const std::uint8_t* got = dst.data();
        for (std::size_t i = 0; i < bytes; ++i) {
            const bool alpha = bytesPerPixel == 4 && i % 4 == 3;
            const std::uint8_t expected =
                alpha ? src[i] : want[(a << 16) + i / std::size_t(bytesPerPixel)];
            if (got[i] != expected) {
                FAIL() << "A=" << a << " s=" << int(src[i]) << " p=" << int(processed[i])
                       << " byte " << i << ": " << int(got[i]) << ", want " << int(expected);
            }
        }
    }
}

TEST_P(MixKernels, AllCombinationsMatchTheExactRounding) {
    expectAllPairs(4);
    expectAllPairs(3);
}

// Frames whose byte count is no multiple of the vector width end in the scalar tail; width 32
// ends both pixel sizes in whole vector groups.
TEST_P(MixKernels, OddSizesMatchTheReference) {
    for (int bpp : {3, 4}) {
        for (std::int32_t width : {1, 5, 7, 13, 32}) {
            const std::size_t bytes = std::size_t(width) * 3 * std::size_t(bpp);
            std::vector<std::uint8_t> src(bytes), processed(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                src[i] = static_cast<std::uint8_t>(i * 37 + 11);
                processed[i] = static_cast<std::uint8_t>(255 - i * 53);
            }
            for (std::int32_t a : {0, 1, 63, 128, 254, 255}) {
                FrameAtPageEnd dst(bytes, 0);
                mixFxAmount(dst.data(), src.data(), processed.data(), width, 3, bpp, a);
                EXPECT_EQ(dst.contents(), referenceOutput(src, processed, bpp, std::uint32_t(a)))
                    << bpp << " bytes, width " << width << ", A=" << a;
            }
        }
    }
}

// Processing in place hands the mix one buffer as source and destination; every kernel must
// read each byte before writing it, across its vector body and tail.
TEST_P(MixKernels, InPlaceEqualsACopy) {
    constexpr int kWidth = 37, kHeight = 5;
    for (int bpp : {3, 4}) {
        const std::size_t bytes = std::size_t(kWidth) * kHeight * bpp;
        std::vector<std::uint8_t> src(bytes), processed(bytes);
        std::iota(src.begin(), src.end(), 3);
        std::iota(processed.begin(), processed.end(), 100);
        for (std::int32_t amount : {77, 255}) {
            FrameAtPageEnd copy(bytes, 0), inPlace(bytes, 0);
            std::copy(src.begin(), src.end(), inPlace.data());
            mixFxAmount(copy.data(), src.data(), processed.data(), kWidth, kHeight, bpp, amount);
            mixFxAmount(inPlace.data(), inPlace.data(), processed.data(), kWidth, kHeight, bpp,
                        amount);
            EXPECT_EQ(copy.contents(), inPlace.contents()) << bpp << " " << amount;
        }
    }
}

// A refilled slot keeps its buffer while width, height and pixel size all stay, and takes a new
// one of the new size when any of them changes: a larger frame copied into the old buffer would
// run past it.
TEST(FrameSlots, RefillsReallocateOnlyWhenTheFormatChanges) {
    struct Refill {
        const char* what;
        std::uint32_t width, height, bytesPerPixel;
        bool reallocates;
    };
    const Refill refills[] = {
        {"the same format", 8, 4, 3, false}, {"wider", 9, 4, 3, true},
        {"narrower", 7, 4, 3, true},         {"taller", 8, 5, 3, true},
        {"shorter", 8, 3, 3, true},          {"larger pixels", 8, 4, 4, true},
    };
    const AllocControl& control = *vyrTestAllocControl();
    for (const Refill& r : refills) {
        FrameSlotStruct slot{};
        const std::vector<std::uint8_t> first(8 * 4 * 3, 1);
        ASSERT_TRUE(fillFrameSlot(slot, first.data(), 8, 4, 3));
        const std::vector<std::uint8_t> second(std::size_t{r.width} * r.height * r.bytesPerPixel,
                                               2);
        const std::int64_t calls = control.calls;
        ASSERT_TRUE(fillFrameSlot(slot, second.data(), r.width, r.height, r.bytesPerPixel));
        EXPECT_EQ(control.calls - calls, r.reallocates ? 1 : 0) << r.what;
        EXPECT_EQ(slot.height, r.height) << r.what;
        EXPECT_TRUE(std::equal(second.begin(), second.end(), static_cast<std::uint8_t*>(slot.data)))
            << r.what;
        releaseFrameSlot(slot);
    }
}

TEST(SinCosTable, WorkedEntries) {
    SinCosEntry* table = buildSinCosTable();
    ASSERT_NE(table, nullptr);
    struct Entry {
        int k;
        std::int32_t sine, cosine;
    };
    const Entry entries[] = {{0, 0, 65536},      {1, 6, 65535},       {16383, 65535, 6},
                             {16384, 65536, 0},  {32768, 0, -65536},  {3 * 16384, -65536, 0},
                             {65535, -6, 65535}, {8192, 46340, 46340}};
    for (const Entry& e : entries) {
        EXPECT_EQ(table[e.k].sine, e.sine) << e.k;
        EXPECT_EQ(table[e.k].cosine, e.cosine) << e.k;
    }
    for (int k = 0; k < kSinCosEntries; ++k) {
        ASSERT_LE(std::abs(table[k].sine), 65536);
        ASSERT_EQ(table[k].sine, -table[(65536 - k) % 65536].sine) << k;
    }
    releaseBytes(table);
}

TEST(WrapCoordinate, TrueModulo) {
    struct Case {
        std::int32_t value, n, wrapped;
    };
    const Case cases[] = {{0, 5, 0},
                          {4, 5, 4},
                          {5, 5, 0},
                          {13, 5, 3},
                          {-1, 5, 4},
                          {-5, 5, 0},
                          {-6, 5, 4},
                          {-150, 100, 50},
                          {7, 1, 0},
                          {-7, 1, 0},
                          {INT32_MIN, 3, 1},
                          {INT32_MAX, 2, 1},
                          {-319, 640, 321},
                          {-240, 480, 240},
                          // Exact multiples of sides whose double reciprocal rounds low.
                          {98, 49, 0},
                          {-98, 49, 0},
                          {2147483604, 49, 0},
                          {239, 239, 0},
                          {-2147483593, 239, 0},
                          {INT32_MIN, 239, 184}};
    for (const Case& c : cases) {
        EXPECT_EQ(wrapCoordinate(c.value, c.n), c.wrapped) << c.value << " mod " << c.n;
    }
}

// Products are single precision: the float just below 1/254 times 254 rounds to 1.0.
TEST(TruncProduct, SinglePrecision) {
    EXPECT_EQ(truncProduct(std::bit_cast<float>(0x3B810204u), 254.0f), 1);
    EXPECT_EQ(truncProduct(0.3f, 255.0f), 76);
    EXPECT_EQ(truncProduct(0.25f, 255.0f), 63);
    EXPECT_EQ(truncProduct(1.0f, 255.0f), 255);
    EXPECT_EQ(truncProduct(-0.0f, 255.0f), 0);
    EXPECT_EQ(truncProduct(0.18f, 98304.0f), 17694);
}

}  // namespace
