// The table view: exact heights, sections and headers, which rows are displayed and when,
// reuse, reloads that keep the offset, scrolling to a row and selection.
#include "KitFixture.h"

#include "platform/kit/Control.h"
#include "platform/kit/TableView.h"

#include <QStringList>

#include <vector>

using namespace orv::platform::kit;

namespace {

// Drives a table view from a source whose row heights are plain numbers, and checks the layout,
// the cells and the offset that result. A test fills the source's sections, calls reloadData to
// have them read, and then lays out the window or moves the offset to bring cells in. The source
// logs each row displayed or selected, and the tests clear that log between steps to see what one
// step caused. The fixture's table shows 600 points, which decides how many rows are expected on
// screen.
const QString RowId = QStringLiteral("row");

// Answers as both data source and delegate. Row counts and heights come from the same vectors, so
// they cannot disagree; after changing them a test has to call reloadData.
class Source : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::vector<double>> sections;
    double headerHeight = 0;
    QStringList log;
    // Paths in the order of their willDisplayCell calls, so a path appears again when its row is
    // displayed again.
    std::vector<IndexPath> displayed;
    std::function<void(TableViewCell&, IndexPath)> onDisplay;
    // When set, it replaces the default way of getting a cell, and cells it creates are not
    // counted in made.
    std::function<std::shared_ptr<TableViewCell>(TableView&, IndexPath)> makeCell;
    int made = 0;

    int numberOfSections(TableView&) override { return int(sections.size()); }
    // The checked access throws if the table asks for a section that does not exist, so a stray
    // request does not pass unnoticed.
    int numberOfRows(TableView&, int section) override { return int(sections.at(section).size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        if (makeCell)
            return makeCell(table, path);
        // A pooled cell comes first and a new one is built only when there is none, so made shows
        // how well cells are reused.
        auto cell = table.dequeueReusableCell(RowId);
        if (!cell) {
            cell = make<TableViewCell>(RowId);
            ++made;
        }
        return cell;
    }
    double heightForRow(TableView&, IndexPath path) override {
        ++measured;
        return sections.at(path.section).at(path.row);
    }
    //! When set, every row is estimated at this height until displayed.
    double estimate = -1;
    // Counts heightForRow calls, which shows whether the table measured every row or only those it
    // needed.
    int measured = 0;
    double estimatedHeightForRow(TableView&, IndexPath) override { return estimate; }
    double heightForHeader(TableView&, int) override { return headerHeight; }
    // Each section ends with this sliver, which is why the expected positions further down carry
    // hundredths.
    double heightForFooter(TableView&, int) override { return 0.01; }
    std::shared_ptr<View> viewForHeader(TableView&, int section) override {
        if (headerHeight <= 0)
            return {};
        auto header = make<View>();
        header->setIdentifier(QStringLiteral("header %1").arg(section));
        return header;
    }
    // Writes the frame and the parent into the log at the moment of the call, since both may have
    // changed by the time a test looks at the cell.
    void willDisplayCell(TableView& table, TableViewCell& cell, IndexPath path) override {
        // The cell has its frame and is not added yet.
        log << QStringLiteral("%1.%2 y=%3 h=%4 %5")
                   .arg(path.section)
                   .arg(path.row)
                   .arg(cell.frame().y())
                   .arg(cell.frame().height())
                   .arg(cell.superview() == &table ? QStringLiteral("added") : QStringLiteral("not added"));
        displayed.push_back(path);
        if (onDisplay)
            onDisplay(cell, path);
    }
    void didSelectRow(TableView&, IndexPath path) override { log << QStringLiteral("select %1.%2").arg(path.section).arg(path.row); }
};

class TableTest : public orv::test::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        table = make<TableView>();
        table->setFrame(QRectF(0, 0, 375, 600));
        table->setDataSource(source);
        table->setDelegate(source);
        window->addSubview(table);
    }

    // One section of equal rows.
    std::vector<std::vector<double>> rows(int count, double height) { return {std::vector<double>(count, height)}; }

    std::shared_ptr<TableView> table;
    std::shared_ptr<Source> source = std::make_shared<Source>();
};

TEST_F(TableTest, ThreeSectionsAreMeasuredOnReloadWithHeadersPlaced) {
    source->sections = {{50, 60}, {70}, {20, 30, 40}};
    source->headerHeight = 40;
    auto header = make<View>();
    header->setFrame(QRectF(0, 0, 10, 10)); // only its height counts
    table->setTableHeaderView(header);
    table->reloadData();
    // Known on return, before any layout: 10 + 3 × 40.01 + 270.
    EXPECT_DOUBLE_EQ(table->contentSize().height(), 10 + 3 * 40.01 + 270);
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRows(2), 3);
    EXPECT_EQ(table->numberOfRows(3), 0);
    EXPECT_EQ(table->rectForRow({1, 0}), QRectF(0, 10 + 40 + 110 + 0.01 + 40, 375, 70));
    EXPECT_EQ(table->rectForRow({2, 2}), QRectF(0, 360.02, 375, 40));
    EXPECT_EQ(header->frame(), QRectF(0, 0, 375, 10));
    // Positions were known without a layout, but the cells and header views checked below come
    // with one.
    window->layoutIfNeeded();
    ASSERT_NE(table->headerView(2), nullptr);
    EXPECT_EQ(table->headerView(2)->frame(), QRectF(0, 270.02, 375, 40));
    // The content is 400.03 points high and the viewport 600, so all six rows show.
    EXPECT_EQ(table->visibleCells().size(), 6u);
    EXPECT_EQ(table->cellForRow({2, 1})->frame(), QRectF(0, 330.02, 375, 30));
    EXPECT_EQ(table->cellForRow({2, 3}), nullptr);
    EXPECT_EQ(table->cellForRow({-1, 0}), nullptr);
}

TEST_F(TableTest, AZeroHeightFirstRowIsDisplayedFramedBeforeItIsAdded) {
    // The last row starts at 400.01, still inside the 600-point viewport, so all five rows are
    // expected.
    source->sections = {{0, 50, 50}, {300, 300}};
    table->reloadData();
    window->layoutIfNeeded();
    ASSERT_GE(source->log.size(), 1);
    EXPECT_EQ(source->log.front(), QStringLiteral("0.0 y=0 h=0 not added"));
    EXPECT_EQ(source->displayed, (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}));
    EXPECT_EQ(table->cellForRow({0, 0})->superview(), table.get());

    // Scrolled so that the zero-height row sits exactly on the top edge, it still shows; one
    // point further it leaves.
    source->sections = {{300, 0, 300}};
    table->reloadData();
    // The content is 600.01 points high, so there is almost nothing to scroll. The test relies on
    // setContentOffset not clamping: otherwise the row at 300 would still show after the move to
    // 301.
    table->setContentOffset({0, 300});
    EXPECT_NE(table->cellForRow({0, 1}), nullptr);
    table->setContentOffset({0, 301});
    EXPECT_EQ(table->cellForRow({0, 1}), nullptr);
}

TEST_F(TableTest, OnlyNewlyVisibleRowsAreAskedForUntilAReloadMakesAllNewAgain) {
    source->sections = rows(40, 100);
    table->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(source->displayed.size(), 7u); // 0 to 600 closed: rows 0..6
    source->displayed.clear();
    table->setContentOffset({0, 150});
    window->layoutIfNeeded();
    // The view now covers 150 to 750. Rows 1 to 6 keep their cells, row 0 leaves, and row 7 is the
    // one newcomer to be announced.
    EXPECT_EQ(source->displayed, (std::vector<IndexPath>{{0, 7}}));
    source->displayed.clear();
    table->reloadData();
    EXPECT_EQ(table->contentOffset(), QPointF(0, 150)); // a reload never moves the offset
    EXPECT_EQ(table->visibleCells().size(), 7u);
    EXPECT_EQ(source->displayed.size(), 7u);
    // Row 7 took the cell that row 0 gave up, and the reload used the same seven again.
    EXPECT_EQ(source->made, 7); // the scroll and the reload reused the cells it had
}

TEST_F(TableTest, AReloadThatKeepsTheOffsetAfterRowsWereAddedAbove) {
    source->sections = rows(20, 50);
    table->reloadData();
    table->setContentOffset({0, 300});
    window->layoutIfNeeded();
    // The top row is looked up rather than assumed: with closed spans, row 5, which ends exactly
    // at the offset of 300, also counts as visible.
    auto* before = table->visibleCells().front();
    const int row = table->indexPathForCell(before)->row;
    // Converting to a null view gives window coordinates, so the rect can be compared after the
    // offset has changed.
    const QRectF onScreen = before->convertRect(before->bounds(), nullptr);

    const double h0 = table->contentSize().height();
    const double y0 = table->contentOffset().y();
    // Ten rows of 50 go in front, so the old rows move 500 points down and their indexes rise by
    // 10.
    std::vector<double> more(10, 50);
    more.insert(more.end(), source->sections[0].begin(), source->sections[0].end());
    source->sections = {more};
    table->reloadData();
    const double h1 = table->contentSize().height();
    EXPECT_DOUBLE_EQ(h1 - h0, 500);
    // The reload leaves the offset alone, so the caller adds the growth of the content: 300 + 500
    // = 800. Without this the new rows would push the old ones down the screen.
    table->setContentOffset({0, y0 + h1 - h0});
    auto* after = table->cellForRow({0, row + 10});
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->convertRect(after->bounds(), nullptr), onScreen);
}

TEST_F(TableTest, ReuseFromACellOfThreeActionsToOneFiresOnlyTheNewAction) {
    // A cell keeps its buttons; configuring a row sets one action per button and removes the
    // buttons it does not need, as the message cells do.
    class ActionCell : public TableViewCell {
    public:
        using TableViewCell::TableViewCell;
        std::vector<std::shared_ptr<Control>> buttons;
        int reused = 0;
        // Counts the calls, so the test can tell a reused cell from a fresh one.
        void prepareForReuse() override { ++reused; }
        void configure(int actions, std::vector<QString>& fired, int row) {
            // Surplus buttons leave the view as well as the list; dropping them from the list
            // alone would not take them out of the content view.
            while (int(buttons.size()) > actions) {
                buttons.back()->removeFromSuperview();
                buttons.pop_back();
            }
            while (int(buttons.size()) < actions) {
                auto button = make<Control>();
                contentView()->addSubview(button);
                buttons.push_back(button);
            }
            for (int i = 0; i < actions; ++i) {
                buttons[i]->setFrame(QRectF(10, 10 + i * 30, 100, 25));
                // Setting the action again has to replace the one from the cell's previous row.
                // The row and index are captured by value, so each closure reports the row it was
                // configured for.
                buttons[i]->setAction(ControlEventTouchUpInside,
                    [&fired, row, i](Control&) { fired.push_back(QStringLiteral("row %1 action %2").arg(row).arg(i)); });
            }
        }
    };
    std::vector<QString> fired;
    std::vector<ActionCell*> cells;
    source->sections = rows(30, 100);
    source->makeCell = [&](TableView& table, IndexPath path) {
        // The cast is unchecked and holds because the factory registered below makes ActionCells
        // for this identifier. Dequeuing with a path falls back on that factory when the pool is
        // empty.
        auto cell = std::static_pointer_cast<ActionCell>(table.dequeueReusableCell(RowId, path));
        cell->configure(path.row == 0 ? 3 : 1, fired, path.row);
        cells.push_back(cell.get());
        return cell;
    };
    table->registerCell(RowId, [] { return make<ActionCell>(RowId); });
    table->reloadData();
    window->layoutIfNeeded();
    ActionCell* first = static_cast<ActionCell*>(table->cellForRow({0, 0}));
    ASSERT_EQ(first->buttons.size(), 3u);

    // Scroll row 0 away; the next new row gets its cell back.
    table->setContentOffset({0, 150});
    window->layoutIfNeeded();
    EXPECT_EQ(table->cellForRow({0, 7}), first);
    EXPECT_EQ(first->reused, 1);
    EXPECT_EQ(first->buttons.size(), 1u);
    // Taps the middle of the 100 by 25 button in window coordinates. Row 7 now starts at 550 on
    // screen, so the button lies inside the viewport.
    tap(first->buttons[0]->convertPoint(QPointF(50, 12), nullptr));
    // Exactly one entry: neither an action left over from row 0 nor a removed button has fired.
    EXPECT_EQ(fired, (std::vector<QString>{QStringLiteral("row 7 action 0")}));
}

TEST_F(TableTest, DequeueWithoutAPooledCellOrAFactoryIsNull) {
    EXPECT_EQ(table->dequeueReusableCell(RowId), nullptr);
    EXPECT_EQ(table->dequeueReusableCell(RowId, {0, 0}), nullptr);
    table->registerCell(RowId, [] { return make<TableViewCell>(RowId); });
    // With a factory registered, the form that takes a path makes a cell. The cell goes to the
    // caller and not into the pool, so the plain form still finds nothing.
    EXPECT_NE(table->dequeueReusableCell(RowId, {0, 0}), nullptr);
    EXPECT_EQ(table->dequeueReusableCell(RowId), nullptr);
}

TEST_F(TableTest, ScrollingToTheBottomRowUsesTheBottomInsetAndClamps) {
    source->sections = {{400, 400}, {400, 400}};
    table->setContentInset({0, 0, 53, 0});
    table->reloadData();
    // The last row ends at 1600.01 and the inset leaves 547 points visible, giving 1053.01. The
    // last footer and the inset put the end of the range at 1053.02, so clamping does not
    // interfere.
    table->scrollToRow({1, 1}, TableViewScrollPositionBottom, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 1600.01 - (600 - 53)); // 0.01 of the first section's footer
    table->scrollToRow({0, 0}, TableViewScrollPositionBottom, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 0); // 400 - 547 clamps to the top
    table->scrollToRow({1, 0}, TableViewScrollPositionTop, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 800.01);
    // A path without a row leaves the offset where it was, instead of moving to some nearby row.
    table->scrollToRow({2, 0}, TableViewScrollPositionTop, false); // no such row
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), 800.01);
}

TEST_F(TableTest, ATapSelectsARowUntilDeselectedAndADragDoesNot) {
    source->sections = rows(20, 100);
    table->reloadData();
    window->layoutIfNeeded();
    // With the offset at 0, a point at 250 lies in row 2, which covers 200 to 300.
    tap({100, 250});
    EXPECT_TRUE(source->log.contains(QStringLiteral("select 0.2")));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    table->deselectRow({0, 2}, false);
    EXPECT_FALSE(table->cellForRow({0, 2})->isSelected());
    // Drops the entry of the first tap, which would otherwise fail the check after the drag.
    source->log.clear();
    drag({100, 450}, {100, 250});
    // Scrolling may log newly displayed rows, so the whole log is searched for a selection of any
    // row instead of being expected to be empty.
    EXPECT_FALSE(source->log.join(QLatin1Char(' ')).contains(QStringLiteral("select")));
}

TEST_F(TableTest, AReloadFromWillDisplayDoesNotDisturbThePass) {
    source->sections = rows(10, 100);
    int reloads = 0;
    source->onDisplay = [&](TableViewCell&, IndexPath path) {
        // The path is compared first, so the counter rises only for row 0. The first display
        // triggers the nested reload and the second merely counts, which keeps the reload from
        // repeating forever.
        if (path == IndexPath{0, 0} && reloads++ == 0)
            table->reloadData();
    };
    table->reloadData();
    window->layoutIfNeeded();
    // Row 0 is announced once in the interrupted pass and once after the nested reload.
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(table->visibleCells().size(), 7u);
    // No cell may be left detached or doubled by the pass that was cut short.
    for (TableViewCell* cell : table->visibleCells())
        EXPECT_EQ(cell->superview(), table.get());
}

} // namespace

// Estimated rows are measured only when they come into view: the rows already on screen stay in
// place when rows above them turn out taller, and a table at its bottom stays there.
TEST_F(TableTest, EstimatedRowsAreMeasuredInViewAndWhatShowsStaysInPlace) {
    source->sections = rows(1000, 100);
    // Rows are estimated at half their true height, so each one measured makes the content 50
    // points taller.
    source->estimate = 50;
    table->reloadData();
    // The reload works with estimates alone; the total below is 1000 times 50 plus the small
    // footer, which the tolerance allows for.
    EXPECT_EQ(source->measured, 0);
    EXPECT_NEAR(table->contentSize().height(), 1000 * 50, 0.1);

    // At the bottom: the rows there are measured and the table stays at its (new) bottom.
    table->scrollToRow(IndexPath{0, 999}, TableViewScrollPositionBottom, false);
    table->layoutIfNeeded();
    // Taken after the layout, because measuring the rows at the bottom has made the content taller
    // and moved its end.
    const double bottom = table->contentSize().height() - table->bounds().height();
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), bottom);
    EXPECT_EQ(table->rectForRow(IndexPath{0, 999}).height(), 100);
    // At the estimated height, 600 / 50 = 12 rows fill the viewport, so about one screenful may be
    // measured and not all thousand.
    EXPECT_LE(source->measured, 12);
    for (TableViewCell* cell : table->visibleCells()) {
        EXPECT_EQ(cell->frame().height(), 100);
    }

    // Scrolling up brings estimated rows in above: the row that was on top keeps its place on screen.
    const auto top = table->indexPathForRow(QPointF(10, table->contentOffset().y() + 1));
    ASSERT_TRUE(top.has_value());
    const double onScreen = table->rectForRow(*top).y() - table->contentOffset().y();
    table->setContentOffset(QPointF(0, table->contentOffset().y() - 120));
    table->layoutIfNeeded();
    // The row has to move down by exactly the 120 points scrolled. Rows above it grow from 50 to
    // 100 as they are measured, so the offset must take up that growth or the row would jump
    // further.
    EXPECT_NEAR(table->rectForRow(*top).y() - table->contentOffset().y(), onScreen + 120, 1e-6);
    for (TableViewCell* cell : table->visibleCells()) {
        EXPECT_EQ(cell->frame().height(), 100);
    }
    const int afterScroll = source->measured;
    // Moving 120 points brings in a few rows, so the bound grows by only 4; rows already measured
    // are not asked for again each time.
    EXPECT_LE(afterScroll, 16);

    // Without estimates every height is asked at once, as before.
    source->estimate = -1;
    source->measured = 0;
    table->reloadData();
    EXPECT_EQ(source->measured, 1000);
    EXPECT_NEAR(table->contentSize().height(), 1000 * 100, 0.1);
}
