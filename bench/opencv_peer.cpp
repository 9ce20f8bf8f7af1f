/*
 * Wraps two OpenCV jobs: a closure that views each call's input and output bytes as cv::Mat
 * headers and runs warpAffine with a matrix fixed when it is made, and a still frame built from
 * four photographs. The photographs are scaled into the quarters of a B,G,R mosaic, which is then
 * converted to the frame's channel order and depth.
 */
#include "opencv_peer.h"

#include <array>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

int matType(const FrameFormat& format) {
    return format.bytesPerPixel() == 4 ? CV_8UC4 : CV_8UC3;
}

// Quarter order: top-left, top-right, bottom-left, bottom-right.
constexpr std::array<const char*, 4> kPhotos = {"astronaut.png", "coffee.png", "rocket.jpg",
                                                "motorcycle_left.png"};

}  // namespace

FrameWarp warpAffinePeer(const FrameFormat& format) {
    // Process-wide, so later OpenCV calls run on the calling thread alone.
    cv::setNumThreads(1);
    const cv::Size size(static_cast<int>(format.width), static_cast<int>(format.height));
    const cv::Mat matrix = cv::getRotationMatrix2D(
        cv::Point2f(static_cast<float>(size.width) / 2, static_cast<float>(size.height) / 2), 17,
        1.3);
    const int type = matType(format);
    return [size, matrix, type](const std::uint8_t* input, std::uint8_t* output) {
        // Headers over the caller's memory with no copy; the input is only read.
        const cv::Mat source(size, type, const_cast<std::uint8_t*>(input));
        cv::Mat destination(size, type, output);
        // destination already has the output size and type, so warpAffine writes straight into the
        // caller's buffer.
        cv::warpAffine(source, destination, matrix, size, cv::INTER_NEAREST, cv::BORDER_WRAP);
    };
}

// The mosaic is put together in OpenCV's B,G,R order, then reordered to the frame's.
std::optional<std::vector<std::uint8_t>> photoFrame(const std::string& directory,
                                                    const FrameFormat& format, std::string& error) {
    const int width = static_cast<int>(format.width);
    const int height = static_cast<int>(format.height);
    // Odd sizes give the extra column or row to the right or bottom quarters: a width of 1281
    // splits into 640 and 641.
    const std::array<int, 2> columns = {width / 2, width - width / 2};
    const std::array<int, 2> rows = {height / 2, height - height / 2};
    cv::Mat mosaic(height, width, CV_8UC3);
    for (int quarter = 0; quarter < static_cast<int>(kPhotos.size()); ++quarter) {
        const std::string path = directory + "/" + kPhotos[quarter];
        const cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
        if (photo.empty()) {
            error = "cannot read the photograph " + path;
            return std::nullopt;
        }
        const int row = quarter / 2;
        const int column = quarter % 2;
        // At 1920x1080, quarter 3 (row 1, column 1) is the 960x540 rectangle at (960, 540).
        const cv::Rect place(column * columns[0], row * rows[0], columns[column], rows[row]);
        cv::Mat destination = mosaic(place);
        cv::resize(photo, destination, place.size(), 0, 0, cv::INTER_CUBIC);
    }
    cv::Mat frame;
    if (format.bytesPerPixel() == 4) {
        cv::cvtColor(mosaic, frame, cv::COLOR_BGR2RGBA);
        cv::Mat brightness;
        cv::cvtColor(mosaic, brightness, cv::COLOR_BGR2GRAY);
        cv::GaussianBlur(brightness, brightness, cv::Size(0, 0), 9);
        // The alpha channel from the RGBA conversion is replaced by the blurred brightness;
        // Size(0,0) lets GaussianBlur derive its kernel from sigma 9.
        cv::insertChannel(brightness, frame, 3);
    } else {
        cv::cvtColor(mosaic, frame, cv::COLOR_BGR2RGB);
    }
    // A freshly converted Mat is continuous, so this copies the rows back to back with no padding.
    return std::vector<std::uint8_t>(frame.datastart, frame.dataend);
}
