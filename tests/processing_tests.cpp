// The framework's processing roads through the fixture plug-in, whose effect inverts its
// input: slots, processFrame, processFrameCopy, code 16, the final mix and every message.
#include <dlfcn.h>

#include <cstring>
#include <thread>

#include "failing_alloc.h"
#include "host.h"
#include "reference_mix.h"

namespace {

constexpr std::uint32_t kFxAmount = 2;

std::vector<std::uint8_t> inverted(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> out(frame);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(255 - byte);
    return out;
}

class Processing : public ::testing::TestWithParam<std::uint32_t> {
protected:
    static constexpr std::uint32_t kWidth = 7;
    static constexpr std::uint32_t kHeight = 5;

    void SetUp() override {
        instance = host.instantiate(kWidth, kHeight, GetParam());
        ASSERT_NE(instance, FF_FAIL);
    }
    void TearDown() override { EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS); }

    int bpp() const { return GetParam() == FF_DEPTH_32 ? 4 : 3; }
    std::vector<std::uint8_t> frame(std::uint32_t seed) const {
        return seededFrame(std::size_t{kWidth} * kHeight * bpp(), seed);
    }
    std::vector<std::uint8_t> expected(const std::vector<std::uint8_t>& input,
                                       std::uint32_t amount) const {
        return referenceOutput(input, inverted(input), bpp(), amount);
    }

    Host host{"VyrFixture"};
    FFWord instance = 0;
};

TEST_P(Processing, ProcessFrameMixesTheEffectIntoTheFrame) {
    for (float fx : {1.0f, 0.25f, 0.5f, 0.0f}) {
        ASSERT_EQ(host.setParameter(instance, kFxAmount, fx), FF_SUCCESS);
        const auto input = frame(3);
        auto work = input;
        ASSERT_EQ(host.processFrame(instance, work), FF_SUCCESS);
        EXPECT_EQ(work, expected(input, static_cast<std::uint32_t>(fx * 255.0f))) << fx;
    }
}

TEST_P(Processing, FxAmountZeroGivesTheFrameBack) {
    host.setParameter(instance, kFxAmount, 0.0f);
    const auto input = frame(4);
    auto work = input;
    ASSERT_EQ(host.processFrame(instance, work), FF_SUCCESS);
    EXPECT_EQ(work, input);
}

TEST_P(Processing, ProcessFrameCopyWritesTheOutputOnly) {
    host.setParameter(instance, kFxAmount, 0.25f);
    auto input = frame(5);
    const auto original = input;
    std::vector<std::uint8_t> output(input.size(), 9);
    ASSERT_EQ(host.processFrameCopy(instance, input, output), FF_SUCCESS);
    EXPECT_EQ(input, original);
    EXPECT_EQ(output, expected(input, 63));
}

TEST_P(Processing, ProcessFrameCopyReadsOnlyTheFirstInput) {
    auto input = frame(6);
    std::vector<std::uint8_t> output(input.size());
    void* inputs[] = {input.data(), nullptr, nullptr};
    ProcessFrameCopyStruct record{3, inputs, output.data()};
    ASSERT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(&record), instance), FF_SUCCESS);
    EXPECT_EQ(output, expected(input, 255));
}

TEST_P(Processing, ProcessFrameCopyWithNoInputsChangesNothing) {
    host.setParameter(instance, 0, 1.5f);
    auto input = frame(7);
    std::vector<std::uint8_t> output(input.size(), 9);
    void* inputs[] = {input.data()};
    ProcessFrameCopyStruct record{0, inputs, output.data()};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(&record), instance), FF_FAIL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(output, std::vector<std::uint8_t>(input.size(), 9));
    EXPECT_EQ(host.parameter(instance, 0), 1.5f);
}

// Null frames from the host are refused silently, before anything is clamped or written.
TEST_P(Processing, NullFramesAreRefused) {
    host.setParameter(instance, 0, 1.5f);
    auto input = frame(8);
    std::vector<std::uint8_t> output(input.size(), 9);
    void* inputs[] = {input.data()};
    void* nullInputs[] = {nullptr};
    ProcessFrameCopyStruct noArray{1, nullptr, output.data()};
    ProcessFrameCopyStruct noFrame{1, nullInputs, output.data()};
    ProcessFrameCopyStruct noOutput{1, inputs, nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.call(FF_PROCESSFRAME, 0, instance), FF_FAIL);
    EXPECT_EQ(host.call(FF_PROCESSFRAMECOPY, 0, instance), FF_FAIL);
    for (auto* record : {&noArray, &noFrame, &noOutput}) {
        EXPECT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(record), instance), FF_FAIL);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(output, std::vector<std::uint8_t>(input.size(), 9));
    EXPECT_EQ(host.parameter(instance, 0), 1.5f);
}

TEST_P(Processing, MultiFrameWritesOnlyTheHostsOutputFrame) {
    host.setParameter(instance, kFxAmount, 0.5f);
    auto input = frame(9);
    const auto original = input;
    std::vector<std::uint8_t> output(input.size(), 1);
    HostMultiFrame multi(input, output, kWidth, kHeight, bpp());
    const HostMultiFrame before = multi;
    ASSERT_EQ(host.call(FF_PROCESSMULTI, addressOf(&multi.record), instance), FF_SUCCESS);
    EXPECT_EQ(output, expected(input, 127));
    EXPECT_EQ(input, original);
    EXPECT_EQ(std::memcmp(&multi.input, &before.input, sizeof multi.input), 0);
    EXPECT_EQ(std::memcmp(&multi.output, &before.output, sizeof multi.output), 0);
    EXPECT_EQ(multi.record.inputs[0], &multi.input);
    EXPECT_EQ(multi.record.outputs[0], &multi.output);
    // The instance's own slots are untouched: the next frame works and frees nothing of ours.
    auto next = frame(10);
    const auto nextInput = next;
    ASSERT_EQ(host.processFrame(instance, next), FF_SUCCESS);
    EXPECT_EQ(next, expected(nextInput, 127));
}

TEST_P(Processing, MultiFrameInPlace) {
    host.setParameter(instance, kFxAmount, 0.25f);
    auto buffer = frame(11);
    const auto input = buffer;
    HostMultiFrame multi(buffer, buffer, kWidth, kHeight, bpp());
    ASSERT_EQ(host.call(FF_PROCESSMULTI, addressOf(&multi.record), instance), FF_SUCCESS);
    EXPECT_EQ(buffer, expected(input, 63));
}

struct Refusal {
    const char* name;
    void (*breakRecord)(HostMultiFrame&);
    const char* message;
};

const Refusal kRefusals[] = {
    {"no inputs", [](HostMultiFrame& m) { m.record.numInputs = 0; },
     "Error: No valid input data present"},
    {"no outputs", [](HostMultiFrame& m) { m.record.numOutputs = 0; },
     "Error: No valid input data present"},
    {"null input slot", [](HostMultiFrame& m) { m.record.inputs[0] = nullptr; },
     "Error: No valid input data present"},
    {"null output slot", [](HostMultiFrame& m) { m.record.outputs[0] = nullptr; },
     "Error: No valid input data present"},
    {"null input data", [](HostMultiFrame& m) { m.input.data = nullptr; },
     "Error: No valid input data present"},
    {"null output data", [](HostMultiFrame& m) { m.output.data = nullptr; },
     "Error: No valid input data present"},
    {"narrow input", [](HostMultiFrame& m) { m.input.width -= 1; },
     "Error: Frame format does not match the instance"},
    {"tall output", [](HostMultiFrame& m) { m.output.height += 1; },
     "Error: Frame format does not match the instance"},
    {"2-byte pixels",
     [](HostMultiFrame& m) { m.input.bytesPerPixel = m.output.bytesPerPixel = 2; },
     "Error: Frame format does not match the instance"},
    {"5-byte pixels",
     [](HostMultiFrame& m) { m.input.bytesPerPixel = m.output.bytesPerPixel = 5; },
     "Error: Frame format does not match the instance"},
    {"output pixel size differs", [](HostMultiFrame& m) { m.output.bytesPerPixel ^= 7; },
     "Error: Frame format does not match the instance"},
};

// Every refusal shows its message, answers FF_FAIL, still clamps, and writes nothing.
TEST_P(Processing, MultiFrameRefusals) {
    for (const Refusal& refusal : kRefusals) {
        host.setParameter(instance, 0, 2.0f);
        auto input = frame(12);
        std::vector<std::uint8_t> output(input.size(), 1);
        HostMultiFrame multi(input, output, kWidth, kHeight, bpp());
        refusal.breakRecord(multi);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(host.call(FF_PROCESSMULTI, addressOf(&multi.record), instance), FF_FAIL);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("Vyr_Multi: ") + refusal.message + "\n")
            << refusal.name;
        EXPECT_EQ(output, std::vector<std::uint8_t>(input.size(), 1)) << refusal.name;
        EXPECT_EQ(host.parameter(instance, 0), 1.0f) << refusal.name;
    }
}

TEST_P(Processing, MultiFrameWithNullRecord) {
    host.setParameter(instance, 1, -3.0f);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.call(FF_PROCESSMULTI, 0, instance), FF_FAIL);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vyr_Multi: Error: pFrameData == NULL\n");
    EXPECT_EQ(host.parameter(instance, 1), 0.0f);
}

// A 24-bit record may go through a 32-bit instance: its pixels fit the processed buffer.
TEST(ProcessingFormats, SmallerPixelsFitALargerInstance) {
    Host host("VyrFixture");
    const FFWord instance = host.instantiate(3, 2, FF_DEPTH_32);
    auto input = seededFrame(18, 1);
    std::vector<std::uint8_t> output(18);
    HostMultiFrame multi(input, output, 3, 2, 3);
    ASSERT_EQ(host.call(FF_PROCESSMULTI, addressOf(&multi.record), instance), FF_SUCCESS);
    EXPECT_EQ(output, referenceOutput(input, inverted(input), 3, 255));
    const FFWord small24 = host.instantiate(3, 2, FF_DEPTH_24);
    std::vector<std::uint8_t> wide(24), wideOut(24);
    HostMultiFrame larger(wide, wideOut, 3, 2, 4);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host.call(FF_PROCESSMULTI, addressOf(&larger.record), small24), FF_FAIL);
    ::testing::internal::GetCapturedStderr();
    host.call(FF_DEINSTANTIATE, 0, instance);
    host.call(FF_DEINSTANTIATE, 0, small24);
}

INSTANTIATE_TEST_SUITE_P(BothDepths, Processing, ::testing::Values(FF_DEPTH_24, FF_DEPTH_32),
                         [](const auto& info) { return info.param == FF_DEPTH_32 ? "32" : "24"; });

// Allocation failures, through the test allocator linked into the fixture plug-in.
class AllocationFailures : public ::testing::Test {
protected:
    void SetUp() override {
        void* handle = dlopen(pluginPath("VyrFixture").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        auto controlFunc = reinterpret_cast<AllocControlFunc>(dlsym(handle, kAllocControlSymbol));
        dlclose(handle);
        ASSERT_NE(controlFunc, nullptr);
        control = controlFunc();
        *control = {control->calls, control->live, 0, false};
    }
    void TearDown() override { control->failAt = 0; }

    void failFromNow(std::int64_t nth, bool later) {
        control->failAt = control->calls + nth;
        control->failLater = later;
    }

    Host host{"VyrFixture"};
    AllocControl* control = nullptr;
};

TEST_F(AllocationFailures, EveryFailedInstantiateStepFreesWhatItMade) {
    const std::int64_t baseline = control->live;
    const std::int64_t before = control->calls;
    const FFWord probe = host.instantiate(5, 3, FF_DEPTH_32);
    ASSERT_NE(probe, FF_FAIL);
    const std::int64_t steps = control->calls - before;
    host.call(FF_DEINSTANTIATE, 0, probe);
    ASSERT_EQ(steps, 37);  // record, buffer, scratch, record of slots, 32 slots, sine table
    for (bool later : {false, true}) {
        for (std::int64_t k = 1; k <= steps; ++k) {
            failFromNow(k, later);
            EXPECT_EQ(host.instantiate(5, 3, FF_DEPTH_32), FF_FAIL) << k;
            EXPECT_EQ(control->live, baseline) << k;
            control->failAt = 0;
        }
    }
    const FFWord works = host.instantiate(5, 3, FF_DEPTH_32);
    EXPECT_NE(works, FF_FAIL);
    host.call(FF_DEINSTANTIATE, 0, works);
    EXPECT_EQ(control->live, baseline);
}

// A slot buffer that cannot be had fails the call and leaves the host's frames as they were;
// the next call works.
TEST_F(AllocationFailures, FailedSlotAllocationLeavesTheFrames) {
    const std::int64_t baseline = control->live;
    for (bool copyRoad : {false, true}) {
        for (std::int64_t k : {1, 2}) {
            const FFWord instance = host.instantiate(4, 4, FF_DEPTH_24);
            auto input = seededFrame(48, 2);
            const auto original = input;
            std::vector<std::uint8_t> output(48, 5);
            auto run = [&] {
                return copyRoad ? host.processFrameCopy(instance, input, output)
                                : host.processFrame(instance, input);
            };
            failFromNow(k, true);
            EXPECT_EQ(run(), FF_FAIL) << k;
            control->failAt = 0;
            EXPECT_EQ(input, original);
            EXPECT_EQ(output, std::vector<std::uint8_t>(48, 5));
            ASSERT_EQ(run(), FF_SUCCESS);
            const auto& result = copyRoad ? output : input;
            EXPECT_EQ(result, referenceOutput(original, inverted(original), 3, 255));
            // Later frames reuse the slot buffers.
            const std::int64_t calls = control->calls;
            for (int i = 0; i < 3; ++i) run();
            EXPECT_EQ(control->calls, calls);
            host.call(FF_DEINSTANTIATE, 0, instance);
        }
    }
    EXPECT_EQ(control->live, baseline);
}

// Host threads each drive their own instances while others come and go.
TEST(Threads, InstancesOnSeveralThreadsStayIndependent) {
    Host host("VyrFixture");
    auto drive = [&host](std::uint32_t seed) {
        for (int round = 0; round < 20; ++round) {
            const FFWord instance = host.instantiate(16, 8, FF_DEPTH_32);
            auto frame = seededFrame(16 * 8 * 4, seed + round);
            const auto input = frame;
            host.processFrame(instance, frame);
            EXPECT_EQ(frame, referenceOutput(input, inverted(input), 4, 255));
            EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
        }
    };
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) threads.emplace_back(drive, t * 100);
    for (auto& thread : threads) thread.join();
}

}  // namespace
