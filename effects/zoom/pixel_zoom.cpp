// Variation 1 (VyrKelvaron1A, VyrKelvaron1): whole pixels keyed on their brightness and zoomed
// about the centre; byte 3 as the alpha mode says.
#include <cstring>

#include "zoom_effects.h"
#include "zoom_math.h"
#include "zoom_tables.h"

namespace {

using zoom::AlphaMode;

// Beyond this side the rotation products can leave 32 bits.
constexpr std::uint32_t kMaxSide = 16383;

struct PixelZoomJob {
    const std::uint8_t* source;
    std::uint8_t* processed;
    zoom::FrameGeometry frame;
    const std::int32_t* div3;
    zoom::ZoomSet main;
    zoom::ZoomSet alpha;  // the A set; read in ownZoom only
};

// The rows of both sets are filled before the row is drawn; the A set's only in ownZoom.
struct PixelZoomRows {
    zoom::ZoomRow main;
    zoom::ZoomRow alpha;
};

template <int Bpp, AlphaMode Mode>
void pixelZoomRow(const PixelZoomJob& job, PixelZoomRows& rows, std::int32_t y) {
    // alphaWithPixel copies byte 3 with the colour; the other modes write it themselves.
    constexpr int kCopied = Mode == AlphaMode::withPixel ? Bpp : 3;
    const zoom::FrameGeometry frame = job.frame;
    const std::uint8_t* source = job.source;
    std::uint8_t* processed = job.processed;
    const std::int32_t* div3 = job.div3;
    zoom::fillZoomRow(rows.main, frame, job.main, y);
    if constexpr (Bpp == 4 && Mode == AlphaMode::ownZoom) {
        zoom::fillZoomRow(rows.alpha, frame, job.alpha, y);
    }
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * frame.width * Bpp;
    for (std::int32_t x = 0; x < frame.width; ++x) {
        const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
        const std::uint8_t* pixel = source + at;
        const std::int32_t brightness = div3[pixel[0] + pixel[1] + pixel[2]];
        const std::ptrdiff_t from =
            zoom::keyedZoomSource(frame, job.main, rows.main, brightness, x, at, Bpp);
        std::memcpy(processed + at, source + from, kCopied);
        if constexpr (Bpp == 4 && Mode == AlphaMode::ownZoom) {
            processed[at + 3] = zoom::ownZoomAlpha(frame, job.alpha, rows.alpha, source, x, at);
        } else if constexpr (Bpp == 4 && Mode == AlphaMode::opaque) {
            processed[at + 3] = 255;
        }
    }
}

void pixelZoomPassVar1(const PixelZoomJob& job, int bytesPerPixel, AlphaMode mode) {
    PixelZoomRows rows;
    zoom::withPixelFormat(bytesPerPixel, mode, [&]<int Bpp, AlphaMode Mode>() {
        for (std::int32_t y = 0; y < job.frame.height; ++y) pixelZoomRow<Bpp, Mode>(job, rows, y);
    });
}

// The main set starts every table; alphaSetIndex is where the A set starts.
PixelZoomJob pixelZoomJob(const PlugObj& obj, const FrameJob& job, int alphaSetIndex) {
    return {job.source,
            obj.fProcessed,
            zoom::frameGeometry(job.width, job.height),
            static_cast<const Div3Obj&>(obj).fDiv3Table,
            zoom::zoomSet(zoom::zoomSetIntegers(obj, 0), obj.fSinCosTable),
            zoom::zoomSet(zoom::zoomSetIntegers(obj, alphaSetIndex), obj.fSinCosTable)};
}

const std::uint8_t* renderVar1A(PlugObj& obj, const FrameJob& job) {
    namespace p = zoom_param::alpha_set;
    pixelZoomPassVar1(pixelZoomJob(obj, job, p::sourceValueA), job.bytesPerPixel,
                      zoom::alphaMode(paramValue(obj, p::alphaMode)));
    return obj.fProcessed;
}

const std::uint8_t* renderVar1(PlugObj& obj, const FrameJob& job) {
    // No A set: the main set stands in for it and alphaWithPixel never reads it.
    pixelZoomPassVar1(pixelZoomJob(obj, job, zoom_param::plain::sourceValue), job.bytesPerPixel,
                      AlphaMode::withPixel);
    return obj.fProcessed;
}

bool acceptsFormat(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSide);
}

}  // namespace

constinit const Effect pixelZoomVar1A{sizeof(Div3Obj),   &acceptsFormat,     nullptr,
                                      &createDiv3Tables, &destroyDiv3Tables, &renderVar1A};
constinit const Effect pixelZoomVar1{sizeof(Div3Obj),   &acceptsFormat,     nullptr,
                                     &createDiv3Tables, &destroyDiv3Tables, &renderVar1};
