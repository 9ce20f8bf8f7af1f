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

// What every group of a call shares, broadcast once, in lanes of V (Int32x8 or
// Int32x16); Frame is the width's frame lanes.
template <class Frame, class V>
struct DisplaceLanes {
    Frame frame;
    zoom::WeightLanesOf<V> weights;
    zoom::TurnLanesOf<V> turn;
    V centreX;
    V centreY;
    V offsetScale;
};

template <class Frame, class V>
[[gnu::always_inline]] inline DisplaceLanes<Frame, V> displaceLanes(const DisplaceJob& job,
                                                                    const Frame& frame) {
    return {
        frame,
        zoom::weightLanes<V>(job.window.level, job.window.range, job.weights.top, job.weights.step),
        zoom::turnLanes<V>(job.turn),
        V{} + job.frame.centre.x,
        V{} + job.frame.centre.y,
        V{} + job.offsetScale};
}

// The brightness brightness<Kind> keys each pixel on.
template <AngleTableKind Kind, class V>
[[gnu::always_inline]] inline void brightnessLanes(const V& pixels, V& value) {
    if constexpr (Kind == AngleTableKind::frameSized) {
        zoom::brightnessOf(pixels, value);
    } else {
        value = (2 * (pixels & 0xFF) + ((pixels >> 8) & 0xFF)) * zoom::kThirdMultiplier >>
                zoom::kThirdShift;
    }
}

// The sampling point of each lane for `value`, as displacedSource, and the lane's own position
// for values outside the window.
template <bool Turned, class Frame, class V>
[[gnu::always_inline]] inline void displacedPoint(const DisplaceLanes<Frame, V>& lanes,
                                                  const V& value, const V& sine, const V& cosine,
                                                  const V& xs, const V& ys, V& x, V& y) {
    V weight, inside;
    zoom::keyedWeight(lanes.weights, value, weight, inside);
    const V scaledX = ((xs - lanes.centreX - ((weight * sine) >> 18)) * lanes.offsetScale) >> 8;
    const V scaledY = ((ys - lanes.centreY - ((weight * cosine) >> 18)) * lanes.offsetScale) >> 8;
    zoom::rotateOffsets<Turned>(lanes.turn, lanes.centreX, lanes.centreY, scaledX, scaledY, x, y);
    x = inside ? x : xs;
    y = inside ? y : ys;
}

// The 16-bit lanes as many as V's 32-bit ones.
template <class V>
struct Uint16LanesOf;
template <>
struct Uint16LanesOf<Int32x8> {
    typedef std::uint16_t type __attribute__((vector_size(16)));
};
#if defined(VYR_X86_AVX512)
template <>
struct Uint16LanesOf<Int32x16> {
    typedef std::uint16_t type __attribute__((vector_size(32)));
};
#endif

// The table directions of the columns from shiftedX on, one a lane of V, as angleCoordinate
// picks them: one load where the columns lie in the row without wrapping, else entry by entry.
template <AngleTableKind Kind, class V>
[[gnu::always_inline]] inline void angleLanes(const std::uint16_t* angleRow, std::int32_t side,
                                              std::int32_t shiftedX, V& directions) {
    using Run = typename Uint16LanesOf<V>::type;
    constexpr int kLanes = sizeof(Run) / sizeof(std::uint16_t);
    const std::int32_t first = angleCoordinate<Kind>(shiftedX, side);
    Run run;
    if (first + kLanes <= side) {
        std::memcpy(&run, angleRow + first, sizeof run);
    } else {
        for (int k = 0; k < kLanes; ++k) {
            run[k] = angleRow[angleCoordinate<Kind>(shiftedX + k, side)];
        }
    }
    directions = __builtin_convertvector(run, V);
}

using DisplaceLanes8 = DisplaceLanes<zoom::FrameLanes, Int32x8>;

// The sample index of each lane for `value`, as keyedDisplaceSource with displacedSource.
template <int Bpp, bool Turned>
[[gnu::always_inline]] VYR_AVX2 inline __m256i displaceIndex(const DisplaceLanes8& lanes,
                                                             __m256i value, __m256i sine,
                                                             __m256i cosine, __m256i xs, __m256i ys,
                                                             __m256i& bad) {
    Int32x8 x, y;
    displacedPoint<Turned>(lanes, Int32x8(value), Int32x8(sine), Int32x8(cosine), Int32x8(xs),
                           Int32x8(ys), x, y);
    return zoom::wrappedIndex<Bpp>(lanes.frame, __m256i(x), __m256i(y), bad);
}

#endif

#if defined(VYR_X86_AVX512)

// The 16-lane kernel: the 8-lane kernel's steps on sixteen pixels a group, in runs of this many
// groups (the same 128 pixels), the directions asked for two groups on (measured).
constexpr int kRunGroups16 = 8;
constexpr std::int32_t kDirectionsAhead16 = 2;

using DisplaceLanes16 = DisplaceLanes<zoom::FrameLanes16, Int32x16>;

// As displaceIndex.
template <int Bpp, bool Turned>
[[gnu::always_inline]] VYR_AVX512 inline __m512i displaceIndex16(const DisplaceLanes16& lanes,
                                                                 const Int32x16& value,
                                                                 const SinCosLanes16& direction,
                                                                 __m512i xs, __m512i ys,
                                                                 __mmask16& bad) {
    Int32x16 x, y;
    displacedPoint<Turned>(lanes, value, Int32x16(direction.sine), Int32x16(direction.cosine),
                           Int32x16(xs), Int32x16(ys), x, y);
    return zoom::wrappedIndex<Bpp>(lanes.frame, __m512i(x), __m512i(y), bad);
}

// Row y on sixteen pixels a group, in the zoom driver's prefetched runs; the tail
// and a group with a bad lane go through the scalar span.
template <AngleTableKind Kind, int Bpp, AlphaMode Mode, bool Turned>
VYR_AVX512 void displaceRow16(const DisplaceJob& job, const DisplaceLanes16& lanes,
                              std::int32_t y) {
    const std::int32_t width = job.frame.width;
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * width * Bpp;
    const std::int32_t side = job.angleSide;
    const std::uint16_t* angleRow =
        job.angles + std::ptrdiff_t(angleCoordinate<Kind>(y + job.angleShift.y, side)) * side;
    const __m512i ys = _mm512_set1_epi32(y);
    struct Group {
        __m512i main;
        __m512i alpha;
        __mmask16 bad;
    };
    const std::int32_t groupsEnd = width / 16 * 16;
    zoom::walkPrefetchedRuns<16, kRunGroups16, Group>(
        0, groupsEnd,
        [&](Group& group, std::int32_t x) VYR_AVX512 {
            Int32x16 angle;
            if (x + 16 * (kDirectionsAhead16 + 1) <= width) {
                angleLanes<Kind>(angleRow, side, x + 16 * kDirectionsAhead16 + job.angleShift.x,
                                 angle);
                zoom::prefetchLanes<sizeof(SinCosEntry)>(job.sinCos, __m512i(angle));
            }
            angleLanes<Kind>(angleRow, side, x + job.angleShift.x, angle);
            const SinCosLanes16 direction = gatherSinCos(job.sinCos, __m512i(angle));
            const Int32x16 pixels =
                Int32x16(loadPixels16<Bpp>(job.source + rowStart + std::ptrdiff_t(x) * Bpp));
            const __m512i xs = columnLanes16(x);
            __mmask16 bad = 0;
            Int32x16 value;
            brightnessLanes<Kind>(pixels, value);
            group.main = displaceIndex16<Bpp, Turned>(lanes, value, direction, xs, ys, bad);
            if constexpr (Mode == AlphaMode::ownZoom) {
                group.alpha = displaceIndex16<Bpp, Turned>(
                    lanes, Int32x16(_mm512_srli_epi32(__m512i(pixels), 24)), direction, xs, ys,
                    bad);
            }
            group.bad = bad;
            if (bad != 0) return;
            zoom::prefetchLanes<Bpp>(job.source, group.main);
            if constexpr (Mode == AlphaMode::ownZoom) {
                zoom::prefetchLanes<Bpp>(
                    job.source, group.alpha,
                    zoom::sameLineLanes<Bpp>(job.source, group.alpha, group.main));
            }
        },
        [&](const Group& group, std::int32_t x) VYR_AVX512 {
            if (group.bad != 0) {
                displaceSpan<Kind, Bpp, Mode>(job, y, x, x + 16);
                return;
            }
            __m512i out = gatherPixels<Bpp>(job.source, group.main);
            if constexpr (Mode == AlphaMode::ownZoom) {
                out = _mm512_mask_mov_epi8(out, 0x8888888888888888u,
                                           gatherPixels<Bpp>(job.source, group.alpha));
            } else if constexpr (Bpp == 4 && Mode == AlphaMode::opaque) {
                out = _mm512_or_si512(out, _mm512_set1_epi32(zoom::kAlphaByte));
            }
            storePixels16<Bpp>(job.processed + rowStart + std::ptrdiff_t(x) * Bpp, out);
        });
    if (groupsEnd < width) displaceSpan<Kind, Bpp, Mode>(job, y, groupsEnd, width);
}

template <AngleTableKind Kind, int Bpp, AlphaMode Mode, bool Turned>
VYR_AVX512 void displaceFrame16(const DisplaceJob& job) {
    const DisplaceLanes16 lanes =
        displaceLanes<zoom::FrameLanes16, Int32x16>(job, zoom::frameLanes16(job.frame));
    for (std::int32_t y = 0; y < job.frame.height; ++y) {
        displaceRow16<Kind, Bpp, Mode, Turned>(job, lanes, y);
    }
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

    VYR_AVX2 DisplaceLanes8 frameLanes() const {
        const zoom::FrameGeometry& g = job.frame;
        return displaceLanes<zoom::FrameLanes, Int32x8>(
            job, zoom::frameLanes(g.width, g.height, g.centre.x, g.centre.y));
    }
    VYR_AVX2 RowLanes rowLanes(const DisplaceLanes8&, std::int32_t y) const {
        const std::ptrdiff_t angleY = angleCoordinate<Kind>(y + job.angleShift.y, job.angleSide);
        return {job.angles + angleY * job.angleSide, _mm256_set1_epi32(y)};
    }
    template <bool Turned>
    VYR_AVX2 Indexes indexes(const DisplaceLanes8& lanes, const RowLanes& row, __m256i pixels,
                             __m256i xs, __m256i& bad) const {
        const std::int32_t x = _mm256_cvtsi256_si32(xs);
        Int32x8 angle;
        if (x + 8 * (kDirectionsAhead + 1) <= job.frame.width) {
            angleLanes<Kind>(row.angleRow, job.angleSide,
                             x + 8 * kDirectionsAhead + job.angleShift.x, angle);
            zoom::prefetchLanes<sizeof(SinCosEntry)>(job.sinCos, __m256i(angle));
        }
        angleLanes<Kind>(row.angleRow, job.angleSide, x + job.angleShift.x, angle);
        const SinCosLanes turn = gatherSinCos(job.sinCos, __m256i(angle));
        Int32x8 value;
        brightnessLanes<Kind>(Int32x8(pixels), value);
        const __m256i index = displaceIndex<Bpp, Turned>(lanes, __m256i(value), turn.sine,
                                                         turn.cosine, xs, row.ys, bad);
        __m256i alphaIndex = index;
        if constexpr (Mode == AlphaMode::ownZoom) {
            alphaIndex = displaceIndex<Bpp, Turned>(lanes, _mm256_srli_epi32(pixels, 24), turn.sine,
                                                    turn.cosine, xs, row.ys, bad);
        }
        return {index, alphaIndex};
    }
    [[gnu::always_inline]] VYR_AVX2 void prefetch(const Indexes& index) const {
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
#if defined(VYR_X86_AVX512)
        if (kernel == VectorKernel::avx512 && offsetsFit(job.frame.width, job.frame.height, Bpp)) {
            zoom::withTurn(!zoom::isIdentityTurn(job.turn),
                           [&]<bool Turned>() { displaceFrame16<Kind, Bpp, Mode, Turned>(job); });
            return;
        }
#endif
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
    .render = &zoom::renderOnWidest<&render<AngleTableKind::frameSized>, zoom::kDisplaceKernels>};
constinit const Effect pixelDisplaceVar2{
    .instanceSize = sizeof(AngleObj),
    .acceptsFormat = &acceptsFixed,
    .createTables = &createFixedTables,
    .destroy = &destroyAngleTables,
    .render = &zoom::renderOnWidest<&render<AngleTableKind::fixed>, zoom::kDisplaceKernels>};
