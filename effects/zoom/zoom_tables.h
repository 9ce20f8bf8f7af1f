// The lookup tables of the zoom plug-ins that key on pixel brightness, and the instance
// records that hold them.
#pragma once

#include <cstdint>

#include "plugin.h"

inline constexpr int kDiv3Entries = 768;
// VyrKelvaron2's angle table, whatever its frame size.
inline constexpr std::int32_t kFixedAngleSide = 2048;
// No angle table may hold more entries than this: 2^31 bytes of 32-bit directions, the
// bound the sides it refuses are drawn by, kept though an entry is stored in 16 bits.
inline constexpr std::uint64_t kMaxAngleTableEntries = std::uint64_t{1} << 29;

// S * S, computed where it cannot overflow.
constexpr std::uint64_t angleTableEntries(std::int32_t side) {
    const auto s = static_cast<std::uint64_t>(side);
    return s * s;
}

// Entry i is i / 3: a pixel's brightness from the sum of its three colour bytes. Null when
// memory is exhausted.
std::int32_t* buildDiv3Table();

// side x side directions, row by row: entry (r, c) is the low 16 bits of
// trunc((atan2(c - C, r - C) + 4 pi) * 65536 / (pi / 2)) with C = side / 2, the index into the
// sine table at four times the direction; the displacing pass reads nothing else of it. Rows
// are filled in parallel from a side of 16 on, when the runtime grants a parallel region. Null
// when memory is exhausted or the table would exceed kMaxAngleTableEntries.
std::uint16_t* buildAngleTable(std::int32_t side);

// Records of the brightness-keyed plug-ins; the per-channel ones use PlugObj as it is.
struct Div3Obj : PlugObj {
    std::int32_t* fDiv3Table;
};

struct AngleObj : Div3Obj {
    std::uint16_t* fAngleTable;
    std::int32_t fAngleTableSide;
};

// Instantiate's table steps, each in its plug-in's order; false on a failed allocation, with
// what was built left for destroy to free.
bool createDiv3Tables(PlugObj& obj);  // fSinCosTable, then fDiv3Table
// fAngleTable of the given side (kept in fAngleTableSide), then the two above.
bool createAngleTables(PlugObj& obj, std::int32_t side);
// Free what the matching create step built, fSinCosTable last.
void destroyDiv3Tables(PlugObj& obj);
void destroyAngleTables(PlugObj& obj);
