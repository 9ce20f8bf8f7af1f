// VyrMovra1 as a host sees it: every processing road delivers the long-hand twirl mixed by
// FX Amount, the automatic phases move once per accepted call, and the worked examples hold.
#include <cmath>
#include <initializer_list>
#include <utility>

#include "host.h"
#include "reference_mix.h"
#include "twirl_effect.h"
#include "twirl_model.h"

namespace {

using twirl_model::Frame;

// Drives the VyrMovra1 plug-in through a Host and checks each output byte for byte against
// twirl_model's prediction, mixed with the input by referenceOutput at FX Amount scaled to 0–255.
// The Twirl fixture creates instances at its current width and height and applies their settings.
// It records each instance so it can be deinstantiated when the test ends, and builds seeded
// frames sized width×height×bpp. Tests that follow the automatic phases keep one
// twirl_model::Instance per plug-in instance and call predict once before each accepted processing
// call, so the model and the plug-in advance in step.
constexpr std::uint32_t kFxAmount = kTwirlFxAmount;

using Settings = std::initializer_list<std::pair<std::uint32_t, float>>;

// Fixture for the tests below. width and height are read by create, frame and predict when each is
// called, so a test that resizes them must do so before creating its instance and frames.
class Twirl : public ::testing::Test {
  protected:
    std::uint32_t width = 13, height = 8;

    // Deinstantiates every instance made through create, even when a test stops early on a failed
    // ASSERT; instances made directly with host.instantiate are not recorded here.
    ~Twirl() override {
        for (const FFWord instance : instances) host.call(FF_DEINSTANTIATE, 0, instance);
    }

    // Settings are applied in list order after instantiation, so a later entry for the same index
    // overrides an earlier one.
    FFWord create(std::uint32_t depth, Settings settings = {}) {
        const FFWord instance = host.instantiate(width, height, depth);
        EXPECT_NE(instance, FF_FAIL);
        instances.push_back(instance);
        for (const auto& [index, value] : settings) host.setParameter(instance, index, value);
        return instance;
    }

    // Reads the values back through the host at the moment of the call, in the field order
    // twirl_model::Settings expects, so the prediction uses the parameters as the plug-in reports
    // them.
    twirl_model::Settings settingsOf(FFWord instance) const {
        return {host.parameter(instance, kTwirl),     host.parameter(instance, kRotate),
                host.parameter(instance, kTwirlAuto), host.parameter(instance, kRotateAuto),
                host.parameter(instance, kAlphaMode), host.parameter(instance, kFxAmount)};
    }

    // What the plug-in must deliver for the next accepted call, advancing the model's phases.
    Frame predict(twirl_model::Instance& model, FFWord instance, const Frame& input,
                  int bpp) const {
        const twirl_model::Settings s = settingsOf(instance);
        const Frame processed = model.process(input, int(width), int(height), bpp, s);
        // The mix level is FX Amount times 255, truncated: 0.6 gives 153, 0.37 gives 94.35 and so
        // 94.
        return referenceOutput(input, processed, bpp, std::uint32_t(s.fxAmount * 255.0f));
    }

    Frame frame(int bpp, std::uint32_t seed) const {
        // The size is computed in size_t, so wide formats such as 40000×2 at 3 bytes (240000
        // bytes) stay exact.
        return seededFrame(std::size_t{width} * height * std::size_t(bpp), seed);
    }

    Host host{"VyrMovra1"};
    std::vector<FFWord> instances;
};

TEST_F(Twirl, WorkedExamplesGiveBackTheInput) {
    struct Case {
        const char* what;
        std::uint32_t depth;
        Settings settings;
    };
    // The largest float below 1.0, to show that an opaque copy still holds right at the edge of
    // the top Alpha Mode value.
    const float justBelowOne = std::nextafter(1.0f, 0.0f);
    const Case cases[] = {
        {"24-bit, no twirl, no rotation", FF_DEPTH_24, {{kTwirlAuto, 0.0f}, {kRotateAuto, 0.0f}}},
        {"24-bit, no twirl, Rotate 1.0",
         FF_DEPTH_24,
         {{kRotate, 1.0f}, {kTwirlAuto, 0.0f}, {kRotateAuto, 0.0f}}},
        {"32-bit, no twirl, Alpha Mode 1.0",
         FF_DEPTH_32,
         {{kTwirlAuto, 0.0f}, {kRotateAuto, 0.0f}, {kAlphaMode, 1.0f}}},
        {"32-bit opaque copy at the defaults", FF_DEPTH_32, {}},
        {"32-bit opaque copy at Alpha Mode 0, FX Amount 0.37",
         FF_DEPTH_32,
         {{kTwirl, 0.0f}, {kAlphaMode, 0.0f}, {kFxAmount, 0.37f}}},
        {"32-bit opaque copy just below Alpha Mode 1.0",
         FF_DEPTH_32,
         {{kAlphaMode, justBelowOne}, {kFxAmount, 0.5f}}},
    };
    for (const Case& c : cases) {
        const FFWord instance = create(c.depth, c.settings);
        // Each instance takes three different frames in turn, so the copy must hold on later calls
        // as well as the first.
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const Frame input = frame(c.depth == FF_DEPTH_32 ? 4 : 3, seed);
            Frame output = input;
            ASSERT_EQ(host.processFrame(instance, output), FF_SUCCESS) << c.what;
            EXPECT_EQ(output, input) << c.what << ", frame " << seed;
        }
    }
}

TEST_F(Twirl, RotateOneTurnsLikeRotateZero) {
    for (const std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        const Settings manual = {
            {kTwirl, 0.3f}, {kTwirlAuto, 0.0f}, {kRotateAuto, 0.0f}, {kAlphaMode, 1.0f}};
        const FFWord atZero = create(depth, manual);
        const FFWord atOne = create(depth, manual);
        // Rotate is set after create, so both instances otherwise start from the same settings
        // list.
        host.setParameter(atOne, kRotate, 1.0f);
        const Frame input = frame(bpp, 7);
        Frame zeroOut = input, oneOut = input;
        ASSERT_EQ(host.processFrame(atZero, zeroOut), FF_SUCCESS);
        ASSERT_EQ(host.processFrame(atOne, oneOut), FF_SUCCESS);
        // Confirms that the twirl really changes the frame, so the equality below cannot pass just
        // because both outputs are plain copies.
        EXPECT_NE(zeroOut, input);
        EXPECT_EQ(oneOut, zeroOut) << "bpp " << bpp;
    }
}

// The wide format reaches distances of 16384 and more, where one unit of twirl amount turns
// the angle by a whole table step.
TEST_F(Twirl, FirstFrameAtTheDefaultsUsesTheFirstAutomaticStep) {
    for (const auto& [w, h] : {std::pair{13u, 8u}, std::pair{40000u, 2u}}) {
        // The format is set before create, so the instance and the frame both use it.
        width = w;
        height = h;
        const FFWord instance = create(FF_DEPTH_24);
        const Frame input = frame(3, 11);
        // Builds the expectation directly from the model's turn table and twirl function rather
        // than from twirl_model::Instance, pinning the exact step the first call must use.
        const twirl_model::Turn rotation = twirl_model::turns()[16383 - 76];
        const Frame processed =
            twirl_model::twirl(input, int(width), int(height), 3, 153 - 16384, rotation.sine);
        Frame output = input;
        ASSERT_EQ(host.processFrame(instance, output), FF_SUCCESS);
        // 255 is the full-strength mix this test expects at the default settings.
        EXPECT_EQ(output, referenceOutput(input, processed, 3, 255)) << w << "x" << h;
    }
}

// The smallest automatic steps (1) already replace the manual values; wide enough for the
// full twirl to move pixels.
TEST_F(Twirl, SlowestAutomaticStepsOverrideTheManualValues) {
    width = 400;
    height = 80;
    const FFWord instance = create(
        FF_DEPTH_24, {{kTwirlAuto, 1.0f / 1024}, {kRotateAuto, 1.0f / 512}, {kRotate, 0.5f}});
    twirl_model::Instance model;
    // Three calls, so a phase that failed to advance would show on the second or third call.
    for (std::uint32_t call = 0; call < 3; ++call) {
        const Frame input = frame(3, 60 + call);
        const Frame want = predict(model, instance, input, 3);
        Frame output = input;
        ASSERT_EQ(host.processFrame(instance, output), FF_SUCCESS);
        EXPECT_EQ(output, want) << "call " << call;
    }
}

// Each road in turn, with refused code-16 calls between them that must not move the phases.
// The fast rotation makes every phase step show in the frame.
TEST_F(Twirl, EveryRoadDeliversTheModelAndOnlyAcceptedCallsAdvance) {
    for (const std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        const FFWord instance =
            create(depth, {{kRotateAuto, 1.0f}, {kAlphaMode, 1.0f}, {kFxAmount, 0.6f}});
        twirl_model::Instance model;
        for (std::uint32_t call = 0; call < 15; ++call) {
            const Frame input = frame(bpp, 100 + call);
            // The output is prefilled with 0x5A, so any byte a road leaves unwritten shows up as a
            // mismatch.
            Frame output(input.size(), 0x5A);
            const Frame want = predict(model, instance, input, bpp);
            // Cycles through the first three entries of kRoads, giving each road five of the
            // fifteen calls at each depth.
            const Road road = kRoads[call % 3];
            ASSERT_EQ(host.process(instance, road, {width, height, depth}, input, output),
                      FF_SUCCESS)
                << roadName(road);
            EXPECT_EQ(output, want) << "bpp " << bpp << ", call " << call;

            // Three refused records follow: a width one larger than the instance's, 2-byte pixels,
            // and a null address. Each must return FF_FAIL, and the next iteration's predict
            // assumes none of them moved the phases.
            Frame refusedIn = frame(bpp, 7), refusedOut(refusedIn.size());
            MultiFrameRecord wrongWidth(refusedIn.data(), refusedOut.data(), width + 1, height,
                                        std::uint32_t(bpp));
            MultiFrameRecord twoBytePixels(refusedIn.data(), refusedOut.data(), width, height, 2);
            EXPECT_EQ(host.call(FF_PROCESSMULTI, wrongWidth.address(), instance), FF_FAIL);
            EXPECT_EQ(host.call(FF_PROCESSMULTI, twoBytePixels.address(), instance), FF_FAIL);
            EXPECT_EQ(host.call(FF_PROCESSMULTI, 0, instance), FF_FAIL);
        }
    }
}

// A 32-bit instance twirls 24-bit code-16 frames with 3-byte pixels at any Alpha Mode.
TEST_F(Twirl, TwentyFourBitFramesIntoAThirtyTwoBitInstance) {
    // A 32-bit instance at the default Alpha Mode, fed 3-byte pixels, so predict is called with
    // bpp 3 as well.
    const FFWord instance = create(FF_DEPTH_32, {{kFxAmount, 0.8f}});
    twirl_model::Instance model;
    for (std::uint32_t call = 0; call < 3; ++call) {
        Frame input = frame(3, 40 + call), output(input.size());
        const Frame want = predict(model, instance, input, 3);
        MultiFrameRecord multi(input.data(), output.data(), width, height, 3);
        ASSERT_EQ(host.call(FF_PROCESSMULTI, multi.address(), instance), FF_SUCCESS);
        EXPECT_EQ(output, want) << "call " << call;
    }
}

// Wide enough that one step of the twirl amount moves pixels: the angle grows by only one
// 1/65536 turn per unit of distance at full strength.
TEST_F(Twirl, FullSpeedAutoTwirlRepeatsEvery64Frames) {
    width = 400;
    height = 80;
    const FFWord instance =
        create(FF_DEPTH_24, {{kTwirlAuto, 1.0f}, {kRotateAuto, 0.0f}, {kRotate, 0.2f}});
    twirl_model::Instance model;
    const Frame input = frame(3, 5);
    std::vector<Frame> outputs;
    // 130 frames: one cycle of 64, plus 66 more so the first 66 outputs can be compared with the
    // next cycle.
    for (int k = 0; k < 64 + 66; ++k) {
        const Frame want = predict(model, instance, input, 3);
        Frame output = input;
        ASSERT_EQ(host.processFrame(instance, output), FF_SUCCESS);
        ASSERT_EQ(output, want) << "frame " << k;
        outputs.push_back(std::move(output));
    }
    EXPECT_EQ(outputs[30], outputs[31]);  // the top turning value holds for two frames
    EXPECT_NE(outputs[31], outputs[32]);
    // Every frame must equal the one 64 frames later; this covers the two-frame hold at 30 and 31
    // as well.
    for (int k = 0; k < 66; ++k) EXPECT_EQ(outputs[k], outputs[k + 64]) << "frame " << k;
}

TEST_F(Twirl, ZeroSidedFormatsProcessNothing) {
    // These width and height shadow the fixture's members. Instances made here bypass create, so
    // they are deinstantiated explicitly below.
    for (const auto& [width, height] : {std::pair{0u, 6u}, std::pair{6u, 0u}}) {
        const FFWord instance = host.instantiate(width, height, FF_DEPTH_24);
        ASSERT_NE(instance, FF_FAIL);
        // A one-byte buffer whose unchanged value shows the plug-in wrote nothing for a zero-sized
        // format.
        Frame empty(1, 0x42);
        EXPECT_EQ(host.processFrame(instance, empty), FF_SUCCESS);
        EXPECT_EQ(empty[0], 0x42);
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
}

}  // namespace
