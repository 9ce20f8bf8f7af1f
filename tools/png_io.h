// 8-bit RGB and RGBA PNG files for the test host: bytes 0,1,2 = R,G,B, byte 3 = alpha.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // rows packed, bytesPerPixel bytes per pixel
};

// Reads any PNG converted to 3 (RGB; alpha composited onto black) or 4 (RGBA) bytes per pixel.
// On failure returns nullopt and sets error to one line.
std::optional<Image> readPng(const std::string& path, std::uint32_t bytesPerPixel,
                             std::string& error);

// Writes an RGB (3 bytes per pixel) or RGBA (4) PNG. On failure returns false and sets error.
bool writePng(const std::string& path, const std::uint8_t* pixels, std::uint32_t width,
              std::uint32_t height, std::uint32_t bytesPerPixel, std::string& error);
