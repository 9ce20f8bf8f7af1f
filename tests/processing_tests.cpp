// The framework's processing roads through the fixture plug-in, whose effect inverts its
// input: slots, processFrame, processFrameCopy, code 16 and the final mix. Refusals,
// allocation failures and threads are the validator's (tests/validator).
#include <cstring>

#include "host.h"
#include "reference_mix.h"

namespace {

constexpr std::uint32_t kFxAmount = 2;

// Model of the fixture's effect: every byte b becomes 255 - b, alpha included. At 4 bytes per
// pixel referenceOutput keeps the input's alpha byte, so the inverted alpha never reaches an
// expected frame.
std::vector<std::uint8_t> inverted(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> out(frame);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(255 - byte);
    return out;
}

// Runs at 24 and 32 bits. Each test gets a fresh 7 x 5 instance, so a parameter set in one test
// never carries into another.
class Processing : public ::testing::TestWithParam<std::uint32_t> {
  protected:
    static constexpr std::uint32_t kWidth = 7;
    static constexpr std::uint32_t kHeight = 5;

    void SetUp() override {
        instance = host.instantiate(kWidth, kHeight, GetParam());
        ASSERT_NE(instance, FF_FAIL);
    }
    void TearDown() override { EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS); }

    // Bytes per pixel follow the depth parameter: 4 at 32 bits and 3 otherwise, so a frame is 105
    // or 140 bytes.
    int bpp() const { return GetParam() == FF_DEPTH_32 ? 4 : 3; }
    std::vector<std::uint8_t> frame(std::uint32_t seed) const {
        return seededFrame(std::size_t{kWidth} * kHeight * bpp(), seed);
    }
    std::vector<std::uint8_t> expected(const std::vector<std::uint8_t>& input,
                                       std::uint32_t amount) const {
        // The expected output is the input mixed with its inversion at an integer amount from 0 to
        // 255.
        return referenceOutput(input, inverted(input), bpp(), amount);
    }

    Host host{"VyrFixture"};
    FFWord instance = 0;
};

TEST_P(Processing, ProcessFrameMixesTheEffectIntoTheFrame) {
    // One instance serves all four values in turn, so each call must use the amount set just
    // before it. The cast truncates fx * 255, so 0.25 gives 63, not 64.
    for (float fx : {1.0f, 0.25f, 0.5f, 0.0f}) {
        ASSERT_EQ(host.setParameter(instance, kFxAmount, fx), FF_SUCCESS);
        const auto input = frame(3);
        auto work = input;
        ASSERT_EQ(host.processFrame(instance, work), FF_SUCCESS);
        EXPECT_EQ(work, expected(input, static_cast<std::uint32_t>(fx * 255.0f))) << fx;
    }
}

// At amount 0 both reference rules reduce to the input byte: (255 * s + 0 * p) / 255 = s. The
// frame must therefore come back unchanged.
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
    // Filled with 9, so any byte the copy fails to write differs from the expected output.
    std::vector<std::uint8_t> output(input.size(), 9);
    ASSERT_EQ(host.processFrameCopy(instance, input, output), FF_SUCCESS);
    EXPECT_EQ(input, original);
    EXPECT_EQ(output, expected(input, 63));
}

TEST_P(Processing, ProcessFrameCopyReadsOnlyTheFirstInput) {
    auto input = frame(6);
    std::vector<std::uint8_t> output(input.size());
    // The record claims three inputs, two of them null, and only the first may be read. No amount
    // is set here, so the instance's starting amount must mix at 255.
    void* inputs[] = {input.data(), nullptr, nullptr};
    ProcessFrameCopyStruct record{3, inputs, output.data()};
    ASSERT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(&record), instance), FF_SUCCESS);
    EXPECT_EQ(output, expected(input, 255));
}

// Frames that overlap without being one buffer: the output, written while the input is still
// read, must still come from the whole input as it was.
TEST_P(Processing, ProcessFrameCopyOfOverlappingFrames) {
    host.setParameter(instance, kFxAmount, 0.5f);
    const auto input = frame(7);
    // Three pixels plus one byte: 10 bytes at 24 bits and 13 at 32. The two frames therefore
    // overlap off the pixel grid.
    const std::size_t shift = 3 * std::size_t(bpp()) + 1;
    // With the output ahead, early writes land on input not yet read. With the output behind, they
    // land on input already read.
    for (bool outputAhead : {true, false}) {
        std::vector<std::uint8_t> buffer(input.size() + shift, 0);
        std::uint8_t* in = buffer.data() + (outputAhead ? 0 : shift);
        std::uint8_t* out = buffer.data() + (outputAhead ? shift : 0);
        std::memcpy(in, input.data(), input.size());
        void* inputs[] = {in};
        ProcessFrameCopyStruct record{1, inputs, out};
        ASSERT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(&record), instance), FF_SUCCESS);
        // 0.5 * 255 = 127.5, truncated to 127.
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + input.size()), expected(input, 127))
            << outputAhead;
    }
}

TEST_P(Processing, ProcessFrameCopyInPlace) {
    host.setParameter(instance, kFxAmount, 0.25f);
    auto buffer = frame(8);
    const auto input = buffer;
    void* inputs[] = {buffer.data()};
    // The input and output pointers are the same buffer.
    ProcessFrameCopyStruct record{1, inputs, buffer.data()};
    ASSERT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(&record), instance), FF_SUCCESS);
    EXPECT_EQ(buffer, expected(input, 63));
}

TEST_P(Processing, MultiFrameWritesOnlyTheHostsOutputFrame) {
    host.setParameter(instance, kFxAmount, 0.5f);
    auto input = frame(9);
    const auto original = input;
    // Filled with 1, so unwritten output bytes show.
    std::vector<std::uint8_t> output(input.size(), 1);
    MultiFrameRecord multi(input.data(), output.data(), kWidth, kHeight, bpp());
    // Byte copies of both slot records, compared after the call: the plug-in must not write into
    // the host's slots.
    const FrameSlotStruct inputBefore = multi.input;
    const FrameSlotStruct outputBefore = multi.output;
    ASSERT_EQ(host.call(FF_PROCESSMULTI, multi.address(), instance), FF_SUCCESS);
    EXPECT_EQ(output, expected(input, 127));
    EXPECT_EQ(input, original);
    EXPECT_EQ(std::memcmp(&multi.input, &inputBefore, sizeof multi.input), 0);
    EXPECT_EQ(std::memcmp(&multi.output, &outputBefore, sizeof multi.output), 0);
    // The record must still point at the host's own slot structs after the call.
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
    // Both slots address one buffer.
    MultiFrameRecord multi(buffer.data(), buffer.data(), kWidth, kHeight, bpp());
    ASSERT_EQ(host.call(FF_PROCESSMULTI, multi.address(), instance), FF_SUCCESS);
    EXPECT_EQ(buffer, expected(input, 63));
}

// A 24-bit record may go through a 32-bit instance: its pixels fit the processed buffer.
TEST(ProcessingFormats, SmallerPixelsFitALargerInstance) {
    Host host("VyrFixture");
    // A 3 x 2 instance at 32 bits, fed a record of 3-byte pixels: 18 bytes in and 18 out.
    const FFWord instance = host.instantiate(3, 2, FF_DEPTH_32);
    auto input = seededFrame(18, 1);
    std::vector<std::uint8_t> output(18);
    MultiFrameRecord multi(input.data(), output.data(), 3, 2, 3);
    ASSERT_EQ(host.call(FF_PROCESSMULTI, multi.address(), instance), FF_SUCCESS);
    // Mixed at the default amount by the 3-byte rule the record declares, not the instance's
    // 4-byte rule.
    EXPECT_EQ(output, referenceOutput(input, inverted(input), 3, 255));
    host.call(FF_DEINSTANTIATE, 0, instance);
}

// Instances are named 24 and 32 instead of the raw depth values.
INSTANTIATE_TEST_SUITE_P(BothDepths, Processing, ::testing::Values(FF_DEPTH_24, FF_DEPTH_32),
                         [](const auto& info) { return info.param == FF_DEPTH_32 ? "32" : "24"; });

}  // namespace
