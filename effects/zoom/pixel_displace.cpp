// Variation 2 (VyrKelvaron2A, VyrKelvaron2): whole pixels keyed on their brightness, moved
// against the direction the angle table gives their position, then scaled and rotated about
// the centre.
#include "pixel_displace.h"

#include <algorithm>
#include <cstring>

#include "zoom_driver.h"
#include "zoom_effects.h"
#include "zoom_simd.h"
#include "zoom_tables.h"

namespace {

using zoom::AlphaMode;
using zoom::AngleTableKind;

// Beyond these sides the rotation products can leave 32 bits.
constexpr std::uint32_t kMaxSideFrameSized = 15871;
constexpr std::uint32_t kMaxSideFixed = 12850;
static_assert(angleTableEntries(kMaxSideFrameSized) <= kMaxAngleTableEntries,
              "every frame the size limit admits gets its angle table");

struct DisplaceJob {
    const std::uint8_t* source;
    std::uint8_t* processed;
    zoom::FrameGeometry frame;
    const std::int32_t* div3;
    const SinCosEntry* sinCos;
    const std::uint16_t* angles;
    std::int32_t angleSide;
    zoom::Point angleShift;  // added to (x, y) before the reduction into the table
    zoom::LevelWindow window;
    zoom::ZoomWeights weights;
    zoom::WeightTable weightOf;
    std::int32_t offsetScale;
    SinCosEntry turn;
};

template <AngleTableKind Kind>
std::int32_t brightness(const std::int32_t* div3, const std::uint8_t* pixel) {
    if constexpr (Kind == AngleTableKind::frameSized) return div3[pixel[0] + pixel[1] + pixel[2]];
    return div3[2 * pixel[0] + pixel[1]];
}

// A shifted coordinate into 0..side-1: the frame-sized table needs at most one subtraction
// (coordinates stay below 2 * side), the fixed one a power-of-two mask.
template <AngleTableKind Kind>
std::int32_t angleCoordinate(std::int32_t shifted, std::int32_t side) {
    if constexpr (Kind == AngleTableKind::frameSized)
        return shifted >= side ? shifted - side : shifted;
    return shifted & (kFixedAngleSide - 1);
}

// The sampling point of pixel (x, y) for a weight: moved by weight/4 against the table's
// direction, scaled by offsetScale/256 and rotated about the centre. Inlined: it runs for
// nearly every pixel.
[[gnu::always_inline]] inline zoom::Point displacedSource(const DisplaceJob& job, std::int32_t x,
                                                          std::int32_t y, std::int32_t weight,
                                                          std::int32_t angleIndex) {
    const SinCosEntry& direction = job.sinCos[angleIndex];
    const std::int32_t shiftX = shiftDown(weight * direction.sine, 18);
    const std::int32_t shiftY = shiftDown(weight * direction.cosine, 18);
    const std::int32_t scaledX = shiftDown((x - job.frame.centre.x - shiftX) * job.offsetScale, 8);
    const std::int32_t scaledY = shiftDown((y - job.frame.centre.y - shiftY) * job.offsetScale, 8);
    return zoom::rotateAbout(job.frame.centre, scaledX, scaledY, job.turn);
}

// Offset of the pixel sampled for `value` at (x, y), or `own` outside the window; the angle
// table is read only for values inside it.
template <class AngleAt>
[[gnu::always_inline]] inline std::ptrdiff_t keyedDisplaceSource(const DisplaceJob& job,
                                                                 std::int32_t value, std::int32_t x,
                                                                 std::int32_t y, AngleAt angleAt,
                                                                 std::ptrdiff_t own,
                                                                 int bytesPerPixel) {
    const std::int32_t weight = job.weightOf.weight[value];
    if (weight == zoom::kOutsideWindow) return own;
    return zoom::wrappedPixel(job.frame, displacedSource(job, x, y, weight, angleAt()),
                              bytesPerPixel);
}

// Pixels xBegin..xEnd-1 of row y.
template <AngleTableKind Kind, int Bpp, AlphaMode Mode>
void displaceSpan(const DisplaceJob& job, std::int32_t y, std::int32_t xBegin, std::int32_t xEnd) {
    constexpr int kCopied = Mode == AlphaMode::withPixel ? Bpp : 3;
    const std::uint8_t* source = job.source;
    std::uint8_t* processed = job.processed;
    const std::int32_t width = job.frame.width;
    const std::int32_t side = job.angleSide;
    const std::int32_t shiftX = job.angleShift.x;
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * width * Bpp;
    const std::uint16_t* angleRow =
        job.angles + std::ptrdiff_t(angleCoordinate<Kind>(y + job.angleShift.y, side)) * side;
    for (std::int32_t x = xBegin; x < xEnd; ++x) {
        const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
        const std::uint8_t* pixel = source + at;
        const auto angleAt = [&] { return angleRow[angleCoordinate<Kind>(x + shiftX, side)]; };
        const std::ptrdiff_t from =
            keyedDisplaceSource(job, brightness<Kind>(job.div3, pixel), x, y, angleAt, at, Bpp);
        std::memcpy(processed + at, source + from, kCopied);
        if constexpr (Bpp == 4 && Mode == AlphaMode::ownZoom) {
            // The alpha is keyed on its own value, with the main set and the same direction.
            processed[at + 3] =
                source[keyedDisplaceSource(job, pixel[3], x, y, angleAt, at, 4) + 3];
        } else if constexpr (Bpp == 4 && Mode == AlphaMode::opaque) {
            processed[at + 3] = 255;
        }
    }
}

#if defined(VYR_X86_GATHERS)

// A row's directions sweep the sine table about a cache line a pixel, so a group asks for the
// entries of the group this many on before it gathers its own (measured).
constexpr std::int32_t kDirectionsAhead = 4;

// What every group of a call shares, broadcast once.
struct DisplaceLanes {
    zoom::FrameLanes frame;
    zoom::WeightLanes weights;
    zoom::TurnLanes turn;
    __m256i offsetScale;
};

template <AngleTableKind Kind>
VYR_AVX2 inline __m256i brightnessLanes(__m256i pixels) {
    if constexpr (Kind == AngleTableKind::frameSized) return zoom::brightnessLanes(pixels);
    const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(zoom::byteLane(pixels, 0), 1),
                                         zoom::byteLane(pixels, 1));
    return _mm256_srli_epi32(_mm256_mullo_epi32(sum, _mm256_set1_epi32(zoom::kThirdMultiplier)),
                             zoom::kThirdShift);
}

// The table directions of columns x .. x + 7, as angleCoordinate picks them: one load where
// the eight columns lie in a row without wrapping, else entry by entry.
template <AngleTableKind Kind>
VYR_AVX2 inline __m256i angleLanes(const std::uint16_t* angleRow, std::int32_t side,
                                   std::int32_t shiftedX) {
    const std::int32_t first = angleCoordinate<Kind>(shiftedX, side);
    if (first + 8 <= side) {
        return _mm256_cvtepu16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(angleRow + first)));
    }
    alignas(16) std::uint16_t directions[8];
    for (int k = 0; k < 8; ++k) directions[k] = angleRow[angleCoordinate<Kind>(shiftedX + k, side)];
    return _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(directions)));
}

// The sample index of each lane for `value`, as keyedDisplaceSource with displacedSource.
template <int Bpp, bool Turned>
VYR_AVX2 inline __m256i displaceIndex(const DisplaceLanes& lanes, __m256i value, __m256i sine,
                                      __m256i cosine, __m256i xs, __m256i ys, __m256i& bad) {
    __m256i inside;
    const __m256i weight = zoom::weightOf(lanes.weights, value, inside);
    const __m256i shiftX = zoom::productShifted(weight, sine, 18);
    const __m256i shiftY = zoom::productShifted(weight, cosine, 18);
    const zoom::FrameLanes& frame = lanes.frame;
    const __m256i scaledX = zoom::productShifted(
        _mm256_sub_epi32(_mm256_sub_epi32(xs, frame.centreX), shiftX), lanes.offsetScale, 8);
    const __m256i scaledY = zoom::productShifted(
        _mm256_sub_epi32(_mm256_sub_epi32(ys, frame.centreY), shiftY), lanes.offsetScale, 8);
    __m256i x, y;
    zoom::rotateLanes<Turned>(lanes.turn, frame.centreX, frame.centreY, scaledX, scaledY, x, y);
    return zoom::sampleIndex<Bpp>(frame, inside, x, y, xs, ys, bad);
}

#endif

// Directions are gathered for every lane: each table index is in range whatever the pixel,
// and lanes outside the window drop theirs.
template <AngleTableKind Kind, int Bpp, AlphaMode Mode>
struct DisplacePolicy {
    // The samples scatter along the direction field: prefetched runs overlap their misses.
    static constexpr int kRunGroups = 16;

    const DisplaceJob& job;

    void prepareRow(std::int32_t) {}
    void span(std::int32_t y, std::int32_t xBegin, std::int32_t xEnd) {
        displaceSpan<Kind, Bpp, Mode>(job, y, xBegin, xEnd);
    }

#if defined(VYR_X86_GATHERS)
    struct RowLanes {
        const std::uint16_t* angleRow;
        __m256i ys;
    };
    struct Indexes {
        __m256i main;
        __m256i alpha;
    };

    VYR_AVX2 DisplaceLanes frameLanes() const {
        const zoom::FrameGeometry& g = job.frame;
        return {zoom::frameLanes(g.width, g.height, g.centre.x, g.centre.y),
                zoom::weightLanes(job.window.level, job.window.range, job.weights.top,
                                  job.weights.step),
                {_mm256_set1_epi32(job.turn.sine), _mm256_set1_epi32(job.turn.cosine)},
                _mm256_set1_epi32(job.offsetScale)};
    }
    VYR_AVX2 RowLanes rowLanes(const DisplaceLanes&, std::int32_t y) const {
        const std::ptrdiff_t angleY = angleCoordinate<Kind>(y + job.angleShift.y, job.angleSide);
        return {job.angles + angleY * job.angleSide, _mm256_set1_epi32(y)};
    }
    template <bool Turned>
    VYR_AVX2 Indexes indexes(const DisplaceLanes& lanes, const RowLanes& row, __m256i pixels,
                             __m256i xs, __m256i& bad) const {
        const std::int32_t x = _mm256_cvtsi256_si32(xs);
        if (x + 8 * (kDirectionsAhead + 1) <= job.frame.width) {
            zoom::prefetchLanes<sizeof(SinCosEntry)>(
                job.sinCos, angleLanes<Kind>(row.angleRow, job.angleSide,
                                             x + 8 * kDirectionsAhead + job.angleShift.x));
        }
        const __m256i angle = angleLanes<Kind>(row.angleRow, job.angleSide, x + job.angleShift.x);
        const SinCosLanes turn = gatherSinCos(job.sinCos, angle);
        const __m256i index = displaceIndex<Bpp, Turned>(lanes, brightnessLanes<Kind>(pixels),
                                                         turn.sine, turn.cosine, xs, row.ys, bad);
        __m256i alphaIndex = index;
        if constexpr (Mode == AlphaMode::ownZoom) {
            alphaIndex = displaceIndex<Bpp, Turned>(lanes, _mm256_srli_epi32(pixels, 24), turn.sine,
                                                    turn.cosine, xs, row.ys, bad);
        }
        return {index, alphaIndex};
    }
    VYR_AVX2 void prefetch(const Indexes& index) const {
        zoom::prefetchLanes<Bpp>(job.source, index.main);
        if constexpr (Mode == AlphaMode::ownZoom) {
            // The alpha's sample often shares the main sample's line: only its other lines.
            zoom::prefetchLanes<Bpp>(job.source, index.alpha,
                                     zoom::sameLineLanes<Bpp>(job.source, index.alpha, index.main));
        }
    }
    VYR_AVX2 __m256i gathered(const Indexes& index) const {
        __m256i out = gatherPixels<Bpp>(job.source, index.main);
        if constexpr (Mode == AlphaMode::ownZoom) {
            out = _mm256_blendv_epi8(out, gatherPixels<Bpp>(job.source, index.alpha),
                                     _mm256_set1_epi32(zoom::kAlphaByte));
        } else if constexpr (Bpp == 4 && Mode == AlphaMode::opaque) {
            out = _mm256_or_si256(out, _mm256_set1_epi32(zoom::kAlphaByte));
        }
        return out;
    }
#endif
};

template <AngleTableKind Kind>
void pixelDisplacePassVar2(VectorKernel kernel, const DisplaceJob& job, int bytesPerPixel,
                           AlphaMode mode) {
    zoom::withPixelFormat(bytesPerPixel, mode, [&]<int Bpp, AlphaMode Mode>() {
        DisplacePolicy<Kind, Bpp, Mode> policy{job};
        zoom::driveFrame<Bpp>(kernel, job.frame, policy, !zoom::isIdentityTurn(job.turn),
                              job.source, job.processed);
    });
}

template <AngleTableKind Kind>
const std::uint8_t* render(VectorKernel kernel, PlugObj& obj, const FrameJob& job) {
    const auto& record = static_cast<const AngleObj&>(obj);
    const zoom::DisplaceIntegers values = zoom::displaceIntegers(obj, Kind);
    const zoom::FrameGeometry frame = zoom::frameGeometry(job.width, job.height);
    // 2A meets its table's centre at the frame's top-left pixel, 2 at the frame centre.
    const std::int32_t half = record.fAngleTableSide / 2;
    const zoom::Point shift = Kind == AngleTableKind::frameSized
                                  ? zoom::Point{half, half}
                                  : zoom::Point{half - frame.centre.x, half - frame.centre.y};
    const zoom::LevelWindow window{values.sourceLevel, values.levelRange};
    const zoom::ZoomWeights weights = zoom::zoomWeights(values.levelRange, values.zoomFactor);
    const DisplaceJob displace{job.source,
                               obj.fProcessed,
                               frame,
                               record.fDiv3Table,
                               obj.fSinCosTable,
                               record.fAngleTable,
                               record.fAngleTableSide,
                               shift,
                               window,
                               weights,
                               zoom::weightTable(window, weights),
                               values.offsetScale,
                               zoom::turnAt(obj.fSinCosTable, values.rotationIndex)};
    pixelDisplacePassVar2<Kind>(kernel, displace, job.bytesPerPixel, values.alphaMode);
    return obj.fProcessed;
}

bool acceptsFrameSized(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSideFrameSized);
}
bool acceptsFixed(const VideoInfoStruct& format) {
    return zoom::sidesWithin(format, kMaxSideFixed);
}

bool createFrameSizedTables(PlugObj& obj) {
    const VideoInfoStruct& format = obj.fVideoInfo;
    const auto side = static_cast<std::int32_t>(std::max(format.frameWidth, format.frameHeight));
    return createAngleTables(obj, side);
}
bool createFixedTables(PlugObj& obj) {
    return createAngleTables(obj, kFixedAngleSide);
}

}  // namespace

zoom::DisplaceIntegers zoom::displaceIntegers(const PlugObj& obj, AngleTableKind kind) {
    if (kind == AngleTableKind::frameSized) {
        namespace p = zoom_param::displace_a;
        return {sourceLevel(paramValue(obj, p::sourceValue)),
                levelRange(paramValue(obj, p::sourceRange)),
                truncProduct(paramValue(obj, p::maxZoom), 1024.0f),
                truncProduct(paramValue(obj, p::multiply), 1024.0f),
                rotationIndex(paramValue(obj, p::rotation)),
                alphaMode(paramValue(obj, p::alphaMode))};
    }
    namespace p = zoom_param::displace;
    return {sourceLevel(paramValue(obj, p::sourceValue)),
            levelRange(paramValue(obj, p::sourceRange)),
            truncProduct(paramValue(obj, p::maxZoom), 512.0f) + 1,
            truncProduct(paramValue(obj, p::multiply), 1024.0f) + 256,
            rotationIndex(paramValue(obj, p::rotation)),
            AlphaMode::withPixel};
}

constinit const Effect pixelDisplaceVar2A{
    .instanceSize = sizeof(AngleObj),
    .acceptsFormat = &acceptsFrameSized,
    .createTables = &createFrameSizedTables,
    .destroy = &destroyAngleTables,
    .render = &zoom::renderOnWidest<&render<AngleTableKind::frameSized>>};
constinit const Effect pixelDisplaceVar2{
    .instanceSize = sizeof(AngleObj),
    .acceptsFormat = &acceptsFixed,
    .createTables = &createFixedTables,
    .destroy = &destroyAngleTables,
    .render = &zoom::renderOnWidest<&render<AngleTableKind::fixed>>};
constinit const zoom::KernelRender pixelDisplaceVar2AWith = &render<AngleTableKind::frameSized>;
constinit const zoom::KernelRender pixelDisplaceVar2With = &render<AngleTableKind::fixed>;
