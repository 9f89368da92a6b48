// The table's vertical layout and its reuse pools, apart from any view.
#include "platform/kit/ReusePool.h"
#include "platform/kit/TableGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orv::platform::kit;

namespace {

// Builds table layouts from plain heights and asks them for positions, then checks the pool that
// hands back used views. A layout is constant once built: each span starts where the one before it
// ends, so any wrong height would shift everything below it. Range queries run on those same
// spans. The tests share nothing.
TEST(TableGeometry, ThreeSectionsStackHeaderRowsAndFooters) {
    // A 10-point table header, three sections with 40-point headers and 0.01-point footers, a
    // 30-point table footer.
    const TableGeometry g(10,
        {{40, {50, 60}, 0.01}, {40, {70}, 0.01}, {40, {20, 30, 40}, 0.01}}, 30);
    EXPECT_EQ(g.numberOfSections(), 3);
    EXPECT_EQ(g.numberOfRows(2), 3);
    EXPECT_EQ(g.numberOfRows(3), 0);
    EXPECT_DOUBLE_EQ(g.header(0)->y, 10);
    EXPECT_DOUBLE_EQ(g.row({0, 0})->y, 50);
    EXPECT_DOUBLE_EQ(g.row({0, 1})->y, 100);
    EXPECT_DOUBLE_EQ(g.footer(0)->y, 160);
    // Each position is a running sum: 10 + 40 + 50 + 60 = 160, plus the 0.01 footer. The tiny
    // footers add up, so the table footer begins at 400.03 rather than 400.
    EXPECT_DOUBLE_EQ(g.header(1)->y, 160.01);
    EXPECT_DOUBLE_EQ(g.row({1, 0})->y, 200.01);
    EXPECT_DOUBLE_EQ(g.header(2)->y, 270.02);
    EXPECT_DOUBLE_EQ(g.row({2, 2})->y, 360.02);
    EXPECT_DOUBLE_EQ(g.row({2, 2})->maxY(), 400.02);
    EXPECT_DOUBLE_EQ(g.tableFooter().y, 400.03);
    EXPECT_DOUBLE_EQ(g.contentHeight(), 430.03);
}

TEST(TableGeometry, EveryIndexIsBoundsChecked) {
    const TableGeometry g(0, {{0, {10}, 0}}, 0);
    // One past the last row, a negative row and a section that does not exist each give an empty
    // result instead of reading out of bounds.
    EXPECT_FALSE(g.row({0, 1}));
    EXPECT_FALSE(g.row({0, -1}));
    EXPECT_FALSE(g.row({1, 0}));
    EXPECT_FALSE(g.row({-1, 0}));
    EXPECT_FALSE(g.header(1));
    EXPECT_FALSE(g.footer(-1));
    EXPECT_TRUE(TableGeometry().rowsIn(0, 100).empty());
}

TEST(TableGeometry, BadHeightsCountAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Negative, NaN and infinite heights count as nothing, which leaves the row of 20, starting at
    // 0. A single NaN let into the sum would make every later position NaN.
    const TableGeometry g(-5, {{nan, {-10, inf, 20}, -1}}, nan);
    EXPECT_DOUBLE_EQ(g.contentHeight(), 20);
    EXPECT_DOUBLE_EQ(g.row({0, 2})->y, 0);
}

TEST(TableGeometry, VisibleRowsUseClosedSpansSoAZeroHeightFirstRowShows) {
    // The rows span 0 to 0, 0 to 50, 50 to 100 and 100 to 100. With closed ends a row without
    // height still meets a range that touches its point; half-open spans would lose it.
    const TableGeometry g(0, {{0, {0, 50, 50, 0}, 0}}, 0);
    using Rows = std::vector<IndexPath>;
    EXPECT_EQ(g.rowsIn(0, 40), (Rows{{0, 0}, {0, 1}}));
    // Touching edges count on both sides.
    EXPECT_EQ(g.rowsIn(50, 50), (Rows{{0, 1}, {0, 2}}));
    EXPECT_EQ(g.rowsIn(100, 200), (Rows{{0, 2}, {0, 3}}));
    EXPECT_EQ(g.rowsIn(0.5, 49), (Rows{{0, 1}}));
    EXPECT_TRUE(g.rowsIn(101, 200).empty());
    // A range whose end lies before its start gives no rows.
    EXPECT_TRUE(g.rowsIn(40, 10).empty());
}

TEST(TableGeometry, HeadersInTheVisibleRange) {
    // The headers span 0 to 40 and 140 to 180; the third sits at 280 without height. A range from
    // 30 to 150 therefore meets the first two.
    const TableGeometry g(0, {{40, {100}, 0}, {40, {100}, 0}, {0, {100}, 0}}, 0);
    EXPECT_EQ(g.headersIn(0, 100), (std::vector<int>{0}));
    EXPECT_EQ(g.headersIn(30, 150), (std::vector<int>{0, 1}));
    EXPECT_TRUE(g.headersIn(281, 380).empty()); // section 2's header has no height
}

TEST(ReusePool, KeepsViewsPerIdentifierLastInFirstOut) {
    ReusePool<int> pool;
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
    pool.put(QStringLiteral("text"), a);
    pool.put(QStringLiteral("text"), b);
    pool.put(QStringLiteral("photo"), c);
    // A null view is not stored: the count below stays at 2, and the third take finds the pool
    // empty.
    pool.put(QStringLiteral("text"), nullptr);
    EXPECT_EQ(pool.count(QStringLiteral("text")), 2);
    // Shared pointers compare by address, so this checks that the very view put in last comes out
    // first.
    EXPECT_EQ(pool.take(QStringLiteral("text")), b);
    EXPECT_EQ(pool.take(QStringLiteral("text")), a);
    EXPECT_EQ(pool.take(QStringLiteral("text")), nullptr);
    EXPECT_EQ(pool.take(QStringLiteral("file")), nullptr);
    EXPECT_EQ(pool.take(QStringLiteral("photo")), c);
}

} // namespace
