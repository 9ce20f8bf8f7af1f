/*
 * Reads and writes 8-bit RGB or RGBA PNG files through libpng's simplified png_image interface.
 * Each call starts from emptyImage, and every failure copies libpng's own message from
 * image.message into the one-line error. Reading first opens the file to learn its size, then
 * requests the pixel format and decodes into a buffer sized for that format.
 */
#include "png_io.h"

#include <png.h>

namespace {

// Any value other than 4 selects RGB, so only 4 keeps alpha.
std::uint32_t pngFormat(std::uint32_t bytesPerPixel) {
    return bytesPerPixel == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
}

png_image emptyImage() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    return image;
}

}  // namespace

std::optional<Image> readPng(const std::string& path, std::uint32_t bytesPerPixel,
                             std::string& error) {
    png_image image = emptyImage();
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = "cannot read " + path + ": " + image.message;
        return std::nullopt;
    }
    // This must follow begin_read, which fills format with the file's own layout; overwriting it
    // asks libpng to convert to the requested one.
    image.format = pngFormat(bytesPerPixel);
    // PNG_IMAGE_SIZE reads the format just set, so a 10 by 2 RGBA image gets 80 bytes.
    Image result{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // A null background composites any alpha onto what the buffer holds: black.
    if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
        error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return result;
}

bool writePng(const std::string& path, const std::uint8_t* pixels, std::uint32_t width,
              std::uint32_t height, std::uint32_t bytesPerPixel, std::string& error) {
    png_image image = emptyImage();
    image.width = width;
    image.height = height;
    image.format = pngFormat(bytesPerPixel);
    // A row stride of 0 tells libpng the rows are packed, width times bytesPerPixel apart.
    if (png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) == 0) {
        error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}
