// The records as a host lays them out, byte by byte: a 32-bit host's offsets on 32-bit
// targets, naturally aligned pointer-sized fields on 64-bit ones. The plug-in must read and
// write exactly there, whatever this build's struct definitions say.
#include <cstring>

#include "host.h"

namespace {

// Byte offsets of each field a test writes or reads, per record, plus each record's full size; the
// tests build and read records from these alone, never from the build's structs.
struct Layout {
    std::size_t extendedAbout, extendedDataSize, extendedDataBlock;
    std::size_t copyInputs, copyOutput, copySize;
    std::size_t slotData, slotWidth, slotHeight, slotExtra, slotSize;
    std::size_t multiInputs, multiNumOutputs, multiOutputs, multiSize;
};

// On 32-bit targets pointers and words are both 4 bytes; the multi record's inputs start at 4 and
// its output count sits at 68, which leaves room for 16 four-byte entries, and its outputs run
// 72..135, 16 more.
constexpr Layout k32Bit{.extendedAbout = 12,
                        .extendedDataSize = 16,
                        .extendedDataBlock = 20,
                        .copyInputs = 4,
                        .copyOutput = 8,
                        .copySize = 12,
                        .slotData = 8,
                        .slotWidth = 12,
                        .slotHeight = 16,
                        .slotExtra = 20,
                        .slotSize = 32,
                        .multiInputs = 4,
                        .multiNumOutputs = 68,
                        .multiOutputs = 72,
                        .multiSize = 136};
// On 64-bit targets each pointer is 8-aligned, so after a leading 32-bit word the next pointer
// sits at 8, not 4; the multi record's 16 inputs span 8..135 and its 16 outputs 144..271, and the
// slot's 4-byte width and height sit between its pointers.
constexpr Layout k64Bit{.extendedAbout = 16,
                        .extendedDataSize = 24,
                        .extendedDataBlock = 32,
                        .copyInputs = 8,
                        .copyOutput = 16,
                        .copySize = 24,
                        .slotData = 8,
                        .slotWidth = 16,
                        .slotHeight = 20,
                        .slotExtra = 24,
                        .slotSize = 40,
                        .multiInputs = 8,
                        .multiNumOutputs = 136,
                        .multiOutputs = 144,
                        .multiSize = 272};
constexpr Layout kLayout = sizeof(void*) == 4 ? k32Bit : k64Bit;

using Bytes = std::vector<std::uint8_t>;

template <class T>
void put(Bytes& record, std::size_t offset, T value) {
    // A failing bound ends only this helper and skips the copy; the calling test runs on with the
    // failure recorded.
    ASSERT_LE(offset + sizeof value, record.size());
    std::memcpy(record.data() + offset, &value, sizeof value);
}

// Reads through memcpy, so the offset needs no alignment for T; there is no bounds check.
template <class T>
T get(FFWord record, std::size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(record) + offset, sizeof value);
    return value;
}

// With FX Amount 0 the fixture plug-in gives its input back, so the output frame shows that
// both frame addresses were read where the host put them.
class HostLayout : public ::testing::Test {
  protected:
    // kFxAmount is a parameter index, the fixture's third (FX Amount); a 5 x 3 frame of 4-byte
    // pixels is 60 bytes.
    static constexpr std::uint32_t kWidth = 5, kHeight = 3, kBytesPerPixel = 4, kFxAmount = 2;

    void SetUp() override {
        instance = host.instantiate(kWidth, kHeight, FF_DEPTH_32);
        ASSERT_NE(instance, FF_FAIL);
        ASSERT_EQ(host.setParameter(instance, kFxAmount, 0.0f), FF_SUCCESS);
    }
    void TearDown() override { EXPECT_EQ(host.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS); }

    Bytes slot(Bytes& frame) const {
        Bytes record(kLayout.slotSize, 0xA5);  // reserved fields hold whatever the host left
        put(record, 0, SLOT_KIND_FRAME);
        put(record, 4, kBytesPerPixel);
        put(record, kLayout.slotData, frame.data());
        put(record, kLayout.slotWidth, kWidth);
        put(record, kLayout.slotHeight, kHeight);
        // The cast to void* makes the write pointer-sized: 4 bytes on 32-bit targets, 8 on 64-bit.
        put(record, kLayout.slotExtra, static_cast<void*>(nullptr));
        return record;
    }

    Host host{"VyrFixture"};
    FFWord instance = 0;
    Bytes input = seededFrame(std::size_t{kWidth} * kHeight * kBytesPerPixel, 3);
    // Starts as 60 bytes of 1, so matching the input afterwards shows the plug-in wrote through
    // the output address it read.
    Bytes output = Bytes(input.size(), 1);
};

TEST_F(HostLayout, InfoRecords) {
    const FFWord info = host.call(FF_GETINFO);
    EXPECT_EQ(get<std::uint32_t>(info, 0), 1u);
    EXPECT_EQ(get<std::uint32_t>(info, 4), 0u);
    // The info record holds only 32-bit words and char arrays, so its offsets are the same on both
    // targets: ID at 8, the 16-byte name at 12, the type at 28.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info) + 8, 4), "kpfx");
    EXPECT_STREQ(reinterpret_cast<const char*>(info) + 12, "VyrFixture");
    EXPECT_EQ(get<std::uint32_t>(info, 28), FF_EFFECT);

    const FFWord extended = host.call(FF_GETEXTENDEDINFO);
    EXPECT_EQ(get<std::uint32_t>(extended, 0), 3u);
    EXPECT_EQ(get<std::uint32_t>(extended, 4), 900u);
    EXPECT_STREQ(get<const char*>(extended, 8), "Inverts its input");
    // rfind with position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(std::string(get<const char*>(extended, kLayout.extendedAbout)).rfind("VyrFixture", 0),
              0u);
    EXPECT_EQ(get<std::uint32_t>(extended, kLayout.extendedDataSize), 0u);
    EXPECT_EQ(get<const void*>(extended, kLayout.extendedDataBlock), nullptr);
}

TEST_F(HostLayout, ProcessFrameCopyRecord) {
    void* inputs[] = {input.data()};
    Bytes record(kLayout.copySize, 0);
    put(record, 0, std::uint32_t{1});
    // The array decays to void**, so the record holds the array's address, and the array in turn
    // holds the input frame's.
    put(record, kLayout.copyInputs, inputs);
    put(record, kLayout.copyOutput, output.data());
    const Bytes original = input;
    ASSERT_EQ(host.call(FF_PROCESSFRAMECOPY, addressOf(record.data()), instance), FF_SUCCESS);
    EXPECT_EQ(output, original);
    EXPECT_EQ(input, original);
}

TEST_F(HostLayout, MultiFrameRecord) {
    Bytes inputSlot = slot(input), outputSlot = slot(output);
    Bytes record(kLayout.multiSize, 0);
    put(record, 0, std::uint32_t{1});
    put(record, kLayout.multiInputs, inputSlot.data());
    // The slot record's address goes in the first of the 16 input entries; the 1 at offset 0
    // counts the inputs in use.
    put(record, kLayout.multiNumOutputs, std::uint32_t{1});
    put(record, kLayout.multiOutputs, outputSlot.data());
    const Bytes original = input;
    ASSERT_EQ(host.call(FF_PROCESSMULTI, addressOf(record.data()), instance), FF_SUCCESS);
    EXPECT_EQ(output, original);
    EXPECT_EQ(input, original);
}

}  // namespace
