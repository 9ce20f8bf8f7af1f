// Stands in for png_io.cpp where the target has no libpng (the Windows cross builds), so the
// host still runs on the built-in pattern and raw frames.
#include "png_io.h"

namespace {

const char* const kNoPng = "this ffhost was built without libpng";

}  // namespace

std::optional<Image> readPng(const std::string& path, std::uint32_t, std::string& error) {
    error = "cannot read " + path + ": " + kNoPng;
    return std::nullopt;
}

bool writePng(const std::string& path, const std::uint8_t*, std::uint32_t, std::uint32_t,
              std::uint32_t, std::string& error) {
    error = "cannot write " + path + ": " + kNoPng;
    return false;
}
