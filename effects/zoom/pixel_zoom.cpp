// Variation 1 (VyrKelvaron1A, VyrKelvaron1): whole pixels keyed on their brightness and zoomed
// about the centre; byte 3 as the alpha mode says.
#include <cstring>

#include "zoom_driver.h"
#include "zoom_effects.h"
#include "zoom_math.h"
#include "zoom_simd.h"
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

// Pixels xBegin..xEnd-1 of row y; `rows` must have been filled for the row.
template <int Bpp, AlphaMode Mode>
void pixelZoomSpan(const PixelZoomJob& job, const PixelZoomRows& rows, std::int32_t y,
                   std::int32_t xBegin, std::int32_t xEnd) {
    // alphaWithPixel copies byte 3 with the colour; the other modes write it themselves.
    constexpr int kCopied = Mode == AlphaMode::withPixel ? Bpp : 3;
    const zoom::FrameGeometry frame = job.frame;
    const std::uint8_t* source = job.source;
    std::uint8_t* processed = job.processed;
    const std::int32_t* div3 = job.div3;
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * frame.width * Bpp;
    for (std::int32_t x = xBegin; x < xEnd; ++x) {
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

template <AlphaMode Mode>
void fillRows(const PixelZoomJob& job, PixelZoomRows& rows, std::int32_t y) {
    zoom::fillZoomRow(rows.main, job.frame, job.main, y);
    if constexpr (Mode == AlphaMode::ownZoom)
        zoom::fillZoomRow(rows.alpha, job.frame, job.alpha, y);
}

// Whole pixels keyed by the main set; in ownZoom byte 3 by the A set.
template <int Bpp, AlphaMode Mode>
struct PixelZoomPolicy : zoom::ValueKeyedWalk {
    const PixelZoomJob& job;
    PixelZoomRows& rows;

    void prepareRow(std::int32_t y) { fillRows<Mode>(job, rows, y); }
    void span(std::int32_t y, std::int32_t xBegin, std::int32_t xEnd) {
        pixelZoomSpan<Bpp, Mode>(job, rows, y, xBegin, xEnd);
    }

#if defined(VYR_X86_GATHERS)
    using Lanes = zoom::KeyedFrameLanes;
    struct Indexes {
        __m256i main;
        __m256i alpha;
    };

    VYR_AVX2 Lanes frameLanes() const {
        return zoom::keyedFrameLanes(job.frame, job.main, job.alpha);
    }
    VYR_AVX2 __m256i rowLanes(const Lanes&, std::int32_t y) const {
        return _mm256_set1_epi32(y);
    }
    // Forced inline, as gathered: otherwise the group's indexes can pass through memory.
    template <bool Turned>
    [[gnu::always_inline]] VYR_AVX2 Indexes indexes(const Lanes& lanes, __m256i ys, __m256i pixels,
                                                    __m256i xs, __m256i& bad) const {
        const Int32x8 xLanes = Int32x8(xs);
        const Int32x8 yLanes = Int32x8(ys);
        Int32x8 brightness;
        zoom::brightnessOf(Int32x8(pixels), brightness);
        return zoom::nearWrapFirst(
            lanes.frame, [&](auto& wrap) VYR_AVX2 __attribute__((always_inline)) {
                const __m256i index = zoom::zoomIndex<Bpp, Turned>(
                    lanes.frame, lanes.main, brightness, xLanes, yLanes, wrap, bad);
                __m256i alphaIndex = index;
                if constexpr (Mode == AlphaMode::ownZoom) {
                    alphaIndex = zoom::zoomIndex<Bpp, Turned>(
                        lanes.frame, lanes.alpha, Int32x8(_mm256_srli_epi32(pixels, 24)), xLanes,
                        yLanes, wrap, bad);
                }
                return Indexes{index, alphaIndex};
            });
    }
    // The main samples only: in ownZoom the alpha's own lie mostly in the same lines.
    [[gnu::always_inline]] VYR_AVX2 void prefetch(const Indexes& index) const {
        zoom::prefetchLanes<Bpp>(job.source, index.main);
    }
    [[gnu::always_inline]] VYR_AVX2 __m256i gathered(const Indexes& index) const {
        __m256i out = gatherPixels<Bpp>(job.source, index.main);
        if constexpr (Mode == AlphaMode::ownZoom) {
            const __m256i alphaByte = _mm256_set1_epi32(zoom::kAlphaByte);
            out = _mm256_blendv_epi8(out, gatherPixels<Bpp>(job.source, index.alpha), alphaByte);
        } else if constexpr (Bpp == 4 && Mode == AlphaMode::opaque) {
            out = _mm256_or_si256(out, _mm256_set1_epi32(zoom::kAlphaByte));
        }
        return out;
    }
#endif
};

void pixelZoomPassVar1(VectorKernel kernel, const PixelZoomJob& job, int bytesPerPixel,
                       AlphaMode mode) {
    PixelZoomRows rows;
    zoom::withPixelFormat(bytesPerPixel, mode, [&]<int Bpp, AlphaMode Mode>() {
        PixelZoomPolicy<Bpp, Mode> policy{{}, job, rows};
        zoom::driveFrame<Bpp>(kernel, job.frame, policy,
                              zoom::callTurns<Mode>(job.main.turn, job.alpha.turn), job.source,
                              job.processed);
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

const std::uint8_t* renderVar1A(VectorKernel kernel, PlugObj& obj, const FrameJob& job) {
    namespace p = zoom_param::alpha_set;
    pixelZoomPassVar1(kernel, pixelZoomJob(obj, job, p::sourceValueA), job.bytesPerPixel,
                      zoom::alphaMode(paramValue(obj, p::alphaMode)));
    return obj.fProcessed;
}

const std::uint8_t* renderVar1(VectorKernel kernel, PlugObj& obj, const FrameJob& job) {
    // No A set: the main set stands in for it and alphaWithPixel never reads it.
    pixelZoomPassVar1(kernel, pixelZoomJob(obj, job, zoom_param::plain::sourceValue),
                      job.bytesPerPixel, AlphaMode::withPixel);
    return obj.fProcessed;
}

bool acceptsFormat(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSide);
}

}  // namespace

constinit const Effect pixelZoomVar1A{.instanceSize = sizeof(Div3Obj),
                                      .acceptsFormat = &acceptsFormat,
                                      .createTables = &createDiv3Tables,
                                      .destroy = &destroyDiv3Tables,
                                      .render = &zoom::renderOnWidest<&renderVar1A>};
constinit const Effect pixelZoomVar1{.instanceSize = sizeof(Div3Obj),
                                     .acceptsFormat = &acceptsFormat,
                                     .createTables = &createDiv3Tables,
                                     .destroy = &destroyDiv3Tables,
                                     .render = &zoom::renderOnWidest<&renderVar1>};
