// VyrMIKelvaron1: whole pixels keyed on their brightness, rotated about the centre unscaled.
#include <cstring>

#include "zoom_effects.h"
#include "zoom_math.h"
#include "zoom_tables.h"

namespace {

// Beyond this side the rotation products can leave 32 bits.
constexpr std::uint32_t kMaxSide = 65535;

struct PixelRotateJob {
    const std::uint8_t* source;
    std::uint8_t* processed;
    zoom::FrameGeometry frame;
    const std::int32_t* div3;
    zoom::LevelWindow window;
    SinCosEntry turn;
};

// One row; byte 3 of a 4-byte pixel travels with its pixel.
template <int Bpp>
void pixelRotateRow(const PixelRotateJob& job, std::int32_t y) {
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * job.frame.width * Bpp;
    const std::int32_t offsetY = y - job.frame.centre.y;
    for (std::int32_t x = 0; x < job.frame.width; ++x) {
        const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
        const std::uint8_t* pixel = job.source + at;
        const std::int32_t distance =
            zoom::levelDistance(job.window, job.div3[pixel[0] + pixel[1] + pixel[2]]);
        std::ptrdiff_t from = at;
        if (zoom::withinWindow(job.window, distance)) {
            const zoom::Point source =
                zoom::rotateAbout(job.frame.centre, x - job.frame.centre.x, offsetY, job.turn);
            from = zoom::wrappedPixel(job.frame, source, Bpp);
        }
        std::memcpy(job.processed + at, job.source + from, Bpp);
    }
}

void pixelRotatePassVar1(const PixelRotateJob& job, int bytesPerPixel) {
    zoom::withPixelFormat(bytesPerPixel, zoom::AlphaMode::withPixel,
                          [&]<int Bpp, zoom::AlphaMode>() {
                              for (std::int32_t y = 0; y < job.frame.height; ++y) {
                                  pixelRotateRow<Bpp>(job, y);
                              }
                          });
}

const std::uint8_t* render(PlugObj& obj, const FrameJob& job) {
    namespace p = zoom_param::rotate;
    const zoom::ZoomSetIntegers set = zoom::zoomSetIntegers(obj, p::sourceValue);
    static_assert(p::rotation == p::sourceValue + 3, "the main set's four parameters lead");
    pixelRotatePassVar1({job.source,
                         obj.fProcessed,
                         zoom::frameGeometry(job.width, job.height),
                         static_cast<const Div3Obj&>(obj).fDiv3Table,
                         {set.sourceLevel, set.levelRange},
                         zoom::turnAt(obj.fSinCosTable, set.rotationIndex)},
                        job.bytesPerPixel);
    return obj.fProcessed;
}

bool acceptsFormat(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSide);
}

}  // namespace

constinit const Effect pixelRotateVar1{sizeof(Div3Obj),   &acceptsFormat,     nullptr,
                                       &createDiv3Tables, &destroyDiv3Tables, &render};
