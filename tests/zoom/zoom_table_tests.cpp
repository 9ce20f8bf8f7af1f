// The divide-by-three and angle tables, built directly.
#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <vector>

#include "alloc.h"
#include "failing_alloc.h"
#include "zoom_model.h"
#include "zoom_tables.h"

extern "C" AllocControl* vyrTestAllocControl();

namespace {

struct Release {
    void operator()(std::int32_t* table) const { releaseBytes(table); }
};
using Table = std::unique_ptr<std::int32_t, Release>;

TEST(Div3Table, HoldsTheQuotients) {
    const Table table(buildDiv3Table());
    ASSERT_NE(table, nullptr);
    const std::pair<int, std::int32_t> cases[] = {
        {0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {764, 254}, {765, 255}, {766, 255}, {767, 255}};
    for (const auto& [i, want] : cases) EXPECT_EQ(table.get()[i], want) << i;
    for (int i = 0; i < kDiv3Entries; ++i) ASSERT_EQ(table.get()[i], i / 3) << i;
}

constexpr std::int32_t kQuarter = 65536;

struct Entry {
    std::int32_t row, column, value;
};

TEST(AngleTable, FixedTableEntries) {
    const Table table(buildAngleTable(kFixedAngleSide));
    ASSERT_NE(table, nullptr);
    auto at = [&](std::int32_t r, std::int32_t c) { return table.get()[r * kFixedAngleSide + c]; };
    const Entry cases[] = {
        {1024, 1024, 8 * kQuarter},  // atan2(0, 0)
        {1024, 1025, 9 * kQuarter},
        {1024, 2047, 9 * kQuarter},
        {1024, 0, 7 * kQuarter},
        {1024, 1023, 7 * kQuarter},
        {0, 1024, 10 * kQuarter},
        {1023, 1024, 10 * kQuarter},  // atan2(+0, negative) = pi
        {1025, 1024, 8 * kQuarter},
        {2047, 1024, 8 * kQuarter},
        {0, 1023, 6 * kQuarter + 40},  // the smallest entry
        {2047, 2047, 8 * kQuarter + kQuarter / 2},
        {1023, 1025, 9 * kQuarter + kQuarter / 2},
    };
    for (const Entry& e : cases)
        EXPECT_EQ(at(e.row, e.column), e.value) << e.row << "," << e.column;
    std::int32_t smallest = 10 * kQuarter, largest = 0;
    for (std::int32_t i = 0; i < kFixedAngleSide * kFixedAngleSide; ++i) {
        smallest = std::min(smallest, table.get()[i]);
        largest = std::max(largest, table.get()[i]);
    }
    EXPECT_EQ(smallest, 6 * kQuarter + 40);
    EXPECT_EQ(largest, 10 * kQuarter);
    // The last bit of atan2 on these two diagonals is the maths library's; either is right.
    EXPECT_GE(at(0, 0), 6 * kQuarter + kQuarter / 2 - 1);
    EXPECT_LE(at(0, 0), 6 * kQuarter + kQuarter / 2);
    EXPECT_GE(at(2047, 1), 7 * kQuarter + kQuarter / 2 - 1);
    EXPECT_LE(at(2047, 1), 7 * kQuarter + kQuarter / 2);
}

// Every entry of small and odd sides against the formula, including the sides on either
// side of the parallel threshold.
TEST(AngleTable, FrameSizedTablesFollowTheFormula) {
    for (std::int32_t side : {1, 2, 3, 15, 16, 17, 640}) {
        const Table table(buildAngleTable(side));
        ASSERT_NE(table, nullptr);
        for (std::int32_t r = 0; r < side; ++r) {
            for (std::int32_t c = 0; c < side; ++c) {
                ASSERT_EQ(table.get()[r * side + c], zoom_model::direction(side, r, c))
                    << side << ": " << r << "," << c;
            }
        }
    }
    const Table one(buildAngleTable(1));
    EXPECT_EQ(one.get()[0], 8 * kQuarter);
}

// Tables built by several threads, by one, and where the runtime declines a nested region
// are the same entry for entry.
TEST(AngleTable, ParallelAndSerialFillsAgree) {
    const int threads = omp_get_max_threads();
    auto build = [](int teamSize) {
        omp_set_num_threads(teamSize);
        return std::pair{Table(buildAngleTable(kFixedAngleSide)), Table(buildDiv3Table())};
    };
    const auto parallel = build(std::max(threads, 4));
    const auto single = build(1);
    omp_set_num_threads(threads);
    std::pair<Table, Table> nested;  // built inside an active region
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        nested = {Table(buildAngleTable(kFixedAngleSide)), Table(buildDiv3Table())};
    }
    const std::size_t entries = std::size_t{kFixedAngleSide} * kFixedAngleSide;
    auto expectSameAsParallel = [&](const std::pair<Table, Table>& other) {
        ASSERT_NE(other.first, nullptr);
        EXPECT_TRUE(
            std::equal(parallel.first.get(), parallel.first.get() + entries, other.first.get()));
        EXPECT_TRUE(std::equal(parallel.second.get(), parallel.second.get() + kDiv3Entries,
                               other.second.get()));
    };
    expectSameAsParallel(single);
    expectSameAsParallel(nested);
}

// A side whose table would pass 2^31 bytes is refused before anything is allocated; at 65536
// a 32-bit byte count would have wrapped to 0.
TEST(AngleTable, OversizedSidesAreRefused) {
    EXPECT_LE(angleTableBytes(23170), kMaxAngleTableBytes);
    EXPECT_GT(angleTableBytes(23171), kMaxAngleTableBytes);
    AllocControl& control = *vyrTestAllocControl();
    for (std::int32_t side : {23171, 65535, 65536, -1}) {
        const std::int64_t calls = control.calls;
        EXPECT_EQ(buildAngleTable(side), nullptr) << side;
        EXPECT_EQ(control.calls, calls) << side;
    }
}

}  // namespace
