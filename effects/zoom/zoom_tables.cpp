#include "zoom_tables.h"

#include <cmath>

#include "alloc.h"
#include "platform.h"
#include "sin_cos_table.h"

namespace {

// Tables smaller than this are not worth a thread team.
constexpr std::int32_t kMinParallelSide = 16;

void fillDiv3Entry(std::int32_t* table, int i) {
    table[i] = i / 3;
}

// An angle table entry; the evaluation order is fixed so every build gives the same bits.
std::uint16_t angleEntry(double direction) {
    constexpr double kFourPi = 12.566370614359172;
    constexpr double kHalfPi = 1.5707963267948966;
    return static_cast<std::uint16_t>(
        static_cast<std::int32_t>((direction + kFourPi) * 65536.0 / kHalfPi));
}

// One row of the angle table. A correctly rounded atan2 is odd in its first argument, so each
// column left of the centre takes its mirror's direction negated: half the atan2 calls, which
// are most of an instantiate (and far more under emulation).
void fillAngleRow(std::uint16_t* row, std::int32_t side, std::int32_t r) {
    const std::int32_t centre = side / 2;
    const auto rowOffset = static_cast<double>(r - centre);
    for (std::int32_t c = centre; c < side; ++c) {
        const double direction = std::atan2(static_cast<double>(c - centre), rowOffset);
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
