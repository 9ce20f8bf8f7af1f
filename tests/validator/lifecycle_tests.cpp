// Instances born and destroyed in numbers, the blocks instantiate allocates, every allocation of
// instantiate and of the first frame failed in turn, through the plug-in built with the failing
// allocator; and the library unloaded right after an instance.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "validator.h"

namespace validator {
namespace {

FrameFormat variedFormat(std::uint32_t n) {
    return {1 + n % 23, 1 + n * 7 % 19, n % 2 == 0 ? FF_DEPTH_24 : FF_DEPTH_32};
}

class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        control->failAt = 0;
        baseline = control->live;
    }
    void TearDown() override { control->failAt = 0; }

    void failFromNow(std::int64_t nth, bool later) {
        control->failAt = control->calls + nth;
        control->failLater = later;
    }
    // How many allocations a step makes.
    template <class Step>
    std::int64_t allocationsOf(Step&& step) {
        const std::int64_t before = control->calls;
        step();
        return control->calls - before;
    }

    Library lib{Library::Build::Faultable};
    AllocControl* control = lib.control();
    std::int64_t baseline = 0;
};

// Each cycle builds a 65536-entry table at least, ten times slower or more under the sanitizers
// or the emulator, where fewer cycles find the same leaks and stale pointers.
#ifdef VYR_VALIDATOR_SLOW
constexpr std::uint32_t kCycles = 20;
#else
constexpr std::uint32_t kCycles = 200;
#endif

TEST_F(Lifecycle, CreateProcessDestroyCyclesLeaveNothingBehind) {
    for (std::uint32_t cycle = 0; cycle < kCycles; ++cycle) {
        const FrameFormat format = variedFormat(cycle);
        const FFWord instance = lib.instantiate(format);
        ASSERT_NE(instance, FF_FAIL) << cycle;
        const auto input = seededFrame(format.frameBytes(), cycle);
        EXPECT_EQ(lib.run(instance, kRoads[cycle % 3], format, input).result, FF_SUCCESS) << cycle;
        ASSERT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS) << cycle;
        ASSERT_EQ(control->live, baseline) << cycle;
    }
}

TEST_F(Lifecycle, SixteenAliveAtOnce) {
    FFWord instances[16];
    for (std::uint32_t n = 0; n < 16; ++n) {
        instances[n] = lib.instantiate(variedFormat(n));
        ASSERT_NE(instances[n], FF_FAIL) << n;
    }
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        for (std::uint32_t n = 0; n < 16; ++n) {
            const FrameFormat format = variedFormat(n);
            const auto input = seededFrame(format.frameBytes(), n + frame);
            const RoadOutcome outcome =
                lib.run(instances[n], kRoads[(n + frame) % 3], format, input);
            EXPECT_EQ(outcome.result, FF_SUCCESS) << n;
            EXPECT_TRUE(outcome.guardsIntact && outcome.inputIntact) << n;
        }
    }
    // Odd ones first, then the even ones from the back: the registry unlinks from anywhere.
    for (int n = 1; n < 16; n += 2)
        EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instances[n]), FF_SUCCESS);
    for (int n = 14; n >= 0; n -= 2)
        EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instances[n]), FF_SUCCESS);
    EXPECT_EQ(control->live, baseline);
}

// The framework's blocks: the instance record, the processed frame, the code-16 record and its
// 32 slots.
constexpr std::int64_t kFrameworkBlocks = 35;

struct EffectBlocks {
    const char* plugin;
    std::int64_t blocks;  // what the effect allocates beyond the framework's blocks
};

constexpr EffectBlocks kEffectBlocks[] = {
    {"VyrKelvaron3A", 1},  {"VyrKelvaron3", 1},  // sine table
    {"VyrKelvaron2A", 3},  {"VyrKelvaron2", 3},  // sine, divide-by-three and angle tables
    {"VyrKelvaron1A", 2},  {"VyrKelvaron1", 2},  // sine and divide-by-three tables
    {"VyrMIKelvaron1", 2},                       // sine and divide-by-three tables
    {"VyrDorvenna1", 1},   {"VyrDorvenna2", 1},  // sine table
    {"VyrDorvenna3", 1},   {"VyrDorvenna5", 1},  // sine table
    {"VyrDorvenna4", 2},                         // sine table, the vertical pass's frame
    {"VyrMovra1", 2},                            // distance and sine tables
};

// A table left out, or one made twice, shows in the count before it shows as a leak.
TEST_F(Lifecycle, InstantiateAllocatesTheFrameworkBlocksAndTheEffects) {
    const std::string name = pluginUnderTest();
    const auto* effect = std::find_if(std::begin(kEffectBlocks), std::end(kEffectBlocks),
                                      [&](const EffectBlocks& e) { return name == e.plugin; });
    ASSERT_NE(effect, std::end(kEffectBlocks)) << "no block count for " << name;
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        FFWord instance = FF_FAIL;
        const std::int64_t blocks = allocationsOf([&] {
            instance = lib.instantiate(FrameFormat{6, 5, depth});
        });
        ASSERT_NE(instance, FF_FAIL);
        EXPECT_EQ(blocks, kFrameworkBlocks + effect->blocks) << depth;
        EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
    EXPECT_EQ(control->live, baseline);
}

// After each failure a witness instance made beforehand still processes, and nothing of the
// failed attempt stays allocated.
TEST_F(Lifecycle, EveryFailedInstantiateAllocationFreesWhatItMade) {
    const FrameFormat format{9, 7, FF_DEPTH_32};
    const auto input = seededFrame(format.frameBytes(), 5);
    const FFWord witness = lib.instantiate(format);
    ASSERT_NE(witness, FF_FAIL);
    ASSERT_EQ(lib.run(witness, Road::inPlace, format, input).result, FF_SUCCESS);
    const std::int64_t witnessBlocks = control->live;
    FFWord probe = 0;
    const std::int64_t sites = allocationsOf([&] { probe = lib.instantiate(format); });
    ASSERT_NE(probe, FF_FAIL);
    lib.call(FF_DEINSTANTIATE, 0, probe);
    for (bool later : {false, true}) {
        for (std::int64_t k = 1; k <= sites; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + (later ? " and later" : ""));
            failFromNow(k, later);
            EXPECT_EQ(lib.instantiate(format), FF_FAIL);
            control->failAt = 0;
            EXPECT_EQ(control->live, witnessBlocks);
            EXPECT_EQ(lib.run(witness, Road::inPlace, format, input).result, FF_SUCCESS);
        }
        const FFWord next = lib.instantiate(format);
        ASSERT_NE(next, FF_FAIL);
        EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, next), FF_SUCCESS);
    }
    EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, witness), FF_SUCCESS);
    EXPECT_EQ(control->live, baseline);
}

// A failed first frame leaves the host's frame as it was; the retry then gives what a fresh
// instance gives, since nothing of the effect advanced.
TEST_F(Lifecycle, EveryFailedFirstFrameAllocationLeavesTheFrameAlone) {
    const FrameFormat format{13, 6, FF_DEPTH_32};
    const auto input = seededFrame(format.frameBytes(), 3);
    const std::vector<std::uint8_t> output(input.size(), 0x5A);
    for (Road road : kRoads) {
        const FFWord reference = lib.instantiate(format);
        ASSERT_NE(reference, FF_FAIL);
        RoadOutcome expected;
        const std::int64_t sites =
            allocationsOf([&] { expected = lib.run(reference, road, format, input, output); });
        ASSERT_EQ(expected.result, FF_SUCCESS);
        lib.call(FF_DEINSTANTIATE, 0, reference);
        for (bool later : {false, true}) {
            for (std::int64_t k = 1; k <= sites; ++k) {
                SCOPED_TRACE(std::string(roadName(road)) + ", allocation " + std::to_string(k) +
                             (later ? " and later" : ""));
                const FFWord instance = lib.instantiate(format);
                ASSERT_NE(instance, FF_FAIL);
                failFromNow(k, later);
                const RoadOutcome failed = lib.run(instance, road, format, input, output);
                control->failAt = 0;
                EXPECT_EQ(failed.result, FF_FAIL);
                EXPECT_EQ(failed.output, road == Road::inPlace ? input : output);
                EXPECT_TRUE(failed.guardsIntact && failed.inputIntact);
                const RoadOutcome retried = lib.run(instance, road, format, input, output);
                EXPECT_EQ(retried.result, FF_SUCCESS);
                EXPECT_TRUE(retried.output == expected.output);
                EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
                EXPECT_EQ(control->live, baseline);
            }
        }
    }
}

TEST_F(Lifecycle, FramesAfterTheFirstAllocateNothing) {
    for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
        const FrameFormat format{21, 9, depth};
        const FFWord instance = lib.instantiate(format);
        ASSERT_NE(instance, FF_FAIL);
        for (Road road : kRoads)
            lib.run(instance, road, format, seededFrame(format.frameBytes(), 1));
        for (std::uint32_t frame = 0; frame < 6; ++frame) {
            lib.setParameter(instance, frame % lib.numParams(), sweptValue(frame, frame));
            const auto input = seededFrame(format.frameBytes(), frame);
            for (Road road : kRoads) {
                EXPECT_EQ(allocationsOf([&] { lib.run(instance, road, format, input); }), 0)
                    << roadName(road) << " frame " << frame;
            }
        }
        EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
    }
}

// Workers that filled tables in parallel stay parked after instantiate; unloading the library
// right after must not pull their code away from under them.
TEST_F(Lifecycle, UnloadingRightAfterAnInstanceIsSafe) {
    for (int round = 0; round < 20; ++round) {
        const Library shipped;
        const FFWord instance = shipped.instantiate(32, 16, FF_DEPTH_32);
        ASSERT_NE(instance, FF_FAIL);
        shipped.call(FF_DEINSTANTIATE, 0, instance);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    }
}

}  // namespace
}  // namespace validator
