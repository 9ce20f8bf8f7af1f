// Variation 2 (VyrKelvaron2A, VyrKelvaron2): whole pixels keyed on their brightness, moved
// against the direction the angle table gives their position, then scaled and rotated about
// the centre.
#include "pixel_displace.h"

#include <algorithm>
#include <cstring>

#include "zoom_effects.h"
#include "zoom_tables.h"

namespace {

using zoom::AlphaMode;
using zoom::AngleTableKind;

// Beyond these sides the rotation products can leave 32 bits.
constexpr std::uint32_t kMaxSideFrameSized = 15871;
constexpr std::uint32_t kMaxSideFixed = 12850;
static_assert(angleTableBytes(kMaxSideFrameSized) <= kMaxAngleTableBytes,
              "every frame the size limit admits gets its angle table");

struct DisplaceJob {
    const std::uint8_t* source;
    std::uint8_t* processed;
    zoom::FrameGeometry frame;
    const std::int32_t* div3;
    const SinCosEntry* sinCos;
    const std::int32_t* angles;
    std::int32_t angleSide;
    zoom::Point angleShift;  // added to (x, y) before the reduction into the table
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

template <AngleTableKind Kind, int Bpp, AlphaMode Mode>
void displaceRow(const DisplaceJob& job, std::int32_t y) {
    constexpr int kCopied = Mode == AlphaMode::withPixel ? Bpp : 3;
    const std::uint8_t* source = job.source;
    std::uint8_t* processed = job.processed;
    const std::int32_t width = job.frame.width;
    const std::int32_t side = job.angleSide;
    const std::int32_t shiftX = job.angleShift.x;
    const std::ptrdiff_t rowStart = std::ptrdiff_t(y) * width * Bpp;
    const std::int32_t* angleRow =
        job.angles + std::ptrdiff_t(angleCoordinate<Kind>(y + job.angleShift.y, side)) * side;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::ptrdiff_t at = rowStart + std::ptrdiff_t(x) * Bpp;
        const std::uint8_t* pixel = source + at;
        const auto angleAt = [&] {
            return angleRow[angleCoordinate<Kind>(x + shiftX, side)] & 0xFFFF;
        };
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

template <AngleTableKind Kind>
void pixelDisplacePassVar2(const DisplaceJob& job, int bytesPerPixel, AlphaMode mode) {
    zoom::withPixelFormat(bytesPerPixel, mode, [&]<int Bpp, AlphaMode Mode>() {
        for (std::int32_t y = 0; y < job.frame.height; ++y) displaceRow<Kind, Bpp, Mode>(job, y);
    });
}

template <AngleTableKind Kind>
const std::uint8_t* render(PlugObj& obj, const FrameJob& job) {
    const auto& record = static_cast<const AngleObj&>(obj);
    const zoom::DisplaceIntegers values = zoom::displaceIntegers(obj, Kind);
    const zoom::FrameGeometry frame = zoom::frameGeometry(job.width, job.height);
    // 2A meets its table's centre at the frame's top-left pixel, 2 at the frame centre.
    const std::int32_t half = record.fAngleTableSide / 2;
    const zoom::Point shift = Kind == AngleTableKind::frameSized
                                  ? zoom::Point{half, half}
                                  : zoom::Point{half - frame.centre.x, half - frame.centre.y};
    const DisplaceJob displace{
        job.source,
        obj.fProcessed,
        frame,
        record.fDiv3Table,
        obj.fSinCosTable,
        record.fAngleTable,
        record.fAngleTableSide,
        shift,
        zoom::weightTable({values.sourceLevel, values.levelRange},
                          zoom::zoomWeights(values.levelRange, values.zoomFactor)),
        values.offsetScale,
        zoom::turnAt(obj.fSinCosTable, values.rotationIndex)};
    pixelDisplacePassVar2<Kind>(displace, job.bytesPerPixel, values.alphaMode);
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
    sizeof(AngleObj),        &acceptsFrameSized,  nullptr,
    &createFrameSizedTables, &destroyAngleTables, &render<AngleTableKind::frameSized>};
constinit const Effect pixelDisplaceVar2{
    sizeof(AngleObj),   &acceptsFixed,       nullptr,
    &createFixedTables, &destroyAngleTables, &render<AngleTableKind::fixed>};
