// The seven zoom plug-ins driven as a host drives them: every processing road gives the mix
// of the input with the modelled effect, instantiate keeps to the frame-size limits, and no
// failed or finished instance leaves memory behind.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "failing_alloc.h"
#include "host.h"
#include "reference_mix.h"
#include "zoom_model.h"

namespace {

using zoom_model::Plugin;

struct Setting {
    std::uint32_t index;
    float value;
};

// Parameter values as the plug-in holds them after the host's settings and the clamp.
std::vector<float> heldParams(const Host& host, FFWord instance) {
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
    const std::vector<std::vector<Setting>> settings = {
        {},
        {{0, 0.25f}, {1, 1.5f}, {2, 1.0f}, {3, 0.2f}},
        {{0, -1.0f}, {1, 0.6f}, {3, 0.75f}, {4, 1.0f / 6.0f}},
    };
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const int bpp = depth == FF_DEPTH_32 ? 4 : 3;
        const FFWord instance = host.instantiate(kWidth, kHeight, depth);
        ASSERT_NE(instance, FF_FAIL);
        const std::uint32_t fx = host.library().numParameters() - 1;
        ASSERT_EQ(host.setParameter(instance, fx, 0.8f), FF_SUCCESS);
        for (const auto& setting : settings) {
            for (const Setting& s : setting) host.setParameter(instance, s.index, s.value);
            const auto input =
                seededFrame(kWidth * kHeight * std::size_t(bpp), depth + setting.size());

            auto inPlace = input;
            ASSERT_EQ(host.processFrame(instance, inPlace), FF_SUCCESS);
            const std::vector<float> params = heldParams(host, instance);
            const auto model =
                zoom_model::processed(plugin.variant, params, input, kWidth, kHeight, bpp);
            const auto amount = static_cast<std::uint32_t>(params[fx] * 255.0f);
            const auto expected = referenceOutput(input, model, bpp, amount);
            EXPECT_EQ(inPlace, expected) << plugin.name << " bpp " << bpp;

            auto copyIn = input;
            std::vector<std::uint8_t> copyOut(input.size(), 7);
            ASSERT_EQ(host.processFrameCopy(instance, copyIn, copyOut), FF_SUCCESS);
            EXPECT_EQ(copyOut, expected) << plugin.name << " bpp " << bpp;

            auto multiIn = input;
            std::vector<std::uint8_t> multiOut(input.size(), 7);
            HostMultiFrame multi(multiIn, multiOut, kWidth, kHeight, std::uint32_t(bpp));
            ASSERT_EQ(host.call(FF_PROCESSMULTI, addressOf(&multi.record), instance), FF_SUCCESS);
            EXPECT_EQ(multiOut, expected) << plugin.name << " bpp " << bpp;
            EXPECT_EQ(multiIn, input);
        }
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
}

// A 24-bit code-16 record through a 32-bit instance is processed as 3-byte pixels.
TEST_P(Roads, SmallerPixelsThroughALargerInstance) {
    const Plugin& plugin = GetParam();
    const Host host(plugin.name);
    const FFWord instance = host.instantiate(7, 5, FF_DEPTH_32);
    ASSERT_NE(instance, FF_FAIL);
    auto input = seededFrame(7 * 5 * 3, 11);
    std::vector<std::uint8_t> output(input.size());
    HostMultiFrame multi(input, output, 7, 5, 3);
    ASSERT_EQ(host.call(FF_PROCESSMULTI, addressOf(&multi.record), instance), FF_SUCCESS);
    const std::vector<float> params = heldParams(host, instance);
    const auto amount = static_cast<std::uint32_t>(params.back() * 255.0f);
    EXPECT_EQ(output,
              referenceOutput(input, zoom_model::processed(plugin.variant, params, input, 7, 5, 3),
                              3, amount));
    host.call(FF_DEINSTANTIATE, 0, instance);
}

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
    for (const FormatCase& c : cases) {
        const Host host(c.plugin);
        const FFWord instance = host.instantiate(c.width, c.height, c.depth);
        EXPECT_EQ(instance != FF_FAIL, c.accepted) << c.plugin << " " << c.width << "x" << c.height;
        if (instance != FF_FAIL) host.call(FF_DEINSTANTIATE, 0, instance);
    }
    for (const Plugin& plugin : zoom_model::kPlugins) {
        const Host host(plugin.name);
        EXPECT_EQ(host.instantiate(8, 8, FF_DEPTH_16), FF_FAIL) << plugin.name;
        EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, 0), FF_FAIL) << plugin.name;
    }
}

// The OpenMP workers that filled the tables stay parked after instantiate; unloading the
// library right after must not pull their code away from under them.
TEST(Unloading, AfterATableFillIsSafe) {
    for (int round = 0; round < 20; ++round) {
        for (const char* name : {"VyrKelvaron2A", "VyrKelvaron1"}) {
            const Host host(name);
            const FFWord instance = host.instantiate(32, 16, FF_DEPTH_32);
            ASSERT_NE(instance, FF_FAIL);
            host.call(FF_DEINSTANTIATE, 0, instance);
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        }
    }
}

// The same plug-ins built with the counting allocator (<Name>_faultable).
class CountedInstances : public ::testing::TestWithParam<Plugin> {
  protected:
    void SetUp() override {
        const std::string name = std::string(GetParam().name) + "_faultable";
        host_.emplace(name);
        void* handle = dlopen(pluginPath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto controlFunc = reinterpret_cast<AllocControlFunc>(dlsym(handle, kAllocControlSymbol));
        dlclose(handle);
        ASSERT_NE(controlFunc, nullptr);
        control = controlFunc();
        control->failAt = 0;
    }
    void TearDown() override {
        if (control != nullptr) control->failAt = 0;
    }

    const Host& host() const { return *host_; }

    std::optional<Host> host_;
    AllocControl* control = nullptr;
};

// Record, buffer, multi-frame record, 32 slots, then the family's tables in its order; a
// failure at any of them, once or from then on, frees all the call made.
TEST_P(CountedInstances, EveryFailedStepFreesWhatItMade) {
    const std::int64_t baseline = control->live;
    const std::int64_t before = control->calls;
    const FFWord probe = host().instantiate(6, 5, FF_DEPTH_32);
    ASSERT_NE(probe, FF_FAIL);
    const std::int64_t steps = control->calls - before;
    host().call(FF_DEINSTANTIATE, 0, probe);
    const std::int64_t tables = steps - 35;
    switch (GetParam().variant) {
        case zoom_model::Variant::channel3:
        case zoom_model::Variant::channel3A:
            EXPECT_EQ(tables, 1);
            break;  // sine table only
        case zoom_model::Variant::displace2:
        case zoom_model::Variant::displace2A:
            EXPECT_EQ(tables, 3);
            break;  // angle, sine, div3
        default:
            EXPECT_EQ(tables, 2);
            break;  // sine, div3
    }
    for (bool later : {false, true}) {
        for (std::int64_t k = 1; k <= steps; ++k) {
            control->failAt = control->calls + k;
            control->failLater = later;
            EXPECT_EQ(host().instantiate(6, 5, FF_DEPTH_32), FF_FAIL) << k;
            control->failAt = 0;
            EXPECT_EQ(control->live, baseline) << k;
        }
    }
}

// Instances at both depths, processed and destroyed, leave nothing allocated.
TEST_P(CountedInstances, CreateProcessDestroyLeavesNothing) {
    const std::int64_t baseline = control->live;
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const FFWord instance = host().instantiate(5, 4, depth);
        ASSERT_NE(instance, FF_FAIL);
        auto frame = seededFrame(5 * 4 * (depth == FF_DEPTH_32 ? 4 : 3), depth);
        EXPECT_EQ(host().processFrame(instance, frame), FF_SUCCESS);
        EXPECT_EQ(host().call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
    EXPECT_EQ(control->live, baseline);
}

INSTANTIATE_TEST_SUITE_P(Zoom, CountedInstances, ::testing::ValuesIn(zoom_model::kPlugins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
