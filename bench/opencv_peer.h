// What the benchmarks take from OpenCV when the build finds it: cv::warpAffine, the peer of the
// zoom and twirl plug-ins, and a natural frame made of four photographs. Without OpenCV,
// opencv_unavailable.cpp stands in and both are missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_session.h"

// Writes one output frame from one input frame of the format it was made for.
using FrameWarp = std::function<void(const std::uint8_t* input, std::uint8_t* output)>;

// Single-threaded cv::warpAffine with nearest sampling and wrapped borders, rotating by 17
// degrees and zooming by 1.3 about the frame's centre: the gather-bound warp a user would write
// instead of a zoom or twirl. Empty when the build has no OpenCV.
FrameWarp warpAffinePeer(const FrameFormat& format);

// The photographs astronaut.png, coffee.png, rocket.jpg and motorcycle_left.png from directory
// (Debian's python3-skimage ships them) scaled into the four quarters of the frame, bytes
// 0,1,2 = R,G,B and byte 3 = alpha following a blurred brightness. On failure nullopt and one
// line in error.
std::optional<std::vector<std::uint8_t>> photoFrame(const std::string& directory,
                                                    const FrameFormat& format, std::string& error);
