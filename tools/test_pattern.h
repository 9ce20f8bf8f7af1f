// The reference input frame: a deterministic picture in which every effect shows something.
// Top quarter: a grey ramp left to right, every level 0..255 present once the frame is at least
// 256 wide. Second quarter: a hue sweep left to right, darkening downwards. Lower half: a colour
// field crossed by a grid of hard lines, with a bullseye of rings at its centre. Alpha (4 bytes
// per pixel only) falls from 255 at the top-left corner to 0 at the bottom-right one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Fills frame, width * height * bytesPerPixel bytes with rows packed, bytes 0,1,2 = R,G,B and
// byte 3 = alpha; bytesPerPixel is 3 or 4.
void fillTestPattern(std::span<std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                     std::uint32_t bytesPerPixel);

std::vector<std::uint8_t> makeTestPattern(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t bytesPerPixel);
