#include "twirl_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "alloc.h"
#include "fixed_point.h"
#include "framework.h"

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

// wrapCoordinate with one addition or subtraction for values within one frame of its edges,
// where every turned sample lands; only farther ones pay for the division.
inline std::int32_t wrapNear(std::int32_t value, std::int32_t n) {
    if (static_cast<std::uint32_t>(value) < static_cast<std::uint32_t>(n)) return value;
    if (value < 0 && value >= -n) return value + n;
    if (value >= n && value - n < n) return value - n;
    return wrapCoordinate(value, n);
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

// One output row of the twirl: rotate (dx, dy) by each pixel's angle, wrap, copy the pixel.
// The distance index is clamped to the last column, so the right part of the row shares one
// distance and one turn. The geometry comes by value so the stores cannot make it reload.
template <int Bpp>
void twirlRow(const TwirlGeometry g, const std::uint8_t* source, std::uint8_t* out,
              std::int32_t y) {
    const std::int32_t centreX = g.width / 2;
    const std::int32_t centreY = g.height / 2;
    const std::int32_t* distRow =
        g.distTable + std::ptrdiff_t{std::min(centreY + y, g.height - 1)} * g.width;
    const std::int32_t dy = y - centreY;
    const std::int32_t clampedFrom = g.width - centreX;  // first x whose index is clamped
    for (std::int32_t x = 0; x < clampedFrom; ++x) {
        const std::int32_t distance = distRow[centreX + x];
        const SinCosEntry turn = g.sinCosTable[twirlAngle(distance, g.twirlAmount, g.rotateOffset)];
        twirlPixel<Bpp>(g, source, out + std::size_t(x) * Bpp, x - centreX, dy, turn);
    }
    if (clampedFrom >= g.width) return;
    const SinCosEntry edgeTurn =
        g.sinCosTable[twirlAngle(distRow[g.width - 1], g.twirlAmount, g.rotateOffset)];
    for (std::int32_t x = clampedFrom; x < g.width; ++x) {
        twirlPixel<Bpp>(g, source, out + std::size_t(x) * Bpp, x - centreX, dy, edgeTurn);
    }
}

template <int Bpp>
void twirlFrame(const TwirlGeometry& g, const std::uint8_t* source, std::uint8_t* processed) {
    for (std::int32_t y = 0; y < g.height; ++y) {
        twirlRow<Bpp>(g, source, processed + std::size_t(y) * g.width * Bpp, y);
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
    if (bytesPerPixel == 4) {
        twirlFrame<4>(geometry, source, processed);
    } else {
        twirlFrame<3>(geometry, source, processed);
    }
}

constinit const Effect twirlEffect{sizeof(TwirlObj), &acceptsFormat, nullptr,
                                   &createTables,    &destroy,       &render};
