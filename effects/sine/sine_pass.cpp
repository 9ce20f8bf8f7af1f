#include "sine_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "mix.h"
#include "vector_kernels.h"

namespace sine {
namespace {

// (start + y * step) mod 65536 for any row: the unsigned product may wrap, but 65536 divides
// 2^32, so its low 16 bits stay exact.
inline std::int32_t rowStartPhase(std::int32_t start, std::int32_t y, std::int32_t step) {
    const std::uint32_t phase = static_cast<std::uint32_t>(start) +
                                static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(step);
    return static_cast<std::int32_t>(phase & kPhaseMask);
}

// (amplitude * sine) >> 16, rounded toward minus infinity; |product| <= 2^23.
inline std::int32_t scaleBySine(std::int32_t amplitude, std::int32_t sine) {
    return shiftDown(amplitude * sine, 16);
}

// amplitude + amplitude * sine: 0..2 * amplitude.
inline std::int32_t swing(std::int32_t amplitude, std::int32_t sine) {
    return amplitude + scaleBySine(amplitude, sine);
}

// What a wave fixes at the start of a row: the phase of column 0, the row's amplitude and the
// row that horizontal passes sample.
struct RowStart {
    std::int32_t phase;
    std::int32_t amplitude;
    std::int32_t sourceRow;
};

// Eight columns' displacements come from one of these and the sines of the job's columns; the
// vector kernels compute them.
struct SwingLanes {
    std::int32_t amplitude;
    const std::int32_t* sines;
};

struct Var1Lanes {
    std::int32_t amplitudeX;
    std::int32_t amplitudeY;
    const std::int32_t* sines;
};

struct Var2Rows {
    const SineWave& wave;

    std::int32_t columnStep() const { return wave.columnPhaseStep; }
    RowStart row(std::int32_t y, std::int32_t) const {
        return {rowStartPhase(wave.framePhase, y, wave.rowPhaseStep), wave.amplitude, y};
    }
    std::int32_t displacement(const RowStart& row, std::int32_t sine) const {
        return swing(row.amplitude, sine);
    }
    // A bound on |displacement| over the row, and over the frame.
    std::int32_t reach(const RowStart& row) const { return 2 * std::abs(row.amplitude); }
    std::int32_t frameReach() const { return 2 * std::abs(wave.amplitude); }
    SwingLanes lanes(const RowStart& row, const std::int32_t* sines) const {
        return {row.amplitude, sines};
    }
};

struct Var1Rows {
    const Var1Wave& wave;

    std::int32_t columnStep() const { return wave.pixelPhaseStep; }
    RowStart row(std::int32_t y, std::int32_t height) const {
        return {rowStartPhase(wave.framePhase, y, 2 * wave.pixelPhaseStep), wave.amplitudeX,
                wrapCoordinate(y + wave.amplitudeY, height)};
    }
    // The two products round down separately before they are added.
    std::int32_t displacement(const RowStart& row, std::int32_t sine) const {
        return swing(row.amplitude, sine) + scaleBySine(wave.amplitudeY, sine);
    }
    std::int32_t reach(const RowStart& row) const {
        return 2 * std::abs(row.amplitude) + std::abs(wave.amplitudeY);
    }
    std::int32_t frameReach() const {
        return 2 * std::abs(wave.amplitudeX) + std::abs(wave.amplitudeY);
    }
    Var1Lanes lanes(const RowStart& row, const std::int32_t* sines) const {
        return {row.amplitude, wave.amplitudeY, sines};
    }
};

template <int Bpp, bool Opaque>
inline void copyPixel(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, Bpp);
    if constexpr (Opaque) to[3] = 255;
}

// One row's share of a vector kernel: columns x0 .. x0 + count - 1 of row y, written at `out`;
// horizontal passes sample row sourceRow.
struct RowJob {
    std::int32_t y;
    std::int32_t sourceRow;
    std::int32_t x0;
    std::int32_t count;
    std::uint8_t* out;
};

#if defined(VYR_X86_GATHERS)

VYR_AVX2 inline __m256i swingLanes(__m256i amplitude, __m256i sines) {
    // |amplitude * sine| <= 2^23: the low 32 bits of the product are the product.
    return _mm256_add_epi32(amplitude, _mm256_srai_epi32(_mm256_mullo_epi32(amplitude, sines), 16));
}

VYR_AVX2 inline __m256i loadSines(const std::int32_t* sines, std::int32_t i) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sines + i));
}

VYR_AVX2 inline __m256i displacements(const SwingLanes& lanes, std::int32_t i) {
    return swingLanes(_mm256_set1_epi32(lanes.amplitude), loadSines(lanes.sines, i));
}

VYR_AVX2 inline __m256i displacements(const Var1Lanes& lanes, std::int32_t i) {
    const __m256i sines = loadSines(lanes.sines, i);
    const __m256i byY =
        _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(lanes.amplitudeY), sines), 16);
    return _mm256_add_epi32(swingLanes(_mm256_set1_epi32(lanes.amplitudeX), sines), byY);
}

// Copies the source pixels at eight pixel indices, one per 32-bit lane, to `out`. Scalar loads
// run several times faster than a gather on the processors timed, and they copy a 3-byte pixel
// without reading past it.
template <int Bpp, bool Opaque>
VYR_AVX2 inline void copyIndexedPixels(std::uint8_t* out, const std::uint8_t* source,
                                       __m256i index) {
    alignas(32) std::int32_t indices[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), index);
    for (int k = 0; k < 8; ++k) {
        copyPixel<Bpp, Opaque>(out + k * Bpp, source + static_cast<std::size_t>(indices[k]) * Bpp);
    }
}

// The 3-byte source pixels at eight pixel indices, one per 32-bit lane, gathered as 4 bytes:
// the frame's last pixel is read from one byte earlier and shifted down, so no read passes the
// frame's end. For 3-byte pixels, where scalar copies take twice the loads and stores, the
// gather is the faster of the two.
VYR_AVX2 inline __m256i gatherThreeBytePixels(const std::uint8_t* source, __m256i index,
                                              __m256i lastWord) {
    const __m256i offset = threeByteOffsets(index);
    const __m256i clamped = _mm256_min_epi32(offset, lastWord);
    const __m256i words = gatherWords<1>(source, clamped);
    return _mm256_srlv_epi32(words, _mm256_slli_epi32(_mm256_sub_epi32(offset, clamped), 3));
}

// Eight pixels at a time of a row whose displacements stay within one frame size, so one add
// or subtract wraps them; answers the columns done (a multiple of 8).
template <int Bpp, bool Opaque, Axis A, class Lanes>
VYR_AVX2 std::int32_t displaceRowAvx2(const PassFrame& frame, const RowJob& job,
                                      const Lanes& lanes) {
    const __m256i width = _mm256_set1_epi32(frame.width);
    const __m256i size = _mm256_set1_epi32(A == Axis::x ? frame.width : frame.height);
    const __m256i sizeLess1 = _mm256_sub_epi32(size, _mm256_set1_epi32(1));
    const __m256i rowBase = _mm256_set1_epi32(job.sourceRow * frame.width);
    const __m256i y = _mm256_set1_epi32(job.y);
    const __m256i lastWord = _mm256_set1_epi32(frame.width * frame.height * Bpp - 4);
    std::int32_t i = 0;
    for (; i + 8 <= job.count; i += 8) {
        const __m256i d = displacements(lanes, i);
        const __m256i x = columnLanes(job.x0 + i);
        __m256i index;
        if constexpr (A == Axis::x) {
            index =
                _mm256_add_epi32(rowBase, wrapNearLanes(_mm256_add_epi32(x, d), size, sizeLess1));
        } else {
            const __m256i sourceY = wrapNearLanes(_mm256_add_epi32(y, d), size, sizeLess1);
            index = _mm256_add_epi32(_mm256_mullo_epi32(sourceY, width), x);
        }
        std::uint8_t* out = job.out + static_cast<std::size_t>(i) * Bpp;
        if constexpr (Bpp == 3) {
            storePixels<3>(out, gatherThreeBytePixels(frame.source, index, lastWord));
        } else {
            copyIndexedPixels<Bpp, Opaque>(out, frame.source, index);
        }
    }
    return i;
}

#endif

// The columns that the vector kernel did at the start of a row's job.
template <int Bpp, bool Opaque, Axis A, class Lanes>
std::int32_t vectorColumns(const PassFrame& frame, const RowJob& job, const Lanes& lanes) {
#if defined(VYR_X86_GATHERS)
    return displaceRowAvx2<Bpp, Opaque, A>(frame, job, lanes);
#else
    (void)frame, (void)job, (void)lanes;
    return 0;
#endif
}

// 3-byte pixels are gathered as whole 4-byte words of the frame, which must hold one.
bool runsVector(VectorKernel kernel, const PassFrame& frame) {
    const std::int64_t bytes = std::int64_t{frame.width} * frame.height * frame.bytesPerPixel;
    return kernel == VectorKernel::avx2 && bytes >= 4 &&
           offsetsFit(frame.width, frame.height, frame.bytesPerPixel);
}

// The vector kernels take a row's sines from a stack block of columns; a block keeps any frame
// width.
constexpr std::int32_t kColumnBlock = 1024;
// Variation 3 along x walks whole rows up to this width (16 KiB of sines on the stack): timed
// here, walking 1024-column blocks down the frame one after another, which reads every source
// row and writes every output row in pieces, cost 1.3x (720p) to 1.7x (4K) as much.
constexpr std::int32_t kRowBlock = 4096;

// The sines of n columns from a column whose phase is `phase`, `step` apart; scalar loads, which
// outrun gathers from the table.
void fillSines(std::int32_t* sines, std::int32_t phase, std::int32_t step, std::int32_t n,
               const SinCosEntry* table) {
    for (std::int32_t i = 0; i < n; ++i) {
        sines[i] = table[phase].sine;
        phase = phaseMod(phase + step);
    }
}

// A row's sines for the vector kernels, read from the table a block of columns at a time.
class BlockSines {
  public:
    BlockSines(std::int32_t step, const SinCosEntry* table) : step_(step), table_(table) {}

    // Columns [x, x + n) of a row whose column 0 has `phase`; n <= kColumnBlock.
    const std::int32_t* at(std::int32_t phase, std::int32_t, std::int32_t x, std::int32_t n) {
        fillSines(sines_, rowStartPhase(phase, x, step_), step_, n, table_);
        return sines_;
    }

  private:
    std::int32_t step_;
    const SinCosEntry* table_;
    std::int32_t sines_[kColumnBlock];
};

// Variation 1's phase steps by `step` per column and twice that per row, so column x of row y
// reads entry 2y + x of one sequence of sines: a run of it, read from the table once, serves
// the rows that follow, down to one run a row for the widest frames.
class SineRun {
  public:
    SineRun(std::int32_t framePhase, std::int32_t step, const SinCosEntry* table)
        : framePhase_(framePhase), step_(step), table_(table) {}

    // Columns [x, x + n) of row y; n <= kColumnBlock.
    const std::int32_t* at(std::int32_t, std::int32_t y, std::int32_t x, std::int32_t n) {
        const std::int64_t first = 2 * std::int64_t{y} + x;
        if (first < start_ || first + n > start_ + kLength) {
            start_ = first;
            // Only the low 16 bits of the phase count, so the index may be cut to 32 bits.
            fillSines(run_, rowStartPhase(framePhase_, static_cast<std::int32_t>(first), step_),
                      step_, kLength, table_);
        }
        return run_ + (first - start_);
    }

  private:
    static constexpr std::int32_t kLength = 4 * kColumnBlock;
    std::int32_t framePhase_;
    std::int32_t step_;
    const SinCosEntry* table_;
    std::int64_t start_ = -kLength;  // no entries yet
    std::int32_t run_[kLength];
};

// A vertical pass reads each row's pixels from up to `reach` rows above or below it, scattered
// over that band; its column blocks are narrow enough that the band stays in the second-level
// cache (2 * 256 + 1 rows of 1 KiB at 4 bytes a pixel).
constexpr std::int32_t kVerticalBlock = 256;

// The bytes [from, from + bytes) towards the cache, a line at a time.
[[gnu::always_inline]] inline void prefetchBytes(const std::uint8_t* from, std::size_t bytes) {
    for (std::size_t k = 0; k < bytes; k += 64) __builtin_prefetch(from + k);
    __builtin_prefetch(from + bytes - 1);  // the last line, when `from` starts within a line
}

// The rows a vertical pass reads are scattered too widely for the processor to foresee, so the
// block's share of each row is fetched as it comes within `reach` below the row being written:
// the whole band before the first row, then one row per row.
struct VerticalPrefetch {
    const std::uint8_t* blockStart;  // column x0 of row 0 of the source
    std::size_t stride;
    std::size_t bytes;  // the block's share of a row
    std::int32_t height;
    std::int32_t reach;

    void row(std::int32_t y) const {
        const std::int32_t rows = std::min(2 * reach + 1, height);
        if (y == 0) {
            for (std::int32_t k = -reach; k < rows - reach; ++k) fetch(k);
        } else if (rows < height) {
            fetch(y + reach);
        }
    }
    void fetch(std::int32_t y) const {
        prefetchBytes(blockStart + static_cast<std::size_t>(wrapNear(y, height)) * stride, bytes);
    }
};

// The columns at the start of a row that the vector kernel did, a block at a time.
template <int Bpp, bool Opaque, Axis A, class Rows, class Sines>
std::int32_t vectorRow(const PassFrame& frame, const Rows& rows, const RowStart& row,
                       std::int32_t y, std::int32_t x, std::int32_t end, std::uint8_t* out,
                       Sines& sines) {
    while (x < end) {
        const std::int32_t n = std::min(kColumnBlock, end - x);
        const std::int32_t done = vectorColumns<Bpp, Opaque, A>(
            frame, {y, row.sourceRow, x, n, out + static_cast<std::size_t>(x) * Bpp},
            rows.lanes(row, sines.at(row.phase, y, x, n)));
        x += done;
        if (done < n) break;
    }
    return x;
}

// Columns [x0, end) of every row.
template <int Bpp, bool Opaque, Axis A, bool Vector, class Rows>
void displaceBlock(const PassFrame& frame, const Rows& rows, const SinCosEntry* table,
                   std::int32_t x0, std::int32_t end) {
    const std::size_t stride = static_cast<std::size_t>(frame.width) * Bpp;
    const std::int32_t step = rows.columnStep();
    const std::int32_t size = A == Axis::x ? frame.width : frame.height;
    const VerticalPrefetch prefetch{frame.source + static_cast<std::size_t>(x0) * Bpp, stride,
                                    static_cast<std::size_t>(end - x0) * Bpp, frame.height,
                                    rows.frameReach()};
    auto sines = sinesOf(rows, table);
    for (std::int32_t y = 0; y < frame.height; ++y) {
        if constexpr (A == Axis::y) prefetch.row(y);
        const RowStart row = rows.row(y, frame.height);
        const std::uint8_t* sourceRow =
            frame.source + static_cast<std::size_t>(row.sourceRow) * stride;
        std::uint8_t* out = frame.destination + static_cast<std::size_t>(y) * stride;
        std::int32_t x = x0;
        if (Vector && rows.reach(row) <= size) {
            x = vectorRow<Bpp, Opaque, A>(frame, rows, row, y, x0, end, out, sines);
        }
        std::int32_t phase = rowStartPhase(row.phase, x, step);
        for (; x < end; ++x) {
            const std::int32_t d = rows.displacement(row, table[phase].sine);
            const std::uint8_t* from;
            if constexpr (A == Axis::x) {
                from =
                    sourceRow + static_cast<std::size_t>(wrapCoordinate(x + d, frame.width)) * Bpp;
            } else {
                const std::int32_t sourceY = wrapCoordinate(y + d, frame.height);
                from = frame.source + static_cast<std::size_t>(sourceY) * stride +
                       static_cast<std::size_t>(x) * Bpp;
            }
            copyPixel<Bpp, Opaque>(out + static_cast<std::size_t>(x) * Bpp, from);
            phase = phaseMod(phase + step);
        }
    }
}

// Walked row by row, a vertical pass reads nearly every pixel from another cache line of a band
// of rows too tall for the first-level cache. On large frames the vertical passes walk strips of
// kStripWidth columns down the frame instead, copying each row's share of the band once into a
// ring on the stack, where every read hits.
constexpr std::int32_t kStripWidth = 16;
constexpr std::int32_t kRingReach = 256;  // twice variation 3's largest amplitude
constexpr std::int32_t kRingAhead = 16;

// One strip: columns [x0, x0 + width) of every row, displaced by at most `reach` rows.
struct StripJob {
    const PassFrame& frame;
    std::int32_t x0;
    std::int32_t width;
    std::int32_t reach;
};

// The source rows y - reach .. y + reach of a strip (wrapped into the frame) while row y is
// written; unwrapped row r sits in slot r mod rows.
template <int Bpp>
class StripRing {
  public:
    explicit StripRing(const StripJob& job)
        : column_(job.frame.source + static_cast<std::size_t>(job.x0) * Bpp),
          stride_(static_cast<std::size_t>(job.frame.width) * Bpp),
          height_(job.frame.height),
          width_(job.width),
          reach_(job.reach),
          rows_(2 * reach_ + 1),
          fillRow_(wrapCoordinate(-reach_, height_)),
          fillSlot_(wrapNear(-reach_, rows_)),
          aheadRow_(wrapCoordinate(kRingAhead - reach_, height_)) {
        for (std::int32_t k = 0; k < 2 * reach_; ++k) fill();
    }

    // Brings in row y + reach for the next row y (0 on the first call).
    void nextRow() {
        fill();
        if (++rowCount_ > 1) slot_ = slot_ + 1 == rows_ ? 0 : slot_ + 1;
    }

    std::int32_t rows() const { return rows_; }
    std::int32_t slot() const { return slot_; }  // of row y
    const std::uint8_t* pixels() const { return pixels_; }
    // The slot of row y + d, |d| <= reach.
    std::int32_t slotAt(std::int32_t d) const { return wrapNear(slot_ + d, rows_); }

  private:
    void fill() {
        std::uint8_t* to = pixels_ + static_cast<std::size_t>(fillSlot_) * width_ * Bpp;
        const std::uint8_t* from = column_ + static_cast<std::size_t>(fillRow_) * stride_;
        if (width_ == kStripWidth) {
            std::memcpy(to, from, kStripWidth * Bpp);
        } else {
            std::memcpy(to, from, static_cast<std::size_t>(width_) * Bpp);
        }
        // A row of the strip may straddle two cache lines: both are fetched.
        const std::uint8_t* ahead = column_ + static_cast<std::size_t>(aheadRow_) * stride_;
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + static_cast<std::size_t>(width_) * Bpp - 1);
        fillRow_ = fillRow_ + 1 == height_ ? 0 : fillRow_ + 1;
        fillSlot_ = fillSlot_ + 1 == rows_ ? 0 : fillSlot_ + 1;
        aheadRow_ = aheadRow_ + 1 == height_ ? 0 : aheadRow_ + 1;
    }

    const std::uint8_t* column_;
    std::size_t stride_;
    std::int32_t height_;
    std::int32_t width_;
    std::int32_t reach_;
    std::int32_t rows_;
    std::int32_t fillRow_;
    std::int32_t fillSlot_;
    std::int32_t aheadRow_;  // the row filled kRingAhead rows later, fetched towards the cache
    std::int32_t slot_ = 0;
    std::int32_t rowCount_ = 0;
    std::uint8_t pixels_[(2 * kRingReach + 1) * kStripWidth * Bpp];
};

// One row of a strip: column i moves by swing(amplitude, sines[i]) rows.
struct StripRow {
    std::int32_t amplitude;
    const std::int32_t* sines;
};

inline std::int32_t rowAmplitude(const SineWave& wave, std::int32_t y, const SinCosEntry* table) {
    return scaleBySine(wave.amplitude, table[rowStartPhase(0, y, wave.rowPhaseStep)].sine);
}

// Variation 3's strip rows: the strip's column sines, each row's amplitude.
struct Var3StripRows {
    const SineWave& wave;
    const SinCosEntry* table;
    const std::int32_t* sines;

    StripRow row(std::int32_t y) const { return {rowAmplitude(wave, y, table), sines}; }
};

// Variation 2's: one amplitude, each row's sines read from the table.
struct Var2StripRows {
    const SineWave& wave;
    const SinCosEntry* table;
    std::int32_t x0;
    std::int32_t width;
    std::int32_t sines[kStripWidth];

    StripRow row(std::int32_t y) {
        const std::int32_t phase = rowStartPhase(wave.framePhase, y, wave.rowPhaseStep);
        fillSines(sines, rowStartPhase(phase, x0, wave.columnPhaseStep), wave.columnPhaseStep,
                  width, table);
        return {wave.amplitude, sines};
    }
};

// Where the vector kernels of the passes the generic driver runs take their sines.
BlockSines sinesOf(const Var2Rows& rows, const SinCosEntry* table) {
    return {rows.columnStep(), table};
}
SineRun sinesOf(const Var1Rows& rows, const SinCosEntry* table) {
    return {rows.wave.framePhase, rows.wave.pixelPhaseStep, table};
}

// The strip rows of the vertical passes the generic driver runs.
Var2StripRows stripRowsOf(const Var2Rows& rows, const SinCosEntry* table, std::int32_t x0,
                          std::int32_t width) {
    return {rows.wave, table, x0, width, {}};
}

template <int Bpp>
std::uint8_t* stripRow(const StripJob& job, std::int32_t y) {
    return job.frame.destination +
           (static_cast<std::size_t>(y) * job.frame.width + static_cast<std::size_t>(job.x0)) * Bpp;
}

template <int Bpp, bool Opaque, class Rows>
void stripScalar(const StripJob& job, Rows& rows) {
    StripRing<Bpp> ring(job);
    for (std::int32_t y = 0; y < job.frame.height; ++y) {
        ring.nextRow();
        const StripRow row = rows.row(y);
        std::uint8_t* out = stripRow<Bpp>(job, y);
        for (std::int32_t i = 0; i < job.width; ++i) {
            const std::int32_t slot = ring.slotAt(swing(row.amplitude, row.sines[i]));
            const std::size_t from = static_cast<std::size_t>(slot) * job.width + i;
            copyPixel<Bpp, Opaque>(out + i * Bpp, ring.pixels() + from * Bpp);
        }
    }
}

#if defined(VYR_X86_GATHERS)
template <int Bpp, bool Opaque, class Rows>
VYR_AVX2 void stripAvx2(const StripJob& job, Rows& rows) {
    StripRing<Bpp> ring(job);
    const __m256i ringRows = _mm256_set1_epi32(ring.rows());
    const __m256i ringRowsLess1 = _mm256_sub_epi32(ringRows, _mm256_set1_epi32(1));
    for (std::int32_t y = 0; y < job.frame.height; ++y) {
        ring.nextRow();
        const StripRow row = rows.row(y);
        const __m256i amplitude = _mm256_set1_epi32(row.amplitude);
        const __m256i rowSlot = _mm256_set1_epi32(ring.slot());
        std::uint8_t* out = stripRow<Bpp>(job, y);
        for (int half = 0; half < 2; ++half) {
            const __m256i d = swingLanes(amplitude, loadSines(row.sines, 8 * half));
            const __m256i slot =
                wrapNearLanes(_mm256_add_epi32(rowSlot, d), ringRows, ringRowsLess1);
            const __m256i index =
                _mm256_add_epi32(_mm256_slli_epi32(slot, 4), columnLanes(8 * half));
            copyIndexedPixels<Bpp, Opaque>(out + 8 * half * Bpp, ring.pixels(), index);
        }
    }
}
#endif

template <int Bpp, bool Opaque, bool Vector, class Rows>
void strip(const StripJob& job, Rows&& rows) {
#if defined(VYR_X86_GATHERS)
    if (Vector && job.width == kStripWidth) {
        stripAvx2<Bpp, Opaque>(job, rows);
        return;
    }
#endif
    stripScalar<Bpp, Opaque>(job, rows);
}

// Blocks of columns narrow enough that the strips' output rows are still in cache for the blend.
constexpr std::int32_t kBlendBlock = 64;

// Columns [x0, x0 + n) in strips; rowsAt(s, width) gives the rows of the strip at column x0 + s.
template <int Bpp, bool Opaque, bool Vector, class RowsAt>
void walkStrips(const PassFrame& frame, std::int32_t x0, std::int32_t n, std::int32_t reach,
                const RowsAt& rowsAt, const RowBlend& blend) {
    const std::size_t stride = static_cast<std::size_t>(frame.width) * Bpp;
    for (std::int32_t b = 0; b < n; b += kBlendBlock) {
        const std::int32_t blockEnd = std::min(b + kBlendBlock, n);
        for (std::int32_t s = b; s < blockEnd; s += kStripWidth) {
            const std::int32_t width = std::min(kStripWidth, blockEnd - s);
            strip<Bpp, Opaque, Vector>({frame, x0 + s, width, reach}, rowsAt(s, width));
        }
        if (blend.with == nullptr) continue;
        const std::size_t offset = static_cast<std::size_t>(x0 + b) * Bpp;
        for (std::int32_t y = 0; y < frame.height; ++y) {
            std::uint8_t* out = frame.destination + static_cast<std::size_t>(y) * stride + offset;
            mixFxAmount(out, out, blend.with + static_cast<std::size_t>(y) * stride + offset,
                        blockEnd - b, 1, Bpp, blend.amount);
        }
    }
}

// The one driver of every pass: walks blocks of columns (whole rows along x), then rows and
// columns, steps the phase, wraps the sampled coordinate along `A` and copies the pixel. With
// `Vector`, rows whose displacements stay within one frame size start on the vector kernel.
template <int Bpp, bool Opaque, Axis A, bool Vector, class Rows>
void displaceRows(const PassFrame& frame, const Rows& rows, const SinCosEntry* table,
                  VerticalWalk walk) {
    if constexpr (A == Axis::y) {
        if (walk == VerticalWalk::strips && rows.frameReach() <= kRingReach) {
            const auto rowsAt = [&](std::int32_t s, std::int32_t width) {
                return stripRowsOf(rows, table, s, width);
            };
            walkStrips<Bpp, Opaque, Vector>(frame, 0, frame.width, rows.frameReach(), rowsAt, {});
            return;
        }
    }
    const std::int32_t block = A == Axis::x ? frame.width : kVerticalBlock;
    for (std::int32_t x0 = 0; x0 < frame.width; x0 += block) {
        displaceBlock<Bpp, Opaque, A, Vector>(frame, rows, table, x0,
                                              x0 + std::min(block, frame.width - x0));
    }
}

// Picks the kernel for the pixel size and alpha rule once per frame.
template <Axis A, bool Vector, class Rows>
void displaceFormat(const PassFrame& frame, const Rows& rows, bool opaque, const SinCosEntry* table,
                    VerticalWalk walk) {
    if (frame.bytesPerPixel == 3) {
        displaceRows<3, false, A, Vector>(frame, rows, table, walk);
    } else if (frame.bytesPerPixel == 4) {
        if (opaque) {
            displaceRows<4, true, A, Vector>(frame, rows, table, walk);
        } else {
            displaceRows<4, false, A, Vector>(frame, rows, table, walk);
        }
    }
}

template <Axis A, class Rows>
void displace(VectorKernel kernel, VerticalWalk walk, const PassFrame& frame, const Rows& rows,
              bool opaque, const SinCosEntry* table) {
    if (runsVector(kernel, frame)) {
        displaceFormat<A, true>(frame, rows, opaque, table, walk);
    } else {
        displaceFormat<A, false>(frame, rows, opaque, table, walk);
    }
}

// Variation 3's column sines are the same in every row, so they are read from the table once
// per block of columns rather than once per pixel.

// The pixels of one row of a block whose samples need no wrap: along x, columns at least
// `reach` from both edges; along y, every column of a row at least `reach` from the top and
// bottom. `reach` bounds |d| for the row.
struct Span {
    std::int32_t begin;
    std::int32_t end;
};

inline Span safeSpan(std::int32_t reach, std::int32_t position, std::int32_t size, std::int32_t x0,
                     std::int32_t n, bool alongX) {
    if (alongX) {
        const std::int32_t begin = std::clamp(reach - x0, 0, n);
        const std::int32_t end = std::clamp(size - reach - x0, begin, n);
        return {begin, end};
    }
    const bool inside = position >= reach && position < size - reach;
    return inside ? Span{0, n} : Span{0, 0};
}

// One block of columns [x0, x0 + n) through every row, the block's sines in `sines`. The
// frame and wave come by value so the stores through the output cannot make the compiler
// reload them.
template <int Bpp, bool Opaque, Axis A, bool Vector>
void var3Block(const PassFrame frame, const SineWave wave, const SinCosEntry* table,
               std::int32_t x0, const std::int32_t* sines, std::int32_t n, const RowBlend blend) {
    const std::size_t stride = static_cast<std::size_t>(frame.width) * Bpp;
    const std::uint8_t* source = frame.source;
    const std::int32_t size = A == Axis::x ? frame.width : frame.height;
    const VerticalPrefetch prefetch{source + static_cast<std::size_t>(x0) * Bpp, stride,
                                    static_cast<std::size_t>(n) * Bpp, frame.height,
                                    2 * std::abs(wave.amplitude)};
    for (std::int32_t y = 0; y < frame.height; ++y) {
        if constexpr (A == Axis::y) prefetch.row(y);
        const std::int32_t amplitude =
            scaleBySine(wave.amplitude, table[rowStartPhase(0, y, wave.rowPhaseStep)].sine);
        const std::size_t rowStart = static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = frame.destination + rowStart + static_cast<std::size_t>(x0) * Bpp;
        // |d| <= 2 |amplitude|: samples this far from every edge never wrap.
        const std::int32_t reach = 2 * std::abs(amplitude);
        const auto sample = [&](std::int32_t i, std::int32_t d, bool wrap) {
            const std::int32_t x = x0 + i;
            const std::uint8_t* from;
            if constexpr (A == Axis::x) {
                const std::int32_t sourceX = wrap ? wrapCoordinate(x + d, frame.width) : x + d;
                from = source + rowStart + static_cast<std::size_t>(sourceX) * Bpp;
            } else {
                const std::int32_t sourceY = wrap ? wrapCoordinate(y + d, frame.height) : y + d;
                from = source + static_cast<std::size_t>(sourceY) * stride +
                       static_cast<std::size_t>(x) * Bpp;
            }
            copyPixel<Bpp, Opaque>(out + static_cast<std::size_t>(i) * Bpp, from);
        };
        if (Vector && reach <= size) {
            const std::int32_t done = vectorColumns<Bpp, Opaque, A>(frame, {y, y, x0, n, out},
                                                                    SwingLanes{amplitude, sines});
            for (std::int32_t i = done; i < n; ++i) sample(i, swing(amplitude, sines[i]), true);
        } else {
            const Span safe = safeSpan(reach, y, size, x0, n, A == Axis::x);
            for (std::int32_t i = 0; i < safe.begin; ++i) {
                sample(i, swing(amplitude, sines[i]), true);
            }
            for (std::int32_t i = safe.begin; i < safe.end; ++i) {
                sample(i, swing(amplitude, sines[i]), false);
            }
            for (std::int32_t i = safe.end; i < n; ++i) sample(i, swing(amplitude, sines[i]), true);
        }
        if (blend.with != nullptr) {
            mixFxAmount(out, out, blend.with + rowStart + static_cast<std::size_t>(x0) * Bpp, n, 1,
                        Bpp, blend.amount);
        }
    }
}

template <int Bpp, bool Opaque, Axis A, bool Vector>
void var3Frame(const PassFrame& frame, const SineWave& wave, const SinCosEntry* table,
               const RowBlend& blend, VerticalWalk walk) {
    const bool strips =
        A == Axis::y && walk == VerticalWalk::strips && 2 * std::abs(wave.amplitude) <= kRingReach;
    const std::int32_t block = A == Axis::x ? kRowBlock : strips ? kColumnBlock : kVerticalBlock;
    std::int32_t sines[A == Axis::x ? kRowBlock : kColumnBlock];
    for (std::int32_t x0 = 0; x0 < frame.width; x0 += block) {
        const std::int32_t n = std::min(block, frame.width - x0);
        fillSines(sines, rowStartPhase(wave.framePhase, x0, wave.columnPhaseStep),
                  wave.columnPhaseStep, n, table);
        if (strips) {
            const auto rowsAt = [&](std::int32_t s, std::int32_t) {
                return Var3StripRows{wave, table, sines + s};
            };
            walkStrips<Bpp, Opaque, Vector>(frame, x0, n, 2 * std::abs(wave.amplitude), rowsAt,
                                            blend);
        } else {
            var3Block<Bpp, Opaque, A, Vector>(frame, wave, table, x0, sines, n, blend);
        }
    }
}

template <Axis A, bool Vector>
void var3Format(const PassFrame& frame, const SineWave& wave, bool opaque, const SinCosEntry* table,
                const RowBlend& blend, VerticalWalk walk) {
    if (frame.bytesPerPixel == 3) {
        var3Frame<3, false, A, Vector>(frame, wave, table, blend, walk);
    } else if (frame.bytesPerPixel == 4) {
        if (opaque) {
            var3Frame<4, true, A, Vector>(frame, wave, table, blend, walk);
        } else {
            var3Frame<4, false, A, Vector>(frame, wave, table, blend, walk);
        }
    }
}

template <Axis A>
void displaceVar3(VectorKernel kernel, VerticalWalk walk, const PassFrame& frame,
                  const SineWave& wave, bool opaque, const SinCosEntry* table,
                  const RowBlend& blend) {
    if (runsVector(kernel, frame)) {
        var3Format<A, true>(frame, wave, opaque, table, blend, walk);
    } else {
        var3Format<A, false>(frame, wave, opaque, table, blend, walk);
    }
}

}  // namespace

// Strips pay for copying their bands once the frame outgrows the caches: timed here, a
// 1280 x 720 frame still runs faster row by row, 1920 x 1080 and larger faster in strips.
VerticalWalk verticalWalkFor(const PassFrame& frame) {
    constexpr std::int64_t kStripsFromPixels = 1600 * 900;
    return std::int64_t{frame.width} * frame.height >= kStripsFromPixels ? VerticalWalk::strips
                                                                         : VerticalWalk::rows;
}

void sineDisplacePassVar3WithWalk(VerticalWalk walk, Axis axis, const PassFrame& frame,
                                  const SineWave& wave, bool opaque, const SinCosEntry* table,
                                  const RowBlend& blend) {
    const VectorKernel kernel = widestVectorKernel(kSineKernels);
    if (axis == Axis::x) {
        displaceVar3<Axis::x>(kernel, walk, frame, wave, opaque, table, blend);
    } else {
        displaceVar3<Axis::y>(kernel, walk, frame, wave, opaque, table, blend);
    }
}

void sineDisplacePassVar2WithWalk(VerticalWalk walk, const PassFrame& frame, const SineWave& wave,
                                  bool opaque, const SinCosEntry* table) {
    displace<Axis::y>(widestVectorKernel(kSineKernels), walk, frame, Var2Rows{wave}, opaque, table);
}

void sineDisplacePassVar3(Axis axis, const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table, const RowBlend& blend) {
    sineDisplacePassVar3WithWalk(verticalWalkFor(frame), axis, frame, wave, opaque, table, blend);
}

void sineDisplacePassVar2(const PassFrame& frame, const SineWave& wave, bool opaque,
                          const SinCosEntry* table) {
    sineDisplacePassVar2WithWalk(verticalWalkFor(frame), frame, wave, opaque, table);
}

void sineDisplacePassVar1(const PassFrame& frame, const Var1Wave& wave, const SinCosEntry* table) {
    displace<Axis::x>(widestVectorKernel(kSineKernels), VerticalWalk::rows, frame, Var1Rows{wave},
                      false, table);
}

}  // namespace sine
