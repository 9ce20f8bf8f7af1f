// The twirl's pieces linked directly: the distance table, the instance's tables and phases,
// the ping-pong, the angle and the pass against the long-hand model.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "alloc.h"
#include "frame_at_page_end.h"
#include "framework.h"
#include "host.h"
#include "kernel_cap.h"
#include "sin_cos_table.h"
#include "twirl_effect.h"
#include "twirl_model.h"

namespace {

using twirl_model::Frame;

TwirlObj* newInstance(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    const VideoInfoStruct format{width, height, depth, 0};
    const FFWord handle = instantiate(&format);
    return handle == FF_FAIL ? nullptr : reinterpret_cast<TwirlObj*>(handle);
}

void release(TwirlObj* obj) {
    EXPECT_EQ(deInstantiate(reinterpret_cast<FFWord>(obj)), FF_SUCCESS);
}

TEST(DistTable, WorkedEntries) {
    constexpr std::int32_t kWidth = 9;
    TwirlObj* obj = newInstance(kWidth, 6, FF_DEPTH_24);
    ASSERT_NE(obj, nullptr);
    struct Entry {
        int r, c, value;
    };
    for (const Entry& e : {Entry{0, 0, 0}, Entry{0, 1, 1}, Entry{1, 1, 1}, Entry{1, 2, 2},
                           Entry{3, 4, 5}, Entry{0, kWidth - 1, kWidth - 1}, Entry{5, 8, 9}}) {
        EXPECT_EQ(obj->fDistTable[e.r * kWidth + e.c], e.value) << e.r << "," << e.c;
    }
    release(obj);
}

TEST(DistTable, EveryEntryIsTheIntegerSquareRoot) {
    struct Size {
        std::int32_t width, height;
    };
    for (const Size s : {Size{1, 1}, Size{1, 40}, Size{40, 1}, Size{300, 200}, Size{3000, 7}}) {
        std::int32_t* table = buildDistTable(s.width, s.height);
        ASSERT_NE(table, nullptr);
        for (std::int32_t r = 0; r < s.height; ++r) {
            for (std::int32_t c = 0; c < s.width; ++c) {
                ASSERT_EQ(table[r * s.width + c], twirl_model::distance(r, c))
                    << s.width << "x" << s.height << " at " << r << "," << c;
            }
        }
        releaseBytes(table);
    }
}

TEST(DistTable, ZeroSideGivesAnEmptyTable) {
    for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        TwirlObj* obj = newInstance(width, height, FF_DEPTH_32);
        ASSERT_NE(obj, nullptr) << width << "x" << height;
        EXPECT_NE(obj->fDistTable, nullptr);
        release(obj);
    }
}

TEST(TwirlInstance, StartsWithTheTwirlRisingAndTheRotationFalling) {
    TwirlObj* obj = newInstance(7, 5, FF_DEPTH_32);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->fTwirlPhase, 0);
    EXPECT_EQ(obj->fTwirlDir, 1);
    EXPECT_EQ(obj->fRotatePhase, 16383);
    EXPECT_EQ(obj->fRotateDir, -1);
    release(obj);
}

TEST(TwirlInstance, RefusesFormatsBeyondItsArithmetic) {
    struct Case {
        std::uint32_t width, height;
        bool accepted;
    };
    const Case cases[] = {
        {65535, 1, true},        {1, 65535, true},      {65536, 1, false},    {1, 65536, false},
        {32768, 32767, true},    {32768, 32768, false}, {65535, 16384, true}, {65535, 16385, false},
        {0xFFFFFFFFu, 0, false}, {0, 0, true},
    };
    for (const Case& c : cases) {
        const VideoInfoStruct format{c.width, c.height, FF_DEPTH_24, 0};
        EXPECT_EQ(twirlEffect.acceptsFormat(format), c.accepted) << c.width << "x" << c.height;
    }
    EXPECT_EQ(newInstance(65536, 1, FF_DEPTH_24), nullptr);
    TwirlObj* widest = newInstance(65535, 1, FF_DEPTH_24);
    ASSERT_NE(widest, nullptr);
    release(widest);
}

struct PingPongCase {
    std::int32_t phase, dir, step, limit, wantPhase, wantDir;
};

TEST(PingPong, StepsTurnsAndHolds) {
    const PingPongCase cases[] = {
        {0, 1, 153, 32768, 153, 1},      {16383, -1, 76, 16384, 16307, -1},
        {32699, 1, 68, 32768, 32767, 1}, {32700, 1, 68, 32768, 32700, -1},
        {5, -1, 5, 16384, 0, -1},        {4, -1, 5, 16384, 4, 1},
        {100, 1, 0, 32768, 100, 1},      {100, -1, 0, 16384, 100, -1},
        {16383, 1, 0, 16384, 16383, 1},  {0, -1, 1024, 32768, 0, 1},
    };
    for (const PingPongCase& c : cases) {
        std::int32_t phase = c.phase, dir = c.dir;
        EXPECT_EQ(advancePingPong(phase, dir, c.step, c.limit), c.wantPhase)
            << c.phase << " " << c.dir << " " << c.step;
        EXPECT_EQ(phase, c.wantPhase);
        EXPECT_EQ(dir, c.wantDir);
    }
}

// Twirl Auto 1.0: up by 1024 to 31744, hold, down to 0, hold: 64 frames a period.
TEST(PingPong, FullSpeedTwirlRepeatsEvery64Frames) {
    std::vector<std::int32_t> period;
    for (int k = 1; k <= 31; ++k) period.push_back(k * 1024);
    period.push_back(31 * 1024);
    for (int k = 30; k >= 0; --k) period.push_back(k * 1024);
    period.push_back(0);
    ASSERT_EQ(period.size(), 64u);
    std::int32_t phase = 0, dir = 1;
    for (int frame = 0; frame < 3 * 64; ++frame) {
        ASSERT_EQ(advancePingPong(phase, dir, 1024, 32768), period[frame % 64]) << frame;
    }
}

TEST(TwirlAngle, KeepsBits14To29OfTheProduct) {
    struct Case {
        std::int32_t distance, amount, offset, angle;
    };
    const Case cases[] = {
        {0, 16384, 0, 0},           {5, 16384, 0, 5},
        {5, -16384, 0, 65531},      {1, 1, 0, 0},
        {1, -1, 0, 65535},          {3, -16384, 65536, 65533},
        {92680, 16384, 0, 27144},   {100000, 12345, 0, 9811},
        {200000, 12345, 0, 19623},  {200000, 16384, 0, 3392},
        {200000, -16384, 7, 62151}, {0, 0, 65536, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(twirlAngle(c.distance, c.amount, c.offset), c.angle)
            << c.distance << " * " << c.amount << " + " << c.offset;
    }
}

// The sine/cosine table the passes read, built for each suite that runs them.
template <class Base>
class SinCosSuite : public Base {
  protected:
    static void SetUpTestSuite() { sinCos = buildSinCosTable(); }
    static void TearDownTestSuite() {
        releaseBytes(sinCos);
        sinCos = nullptr;
    }

    // One pass over `input` into a processed frame that ends at a guard page.
    static Frame pass(const std::uint8_t* input, std::int32_t width, std::int32_t height, int bpp,
                      std::int32_t amount, std::int32_t offset) {
        std::int32_t* dist = buildDistTable(width, height);
        FrameAtPageEnd out(std::size_t(width) * std::size_t(height) * std::size_t(bpp), 0xA5);
        twirlPass({dist, sinCos, width, height, amount, offset}, input, out.data(), bpp);
        releaseBytes(dist);
        return out.contents();
    }

    static inline SinCosEntry* sinCos = nullptr;
};

// The pass at the widest kernel this process runs.
class TwirlPassTest : public SinCosSuite<::testing::Test> {};

TEST_F(TwirlPassTest, MatchesTheModel) {
    struct Size {
        std::int32_t width, height;
    };
    struct Setting {
        std::int32_t amount, offset;
    };
    const Size sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {16, 9}, {33, 17}};
    const Setting settings[] = {{0, 0},        {-16384, 0}, {16384, 65536}, {153 - 16384, 65531},
                                {7777, 12000}, {-3, 40000}, {16383, 16384}};
    std::uint32_t seed = 1;
    for (const Size size : sizes) {
        for (const int bpp : {3, 4}) {
            for (const Setting s : settings) {
                const Frame input =
                    seededFrame(std::size_t(size.width * size.height * bpp), seed++);
                ASSERT_EQ(
                    pass(input.data(), size.width, size.height, bpp, s.amount, s.offset),
                    twirl_model::twirl(input, size.width, size.height, bpp, s.amount, s.offset))
                    << size.width << "x" << size.height << " bpp " << bpp << " amount " << s.amount
                    << " offset " << s.offset;
            }
        }
    }
}

// The pass at each kernel of the twirl, the process capped to it.
class TwirlKernels : public SinCosSuite<KernelTest> {};
INSTANTIATE_KERNEL_TESTS(TwirlKernels, kTwirlKernels);

// The model's frame for the case `key`, worked out by the first kernel's test and reused by the
// others in the same run.
const Frame& modelOf(std::uint32_t key, const std::function<Frame()>& work) {
    static std::map<std::uint32_t, Frame> frames;
    const auto [at, fresh] = frames.try_emplace(key);
    if (fresh) at->second = work();
    return at->second;
}

// Rows of 8- and 16-pixel groups and their tails, left and right of the clamped distance, rows
// longer than a 3-byte block of words, elongated frames whose turned samples land beyond one
// frame (the far wrap) in 8- and in 16-lane groups (16x239, 40x239), sides whose reciprocal
// rounds low (49, 239), and a frame a little over one tile of the walk each way (1031x67), whose
// last tiles are narrow and short. Rows of 16 and 64 end in a whole group of 8 lanes, and rows
// of 64 in one of 16, so the last group writes the processed frame's last byte. The settings
// take a group's table entries as one run, rising or falling, and across the table's end at
// distance 30 (65506 and 30), and, beyond the amounts the controls make, angles that step by
// more than one entry a pixel (40000).
TEST_P(TwirlKernels, MatchTheModel) {
    struct Size {
        std::int32_t width, height;
    };
    struct Setting {
        std::int32_t amount, offset;
    };
    const Size sizes[] = {{1, 1},   {1, 40},  {40, 1},   {2, 2},    {8, 1},    {9, 5},    {16, 9},
                          {23, 4},  {33, 17}, {64, 3},   {3, 300},  {300, 3},  {1100, 3}, {1030, 2},
                          {49, 49}, {239, 5}, {16, 239}, {40, 239}, {1031, 67}};
    const Setting settings[] = {{0, 0},        {16384, 65536}, {-16384, 0},    {153 - 16384, 65531},
                                {7777, 12000}, {0, 16384},     {16383, 16384}, {16384, 65506},
                                {-16384, 30},  {40000, 100}};
    std::uint32_t seed = 7;
    for (const Size size : sizes) {
        for (const int bpp : {3, 4}) {
            for (const Setting s : settings) {
                const Frame input = seededFrame(std::size_t(size.width * size.height * bpp), seed);
                const Frame& want = modelOf(seed++, [&] {
                    return twirl_model::twirl(input, size.width, size.height, bpp, s.amount,
                                              s.offset);
                });
                ASSERT_EQ(pass(input.data(), size.width, size.height, bpp, s.amount, s.offset),
                          want)
                    << size.width << "x" << size.height << " bpp " << bpp << " amount " << s.amount
                    << " offset " << s.offset;
            }
        }
    }
}

#if defined(__unix__)
// The input ends where an unreadable page begins: sampling the frame's last pixel (here by
// the identity and a half turn) must not read past it. Rows of 32 end in a whole group of 8
// and of 16 lanes, so the last group also writes the processed frame's last byte.
TEST_P(TwirlKernels, StayWithinTheFrames) {
    for (const int bpp : {3, 4}) {
        constexpr std::int32_t kWidth = 32, kHeight = 9;
        const Frame input = seededFrame(std::size_t(kWidth * kHeight * bpp), 11);
        const FrameAtPageEnd atEnd(input);
        for (const std::int32_t offset : {0, 32768}) {
            EXPECT_EQ(pass(atEnd.data(), kWidth, kHeight, bpp, 0, offset),
                      twirl_model::twirl(input, kWidth, kHeight, bpp, 0, offset))
                << "bpp " << bpp << " offset " << offset;
        }
    }
}
#endif

// Long rows reach distances whose angle products pass 2^30.
TEST_F(TwirlPassTest, MatchesTheModelOnLongSides) {
    for (const auto& [width, height] : {std::pair{65535, 2}, std::pair{3, 40000}}) {
        for (const std::int32_t amount : {16384, -16384, 9999}) {
            const Frame input = seededFrame(std::size_t(width) * height * 3, std::uint32_t(amount));
            ASSERT_EQ(pass(input.data(), width, height, 3, amount, 777),
                      twirl_model::twirl(input, width, height, 3, amount, 777))
                << width << "x" << height << " amount " << amount;
        }
    }
}

// Worked by hand at a quarter turn (sine 1, cosine 0): (x, y) samples
// (centreX - dy, centreY + dx), wrapped.
TEST_F(TwirlPassTest, QuarterTurnWrapsByHand) {
    struct Probe {
        std::int32_t width, height, x, y, fromX, fromY;
    };
    const Probe probes[] = {
        {2, 5, 0, 0, 1, 1},                                          // column 3 is column 1
        {2, 5, 1, 0, 1, 2}, {2, 5, 0, 1, 0, 1},                      // column W is column 0
        {2, 5, 0, 2, 1, 1}, {2, 5, 1, 3, 0, 2}, {2, 5, 0, 4, 1, 1},  // column -1 is column W - 1
        {4, 1, 0, 0, 2, 0},                      // height 1: every row wraps to 0
        {4, 1, 3, 0, 2, 0}, {1, 4, 0, 0, 0, 2},  // width 1: every column wraps to 0
        {1, 4, 0, 3, 0, 2},
    };
    for (const Probe& p : probes) {
        Frame input(std::size_t(p.width * p.height * 3));
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i + 1);
        const Frame out = pass(input.data(), p.width, p.height, 3, 0, 16384);
        const std::size_t at = std::size_t(p.y * p.width + p.x) * 3;
        const std::size_t from = std::size_t(p.fromY * p.width + p.fromX) * 3;
        EXPECT_EQ(Frame(out.begin() + at, out.begin() + at + 3),
                  Frame(input.begin() + from, input.begin() + from + 3))
            << p.width << "x" << p.height << " at " << p.x << "," << p.y;
    }
}

// The phases move on every call the head lets through, whatever the pixel format and
// alpha mode, and never on a refused one.
TEST(TwirlRender, PhasesAdvanceOncePerAcceptedCall) {
    constexpr std::uint32_t kWidth = 5, kHeight = 3;
    TwirlObj* obj = newInstance(kWidth, kHeight, FF_DEPTH_32);
    ASSERT_NE(obj, nullptr);
    Frame frame4(kWidth * kHeight * 4, 9), frame3(kWidth * kHeight * 3, 9), out(frame4.size());
    auto multi = [&](Frame& in, std::uint32_t width, std::uint32_t bpp) {
        FrameSlotStruct input{SLOT_KIND_FRAME, bpp, in.data(), width, kHeight, nullptr, 0, 0};
        FrameSlotStruct output{SLOT_KIND_FRAME, bpp, out.data(), width, kHeight, nullptr, 0, 0};
        MultiFrameStruct record{};
        record.numInputs = record.numOutputs = 1;
        record.inputs[0] = &input;
        record.outputs[0] = &output;
        return processMulti(*obj, &record);
    };
    struct Call {
        const char* what;
        std::function<FFWord()> run;
        bool accepted;
    };
    const std::vector<Call> calls = {
        {"32-bit, alpha mode 0", [&] { return processFrame(*obj, frame4.data()); }, true},
        {"refused: 2-byte pixels", [&] { return multi(frame4, kWidth, 2); }, false},
        {"refused: wrong width", [&] { return multi(frame4, kWidth - 1, 4); }, false},
        {"refused: no record", [&] { return processMulti(*obj, nullptr); }, false},
        {"24-bit input into a 32-bit instance", [&] { return multi(frame3, kWidth, 3); }, true},
        {"32-bit, alpha mode 1",
         [&] {
             obj->fParams[kAlphaMode].value = 1.0f;
             return processFrame(*obj, frame4.data());
         },
         true},
    };
    std::int32_t twirl = 0, rotate = 16383;
    for (const Call& call : calls) {
        EXPECT_EQ(call.run(), call.accepted ? FF_SUCCESS : FF_FAIL) << call.what;
        if (call.accepted) {
            twirl += 153;
            rotate -= 76;
        }
        EXPECT_EQ(obj->fTwirlPhase, twirl) << call.what;
        EXPECT_EQ(obj->fRotatePhase, rotate) << call.what;
        EXPECT_EQ(obj->fTwirlDir, 1);
        EXPECT_EQ(obj->fRotateDir, -1);
    }
    release(obj);
}

// The mix keeps the input's alpha, so only the processed frame shows the opaque copy.
TEST(TwirlRender, OpaqueCopyHoldsTheInputWithOpaqueAlpha) {
    TwirlObj* obj = newInstance(5, 3, FF_DEPTH_32);
    ASSERT_NE(obj, nullptr);
    const Frame input = seededFrame(5 * 3 * 4, 3);
    Frame frame = input;
    ASSERT_EQ(processFrame(*obj, frame.data()), FF_SUCCESS);
    Frame want = input;
    for (std::size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    EXPECT_EQ(Frame(obj->fProcessed, obj->fProcessed + want.size()), want);
    release(obj);
}

// Steps of 1 walk both phases through their whole ranges: each turns at its own limit.
TEST(TwirlRender, PhasesTurnAtTheirLimits) {
    TwirlObj* obj = newInstance(1, 1, FF_DEPTH_24);
    ASSERT_NE(obj, nullptr);
    obj->fParams[kTwirlAuto].value = 1.0f / 1024;
    obj->fParams[kRotateAuto].value = 1.0f / 512;
    std::uint8_t pixel[3] = {1, 2, 3};
    std::int32_t twirlTop = 0, rotateBottom = 16383, rotateTurns = 0;
    for (int call = 0; call < 2 * 32768; ++call) {
        const std::int32_t rotateDir = obj->fRotateDir;
        ASSERT_EQ(processFrame(*obj, pixel), FF_SUCCESS);
        ASSERT_TRUE(obj->fTwirlPhase >= 0 && obj->fTwirlPhase < 32768) << obj->fTwirlPhase;
        ASSERT_TRUE(obj->fRotatePhase >= 0 && obj->fRotatePhase < 16384) << obj->fRotatePhase;
        twirlTop = std::max(twirlTop, obj->fTwirlPhase);
        rotateBottom = std::min(rotateBottom, obj->fRotatePhase);
        if (obj->fRotateDir != rotateDir) ++rotateTurns;
    }
    EXPECT_EQ(twirlTop, 32767);
    EXPECT_EQ(rotateBottom, 0);
    EXPECT_EQ(rotateTurns, 4);  // at 0, 16383, 0, 16383
    release(obj);
}

}  // namespace
