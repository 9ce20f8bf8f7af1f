/*
 * Builds the 16.16 sine/cosine table, where entry k holds sin and cos of 2*pi*k/65536, scaled by
 * 65536 and truncated toward zero; releaseSinCosTable frees a table and nulls the caller's
 * pointer.
 */
#include "sin_cos_table.h"

#include <cmath>

#include "alloc.h"

SinCosEntry* buildSinCosTable() {
    auto* table = allocateArray<SinCosEntry>(kSinCosEntries);
    if (table == nullptr) return nullptr;
    constexpr double kTwoPi = 6.283185307179586;
    for (int k = 0; k < kSinCosEntries; ++k) {
        // 0x1p-16 is 1/65536, so k = 16384 gives pi/2.
        const double angle = (k * kTwoPi) * 0x1p-16;
        table[k].sine = static_cast<std::int32_t>(std::sin(angle) * 65536.0);
        table[k].cosine = static_cast<std::int32_t>(std::cos(angle) * 65536.0);
    }
    // The quarter turns are exact whatever the maths library rounds sin and cos to there.
    constexpr SinCosEntry kQuarterTurns[] = {{0, 65536}, {65536, 0}, {0, -65536}, {-65536, 0}};
    for (int quarter = 0; quarter < 4; ++quarter) table[quarter * 16384] = kQuarterTurns[quarter];
    return table;
}

void releaseSinCosTable(SinCosEntry*& table) {
    releaseBytes(table);
    table = nullptr;
}
