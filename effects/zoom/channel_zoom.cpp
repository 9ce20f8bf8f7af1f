// Variation 3 (VyrKelvaron3A, VyrKelvaron3): every channel byte keyed and zoomed on its own.
#include "framework.h"
#include "zoom_effects.h"
#include "zoom_math.h"

namespace {

using zoom::AlphaMode;

// Beyond this side the rotation products can leave 32 bits.
constexpr std::uint32_t kMaxSide = 16383;

struct ChannelZoomJob {
    const std::uint8_t* source;
    std::uint8_t* processed;
    zoom::FrameGeometry frame;
    zoom::ZoomSet main;
    zoom::ZoomSet alpha;  // the A set; read in ownZoom only
};

// The rows of both sets are filled before the row is drawn; the A set's only in ownZoom.
struct ChannelZoomRows {
    zoom::ZoomRow main;
    zoom::ZoomRow alpha;
};

// Channel k of the pixel at `at`: itself outside the window, else the same channel of its
// zoom source.
template <int Bpp>
std::uint8_t zoomedChannel(const std::uint8_t* source, const zoom::FrameGeometry& frame,
                           const zoom::ZoomSet& set, const zoom::ZoomRow& row, std::int32_t x,
                           std::ptrdiff_t at, int k) {
    return source[zoom::keyedZoomSource(frame, set, row, source[at + k], x, at, Bpp) + k];
}

// One row; the three colour bytes of a pixel may come from three different source pixels.
template <int Bpp, AlphaMode Mode>
void channelZoomRow(const ChannelZoomJob& job, ChannelZoomRows& rows, std::int32_t y) {
    const zoom::FrameGeometry frame = job.frame;
    const std::uint8_t* source = job.source;
    std::uint8_t* processed = job.processed;
    zoom::fillZoomRow(rows.main, frame, job.main, y);
    if constexpr (Bpp == 4 && Mode == AlphaMode::ownZoom) {
        zoom::fillZoomRow(rows.alpha, frame, job.alpha, y);
    }
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * frame.width * Bpp;
    for (std::int32_t x = 0; x < frame.width; ++x) {
        const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
        for (int k = 0; k < 3; ++k) {
            processed[at + k] = zoomedChannel<Bpp>(source, frame, job.main, rows.main, x, at, k);
        }
        if constexpr (Bpp == 4) {
            if constexpr (Mode == AlphaMode::withPixel) {
                processed[at + 3] = zoomedChannel<4>(source, frame, job.main, rows.main, x, at, 3);
            } else if constexpr (Mode == AlphaMode::ownZoom) {
                processed[at + 3] = zoom::ownZoomAlpha(frame, job.alpha, rows.alpha, source, x, at);
            } else {
                processed[at + 3] = 255;
            }
        }
    }
}

void channelZoomPassVar3(const ChannelZoomJob& job, int bytesPerPixel, AlphaMode mode) {
    ChannelZoomRows rows;
    zoom::withPixelFormat(bytesPerPixel, mode, [&]<int Bpp, AlphaMode Mode>() {
        for (std::int32_t y = 0; y < job.frame.height; ++y) {
            channelZoomRow<Bpp, Mode>(job, rows, y);
        }
    });
}

// The main set starts every table; alphaSetIndex is where the A set starts.
ChannelZoomJob channelZoomJob(const PlugObj& obj, const FrameJob& job, int alphaSetIndex) {
    return {job.source, obj.fProcessed, zoom::frameGeometry(job.width, job.height),
            zoom::zoomSet(zoom::zoomSetIntegers(obj, 0), obj.fSinCosTable),
            zoom::zoomSet(zoom::zoomSetIntegers(obj, alphaSetIndex), obj.fSinCosTable)};
}

const std::uint8_t* renderVar3A(PlugObj& obj, const FrameJob& job) {
    namespace p = zoom_param::alpha_set;
    channelZoomPassVar3(channelZoomJob(obj, job, p::sourceValueA), job.bytesPerPixel,
                        zoom::alphaMode(paramValue(obj, p::alphaMode)));
    return obj.fProcessed;
}

const std::uint8_t* renderVar3(PlugObj& obj, const FrameJob& job) {
    // No A set: the main set stands in for it and alphaWithPixel never reads it.
    channelZoomPassVar3(channelZoomJob(obj, job, zoom_param::plain::sourceValue), job.bytesPerPixel,
                        AlphaMode::withPixel);
    return obj.fProcessed;
}

bool acceptsFormat(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSide);
}

bool createTables(PlugObj& obj) {
    obj.fSinCosTable = buildSinCosTable();
    return obj.fSinCosTable != nullptr;
}

void destroy(PlugObj&) {}

}  // namespace

constinit const Effect channelZoomVar3A{sizeof(PlugObj), &acceptsFormat, nullptr,
                                        &createTables,   &destroy,       &renderVar3A};
constinit const Effect channelZoomVar3{sizeof(PlugObj), &acceptsFormat, nullptr,
                                       &createTables,   &destroy,       &renderVar3};
