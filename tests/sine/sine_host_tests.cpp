// The five sine plug-ins loaded as a host loads them: every processing entry delivers the
// model's processed frame through the final mix, call after call as the phases move.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "reference_mix.h"
#include "sine_model.h"

namespace {

using sine_model::Frame;
using sine_model::Size;

// One 65536-entry sine column, built on first use and shared by every case's model.
const sine_model::SineColumn& sines() {
    static const sine_model::SineColumn column = sine_model::realSines();
    return column;
}

// (start + call * step) mod 65536: the framePhase of the n-th accepted call.
std::int64_t phaseAt(int call, std::int64_t step, std::int64_t start = 0) {
    // Calls are 1-based, so the first accepted call already carries one step. Step 1228 gives
    // 1228, and step -4096 gives mod(-4096, 65536) = 61440.
    return sine_model::mod(start + call * step, 65536);
}

struct Setting {
    // A parameter index and its float value, applied right after instantiating.
    std::uint32_t index;
    float value;
};

// The processed frame of the n-th accepted call (1-based) for an input frame.
using Model = std::function<Frame(const Frame& input, const Size& size, int call)>;

struct PluginCase {
    const char* what;
    const char* plugin;
    std::vector<Setting> settings;
    // The integer amount at which the final mix of input and processed frame must run.
    std::uint32_t fxAmount;
    Model processed;
};

Frame twoPass(const Frame& in, const Size& s, std::int64_t phaseX, std::int64_t phaseY,
              std::int64_t amplitudeY, bool opaque, std::uint32_t blend) {
    // At 24 bits no pass runs, and the model frame is the input mixed with itself at blend. Under
    // the 3-byte rule that equals the input only at blend 0 or 255.
    if (s.bpp == 3) return referenceOutput(in, in, 3, blend);
    // At 32 bits the X pass runs first and the Y pass reads its result. Y is then mixed toward X
    // at blend under the 4-byte rule: blend 0 leaves Y, and 255 gives X.
    const Frame x = sine_model::var3(true, in, s, phaseX, 267, 246, 94, opaque, sines());
    const Frame y = sine_model::var3(false, x, s, phaseY, 267, 246, amplitudeY, opaque, sines());
    return referenceOutput(y, x, 4, blend);
}

// Derived integers worked by hand; the values chosen off the defaults are exact in binary.
const std::vector<PluginCase>& pluginCases() {
    using namespace sine_model;
    // Built once. The integers match values the unit tests pin down: step 1228 is
    // autoPhaseStep(0.65), 410 and 169 are phaseStep512 of 0.8 and 0.33, 94 is amplitude128(0.74)
    // and 41 is amplitude64(0.65).
    static const std::vector<PluginCase> cases = {
        {"defaults",
         "VyrDorvenna1",
         {},
         255,
         [](const Frame& in, const Size& s, int n) {
             return var1(in, s, phaseAt(n, 1228), 65, 19, 0, sines());
         }},
        {"both strengths, start, fast step",
         "VyrDorvenna1",
         {{0, 0.5f}, {1, 0.25f}, {2, 0.25f}, {3, 1.0f}, {4, 0.5f}, {5, 0.5f}},
         127,
         [](const Frame& in, const Size& s, int n) {
             // Step 4096 is autoPhaseStep(1.0), and the start of 32767 offsets every call's phase.
             return var1(in, s, phaseAt(n, 4096, 32767), 33, 16, 32, sines());
         }},
        {"defaults",
         "VyrDorvenna2",
         {},
         255,
         [](const Frame& in, const Size& s, int n) {
             return var2(in, s, phaseAt(n, 1228), 410, 169, 41, false, sines());
         }},
        {"opaque, full strength, stepping back",
         "VyrDorvenna2",
         {{1, 0.25f}, {2, 0.75f}, {3, 0.0f}, {4, 1.0f}, {5, 1.0f}},
         255,
         [](const Frame& in, const Size& s, int n) {
             // Step -4096 is autoPhaseStep(0.0), so the phase runs backwards: 61440, 57344, 53248.
             return var2(in, s, phaseAt(n, -4096), 129, 385, 64, true, sines());
         }},
        {"defaults",
         "VyrDorvenna3",
         {},
         255,
         [](const Frame& in, const Size& s, int n) {
             return var3(false, in, s, phaseAt(n, 819), 267, 246, 94, false, sines());
         }},
        {"opaque, start, half FX",
         "VyrDorvenna3",
         {{0, 0.25f}, {4, 0.5f}, {5, 1.0f}, {6, 0.5f}},
         127,
         [](const Frame& in, const Size& s, int n) {
             return var3(false, in, s, phaseAt(n, 819, 16383), 267, 246, 64, true, sines());
         }},
        {"defaults: two passes, no blend",
         "VyrDorvenna4",
         {},
         255,
         [](const Frame& in, const Size& s, int n) {
             // Blend 0, so only the Y pass reaches the output while both phases step by 819.
             return twoPass(in, s, phaseAt(n, 819), phaseAt(n, 819), 94, false, 0);
         }},
        {"X parked, X only, opaque, half FX",
         "VyrDorvenna4",
         {{6, 0.5f}, {10, 0.0f}, {11, 1.0f}, {12, 0.5f}},
         127,
         [](const Frame& in, const Size& s, int n) {
             // The X phase is held at 0 on every call and the blend is 255, so only the X pass
             // reaches the output, with opaque alpha.
             return twoPass(in, s, 0, phaseAt(n, 819), 94, true, 255);
         }},
        {"half blend, own Y start and strength",
         "VyrDorvenna4",
         {{1, 0.5f}, {9, 0.25f}, {10, 0.5f}},
         255,
         [](const Frame& in, const Size& s, int n) {
             // Blend 128 mixes the two passes about evenly. Only the Y phase starts at 32767, and
             // the Y amplitude is 32.
             return twoPass(in, s, phaseAt(n, 819), phaseAt(n, 819, 32767), 32, false, 128);
         }},
        {"defaults; 24-bit undisplaced",
         "VyrDorvenna5",
         {},
         255,
         [](const Frame& in, const Size& s, int n) {
             // This plug-in leaves 24-bit frames undisplaced; at 32 bits it runs the X-axis var3
             // pass.
             if (s.bpp == 3) return in;
             return var3(true, in, s, phaseAt(n, 819), 267, 246, 94, false, sines());
         }},
        {"opaque, full strength, stepping back",
         "VyrDorvenna5",
         {{3, 0.0f}, {4, 1.0f}, {5, 1.0f}},
         255,
         [](const Frame& in, const Size& s, int n) {
             if (s.bpp == 3) return in;
             return var3(true, in, s, phaseAt(n, -4096), 267, 246, 128, true, sines());
         }},
    };
    return cases;
}

constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;

FFWord runEntry(const Host& host, FFWord instance, Road road, const Frame& input, int bpp,
                Frame& output) {
    // The 0x77 fill shows any byte an entry leaves unwritten.
    output.assign(input.size(), 0x77);
    const FrameFormat format{kWidth, kHeight, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24};
    return host.process(instance, road, format, input, output);
}

FFWord newInstance(const Host& host, const PluginCase& c, int bpp) {
    // Settings are applied in listed order and their results are not checked; a setting that fails
    // shows up as a model mismatch.
    const FFWord instance = host.instantiate(kWidth, kHeight, bpp == 4 ? FF_DEPTH_32 : FF_DEPTH_24);
    for (const Setting& s : c.settings) host.setParameter(instance, s.index, s.value);
    return instance;
}

// Checks the n-th accepted call of an instance against the model.
void expectCall(const Host& host, FFWord instance, const PluginCase& c, Road road, int bpp,
                int call, const std::string& where) {
    const Size size{int(kWidth), int(kHeight), bpp};
    // The seed call * 7 + bpp gives each call and depth its own input, so a stale or repeated
    // output cannot match.
    const Frame input =
        seededFrame(std::size_t(kWidth) * kHeight * bpp, std::uint32_t(call * 7 + bpp));
    Frame output;
    ASSERT_EQ(runEntry(host, instance, road, input, bpp, output), FF_SUCCESS) << where;
    // The base of the mix is the input, not the processed frame, and fxAmount is the case's
    // expected integer.
    ASSERT_EQ(output, referenceOutput(input, c.processed(input, size, call), bpp, c.fxAmount))
        << where;
}

std::string label(const PluginCase& c, int bpp, const char* more = "") {
    return std::string(c.plugin) + " " + c.what + " " + std::to_string(bpp * 8) + "-bit" + more;
}

TEST(SinePlugins, EveryEntryMatchesTheModelCallAfterCall) {
    for (const PluginCase& c : pluginCases()) {
        const Host host(c.plugin);
        for (int bpp : {3, 4}) {
            for (Road road : kRoads) {
                // A fresh instance for each road, so each road's three calls are calls 1 to 3 of
                // the phase sequence.
                const FFWord instance = newInstance(host, c, bpp);
                ASSERT_NE(instance, FF_FAIL) << label(c, bpp);
                for (int call = 1; call <= 3; ++call) {
                    expectCall(
                        host, instance, c, road, bpp, call,
                        label(c, bpp, " ") + roadName(road) + " call " + std::to_string(call));
                }
                EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
            }
        }
    }
}

// A refused code-16 call leaves the phase where it was; a second instance starts from 0.
TEST(SinePlugins, PhasesAdvancePerAcceptedCallAndPerInstance) {
    for (const PluginCase& c : pluginCases()) {
        // Only the default cases run here, so the instances need no settings.
        if (!c.settings.empty()) continue;
        const Host host(c.plugin);
        const int bpp = 4;
        const FFWord a = newInstance(host, c, bpp);
        const FFWord b = newInstance(host, c, bpp);
        expectCall(host, a, c, Road::multi, bpp, 1, label(c, bpp, " a1"));

        // Both records below must be refused: one has 2-byte pixels, the other a width one short
        // of the instance's 37.
        Frame in(std::size_t(kWidth) * kHeight * 4, 1), out(in.size());
        MultiFrameRecord twoBytePixels(in.data(), out.data(), kWidth, kHeight, 2);
        EXPECT_EQ(host.call(FF_PROCESSMULTI, twoBytePixels.address(), a), FF_FAIL);
        MultiFrameRecord narrower(in.data(), out.data(), kWidth - 1, kHeight, 4);
        EXPECT_EQ(host.call(FF_PROCESSMULTI, narrower.address(), a), FF_FAIL);

        // The refused calls must not have advanced a, so its next accepted call is still call 2,
        // even on another road.
        expectCall(host, a, c, Road::inPlace, bpp, 2, label(c, bpp, " a2"));
        // b's first call is call 1 despite a's two calls, so each instance keeps its own phase.
        expectCall(host, b, c, Road::copy, bpp, 1, label(c, bpp, " b1"));
        // a's phase carries across the multi, in-place and copy roads alike.
        expectCall(host, a, c, Road::multi, bpp, 3, label(c, bpp, " a3"));
        host.call(FF_DEINSTANTIATE, 0, a);
        host.call(FF_DEINSTANTIATE, 0, b);
    }
}

}  // namespace
