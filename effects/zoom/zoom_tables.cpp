#include "zoom_tables.h"

#include <cmath>
#include <iterator>

#include "alloc.h"
#include "platform.h"
#include "sin_cos_table.h"

namespace {

// Tables smaller than this are not worth a thread team.
constexpr std::int32_t kMinParallelSide = 16;

void fillDiv3Entry(std::int32_t* table, int i) {
    table[i] = i / 3;
}

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kFourPi = 12.566370614359172;

// An angle table entry; the evaluation order is fixed so every build gives the same bits.
std::uint16_t angleEntry(double direction) {
    return static_cast<std::uint16_t>(
        static_cast<std::int32_t>((direction + kFourPi) * 65536.0 / kHalfPi));
}

// atan(t) for t in [0, 1] as atan(c) + atan((t - c) / (1 + t c)), c the nearest of
// tan(k pi / 16), k = 0..4, which brings the second ratio within tan(pi / 32) < 0.1; its atan by
// the alternating series to u^11, whose first term left out, and so its error, is below 1e-14.
constexpr double kTanSixteenths[] = {0.0, 0.19891236737965800, 0.41421356237309503,
                                     0.66817863791929890, 1.0};
constexpr double kTanOddThirtySeconds[] = {0.09849140335716425, 0.30334668360734240,
                                           0.53451113595079150, 0.82067879082866020};
constexpr double kAtanSeries[] = {1.0, -1.0 / 3, 1.0 / 5, -1.0 / 7, 1.0 / 9, -1.0 / 11};
constexpr double kPiSixteenths = kPi / 16;
constexpr double kEntriesPerRadian = 65536.0 / kHalfPi;

// Far wider than the approximation's error (below 1e-13 radians with its roundings, and the
// maths library's half an ulp of pi) scaled as the entry scales it (x 41722), and than the few
// ulps by which a product by kEntriesPerRadian differs from the entry's own scaling.
constexpr double kScaledMargin = 1e-6;

// The entry of every direction within the margin of the scaled direction `scaled` when they all
// agree, else -1.
std::int32_t settledEntry(double scaled) {
    const auto low = static_cast<std::int32_t>(scaled - kScaledMargin);
    const auto high = static_cast<std::int32_t>(scaled + kScaledMargin);
    return low == high ? low : -1;
}

struct ColumnPair {
    std::int32_t right, left;  // the settled entries, or -1
};

// The entries of the column pair at offset x >= 0 from the centre, row offset y, not both zero:
// atan2(x, y) from atan of the smaller offset over the larger, without branches, so that the
// row's columns overlap.
ColumnPair approxColumnPair(double x, double y) {
    const double ay = std::fabs(y);
    const double small = x < ay ? x : ay;
    const double large = x < ay ? ay : x;
    int k = 0;
    for (double edge : kTanOddThirtySeconds) k += small > edge * large ? 1 : 0;
    const double c = kTanSixteenths[k];
    const double u = (small - c * large) / (large + c * small);  // (t - c) / (1 + t c)
    const double u2 = u * u;
    double series = 0.0;
    for (std::size_t n = std::size(kAtanSeries); n-- > 0;) series = kAtanSeries[n] + u2 * series;
    const double ofRatio = k * kPiSixteenths + u * series;
    const double ofY = x <= ay ? ofRatio : kHalfPi - ofRatio;  // atan2(x, |y|)
    const double direction = y < 0.0 ? kPi - ofY : ofY;
    return {settledEntry((kFourPi + direction) * kEntriesPerRadian),
            settledEntry((kFourPi - direction) * kEntriesPerRadian)};
}

// One row of the angle table: entry for entry what std::atan2 gives, without calling it for
// nearly every entry. An approximated entry is kept only where every direction within the
// margin gives it: atan2 lies there and the scaling is monotonic, so the entry is atan2's. The
// rest call it: the centre, the axes and diagonals, whose directions fall on an entry's edge,
// and the few others near an edge. A correctly rounded atan2 is odd in its first argument, so
// each column left of the centre takes its mirror's direction negated.
void fillAngleRow(std::uint16_t* row, std::int32_t side, std::int32_t r) {
    const std::int32_t centre = side / 2;
    const auto rowOffset = static_cast<double>(r - centre);
    for (std::int32_t c = centre; c < side; ++c) {
        const auto columnOffset = static_cast<double>(c - centre);
        const ColumnPair pair = c != centre || r != centre
                                    ? approxColumnPair(columnOffset, rowOffset)
                                    : ColumnPair{-1, -1};
        if (pair.right >= 0 && pair.left >= 0) {
            row[c] = static_cast<std::uint16_t>(pair.right);
            if (c > centre) row[2 * centre - c] = static_cast<std::uint16_t>(pair.left);
            continue;
        }
        const double direction = std::atan2(columnOffset, rowOffset);
        row[c] = angleEntry(direction);
        if (c > centre) row[2 * centre - c] = angleEntry(-direction);
    }
    // An even side's first column has no mirror.
    if (side % 2 == 0) row[0] = angleEntry(std::atan2(static_cast<double>(-centre), rowOffset));
}

}  // namespace

std::int32_t* buildDiv3Table() {
    auto* table = allocateArray<std::int32_t>(kDiv3Entries);
    if (table == nullptr) return nullptr;
    keepLibraryLoaded();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < kDiv3Entries; ++i) fillDiv3Entry(table, i);
    return table;
}

std::uint16_t* buildAngleTable(std::int32_t side) {
    if (side < 0 || angleTableEntries(side) > kMaxAngleTableEntries) return nullptr;
    auto* table = allocateArray<std::uint16_t>(std::size_t(side) * std::size_t(side));
    if (table == nullptr) return nullptr;
    keepLibraryLoaded();
#pragma omp parallel for schedule(static) if (side >= kMinParallelSide)
    for (std::int32_t r = 0; r < side; ++r) {
        fillAngleRow(table + std::ptrdiff_t(r) * side, side, r);
    }
    return table;
}

bool createDiv3Tables(PlugObj& obj) {
    auto& record = static_cast<Div3Obj&>(obj);
    record.fSinCosTable = buildSinCosTable();
    if (record.fSinCosTable == nullptr) return false;
    record.fDiv3Table = buildDiv3Table();
    return record.fDiv3Table != nullptr;
}

bool createAngleTables(PlugObj& obj, std::int32_t side) {
    auto& record = static_cast<AngleObj&>(obj);
    record.fAngleTableSide = side;
    record.fAngleTable = buildAngleTable(side);
    return record.fAngleTable != nullptr && createDiv3Tables(obj);
}

void destroyDiv3Tables(PlugObj& obj) {
    auto& record = static_cast<Div3Obj&>(obj);
    releaseBytes(record.fDiv3Table);
    record.fDiv3Table = nullptr;
    releaseSinCosTable(record.fSinCosTable);
}

void destroyAngleTables(PlugObj& obj) {
    auto& record = static_cast<AngleObj&>(obj);
    releaseBytes(record.fAngleTable);
    record.fAngleTable = nullptr;
    destroyDiv3Tables(obj);
}
