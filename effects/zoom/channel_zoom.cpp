// Variation 3 (VyrKelvaron3A, VyrKelvaron3): every channel byte keyed and zoomed on its own.
#include "sin_cos_table.h"
#include "zoom_driver.h"
#include "zoom_effects.h"
#include "zoom_math.h"
#include "zoom_simd.h"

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

template <AlphaMode Mode>
void fillRows(const ChannelZoomJob& job, ChannelZoomRows& rows, std::int32_t y) {
    zoom::fillZoomRow(rows.main, job.frame, job.main, y);
    if constexpr (Mode == AlphaMode::ownZoom)
        zoom::fillZoomRow(rows.alpha, job.frame, job.alpha, y);
}

// Pixels xBegin..xEnd-1 of row y, `rows` filled for the row; the three colour bytes of a pixel
// may come from three different source pixels.
template <int Bpp, AlphaMode Mode>
void channelZoomSpan(const ChannelZoomJob& job, const ChannelZoomRows& rows, std::int32_t y,
                     std::int32_t xBegin, std::int32_t xEnd) {
    const zoom::FrameGeometry frame = job.frame;
    const std::uint8_t* source = job.source;
    std::uint8_t* processed = job.processed;
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * frame.width * Bpp;
    for (std::int32_t x = xBegin; x < xEnd; ++x) {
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

// Each channel byte keyed and sampled on its own: bytes 0..2 (and byte 3 in withPixel) by the
// main set, byte 3 in ownZoom by the A set.
template <int Bpp, AlphaMode Mode>
struct ChannelZoomPolicy : zoom::ValueKeyedWalk {
    const ChannelZoomJob& job;
    ChannelZoomRows& rows;

    void prepareRow(std::int32_t y) { fillRows<Mode>(job, rows, y); }
    void span(std::int32_t y, std::int32_t xBegin, std::int32_t xEnd) {
        channelZoomSpan<Bpp, Mode>(job, rows, y, xBegin, xEnd);
    }

#if defined(VYR_X86_GATHERS)
    using Lanes = zoom::KeyedFrameLanes;
    struct Indexes {
        __m256i byte[4];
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
        // The bytes keyed by the main set; alphaWithPixel keys byte 3 with them.
        constexpr int kKeyed = Bpp == 4 && Mode == AlphaMode::withPixel ? 4 : 3;
        const Int32x8 bytes = Int32x8(pixels);
        const Int32x8 xLanes = Int32x8(xs);
        const Int32x8 yLanes = Int32x8(ys);
        return zoom::nearWrapFirst(
            lanes.frame, [&](auto& wrap) VYR_AVX2 __attribute__((always_inline)) {
                Indexes index;
                for (int k = 0; k < kKeyed; ++k) {
                    index.byte[k] = zoom::zoomIndex<Bpp, Turned>(lanes.frame, lanes.main,
                                                                 (bytes >> (8 * k)) & 0xFF, xLanes,
                                                                 yLanes, wrap, bad);
                }
                if constexpr (Mode == AlphaMode::ownZoom) {
                    index.byte[3] = zoom::zoomIndex<Bpp, Turned>(
                        lanes.frame, lanes.alpha, (bytes >> 24) & 0xFF, xLanes, yLanes, wrap, bad);
                }
                return index;
            });
    }
    // The bytes gathered from the source; opaque writes byte 3 itself.
    static constexpr int kGathered = Mode == AlphaMode::opaque ? 3 : Bpp;

    [[gnu::always_inline]] VYR_AVX2 void prefetch(const Indexes& index) const {
        for (int k = 0; k < kGathered; ++k) zoom::prefetchLanes<Bpp>(job.source, index.byte[k]);
    }
    [[gnu::always_inline]] VYR_AVX2 __m256i gathered(const Indexes& index) const {
        __m256i out = Mode == AlphaMode::opaque ? _mm256_set1_epi32(zoom::kAlphaByte)
                                                : _mm256_setzero_si256();
        // Unrolled, the byte masks are constants.
#pragma GCC unroll 4
        for (int k = 0; k < kGathered; ++k) {
            const __m256i byteMask = _mm256_set1_epi32(0xFF << (8 * k));
            out = _mm256_or_si256(
                out, _mm256_and_si256(gatherPixels<Bpp>(job.source, index.byte[k]), byteMask));
        }
        return out;
    }
#endif
};

void channelZoomPassVar3(VectorKernel kernel, const ChannelZoomJob& job, int bytesPerPixel,
                         AlphaMode mode) {
    ChannelZoomRows rows;
    zoom::withPixelFormat(bytesPerPixel, mode, [&]<int Bpp, AlphaMode Mode>() {
        ChannelZoomPolicy<Bpp, Mode> policy{{}, job, rows};
        zoom::driveFrame<Bpp>(kernel, job.frame, policy,
                              zoom::callTurns<Mode>(job.main.turn, job.alpha.turn), job.source,
                              job.processed);
    });
}

// The main set starts every table; alphaSetIndex is where the A set starts.
ChannelZoomJob channelZoomJob(const PlugObj& obj, const FrameJob& job, int alphaSetIndex) {
    return {job.source, obj.fProcessed, zoom::frameGeometry(job.width, job.height),
            zoom::zoomSet(zoom::zoomSetIntegers(obj, 0), obj.fSinCosTable),
            zoom::zoomSet(zoom::zoomSetIntegers(obj, alphaSetIndex), obj.fSinCosTable)};
}

const std::uint8_t* renderVar3A(VectorKernel kernel, PlugObj& obj, const FrameJob& job) {
    namespace p = zoom_param::alpha_set;
    channelZoomPassVar3(kernel, channelZoomJob(obj, job, p::sourceValueA), job.bytesPerPixel,
                        zoom::alphaMode(paramValue(obj, p::alphaMode)));
    return obj.fProcessed;
}

const std::uint8_t* renderVar3(VectorKernel kernel, PlugObj& obj, const FrameJob& job) {
    // No A set: the main set stands in for it and alphaWithPixel never reads it.
    channelZoomPassVar3(kernel, channelZoomJob(obj, job, zoom_param::plain::sourceValue),
                        job.bytesPerPixel, AlphaMode::withPixel);
    return obj.fProcessed;
}

bool acceptsFormat(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSide);
}

bool createTables(PlugObj& obj) {
    obj.fSinCosTable = buildSinCosTable();
    return obj.fSinCosTable != nullptr;
}

void destroy(PlugObj& obj) {
    releaseSinCosTable(obj.fSinCosTable);
}

}  // namespace

constinit const Effect channelZoomVar3A{.instanceSize = sizeof(PlugObj),
                                        .acceptsFormat = &acceptsFormat,
                                        .createTables = &createTables,
                                        .destroy = &destroy,
                                        .render = &zoom::renderOnWidest<&renderVar3A>};
constinit const Effect channelZoomVar3{.instanceSize = sizeof(PlugObj),
                                       .acceptsFormat = &acceptsFormat,
                                       .createTables = &createTables,
                                       .destroy = &destroy,
                                       .render = &zoom::renderOnWidest<&renderVar3>};
