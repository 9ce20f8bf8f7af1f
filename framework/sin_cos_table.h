// The 16.16 sine/cosine table every effect family turns and waves with.
#pragma once

#include <cstdint>

// One entry of the table; index k stands for the angle 2*pi*k/65536.
struct SinCosEntry {
    std::int32_t sine;
    std::int32_t cosine;
};

inline constexpr int kSinCosEntries = 65536;

// A new table of kSinCosEntries entries, or null when memory is exhausted.
SinCosEntry* buildSinCosTable();
// Frees a table buildSinCosTable made (or nothing, for null) and nulls the pointer.
void releaseSinCosTable(SinCosEntry*& table);
