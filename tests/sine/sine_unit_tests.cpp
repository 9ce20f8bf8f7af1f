// The sine family's pieces linked directly: the automatic phase, the derived integers, the
// passes against the per-pixel model, hand-worked pixels on made-up sine columns, and the
// VyrDorvenna4 record as instantiate leaves it.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame_at_page_end.h"
#include "framework.h"
#include "kernel_cap.h"
#include "mix.h"
#include "sine_effects.h"
#include "sine_model.h"
#include "sine_pass.h"

namespace {

using sine::Axis;
using sine_model::Frame;
using sine_model::SineColumn;
using sine_model::Size;

// Puts the given sine in each entry's first field and 0 in the second, so made-up columns can
// drive the passes.
std::vector<SinCosEntry> tableOf(const SineColumn& sines) {
    std::vector<SinCosEntry> table(sines.size());
    for (std::size_t k = 0; k < sines.size(); ++k) table[k] = {sines[k], 0};
    return table;
}

// Built once and shared by every model call in this binary.
const SineColumn& realSines() {
    static const SineColumn sines = sine_model::realSines();
    return sines;
}

// ---- automatic phase ----

struct PhaseCase {
    const char* what;
    float stepAuto;
    float sineStart;
    std::int32_t accumulatorBefore;
    // The expected {accumulator, framePhase} after each successive call.
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;  // {accumulator, framePhase}
};

template <class Accumulator>
void expectPhaseSequence(const PhaseCase& c) {
    // Each case runs with a 32-bit and a 16-bit accumulator under the same expectations. The
    // 32-bit one must therefore stay within 0..65535, e.g. 0 - 4096 must read 61440.
    Accumulator accumulator = static_cast<Accumulator>(c.accumulatorBefore);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        // As the cases show, framePhase is the start phase plus the accumulator, mod 65536: start
        // 65535 with accumulator 0 gives 65535, then 65535 + 4096 gives 4095.
        const std::int32_t framePhase =
            sine::advanceAutoPhase(accumulator, c.sineStart, c.stepAuto);
        EXPECT_EQ(std::int32_t{accumulator}, c.calls[i].first) << c.what << " call " << i + 1;
        EXPECT_EQ(framePhase, c.calls[i].second) << c.what << " call " << i + 1;
    }
}

TEST(AutoPhase, WorkedSequencesForBothAccumulatorWidths) {
    std::vector<std::pair<std::int32_t, std::int32_t>> fullTurn;
    // Sixteen steps of 4096; the sixteenth lands on 65536, which wraps to 0.
    for (int i = 1; i <= 16; ++i) fullTurn.push_back({i * 4096 % 65536, i * 4096 % 65536});
    // Step 0.5 resets the accumulator to 0 on each call, leaving the phase at the start
    // (startPhase(0.25) = 16383). 0.5001 leaves the accumulator where it was. 0.65 and 0.6 step by
    // 1228 and 819.
    const PhaseCase cases[] = {
        {"Step Auto 1.0 turns once in 16 calls", 1.0f, 0.0f, 0, fullTurn},
        {"Step Auto 0.0 steps back over 0", 0.0f, 0.0f, 0, {{61440, 61440}, {57344, 57344}}},
        {"Step Auto 0.5 resets", 0.5f, 0.25f, 5000, {{0, 16383}, {0, 16383}}},
        {"Step Auto 0.5001 freezes", 0.5001f, 0.0f, 5000, {{5000, 5000}, {5000, 5000}}},
        {"start 1.0 plus 1 wraps to 0", 0.5001f, 1.0f, 1, {{1, 0}}},
        {"default 0.65", 0.65f, 0.0f, 0, {{1228, 1228}, {2456, 2456}}},
        {"default 0.6", 0.6f, 0.0f, 0, {{819, 819}, {1638, 1638}}},
        {"start and accumulator wrap", 1.0f, 1.0f, 61440, {{0, 65535}, {4096, 4095}}},
    };
    for (const PhaseCase& c : cases) {
        expectPhaseSequence<std::int32_t>(c);
        // The 16-bit accumulator wraps by its type alone; the 32-bit one must give the same
        // numbers.
        expectPhaseSequence<std::uint16_t>(c);
    }
}

// ---- derived integers ----

TEST(DerivedIntegers, WorkedValuesInSinglePrecision) {
    // One pinned value per row: a deriving function, its float input and the integer it must
    // return.
    struct Case {
        const char* what;
        std::int32_t (*derive)(float);
        float value;
        std::int32_t expected;
    };
    // The pairs read as truncated single-precision products. autoPhaseStep: (0.65 - 0.5) * 8192 =
    // 1228.8 gives 1228, and 0.4999 gives 0, not -1. phaseStep512: 0.52 * 512 + 1 = 267.24 gives
    // 267. amplitude128: 0.74 * 128 = 94.72 gives 94.
    const Case cases[] = {
        {"startPhase", &sine::startPhase, 0.0f, 0},
        {"startPhase", &sine::startPhase, 1.0f, 65535},
        {"startPhase single product", &sine::startPhase, 0x1.080108p-10f, 66},
        {"autoPhaseStep", &sine::autoPhaseStep, 0.65f, 1228},
        {"autoPhaseStep", &sine::autoPhaseStep, 0.6f, 819},
        {"autoPhaseStep", &sine::autoPhaseStep, 1.0f, 4096},
        {"autoPhaseStep", &sine::autoPhaseStep, 0.0f, -4096},
        {"autoPhaseStep truncates toward 0", &sine::autoPhaseStep, 0.4999f, 0},
        {"phaseStep512", &sine::phaseStep512, 0.52f, 267},
        {"phaseStep512", &sine::phaseStep512, 0.48f, 246},
        {"phaseStep512", &sine::phaseStep512, 0.8f, 410},
        {"phaseStep512", &sine::phaseStep512, 0.33f, 169},
        {"phaseStep512", &sine::phaseStep512, 0.0f, 1},
        {"phaseStep512", &sine::phaseStep512, 1.0f, 513},
        {"pixelPhaseStep", &sine::pixelPhaseStep, 0.5f, 65},
        {"pixelPhaseStep", &sine::pixelPhaseStep, 1.0f, 129},
        {"amplitude128", &sine::amplitude128, 0.74f, 94},
        {"amplitude128", &sine::amplitude128, 1.0f, 128},
        {"amplitude64", &sine::amplitude64, 0.65f, 41},
        {"amplitude64", &sine::amplitude64, 0.3f, 19},
        {"amplitude64", &sine::amplitude64, 1.0f, 64},
        {"amplitude64", &sine::amplitude64, 0.0f, 0},
        {"amplitude64 rounds the product before adding", &sine::amplitude64, 0x1.3f5c28p-4f, 5},
        {"xyBlendAmount", &sine::xyBlendAmount, 1.0f, 0},
        {"xyBlendAmount", &sine::xyBlendAmount, 0.0f, 255},
        {"xyBlendAmount", &sine::xyBlendAmount, 0.5f, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.derive(c.value), c.expected) << c.what << "(" << c.value << ")";
    }
    // Only 1.0 counts as opaque; 0.99 does not.
    EXPECT_FALSE(sine::opaqueAlpha(0.75f));
    EXPECT_FALSE(sine::opaqueAlpha(0.99f));
    EXPECT_TRUE(sine::opaqueAlpha(1.0f));
}

// ---- passes against the model ----

class Lcg {
  public:
    // A fixed linear congruential generator, so a seed replays the same frames and waves on every
    // run and kernel.
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        // Returns the top 24 bits of the state; the low bits of such a generator cycle with short
        // periods.
        return state_ >> 8;
    }
    std::int32_t range(std::int32_t lo, std::int32_t hi) {
        // The range is inclusive: range(1, 513) can return both 1 and 513.
        return lo + static_cast<std::int32_t>(next() % std::uint32_t(hi - lo + 1));
    }

  private:
    std::uint32_t state_;
};

Frame randomFrame(std::size_t bytes, Lcg& rng) {
    Frame frame(bytes);
    for (auto& b : frame) b = static_cast<std::uint8_t>(rng.next());
    return frame;
}

// Zero width or height (empty frames), single pixels, single rows and columns, and odd sizes. bpp
// is filled in per loop.
constexpr Size kSizes[] = {{0, 3, 0}, {3, 0, 0},  {1, 1, 0},   {1, 9, 0},
                           {9, 1, 0}, {13, 7, 0}, {31, 17, 0}, {64, 3, 0}};

// Every size, pixel size and alpha rule, with waves drawn across the parameters' whole range
// (amplitudes well beyond the frame, so samples wrap several times).
template <class Check>
void forEveryFrame(std::uint32_t seed, Check check) {
    // One generator feeds every frame and check, so each test's seed fixes its whole sequence of
    // frames and waves.
    Lcg rng(seed);
    for (Size size : kSizes) {
        for (int bpp : {3, 4}) {
            for (bool opaque : {false, true}) {
                for (int trial = 0; trial < 4; ++trial) {
                    // size is a copy, so setting bpp here never alters kSizes.
                    size.bpp = bpp;
                    const Frame source =
                        randomFrame(std::size_t(size.width) * size.height * bpp, rng);
                    check(size, source, opaque, rng);
                }
            }
        }
    }
}

std::string describe(const Size& s, bool opaque) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.bpp) +
           (opaque ? " opaque" : "");
}

TEST(Passes, Var3BothAxesMatchTheModel) {
    const auto table = tableOf(realSines());
    forEveryFrame(3, [&](const Size& s, const Frame& source, bool opaque, Lcg& rng) {
        // Wave fields drawn over their whole ranges: phase 0..65535, steps 1..513, amplitude
        // 0..128.
        const sine::SineWave wave{rng.range(0, 65535), rng.range(1, 513), rng.range(1, 513),
                                  rng.range(0, 128)};
        for (Axis axis : {Axis::x, Axis::y}) {
            // The 0x5A prefill makes any byte the pass never writes disagree with the model.
            Frame out(source.size(), 0x5A);
            sine::sineDisplacePassVar3(axis, {source.data(), out.data(), s.width, s.height, s.bpp},
                                       wave, opaque, table.data());
            // Axis x selects the model's alongX branch.
            ASSERT_EQ(out, sine_model::var3(axis == Axis::x, source, s, wave.framePhase,
                                            wave.rowPhaseStep, wave.columnPhaseStep, wave.amplitude,
                                            opaque, realSines()))
                << describe(s, opaque) << (axis == Axis::x ? " X" : " Y");
        }
    });
}

// Frames wider than the passes' column blocks (1024 columns down y, 4096 along x): the column
// phase carries over block edges.
TEST(Passes, Var3MatchesTheModelAcrossColumnBlocks) {
    const auto table = tableOf(realSines());
    Lcg rng(7);
    // 2053 columns cross two 1024-column blocks, and 4103 columns cross the 4096 block, each at
    // both pixel sizes.
    for (const Size& s : {Size{2 * 1024 + 5, 5, 3}, Size{2 * 1024 + 5, 5, 4}, Size{4096 + 7, 3, 3},
                          Size{4096 + 7, 3, 4}}) {
        const int bpp = s.bpp;
        const Frame source = randomFrame(std::size_t(s.width) * s.height * bpp, rng);
        // The amplitude sits at its 128 limit, with opaque alpha.
        const sine::SineWave wave{rng.range(0, 65535), rng.range(1, 513), rng.range(1, 513), 128};
        for (Axis axis : {Axis::x, Axis::y}) {
            Frame out(source.size(), 0x5A);
            sine::sineDisplacePassVar3(axis, {source.data(), out.data(), s.width, s.height, bpp},
                                       wave, true, table.data());
            ASSERT_EQ(out, sine_model::var3(axis == Axis::x, source, s, wave.framePhase,
                                            wave.rowPhaseStep, wave.columnPhaseStep, wave.amplitude,
                                            true, realSines()))
                << describe(s, true) << (axis == Axis::x ? " X" : " Y");
        }
    }
}

TEST(Passes, Var2MatchesTheModel) {
    const auto table = tableOf(realSines());
    forEveryFrame(2, [&](const Size& s, const Frame& source, bool opaque, Lcg& rng) {
        const sine::SineWave wave{rng.range(0, 65535), rng.range(1, 513), rng.range(1, 513),
                                  rng.range(0, 64)};
        Frame out(source.size(), 0x5A);
        sine::sineDisplacePassVar2({source.data(), out.data(), s.width, s.height, s.bpp}, wave,
                                   opaque, table.data());
        ASSERT_EQ(out, sine_model::var2(source, s, wave.framePhase, wave.rowPhaseStep,
                                        wave.columnPhaseStep, wave.amplitude, opaque, realSines()))
            << describe(s, opaque);
    });
}

TEST(Passes, Var1MatchesTheModelAndKeepsAlpha) {
    const auto table = tableOf(realSines());
    // Var1 takes no opaque flag, and its model keeps the source alpha.
    forEveryFrame(1, [&](const Size& s, const Frame& source, bool, Lcg& rng) {
        // pixelStep is drawn from 1..129 and both amplitudes from 0..64.
        const sine::Var1Wave wave{rng.range(0, 65535), rng.range(1, 129), rng.range(0, 64),
                                  rng.range(0, 64)};
        Frame out(source.size(), 0x5A);
        sine::sineDisplacePassVar1({source.data(), out.data(), s.width, s.height, s.bpp}, wave,
                                   table.data());
        ASSERT_EQ(out, sine_model::var1(source, s, wave.framePhase, wave.pixelPhaseStep,
                                        wave.amplitudeX, wave.amplitudeY, realSines()))
            << describe(s, false);
    });
}

// ---- every kernel against the model, the process capped to it ----

class SineKernels : public KernelTest {};
// One instantiation per kernel in the sine family's list; a kernel that cannot run skips with its
// reason.
INSTANTIATE_KERNEL_TESTS(SineKernels, sine::kSineKernels);

// var3YStrips, var2Strips: the vertical passes walking strips, whatever the frame size.
enum class Pass { var3X, var3Y, var3YStrips, var2, var2Strips, var1 };

// var2/var3: framePhase, rowStep, columnStep, amplitude; var1: framePhase, pixelStep,
// amplitudeX, amplitudeY.
using WaveNumbers = std::array<std::int32_t, 4>;

void runPass(Pass pass, const sine::PassFrame& frame, const WaveNumbers& w, bool opaque,
             const SinCosEntry* table) {
    using sine::VerticalWalk;
    // Var2 and var3 share the SineWave layout; var1 takes the same four numbers as its own wave,
    // with no walk and no opaque flag.
    const sine::SineWave wave{w[0], w[1], w[2], w[3]};
    switch (pass) {
        case Pass::var3X:
            sine::sineDisplacePassVar3WithWalk(VerticalWalk::rows, Axis::x, frame, wave, opaque,
                                               table);
            break;
        case Pass::var3Y:
            sine::sineDisplacePassVar3WithWalk(VerticalWalk::rows, Axis::y, frame, wave, opaque,
                                               table);
            break;
        case Pass::var3YStrips:
            sine::sineDisplacePassVar3WithWalk(VerticalWalk::strips, Axis::y, frame, wave, opaque,
                                               table);
            break;
        case Pass::var2:
            sine::sineDisplacePassVar2WithWalk(VerticalWalk::rows, frame, wave, opaque, table);
            break;
        case Pass::var2Strips:
            sine::sineDisplacePassVar2WithWalk(VerticalWalk::strips, frame, wave, opaque, table);
            break;
        case Pass::var1:
            sine::sineDisplacePassVar1(frame, {w[0], w[1], w[2], w[3]}, table);
            break;
    }
}

// The pass over `source` into an output frame that ends at a guard page.
Frame passOutput(Pass pass, const std::uint8_t* source, const Size& s, const WaveNumbers& w,
                 bool opaque, const SinCosEntry* table) {
    // The output ends at a guard page and is filled with 0x5A, so a store past the frame's last
    // byte faults instead of passing unseen.
    FrameAtPageEnd out(std::size_t(s.width) * s.height * s.bpp, 0x5A);
    runPass(pass, {source, out.data(), s.width, s.height, s.bpp}, w, opaque, table);
    // Copies the written bytes out of the guarded buffer.
    return out.contents();
}

// The strip walks share their row walk's model: the walk must not change a single byte.
Frame modelOf(Pass pass, const Frame& source, const Size& s, const WaveNumbers& w, bool opaque) {
    switch (pass) {
        case Pass::var3X:
        case Pass::var3Y:
        case Pass::var3YStrips:
            return sine_model::var3(pass == Pass::var3X, source, s, w[0], w[1], w[2], w[3], opaque,
                                    realSines());
        case Pass::var2:
        case Pass::var2Strips:
            return sine_model::var2(source, s, w[0], w[1], w[2], w[3], opaque, realSines());
        case Pass::var1:
            // var1 falls through to the return after the switch.
            break;
    }
    return sine_model::var1(source, s, w[0], w[1], w[2], w[3], realSines());
}

// A test's model frames by case, each worked out by the first kernel's test and reused by the
// others in the same run.
using Models = std::map<std::uint32_t, Frame>;

// try_emplace inserts an empty frame only for a new key, and work runs only then, so each key's
// model is computed once for all kernels.
const Frame& memoised(Models& models, std::uint32_t key, const std::function<Frame()>& work) {
    const auto [at, fresh] = models.try_emplace(key);
    if (fresh) at->second = work();
    return at->second;
}

// The largest amplitude each pass takes; var1's two amplitudes share the limit.
std::int32_t maxAmplitude(Pass pass) {
    // var2 and var1 reach 64 and var3 reaches 128, the tops of amplitude64 and amplitude128.
    return pass == Pass::var2 || pass == Pass::var2Strips || pass == Pass::var1 ? 64 : 128;
}

// Sizes around the vector width and around the waves' reach, so that rows run the vector
// kernel with its scalar tail, or fall back to scalar where a displacement can exceed the
// frame, and sides whose reciprocal rounds low (49, 239); a frame tall enough for vector rows
// and wider than the vertical passes' 256-column blocks (263 x 131); amplitudes at their limit
// and random.
TEST_P(SineKernels, MatchTheModel) {
    const auto table = tableOf(realSines());
    constexpr Size sizes[] = {{1, 1, 0},   {1, 40, 0},   {40, 1, 0},   {8, 8, 0},
                              {17, 9, 0},  {33, 130, 0}, {257, 3, 0},  {131, 70, 0},
                              {49, 49, 0}, {239, 5, 0},  {16, 239, 0}, {263, 131, 0}};
    // Static, so the cache outlives one kernel's run. The generator restarts at 11 for each
    // kernel, so key n names the same source and wave in every instantiation.
    static Models models;
    std::uint32_t key = 0;
    Lcg rng(11);
    for (Pass pass :
         {Pass::var3X, Pass::var3Y, Pass::var3YStrips, Pass::var2, Pass::var2Strips, Pass::var1}) {
        for (Size s : sizes) {
            for (int bpp : {3, 4}) {
                for (int trial = 0; trial < 3; ++trial) {
                    s.bpp = bpp;
                    // Opaque only on the second trial at 4 bytes; 3-byte pixels have no alpha to
                    // force.
                    const bool opaque = bpp == 4 && trial == 1;
                    const std::int32_t top = maxAmplitude(pass);
                    const WaveNumbers w{rng.range(0, 65535), rng.range(1, 513), rng.range(1, 513),
                                        trial == 0 ? top : rng.range(0, top)};
                    // For var1 the phase is kept, a pixel step of 1..129 is drawn, w[3] becomes
                    // amplitudeX and amplitudeY is drawn. These draws happen in the same order for
                    // every kernel, so the keys still line up.
                    const WaveNumbers wave = pass == Pass::var1
                                                 ? WaveNumbers{w[0], rng.range(1, 129), w[3],
                                                               trial == 0 ? top : rng.range(0, top)}
                                                 : w;
                    const Frame source = randomFrame(std::size_t(s.width) * s.height * bpp, rng);
                    ASSERT_EQ(passOutput(pass, source.data(), s, wave, opaque, table.data()),
                              memoised(models, key++,
                                       [&] { return modelOf(pass, source, s, wave, opaque); }))
                        << "pass " << int(pass) << " " << describe(s, opaque);
                }
            }
        }
    }
}

// Variation 1's rows share one run of the sine sequence until a row passes its end: frames
// tall enough to need a second run, and rows wider than one run.
TEST_P(SineKernels, Var1AcrossSineRuns) {
    const auto table = tableOf(realSines());
    static Models models;
    std::uint32_t key = 0;
    Lcg rng(17);
    // 197 x 2051 at 4 bytes is tall enough to need a second sine run; 4103 x 3 at 3 bytes has rows
    // wider than one run.
    for (const Size& s : {Size{197, 2051, 4}, Size{4103, 3, 3}}) {
        const Frame source = randomFrame(std::size_t(s.width) * s.height * s.bpp, rng);
        // Both amplitudes sit at their 64 limit.
        const WaveNumbers wave{rng.range(0, 65535), rng.range(1, 129), 64, 64};
        ASSERT_EQ(
            passOutput(Pass::var1, source.data(), s, wave, false, table.data()),
            memoised(models, key++, [&] { return modelOf(Pass::var1, source, s, wave, false); }))
            << describe(s, false);
    }
}

// VyrDorvenna4 composites each row as the Y pass writes it: the same bytes as the whole Y pass
// followed by the mix, on every walk, across column and blend blocks; 64 columns end in a whole
// blend block of whole strips.
TEST_P(SineKernels, RowBlendEqualsThePassThenTheMix) {
    const auto table = tableOf(realSines());
    Lcg rng(13);
    for (sine::VerticalWalk walk : {sine::VerticalWalk::rows, sine::VerticalWalk::strips}) {
        for (const Size& s : {Size{2 * 1024 + 9, 3, 4}, Size{37, 150, 4}, Size{37, 150, 3},
                              Size{150, 40, 4}, Size{64, 150, 3}}) {
            const std::size_t bytes = std::size_t(s.width) * s.height * s.bpp;
            const Frame source = randomFrame(bytes, rng);
            // Random bytes serve as the frame the Y rows blend toward.
            const Frame xResult = randomFrame(bytes, rng);
            const sine::SineWave wave{rng.range(0, 65535), rng.range(1, 513), rng.range(1, 513),
                                      rng.range(0, 128)};
            // Both ends of the amount, one step above the bottom, and the middle.
            for (std::int32_t amount : {0, 1, 128, 255}) {
                Frame expected(bytes);
                // The expected frame is the whole opaque Y pass, then mixFxAmount in place toward
                // xResult at amount.
                sine::sineDisplacePassVar3WithWalk(
                    walk, Axis::y, {source.data(), expected.data(), s.width, s.height, s.bpp}, wave,
                    true, table.data());
                // The destination is also the first source, so the mix runs in place.
                mixFxAmount(expected.data(), expected.data(), xResult.data(), s.width, s.height,
                            s.bpp, amount);
                FrameAtPageEnd out(bytes, 0);
                // The same pass with the blend frame and amount attached, writing up to a guard
                // page.
                sine::sineDisplacePassVar3WithWalk(
                    walk, Axis::y, {source.data(), out.data(), s.width, s.height, s.bpp}, wave,
                    true, table.data(), {xResult.data(), amount});
                ASSERT_EQ(out.contents(), expected)
                    << describe(s, true) << " amount " << amount << " walk " << int(walk);
            }
        }
    }
}

#if defined(__unix__)
// At zero amplitudes every pass copies the frame, so the last pixel is read, and the output's
// last byte written, by the last vector step: a 4-byte read of a 3-byte pixel there, or a store
// past the row, would fault.
TEST_P(SineKernels, StayWithinTheFrames) {
    const auto table = tableOf(realSines());
    for (Pass pass :
         {Pass::var3X, Pass::var3Y, Pass::var3YStrips, Pass::var2, Pass::var2Strips, Pass::var1}) {
        for (int bpp : {3, 4}) {
            // A 16 x 5 frame with zero column step and amplitudes: var3's row amplitude is 0,
            // var2's d is 0 and var1's shift is 0, so each pass copies its source.
            const Size s{16, 5, bpp};
            Frame frame(std::size_t(s.width) * s.height * bpp);
            Lcg rng(5);
            for (std::uint8_t& byte : frame) byte = std::uint8_t(rng.next());
            // The source also ends at a guard page, so a read past its last pixel faults.
            const FrameAtPageEnd source(frame);
            // The output must equal the source byte for byte.
            EXPECT_EQ(passOutput(pass, source.data(), s, {1234, 77, 0, 0}, false, table.data()),
                      frame)
                << "pass " << int(pass) << " bpp " << bpp;
        }
    }
}
#endif

// ---- hand-worked pixels on made-up sine columns ----

struct PixelCase {
    const char* what;
    Pass pass;
    int width, height;
    std::int32_t wave[4];  // var2/var3: framePhase, rowStep, columnStep, amplitude;
                           // var1: framePhase, pixelStep, amplitudeX, amplitudeY
    std::vector<std::pair<int, std::int32_t>> sines;  // every other phase reads 0
    int x, y;                                         // the probed pixel ...
    int sourceX, sourceY;                             // ... and the pixel it must copy
};

// Pixel (x, y) of the source holds x and y, so the copy tells where it came from.
Frame coordinateFrame(int width, int height) {
    // x occupies bytes 0-1 and y bytes 2-3, low byte first, so 16-bit coordinates survive the
    // copy.
    Frame frame(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &frame[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x & 0xFF);
            p[1] = std::uint8_t(x >> 8);
            p[2] = std::uint8_t(y & 0xFF);
            p[3] = std::uint8_t(y >> 8);
        }
    }
    return frame;
}

TEST(Passes, WorkedPixels) {
    // Traces. var2 quarter turn at (2, 3): d = 41 + 41 = 82, so row 85. var3 Y, row 10, amplitude
    // 75: row amplitude -75, d = -150, mod(-140, 100) = 60. var3 X, column 266: 266 * 246 = 65436
    // reads 0, d = 10, so column 276. var1 (1, 1): phase 3 * 65 = 195, sine -1, shift 19 - 1 = 18,
    // so column 19. var1 (0, 2), amplitudeY 10, sine -65536: shift 19 - 19 - 10 = -10, so column
    // 90, row 12.
    const PixelCase cases[] = {
        // variation 2 at the default steps: pixel (2, 3) has phase 3 * 410 + 2 * 169 = 1568
        {"var2 sine 0 gives the amplitude", Pass::var2, 5, 100, {0, 410, 169, 41}, {}, 0, 0, 0, 41},
        {"var2 phase of (2,3), negative sine rounds down",
         Pass::var2,
         5,
         100,
         {0, 410, 169, 41},
         {{1568, -100}},
         2,
         3,
         2,
         43},
        {"var2 quarter turn doubles",
         Pass::var2,
         5,
         100,
         {0, 410, 169, 41},
         {{1568, 65536}},
         2,
         3,
         2,
         85},
        {"var2 three quarters samples itself",
         Pass::var2,
         5,
         100,
         {0, 410, 169, 41},
         {{1568, -65536}},
         2,
         3,
         2,
         3},
        {"var2 framePhase moves the pattern",
         Pass::var2,
         5,
         100,
         {1228, 410, 169, 41},
         {{1228, 65536}},
         0,
         0,
         0,
         82},
        {"var2 wraps at the bottom", Pass::var2, 5, 100, {0, 410, 169, 30}, {}, 1, 80, 1, 10},
        {"var2 one row high", Pass::var2, 5, 1, {0, 410, 169, 41}, {}, 3, 0, 3, 0},
        // variation 3, Y: with row step 1 row y has rowPhase y; columns start at framePhase
        {"var3 negative rowAmplitude rounds down",
         Pass::var3Y,
         3,
         100,
         {1000, 1, 1, 3},
         {{1, -65536}, {1000, 100}},
         0,
         1,
         0,
         97},
        {"var3 -150 in row 10 wraps to row 60",
         Pass::var3Y,
         3,
         100,
         {1000, 1, 1, 75},
         {{10, -65536}, {1000, 65536}},
         0,
         10,
         0,
         60},
        {"var3 250 in row 90 wraps to row 40",
         Pass::var3Y,
         3,
         100,
         {1000, 1, 1, 125},
         {{90, 65536}, {1000, 65536}},
         0,
         90,
         0,
         40},
        // variation 3, X: column 267 reads sine[(267 * 246) mod 65536] = sine[146]
        {"var3 column 267 reads phase 146",
         Pass::var3X,
         300,
         2,
         {0, 1, 246, 10},
         {{1, 65536}, {146, 65536}},
         267,
         1,
         287,
         1},
        {"var3 column 266 reads phase 65436",
         Pass::var3X,
         300,
         2,
         {0, 1, 246, 10},
         {{1, 65536}, {146, 65536}},
         266,
         1,
         276,
         1},
        {"var3 row 0 has no amplitude",
         Pass::var3X,
         300,
         2,
         {0, 1, 246, 10},
         {{1, 65536}, {146, 65536}},
         267,
         0,
         267,
         0},
        // variation 1 at the default step 65: (1, 1) has phase 195, (0, 2) phase 260
        {"var1 second row starts 130 on",
         Pass::var1,
         100,
         20,
         {0, 65, 19, 0},
         {{195, -1}},
         1,
         1,
         19,
         1},
        {"var1 phase 0 shifts by amplitudeX",
         Pass::var1,
         100,
         20,
         {0, 65, 19, 0},
         {{195, -1}},
         1,
         0,
         20,
         0},
        {"var1 -10 at column 0 wraps to 90",
         Pass::var1,
         100,
         20,
         {0, 65, 19, 10},
         {{260, -65536}},
         0,
         2,
         90,
         12},
        {"var1 38 at column 80 wraps to 18",
         Pass::var1,
         100,
         20,
         {0, 65, 19, 0},
         {{5200, 65536}},
         80,
         0,
         18,
         0},
        {"var1 amplitudeY 30 in row 80 wraps to row 10",
         Pass::var1,
         4,
         100,
         {0, 65, 0, 30},
         {},
         2,
         80,
         2,
         10},
        {"var1 amplitudeY swings both ways",
         Pass::var1,
         200,
         70,
         {0, 65, 0, 64},
         {{0, -65536}, {65, 65536}},
         0,
         0,
         136,
         64},
        {"var1 amplitudeY swings right too",
         Pass::var1,
         200,
         70,
         {0, 65, 0, 64},
         {{0, -65536}, {65, 65536}},
         1,
         0,
         65,
         64},
    };
    for (const PixelCase& c : cases) {
        SineColumn sines(65536, 0);
        // Only the listed phases are non-zero, so each displacement comes from those entries
        // alone.
        for (const auto& [phase, value] : c.sines) sines[phase] = value;
        const auto table = tableOf(sines);
        const Frame source = coordinateFrame(c.width, c.height);
        Frame out(source.size());
        // Always 4-byte pixels with no forced alpha, so byte 3 keeps the copied y high byte.
        runPass(c.pass, {source.data(), out.data(), c.width, c.height, 4},
                {c.wave[0], c.wave[1], c.wave[2], c.wave[3]}, false, table.data());
        const std::uint8_t* got = &out[(std::size_t(c.y) * c.width + c.x) * 4];
        // Reassembles the 16-bit coordinates of the pixel the probe copied.
        EXPECT_EQ(got[0] | got[1] << 8, c.sourceX) << c.what;
        EXPECT_EQ(got[2] | got[3] << 8, c.sourceY) << c.what;
    }
}

// ---- VyrDorvenna4's record (this binary's plug-in) ----

// Allocation failures on the way to this record are the validator's (Lifecycle).
TEST(Dorvenna4Instance, StartsWithAClearedRowBufferAndPhasesAtZero) {
    // 7 x 5 at 24 bits; the last field is 0.
    VideoInfoStruct format{7, 5, FF_DEPTH_24, 0};
    // This binary links the plug-in's instantiate and deInstantiate and calls them directly.
    const FFWord handle = instantiate(&format);
    ASSERT_NE(handle, FF_FAIL);
    // The handle is the instance's address.
    auto& obj = *reinterpret_cast<SineXYObj*>(handle);
    ASSERT_NE(obj.fProcessedY, nullptr);
    // All 7 * 5 * 3 = 105 bytes of the Y buffer must start at 0.
    EXPECT_EQ(Frame(obj.fProcessedY, obj.fProcessedY + 7 * 5 * 3), Frame(7 * 5 * 3, 0));
    // Both automatic phases must start at 0.
    EXPECT_EQ(obj.fAutoPhaseX, 0);
    EXPECT_EQ(obj.fAutoPhaseY, 0);
    EXPECT_EQ(deInstantiate(handle), FF_SUCCESS);
}

}  // namespace
