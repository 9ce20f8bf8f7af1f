#include "twirl_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "alloc.h"
#include "fixed_point.h"
#include "param_values.h"
#include "sin_cos_table.h"
#include "twirl_lanes.h"
#include "vector_kernels.h"

namespace {

// The integers one frame is drawn with, after the automatic steps have replaced the manual
// values they drive.
struct TwirlControls {
    std::int32_t twirlAmount;
    std::int32_t rotateIndex;
    std::int32_t alphaMode;  // 1 twirls 32-bit frames, 0 copies them opaque
};

void fillDistRow(std::int32_t* row, std::int32_t r, std::int32_t width) {
    const double rr = double(r) * double(r);
    for (std::int32_t c = 0; c < width; ++c) {
        row[c] = static_cast<std::int32_t>(std::sqrt(rr + double(c) * double(c)));
    }
}

// Advances both phases (twirl first) and derives this frame's integers from the parameters.
TwirlControls frameControls(TwirlObj& obj) {
    TwirlControls controls{truncProduct(paramValue(obj, kTwirl) - 0.5f, 32768.0f),
                           truncProduct(paramValue(obj, kRotate), 16384.0f),
                           static_cast<std::int32_t>(paramValue(obj, kAlphaMode))};
    const std::int32_t twirlStep = truncProduct(paramValue(obj, kTwirlAuto), 1024.0f);
    const std::int32_t rotateStep = truncProduct(paramValue(obj, kRotateAuto), 512.0f);
    const std::int32_t twirlPhase =
        advancePingPong(obj.fTwirlPhase, obj.fTwirlDir, twirlStep, kTwirlPhaseLimit);
    const std::int32_t rotatePhase =
        advancePingPong(obj.fRotatePhase, obj.fRotateDir, rotateStep, kRotatePhaseLimit);
    if (twirlStep > 0) controls.twirlAmount = twirlPhase - kTwirlPhaseLimit / 2;
    if (rotateStep > 0) controls.rotateIndex = rotatePhase;
    return controls;
}

// Copies the pixel that (dx, dy) turned by `turn` about the centre samples.
template <int Bpp>
inline void twirlPixel(const TwirlGeometry& g, const std::uint8_t* source, std::uint8_t* to,
                       std::int32_t dx, std::int32_t dy, SinCosEntry turn) {
    const std::int32_t centreX = g.width / 2;
    const std::int32_t centreY = g.height / 2;
    const std::int32_t sourceX =
        centreX + shiftDown(dx * turn.cosine, 16) - shiftDown(dy * turn.sine, 16);
    const std::int32_t sourceY =
        centreY + shiftDown(dy * turn.cosine, 16) + shiftDown(dx * turn.sine, 16);
    const std::size_t from = std::size_t(wrapNear(sourceY, g.height)) * g.width +
                             std::size_t(wrapNear(sourceX, g.width));
    std::memcpy(to, source + from * Bpp, Bpp);
}

// The distance row of output row y: the index is clamped to the last row and column, so the
// right part of each row, from x = width - centreX on, shares the last column's distance and
// one turn.
inline const std::int32_t* distRowOf(const TwirlGeometry& g, std::int32_t y) {
    return g.distTable + std::ptrdiff_t{std::min(g.height / 2 + y, g.height - 1)} * g.width;
}

inline SinCosEntry turnOf(const TwirlGeometry& g, std::int32_t distance) {
    return g.sinCosTable[twirlAngle(distance, g.twirlAmount, g.rotateOffset)];
}

// Pixels from..to-1 of row y's left part, each with the turn of its own distance, written
// Stride bytes apart from `out` on.
template <int Bpp, int Stride = Bpp>
void twirlLeftSpan(const TwirlGeometry g, const std::uint8_t* source, std::uint8_t* out,
                   std::int32_t y, std::int32_t from, std::int32_t to) {
    const std::int32_t centreX = g.width / 2;
    const std::int32_t* distRow = distRowOf(g, y);
    for (std::int32_t x = from; x < to; ++x) {
        twirlPixel<Bpp>(g, source, out + std::size_t(x - from) * Stride, x - centreX,
                        y - g.height / 2, turnOf(g, distRow[centreX + x]));
    }
}

// Pixels from..to-1 of row y's right part, all with the same turn. An empty span reads no
// distance: a frame no pixel wide has no last column.
template <int Bpp, int Stride = Bpp>
void twirlRightSpan(const TwirlGeometry g, const std::uint8_t* source, std::uint8_t* out,
                    std::int32_t y, std::int32_t from, std::int32_t to) {
    if (from >= to) return;
    const std::int32_t centreX = g.width / 2;
    const SinCosEntry edgeTurn = turnOf(g, distRowOf(g, y)[g.width - 1]);
    for (std::int32_t x = from; x < to; ++x) {
        twirlPixel<Bpp>(g, source, out + std::size_t(x - from) * Stride, x - centreX,
                        y - g.height / 2, edgeTurn);
    }
}

// One output row of the twirl: rotate (dx, dy) by each pixel's angle, wrap, copy the pixel.
// The spans take the geometry by value so the stores cannot make it reload.
template <int Bpp>
void twirlRow(const TwirlGeometry g, const std::uint8_t* source, std::uint8_t* out,
              std::int32_t y) {
    const std::int32_t clampedFrom = g.width - g.width / 2;
    twirlLeftSpan<Bpp>(g, source, out, y, 0, clampedFrom);
    twirlRightSpan<Bpp>(g, source, out + std::size_t(clampedFrom) * Bpp, y, clampedFrom, g.width);
}

#if defined(VYR_X86_GATHERS)

// Packs n words of 3-byte pixels (the fourth byte of each dropped) into 3n bytes.
VYR_AVX2 void packWords(const std::uint8_t* words, std::uint8_t* out, std::int32_t n) {
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        storePixels<3>(out + i * 3,
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i * 4)));
    }
    for (; i < n; ++i) std::memcpy(out + i * 3, words + i * 4, 3);
}

// How far ahead, in output rows, a group fetches its source into cache. The samples of one
// output row lie along a turned line across many source rows, too many streams for the
// hardware prefetcher, and each source line serves a few neighbouring output rows: reaching
// further than those finds the lines no row has touched yet. Measured best from 4 to 12.
constexpr std::int32_t kPrefetchRows = 8;

// The pixel-index step from a sample to the one kPrefetchRows output rows below it, for a row
// whose samples turn by about `turn`.
inline std::int32_t prefetchStep(const TwirlGeometry& g, SinCosEntry turn) {
    return shiftDown(kPrefetchRows * turn.cosine, 16) * g.width -
           shiftDown(kPrefetchRows * turn.sine, 16);
}

// The output is walked in tiles of kTileRows rows by kTileWidth columns. At a steep turn an
// output row's samples run down many source rows; a tile keeps the lines its rows share in
// cache, and measured 1.2-1.3x faster than whole rows at 3840x2160 from 20 to 90 degrees (the
// same at 1920x1080). Tiles this wide still read each source row in long runs where the turn
// is slight, as fast as whole rows.
constexpr std::int32_t kTileWidth = 1024;
constexpr std::int32_t kTileRows = 64;

namespace avx2 {
using L = Lanes8;
#define VYR_LANE_TARGET VYR_AVX2
#include "twirl_lane_pass.h"
#undef VYR_LANE_TARGET
}  // namespace avx2

#endif

#if defined(VYR_X86_AVX512)

namespace avx512 {
using L = Lanes16;
#define VYR_LANE_TARGET VYR_AVX512
#include "twirl_lane_pass.h"
#undef VYR_LANE_TARGET
}  // namespace avx512

#endif

template <int Bpp>
void twirlFrame([[maybe_unused]] VectorKernel kernel, const TwirlGeometry& g,
                const std::uint8_t* source, std::uint8_t* processed) {
    const std::size_t rowBytes = std::size_t(g.width) * Bpp;
#if defined(VYR_X86_GATHERS)
    const bool fits = offsetsFit(g.width, g.height, Bpp);
#if defined(VYR_X86_AVX512)
    if (kernel == VectorKernel::avx512 && fits) {
        avx512::twirlFrame<Bpp>(g, source, processed);
        return;
    }
#endif
    if (kernel == VectorKernel::avx2 && fits) {
        avx2::twirlFrame<Bpp>(g, source, processed);
        return;
    }
#endif
    for (std::int32_t y = 0; y < g.height; ++y) {
        twirlRow<Bpp>(g, source, processed + std::size_t(y) * rowBytes, y);
    }
}

// 32-bit frames at alpha mode 0: the input untwirled, every alpha byte made opaque, in one
// pass of whole pixels.
void opaqueCopy(const std::uint8_t* source, std::uint8_t* processed, std::size_t pixels) {
    constexpr std::uint32_t kAlpha =
        std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + i * 4, 4);
        pixel |= kAlpha;
        std::memcpy(processed + i * 4, &pixel, 4);
    }
}

// Sides of 65536 or more overflow the rotation products; 2^30 entries or more overflow the
// distance table's 32-bit byte count.
bool acceptsFormat(const VideoInfoStruct& format) {
    constexpr std::uint32_t kMaxSide = 65535;
    constexpr std::uint64_t kMaxEntries = (std::uint64_t{1} << 30) - 1;
    return format.frameWidth <= kMaxSide && format.frameHeight <= kMaxSide &&
           std::uint64_t{format.frameWidth} * format.frameHeight <= kMaxEntries;
}

bool createTables(PlugObj& obj) {
    auto& twirl = static_cast<TwirlObj&>(obj);
    twirl.fDistTable = buildDistTable(static_cast<std::int32_t>(obj.fVideoInfo.frameWidth),
                                      static_cast<std::int32_t>(obj.fVideoInfo.frameHeight));
    if (twirl.fDistTable == nullptr) return false;
    obj.fSinCosTable = buildSinCosTable();
    if (obj.fSinCosTable == nullptr) return false;
    twirl.fTwirlPhase = kTwirlPhaseStart;
    twirl.fTwirlDir = 1;
    twirl.fRotatePhase = kRotatePhaseStart;
    twirl.fRotateDir = -1;
    return true;
}

void destroy(PlugObj& obj) {
    auto& twirl = static_cast<TwirlObj&>(obj);
    releaseBytes(twirl.fDistTable);
    twirl.fDistTable = nullptr;
    releaseSinCosTable(obj.fSinCosTable);
}

const std::uint8_t* render(PlugObj& obj, const FrameJob& job) {
    auto& twirl = static_cast<TwirlObj&>(obj);
    const TwirlControls controls = frameControls(twirl);
    if (job.bytesPerPixel == 4 && controls.alphaMode == 0) {
        opaqueCopy(job.source, obj.fProcessed, std::size_t(job.width) * std::size_t(job.height));
        return obj.fProcessed;
    }
    const TwirlGeometry geometry{twirl.fDistTable,
                                 obj.fSinCosTable,
                                 job.width,
                                 job.height,
                                 controls.twirlAmount,
                                 obj.fSinCosTable[controls.rotateIndex & 0xFFFF].sine};
    twirlPass(geometry, job.source, obj.fProcessed, job.bytesPerPixel);
    return obj.fProcessed;
}

}  // namespace

std::int32_t* buildDistTable(std::int32_t width, std::int32_t height) {
    auto* table = allocateArray<std::int32_t>(std::size_t(width) * std::size_t(height));
    if (table == nullptr) return nullptr;
    for (std::int32_t r = 0; r < height; ++r) {
        fillDistRow(table + std::ptrdiff_t{r} * width, r, width);
    }
    return table;
}

std::int32_t advancePingPong(std::int32_t& phase, std::int32_t& dir, std::int32_t step,
                             std::int32_t limit) {
    if (dir >= 0) {
        const std::int32_t next = phase + step;
        if (next < limit) {
            phase = next;
        } else {
            dir = -dir;
        }
    } else {
        const std::int32_t next = phase - step;
        if (next >= 0) {
            phase = next;
        } else {
            dir = -dir;
        }
    }
    return phase;
}

void twirlPass(const TwirlGeometry& geometry, const std::uint8_t* source, std::uint8_t* processed,
               int bytesPerPixel) {
    const VectorKernel kernel = widestVectorKernel(kTwirlKernels);
    if (bytesPerPixel == 4) {
        twirlFrame<4>(kernel, geometry, source, processed);
    } else {
        twirlFrame<3>(kernel, geometry, source, processed);
    }
}

constinit const Effect twirlEffect{.instanceSize = sizeof(TwirlObj),
                                   .acceptsFormat = &acceptsFormat,
                                   .createTables = &createTables,
                                   .destroy = &destroy,
                                   .render = &render};
