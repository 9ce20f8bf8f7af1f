// The seven zoom plug-ins driven as a host drives them: every processing road gives the mix
// of the input with the modelled effect, and instantiate keeps to the frame-size limits.
#include <cmath>

#include "host.h"
#include "reference_mix.h"
#include "zoom_model.h"

namespace {

using zoom_model::Plugin;

// One host setting, applied without first restoring the defaults.
struct Setting {
    std::uint32_t index;
    float value;
};

// Parameter values as the plug-in holds them after the host's settings and the clamp.
std::vector<float> heldParams(const Host& host, FFWord instance) {
    // The values are read back from the plug-in, so out-of-range settings reach the model already
    // clamped.
    std::vector<float> values;
    for (std::uint32_t i = 0; i < host.library().numParameters(); ++i) {
        values.push_back(host.parameter(instance, i));
    }
    return values;
}

class Roads : public ::testing::TestWithParam<Plugin> {};

// processFrame, processFrameCopy and code 16 each deliver the mix of the input with the
// model's processed frame, at both depths, on an odd size, with settings out of range too.
TEST_P(Roads, EveryRoadDeliversTheModelledFrame) {
    const Plugin& plugin = GetParam();
    const Host host(plugin.name);
    constexpr std::uint32_t kWidth = 13, kHeight = 9;
    // The lists are applied one after another to the same instance, so later lists build on
    // earlier ones. The first keeps the current values, and 1.5 and -1.0 test the clamp.
    const std::vector<std::vector<Setting>> settings = {
        {},
        {{0, 0.25f}, {1, 1.5f}, {2, 1.0f}, {3, 0.2f}},
        {{0, -1.0f}, {1, 0.6f}, {3, 0.75f}, {4, 1.0f / 6.0f}},
    };
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        const FFWord instance = host.instantiate(kWidth, kHeight, depth);
        ASSERT_NE(instance, FF_FAIL);
        // The last parameter is the mix amount. At 0.8 the amount is 0.8f * 255 = 204.00000x,
        // truncated to 204, so the expected frame blends input and effect.
        const std::uint32_t fx = host.library().numParameters() - 1;
        ASSERT_EQ(host.setParameter(instance, fx, 0.8f), FF_SUCCESS);
        for (const auto& setting : settings) {
            for (const Setting& s : setting) host.setParameter(instance, s.index, s.value);
            // The seed depends on depth and list length, so each pass uses different pixels.
            const auto input =
                seededFrame(kWidth * kHeight * std::size_t(bpp), depth + setting.size());

            auto inPlace = input;
            ASSERT_EQ(host.processFrame(instance, inPlace), FF_SUCCESS);
            // Parameters are read after the in-place run, and the copy and code-16 roads then
            // reuse the same expectation.
            const std::vector<float> params = heldParams(host, instance);
            const auto model =
                zoom_model::processed(plugin.variant, params, input, kWidth, kHeight, bpp);
            const auto amount = static_cast<std::uint32_t>(params[fx] * 255.0f);
            const auto expected = referenceOutput(input, model, bpp, amount);
            EXPECT_EQ(inPlace, expected) << plugin.name << " bpp " << bpp;

            auto copyIn = input;
            // Filling with 7 makes any output byte the plug-in leaves unwritten show as a
            // mismatch.
            std::vector<std::uint8_t> copyOut(input.size(), 7);
            ASSERT_EQ(host.processFrameCopy(instance, copyIn, copyOut), FF_SUCCESS);
            EXPECT_EQ(copyOut, expected) << plugin.name << " bpp " << bpp;

            auto multiIn = input;
            std::vector<std::uint8_t> multiOut(input.size(), 7);
            MultiFrameRecord multi(multiIn.data(), multiOut.data(), kWidth, kHeight,
                                   std::uint32_t(bpp));
            ASSERT_EQ(host.call(FF_PROCESSMULTI, multi.address(), instance), FF_SUCCESS);
            EXPECT_EQ(multiOut, expected) << plugin.name << " bpp " << bpp;
            // Code 16 must leave its input frame untouched.
            EXPECT_EQ(multiIn, input);
        }
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
}

// A 24-bit code-16 record through a 32-bit instance is processed as 3-byte pixels.
TEST_P(Roads, SmallerPixelsThroughALargerInstance) {
    const Plugin& plugin = GetParam();
    const Host host(plugin.name);
    // A 32-bit instance accepts a record of 3-byte pixels, and the model is run at 3 bytes to
    // match.
    const FFWord instance = host.instantiate(7, 5, FF_DEPTH_32);
    ASSERT_NE(instance, FF_FAIL);
    auto input = seededFrame(7 * 5 * 3, 11);
    std::vector<std::uint8_t> output(input.size());
    MultiFrameRecord multi(input.data(), output.data(), 7, 5, 3);
    ASSERT_EQ(host.call(FF_PROCESSMULTI, multi.address(), instance), FF_SUCCESS);
    const std::vector<float> params = heldParams(host, instance);
    // The amount is again the held value of the last parameter times 255, truncated.
    const auto amount = static_cast<std::uint32_t>(params.back() * 255.0f);
    EXPECT_EQ(output,
              referenceOutput(input, zoom_model::processed(plugin.variant, params, input, 7, 5, 3),
                              3, amount));
    host.call(FF_DEINSTANTIATE, 0, instance);
}

// Each instance of the suite is named after its plug-in.
INSTANTIATE_TEST_SUITE_P(Zoom, Roads, ::testing::ValuesIn(zoom_model::kPlugins),
                         [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* plugin;
    std::uint32_t width, height, depth;
    bool accepted;
};

// Frames beyond the side up to which each effect's 32-bit products fit are refused, as is
// any depth but 24 and 32 bits.
TEST(Instantiate, FrameLimits) {
    // Each pair sits on one side of a plug-in's limit. The limit applies to width or height alone,
    // because a 1-pixel other side is enough. VyrKelvaron2A has only refused cases here.
    const FormatCase cases[] = {
        {"VyrKelvaron3A", 16383, 1, FF_DEPTH_32, true},
        {"VyrKelvaron3A", 16384, 1, FF_DEPTH_32, false},
        {"VyrKelvaron3", 1, 16383, FF_DEPTH_24, true},
        {"VyrKelvaron3", 1, 16384, FF_DEPTH_24, false},
        {"VyrKelvaron1A", 16383, 2, FF_DEPTH_24, true},
        {"VyrKelvaron1A", 2, 16384, FF_DEPTH_32, false},
        {"VyrKelvaron1", 1, 16383, FF_DEPTH_32, true},
        {"VyrKelvaron1", 16384, 1, FF_DEPTH_24, false},
        {"VyrKelvaron2", 12850, 1, FF_DEPTH_32, true},
        {"VyrKelvaron2", 12851, 1, FF_DEPTH_32, false},
        {"VyrKelvaron2", 1, 12851, FF_DEPTH_24, false},
        {"VyrKelvaron2A", 15872, 1, FF_DEPTH_32, false},
        {"VyrKelvaron2A", 1, 15872, FF_DEPTH_24, false},
        {"VyrMIKelvaron1", 65535, 1, FF_DEPTH_32, true},
        {"VyrMIKelvaron1", 65536, 1, FF_DEPTH_32, false},
        {"VyrMIKelvaron1", 1, 65536, FF_DEPTH_24, false},
    };
    // Every case opens its own Host, and accepted instances are destroyed again.
    for (const FormatCase& c : cases) {
        const Host host(c.plugin);
        const FFWord instance = host.instantiate(c.width, c.height, c.depth);
        EXPECT_EQ(instance != FF_FAIL, c.accepted) << c.plugin << " " << c.width << "x" << c.height;
        if (instance != FF_FAIL) host.call(FF_DEINSTANTIATE, 0, instance);
    }
    for (const Plugin& plugin : zoom_model::kPlugins) {
        const Host host(plugin.name);
        // A 16-bit depth is refused, and destroying instance 0, which was never made, also answers
        // FF_FAIL.
        EXPECT_EQ(host.instantiate(8, 8, FF_DEPTH_16), FF_FAIL) << plugin.name;
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, 0), FF_FAIL) << plugin.name;
    }
}

}  // namespace
