// Every frame shape a host may choose, through all three roads side by side: ten frames each,
// guard bytes around every host buffer, and the three roads agreeing byte for byte.
#include <span>

#include "validator.h"

namespace validator {
namespace {

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// Degenerate, thin, odd, rows of whole 16-pixel groups (the widest kernels' last group ends at
// the frame's last byte) and the largest size hosts use. Sanitizer builds leave the largest to
// the plain build, whose guard bytes watch it: there it would only add minutes.
constexpr Size kSizes[] = {{1, 1},   {1, 37}, {37, 1},    {3, 7},
                           {31, 17}, {48, 5}, {321, 239}, {1920, 1080}};
#ifdef VYR_VALIDATOR_SLOW
constexpr std::size_t kSizeCount = std::size(kSizes) - 1;
#else
constexpr std::size_t kSizeCount = std::size(kSizes);
#endif
constexpr std::uint32_t kFrames = 10;

// Frames 0 to 4 run on the defaults, later ones sweep every parameter.
void sweepParameters(const Library& lib, FFWord instance, std::uint32_t frame) {
    if (frame < 5) return;
    for (std::uint32_t i = 0; i < lib.numParams(); ++i) {
        lib.setParameter(instance, i, sweptValue(i, frame));
    }
}

TEST(FrameMatrix, EverySizeDepthAndRoad) {
    const Library lib;
    for (const Size& size : std::span(kSizes, kSizeCount)) {
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            const FrameFormat format{size.width, size.height, depth};
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
                         std::to_string(format.bytesPerPixel() * 8));
            FFWord instances[3];
            for (FFWord& instance : instances) {
                instance = lib.instantiate(format);
                ASSERT_NE(instance, FF_FAIL);
            }
            for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
                const auto input = seededFrame(format.frameBytes(), frame);
                std::vector<std::uint8_t> first;
                for (int r = 0; r < 3; ++r) {
                    sweepParameters(lib, instances[r], frame);
                    const RoadOutcome outcome = lib.run(instances[r], kRoads[r], format, input);
                    ASSERT_EQ(outcome.result, FF_SUCCESS) << roadName(kRoads[r]) << frame;
                    ASSERT_TRUE(outcome.guardsIntact) << roadName(kRoads[r]) << frame;
                    ASSERT_TRUE(outcome.inputIntact) << roadName(kRoads[r]) << frame;
                    if (r == 0) first = outcome.output;
                    ASSERT_TRUE(outcome.output == first) << roadName(kRoads[r]) << frame;
                }
            }
            for (FFWord instance : instances) {
                EXPECT_EQ(lib.call(FF_DEINSTANTIATE, 0, instance), FF_SUCCESS);
            }
        }
    }
}

}  // namespace
}  // namespace validator
