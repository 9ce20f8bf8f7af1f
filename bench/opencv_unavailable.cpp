// Stands in for opencv_peer.cpp where the build has no OpenCV (CI), so the benchmarks run
// without the warpAffine peer and on the synthetic frame.
#include "opencv_peer.h"

FrameWarp warpAffinePeer(const FrameFormat&) {
    return {};
}

std::optional<std::vector<std::uint8_t>> photoFrame(const std::string&, const FrameFormat&,
                                                    std::string& error) {
    error = "the photographs need OpenCV, which this build did not find";
    return std::nullopt;
}
