// VyrMIKelvaron1: whole pixels keyed on their brightness, rotated about the centre unscaled.
#include <cstring>

#include "zoom_driver.h"
#include "zoom_effects.h"
#include "zoom_math.h"
#include "zoom_simd.h"
#include "zoom_tables.h"

namespace {

// Beyond this side the rotation products can leave 32 bits.
constexpr std::uint32_t kMaxSide = 65535;

// Everything one frame's pass reads, built per call in render; div3 maps the sum of a pixel's
// first three bytes (0..765) to its brightness, and turn holds the rotation's sine and cosine.
struct PixelRotateJob {
    const std::uint8_t* source;
    std::uint8_t* processed;
    zoom::FrameGeometry frame;
    const std::int32_t* div3;
    zoom::LevelWindow window;
    SinCosEntry turn;
};

// Pixels xBegin..xEnd-1 of row y; byte 3 of a 4-byte pixel travels with its pixel.
template <int Bpp>
void pixelRotateSpan(const PixelRotateJob& job, std::int32_t y, std::int32_t xBegin,
                     std::int32_t xEnd) {
    // Byte offset of the row; offsetY is the same for every pixel of it, so it is taken once.
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * job.frame.width * Bpp;
    const std::int32_t offsetY = y - job.frame.centre.y;
    for (std::int32_t x = xBegin; x < xEnd; ++x) {
        const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
        const std::uint8_t* pixel = job.source + at;
        // Brightness is the mean of bytes 0..2 through div3, e.g. 30+60+90=180 gives 60, then
        // measured against the window.
        const std::int32_t distance =
            zoom::levelDistance(job.window, job.div3[pixel[0] + pixel[1] + pixel[2]]);
        // Outside the window the pixel copies itself.
        std::ptrdiff_t from = at;
        if (zoom::withinWindow(job.window, distance)) {
            const zoom::Point source =
                zoom::rotateAbout(job.frame.centre, x - job.frame.centre.x, offsetY, job.turn);
            // Turns the rotated point into a byte offset in source.
            from = zoom::wrappedPixel(job.frame, source, Bpp);
        }
        // Copying all Bpp bytes carries byte 3 along, matching the AlphaMode::withPixel that
        // pixelRotatePassVar1 passes to withPixelFormat.
        std::memcpy(job.processed + at, job.source + from, Bpp);
    }
}

// Frames from this size on no longer stay in cache between the rows that sample the same
// lines, and prefetched runs pay for themselves (measured: a 4K frame is a third faster, a
// 1080p one a few per cent slower).
constexpr std::size_t kPrefetchFromBytes = std::size_t{16} << 20;

// The sample point depends on the position alone; the window only picks it or the pixel
// itself. Prefetched, the driver takes it in runs.
template <int Bpp, bool Prefetched>
struct PixelRotatePolicy {
    // With 1 the driver never calls prefetch, as it checks kRun > 1, which is why prefetch below
    // exists only when Prefetched.
    static constexpr int kRunGroups = Prefetched ? 16 : 1;

    // A reference: the job must outlive the policy, as it does inside pixelRotatePassVar1's drive.
    const PixelRotateJob& job;

    // No row tables: the span derives everything from y itself, but the driver still calls this
    // before any scalar span.
    void prepareRow(std::int32_t) {}
    void span(std::int32_t y, std::int32_t xBegin, std::int32_t xEnd) {
        pixelRotateSpan<Bpp>(job, y, xBegin, xEnd);
    }

#if defined(VYR_X86_GATHERS)
    struct Lanes {
        zoom::FrameLanes frame;
        zoom::TurnLanesOf<Int32x8> turn;
        zoom::WindowLanesOf<Int32x8> window;
    };
    // Per-row broadcasts: y for the lanes that keep their own pixel, and y minus the centre as in
    // the scalar offsetY.
    struct RowLanes {
        __m256i ys;
        __m256i offsetY;
    };

    VYR_AVX2 Lanes frameLanes() const {
        const zoom::FrameGeometry& g = job.frame;
        return {zoom::frameLanes(g.width, g.height, g.centre.x, g.centre.y),
                zoom::turnLanes<Int32x8>(job.turn),
                zoom::windowLanes<Int32x8>(job.window.level, job.window.range)};
    }
    VYR_AVX2 RowLanes rowLanes(const Lanes&, std::int32_t y) const {
        return {_mm256_set1_epi32(y), _mm256_set1_epi32(y - job.frame.centre.y)};
    }
    // Mirrors pixelRotateSpan for eight pixels at once: brightness and window test, rotation about
    // the centre, then sampleIndex picks per lane and sets bad for lanes the driver must redo
    // through span.
    template <bool Turned>
    VYR_AVX2 __m256i indexes(const Lanes& lanes, const RowLanes& row, __m256i pixels, __m256i xs,
                             __m256i& bad) const {
        Int32x8 brightness, distance, inside;
        zoom::brightnessOf(Int32x8(pixels), brightness);
        zoom::windowDistance(lanes.window, brightness, distance, inside);
        const zoom::FrameLanes& frame = lanes.frame;
        const Int32x8 centreX = Int32x8(frame.centreX);
        Int32x8 sourceX, sourceY;
        zoom::rotateOffsets<Turned>(lanes.turn, centreX, Int32x8(frame.centreY),
                                    Int32x8(xs) - centreX, Int32x8(row.offsetY), sourceX, sourceY);
        return zoom::sampleIndex<Bpp>(frame, __m256i(inside), __m256i(sourceX), __m256i(sourceY),
                                      xs, row.ys, bad);
    }
    [[gnu::always_inline]] VYR_AVX2 void prefetch(__m256i index) const requires Prefetched {
        zoom::prefetchLanes<Bpp>(job.source, index);
    }
    VYR_AVX2 __m256i gathered(__m256i index) const {
        return gatherPixels<Bpp>(job.source, index);
    }
#endif
};

void pixelRotatePassVar1(VectorKernel kernel, const PixelRotateJob& job, int bytesPerPixel) {
    zoom::withPixelFormat(
        bytesPerPixel, zoom::AlphaMode::withPixel, [&]<int Bpp, zoom::AlphaMode>() {
            const std::size_t frameBytes =
                std::size_t(job.frame.width) * std::size_t(job.frame.height) * Bpp;
            if (zoom::isIdentityTurn(job.turn)) {
                // Every sample is the pixel itself.
                std::memcpy(job.processed, job.source, frameBytes);
                return;
            }
            const auto drive = [&]<bool Prefetched>() {
                PixelRotatePolicy<Bpp, Prefetched> policy{job};
                // At this point the turn is never the identity, so turned is always true and the
                // AVX2 kernel takes its Turned form.
                zoom::driveFrame<Bpp>(kernel, job.frame, policy, !zoom::isIdentityTurn(job.turn),
                                      job.source, job.processed);
            };
            // For example 3840×2160 at 4 bytes is 33,177,600 bytes, past the threshold of
            // 16,777,216, so it is prefetched; 1920×1080 at 4 bytes, 8,294,400, is not.
            if (frameBytes >= kPrefetchFromBytes) {
                drive.template operator()<true>();
            } else {
                drive.template operator()<false>();
            }
        });
}

const std::uint8_t* render(VectorKernel kernel, PlugObj& obj, const FrameJob& job) {
    namespace p = zoom_param::rotate;
    const zoom::ZoomSetIntegers set = zoom::zoomSetIntegers(obj, p::sourceValue);
    // Fails the build if the rotation parameter moves out of the set zoomSetIntegers reads from
    // sourceValue.
    static_assert(p::rotation == p::sourceValue + 3, "the main set's four parameters lead");
    // The window is the set's level and range, and the turn is the table entry at the set's
    // rotation index.
    pixelRotatePassVar1(kernel,
                        {job.source,
                         obj.fProcessed,
                         zoom::frameGeometry(job.width, job.height),
                         static_cast<const Div3Obj&>(obj).fDiv3Table,
                         {set.sourceLevel, set.levelRange},
                         zoom::turnAt(obj.fSinCosTable, set.rotationIndex)},
                        job.bytesPerPixel);
    // The output is the instance's own buffer, filled by the pass above.
    return obj.fProcessed;
}

bool acceptsFormat(const VideoInfoStruct& format) {
    // Formats are accepted only while both sides stay within kMaxSide.
    return zoom::sidesWithin(format, kMaxSide);
}

}  // namespace

// instanceSize is sizeof(Div3Obj) because render casts the instance to Div3Obj to read fDiv3Table,
// which createDiv3Tables is given to fill.
constinit const Effect pixelRotateVar1{.instanceSize = sizeof(Div3Obj),
                                       .acceptsFormat = &acceptsFormat,
                                       .createTables = &createDiv3Tables,
                                       .destroy = &destroyDiv3Tables,
                                       .render = &zoom::renderOnWidest<&render>};
