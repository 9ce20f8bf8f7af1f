// The divide-by-three and angle tables, built directly.
#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <vector>

#include "alloc.h"
#include "failing_alloc.h"
#include "zoom_model.h"
#include "zoom_tables.h"

namespace {

struct Release {
    void operator()(void* table) const { releaseBytes(table); }
};
using Table = std::unique_ptr<std::int32_t, Release>;
using AngleTable = std::unique_ptr<std::uint16_t, Release>;

TEST(Div3Table, HoldsTheQuotients) {
    const Table table(buildDiv3Table());
    ASSERT_NE(table, nullptr);
    const std::pair<int, std::int32_t> cases[] = {
        {0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {764, 254}, {765, 255}, {766, 255}, {767, 255}};
    for (const auto& [i, want] : cases) EXPECT_EQ(table.get()[i], want) << i;
    for (int i = 0; i < kDiv3Entries; ++i) ASSERT_EQ(table.get()[i], i / 3) << i;
}

constexpr std::int32_t kQuarter = 65536;

// An entry keeps the low 16 bits of the direction: whole quarter turns drop out.
struct Entry {
    std::int32_t row, column, direction;
};

TEST(AngleTable, FixedTableEntries) {
    const AngleTable table(buildAngleTable(kFixedAngleSide));
    ASSERT_NE(table, nullptr);
    auto at = [&](std::int32_t r, std::int32_t c) { return table.get()[r * kFixedAngleSide + c]; };
    const Entry cases[] = {
        {1024, 1024, 8 * kQuarter},  // atan2(0, 0)
        {1024, 1025, 9 * kQuarter},
        {1024, 0, 7 * kQuarter},
        {0, 1024, 10 * kQuarter},
        {1023, 1024, 10 * kQuarter},  // atan2(+0, negative) = pi
        {2047, 1024, 8 * kQuarter},
        {0, 1023, 6 * kQuarter + 40},   // the smallest direction
        {0, 1025, 10 * kQuarter - 41},  // just short of a whole turn: the top bits wrap
        {1023, 0, 7 * kQuarter - 41},   // just short of a quarter
        {2047, 2047, 8 * kQuarter + kQuarter / 2},
        {1023, 1025, 9 * kQuarter + kQuarter / 2},
    };
    for (const Entry& e : cases) {
        EXPECT_EQ(at(e.row, e.column), e.direction & 0xFFFF) << e.row << "," << e.column;
        EXPECT_EQ(e.direction, zoom_model::direction(kFixedAngleSide, e.row, e.column))
            << e.row << "," << e.column;
    }
    // The last bit of atan2 on these two diagonals is the maths library's; either is right.
    EXPECT_GE(at(0, 0), kQuarter / 2 - 1);
    EXPECT_LE(at(0, 0), kQuarter / 2);
    EXPECT_GE(at(2047, 1), kQuarter / 2 - 1);
    EXPECT_LE(at(2047, 1), kQuarter / 2);
}

// Every entry against the formula: small and odd sides, those on either side of the parallel
// threshold, a frame's and the fixed table's, whose entries mostly come from an approximation
// and fall back to atan2 near an entry's edge.
TEST(AngleTable, FrameSizedTablesFollowTheFormula) {
    for (std::int32_t side : {1, 2, 3, 15, 16, 17, 640, 1081, kFixedAngleSide}) {
        const AngleTable table(buildAngleTable(side));
        ASSERT_NE(table, nullptr);
        for (std::int32_t r = 0; r < side; ++r) {
            for (std::int32_t c = 0; c < side; ++c) {
                ASSERT_EQ(table.get()[r * side + c], zoom_model::direction(side, r, c) & 0xFFFF)
                    << side << ": " << r << "," << c;
            }
        }
    }
    const AngleTable one(buildAngleTable(1));
    EXPECT_EQ(one.get()[0], 0);
}

// Tables built by several threads, by one, and where the runtime declines a nested region
// are the same entry for entry.
TEST(AngleTable, ParallelAndSerialFillsAgree) {
    const int threads = omp_get_max_threads();
    auto build = [](int teamSize) {
        omp_set_num_threads(teamSize);
        return std::pair{AngleTable(buildAngleTable(kFixedAngleSide)), Table(buildDiv3Table())};
    };
    const auto parallel = build(std::max(threads, 4));
    const auto single = build(1);
    omp_set_num_threads(threads);
    std::pair<AngleTable, Table> nested;  // built inside an active region
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        nested = {AngleTable(buildAngleTable(kFixedAngleSide)), Table(buildDiv3Table())};
    }
    const std::size_t entries = std::size_t{kFixedAngleSide} * kFixedAngleSide;
    auto expectSameAsParallel = [&](const std::pair<AngleTable, Table>& other) {
        ASSERT_NE(other.first, nullptr);
        EXPECT_TRUE(
            std::equal(parallel.first.get(), parallel.first.get() + entries, other.first.get()));
        EXPECT_TRUE(std::equal(parallel.second.get(), parallel.second.get() + kDiv3Entries,
                               other.second.get()));
    };
    expectSameAsParallel(single);
    expectSameAsParallel(nested);
}

// A side whose table of 32-bit directions would pass 2^31 bytes is refused before anything is
// allocated; at 65536 a 32-bit entry count would have wrapped to 0.
TEST(AngleTable, OversizedSidesAreRefused) {
    EXPECT_LE(angleTableEntries(23170), kMaxAngleTableEntries);
    EXPECT_GT(angleTableEntries(23171), kMaxAngleTableEntries);
    AllocControl& control = *vyrTestAllocControl();
    for (std::int32_t side : {23171, 65535, 65536, -1}) {
        const std::int64_t calls = control.calls;
        EXPECT_EQ(buildAngleTable(side), nullptr) << side;
        EXPECT_EQ(control.calls, calls) << side;
    }
}

}  // namespace
