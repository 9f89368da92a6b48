// The base message cell: container and avatar around the bubble, status line, relative times,
// the retry tap and the shared swipe.
#include "CellFixtures.h"

#include "platform/kit/Label.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::TestRow;

namespace {

// A cell whose content is a bubble of a fixed size, placed as a subclass would.
class FixedBubbleCell : public ORVMVMessageCell {
public:
    // Leaves the avatar's column free on a row by someone else: x is 37 + 5 = 42, whether or not
    // the avatar is shown. An own row, or a cell that has no message yet, starts at 0.
    void layoutContent() override {
        const auto row = message();
        const double x = row && !row->isFromCurrentUser() ? kAvatarSize + 5 : 0;
        bubbleView()->setFrame(QRectF(QPointF(x, 0), bubbleSize));
    }
    // Public so that a test can resize the bubble between two placements; a new value counts from
    // the next layoutContent().
    QSizeF bubbleSize{120, 20};
};

class MessageCell : public CellFixture {
protected:
    // Sent 300 seconds before the fixture's now(), which the status cases below expect as "5m
    // ago". Tests adjust the returned row before they place it.
    std::shared_ptr<TestRow> row(bool own) {
        auto made = std::make_shared<TestRow>();
        made->own = own;
        made->sentAt = now().addSecs(-300);
        return made;
    }
    // gtest builds a new fixture for every test, so the bubble size and the switches start over.
    // The swipe offset is static in ORVMVMessageCell and does not, so a test that drags has to
    // lift the finger and let the rows settle.
    std::shared_ptr<FixedBubbleCell> cell = make<FixedBubbleCell>();
};

TEST_F(MessageCell, LinesTheBubbleUpWithTheAvatarAtTheBottom) {
    auto other = row(false);
    cell->setBubbleTopMargin(10);
    cell->setShowUserImage(true);
    place(*cell, other);
    // A 20-point bubble beside the 37-point avatar: the container is 37 high, 17 lower.
    EXPECT_EQ(cell->containerView()->frame(), QRectF(9, 27, 120 + 37 + 5, 37));
    // The avatar's y is relative to the container: 20 - 37 = -17. In the content view that is 27 -
    // 17 = 10, the top margin, so the avatar reaches above the container but not into the margin.
    EXPECT_EQ(cell->userImageView()->frame(), QRectF(0, -17, 37, 37));
    EXPECT_FALSE(cell->userImageView()->isHidden());
    // Frames are relative to their own superviews, so both are brought into the content view
    // before they are compared: the avatar ends at 10 + 37 = 47, the bubble at 27 + 20 = 47.
    const QRectF avatar = cell->userImageView()->convertRect(cell->userImageView()->bounds(), cell->contentView());
    const QRectF bubble = cell->bubbleView()->convertRect(cell->bubbleView()->bounds(), cell->contentView());
    EXPECT_EQ(avatar.bottom(), bubble.bottom());

    // A tall bubble sets the container's height itself.
    cell->bubbleSize = QSizeF(200, 80);
    cell->setShowUserImage(false);
    place(*cell, other);
    // At 80 points the bubble is taller than the avatar, so nothing is lowered and y is the bare
    // margin. The width is 42 + 200: the avatar's column stays although the avatar is hidden,
    // because layoutContent() shifts by author and not by the switch.
    EXPECT_EQ(cell->containerView()->frame(), QRectF(9, 10, 242, 80));
    EXPECT_TRUE(cell->userImageView()->isHidden());

    // An own message hugs the right edge, without an avatar.
    place(*cell, row(true));
    // x is 166. The right margin is the same 9 points as the left one on other rows, and the width
    // has no avatar column.
    EXPECT_EQ(cell->containerView()->frame(), QRectF(375 - 200 - 9, 10, 200, 80));
    EXPECT_TRUE(cell->userImageView()->isHidden());
    EXPECT_EQ(cell->userImageViewSize(), QSizeF(0, 0));
}

TEST_F(MessageCell, ParksTheTimeBeyondTheRowAndPutsTheNameAbove) {
    auto other = row(false);
    // An absolute time replaces the relative one from row(), so that the label's text can be
    // spelled out below.
    other->sentAt = QDateTime(QDate(2024, 3, 1), QTime(14, 5), Qt::UTC);
    other->name = QStringLiteral("<b>Ada</b>");
    cell->setShowName(true);
    cell->setMessageMaxWidth(245);
    cell->setBubbleTopMargin(20);
    cell->bubbleSize = QSizeF(120, 40);
    place(*cell, other);
    EXPECT_EQ(cell->timeLabel()->text(), QStringLiteral("02:05 PM"));
    // 375 + 5: the label rests just outside the right edge, where only a swipe to the left can
    // bring it into view.
    EXPECT_EQ(cell->timeLabel()->frame().x(), 380);
    EXPECT_DOUBLE_EQ(cell->timeLabel()->frame().center().y(), cell->containerView()->frame().center().y());
    EXPECT_EQ(ORVMVMessageCell::initialTimeLabelPosX(), 380);
    // The service's name is text, not markup.
    EXPECT_EQ(cell->nameLabel()->text(), QStringLiteral("<b>Ada</b>"));
    const QRectF name = cell->nameLabel()->frame();
    // x is 54, which is 3 points in from the bubble's left edge at 9 + 42 = 51.
    EXPECT_EQ(name.x(), 9 + 37 + 8);
    // The bubble is 40 high, more than the avatar's 37, so the container starts right at the
    // margin of 20 and the name ends 3 points above it.
    EXPECT_EQ(name.bottom(), 20 - 3);
    // The name may use the full message width, not just the 120 points of this bubble.
    EXPECT_EQ(name.width(), 245);

    // The same cell is placed again, as a table would reuse it, so the label left visible by the
    // first placement has to be hidden.
    cell->setShowName(false);
    place(*cell, other);
    EXPECT_TRUE(cell->nameLabel()->isHidden());
}

TEST_F(MessageCell, ShowsTheStatusOfEachState) {
    struct Case {
        const char* what;
        bool own, sent, failed, read, showStatus;
        qint64 readSecondsAgo;    // 0: no read time
        QString text;
        // Empty when no part of the text is bold.
        QString boldPart;
        double alpha;
    };
    // Sending and failed messages show their text with showStatus off; the other states need it
    // on. The failed case is also marked sent, so failure has to win over delivery. Eight days are
    // past the one-week limit for relative times, which leaves a bare "Seen", just as a missing
    // read time does.
    const Case cases[] = {
        {"sending", true, false, false, false, false, 0, QStringLiteral("Sending..."), {}, 0.5},
        {"failed", true, true, true, false, false, 0, QStringLiteral("Message not delivered. Tap to retry."), {}, 1},
        {"delivered", true, true, false, false, true, 0, QStringLiteral("5m ago. Delivered"), QStringLiteral("Delivered"), 1},
        {"seen", true, true, false, true, true, 120, QStringLiteral("Seen 2m ago"), QStringLiteral("Seen"), 1},
        {"seen long ago", true, true, false, true, true, 8 * 86400, QStringLiteral("Seen"), QStringLiteral("Seen"), 1},
        {"seen, no time", true, true, false, true, true, 0, QStringLiteral("Seen"), QStringLiteral("Seen"), 1},
        {"other author", false, true, false, false, true, 0, QStringLiteral("5m ago"), {}, 1},
    };
    // One cell runs through all cases in turn, so each case also checks that text, weight and
    // opacity of the previous one are replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = row(c.own);
        message->isSent = c.sent;
        message->hasFailed = c.failed;
        message->read = c.read;
        if (c.readSecondsAgo) {
            message->readAt = now().addSecs(-c.readSecondsAgo);
        }
        cell->setShowStatus(c.showStatus);
        place(*cell, message);
        Label* status = cell->bottomLabel();
        // A hidden label ends the whole test here, not just this case, so later cases would not
        // run.
        ASSERT_FALSE(status->isHidden());
        EXPECT_EQ(status->text(), c.text);
        // In "5m ago. Delivered" the bold part starts at 8 and covers 8 to 16; the characters
        // before it must not be bold.
        const int bold = status->text().indexOf(c.boldPart);
        for (int i = 0; i < status->text().size(); ++i) {
            const bool inBold = !c.boldPart.isEmpty() && i >= bold && i < bold + c.boldPart.size();
            // A character without a font attribute counts as not bold, so it passes outside the
            // bold part and fails inside it.
            const auto font = status->attributedText().attributesAt(i).font;
            EXPECT_EQ(font && font->weight() == Font::Bold, inBold) << "character " << i;
        }
        EXPECT_EQ(cell->containerView()->alpha(), c.alpha);
        const QRectF container = cell->containerView()->frame();
        EXPECT_EQ(status->frame().y(), container.bottom() + 3);
        if (c.own) {
            EXPECT_EQ(status->frame().right(), container.right() - 5);
        } else {
            // 45 is the avatar's column of 42 plus 3, the same left edge as the name label has
            // above the bubble.
            EXPECT_EQ(status->frame().x(), container.x() + 45);
        }
    }

    // A sent message without the switch shows nothing, fully opaque.
    cell->setShowStatus(false);
    place(*cell, row(true));
    EXPECT_TRUE(cell->bottomLabel()->isHidden());
    EXPECT_EQ(cell->containerView()->alpha(), 1);
}

TEST_F(MessageCell, AnswersRelativeTimesUpToAWeek) {
    const struct {
        qint64 secondsAgo;
        QString text;
    } cases[] = {
        {-600, QStringLiteral("Just now")},
        {59, QStringLiteral("Just now")},
        {90, QStringLiteral("2m ago")},
        {150, QStringLiteral("3m ago")},
        {3599, QStringLiteral("60m ago")},
        {3600, QStringLiteral("1h ago")},
        {86399, QStringLiteral("24h ago")},
        {86400 * 3 + 3600, QStringLiteral("3d ago")},
        {604799, QStringLiteral("7d ago")},
        {604800, QString()},
    };
    // Cases one second short of a limit, such as 59 or 604799, hold only while the cell's clock
    // and the fixture's now() agree.
    for (const auto& c : cases) {
        EXPECT_EQ(ORVMVMessageCell::relativeTimestampTextForDate(now().addSecs(-c.secondsAgo)), c.text)
            << c.secondsAgo;
    }
    // QString's == treats null and empty text as equal, so the table's last case cannot tell them
    // apart; for an invalid date null is checked explicitly.
    EXPECT_TRUE(ORVMVMessageCell::relativeTimestampTextForDate(QDateTime()).isNull());
}

TEST_F(MessageCell, OffersTheRetryTapOnAnOwnFailedMessageOnly) {
    auto delegate = std::make_shared<orv::test::RecordingCellDelegate>();
    cell->setDelegate(delegate);
    auto failed = row(true);
    failed->hasFailed = true;
    place(*cell, failed, 100);
    // Looks for the cell's own recognizer by identity, since the content view may carry others,
    // such as one for the swipe.
    const auto attached = [&] {
        const auto& recognizers = cell->contentView()->gestureRecognizers();
        return std::any_of(recognizers.begin(), recognizers.end(),
            [&](const auto& recognizer) { return recognizer.get() == cell->tapGesture(); });
    };
    EXPECT_TRUE(attached());
    // The own bubble spans x from 375 - 120 - 9 = 246 to 366, so 300 lies on it.
    tap(QPointF(300, 10));
    ASSERT_EQ(delegate->retried.size(), 1u);
    // Compares pointers: the delegate has to receive the very row that was placed, not a copy.
    EXPECT_EQ(delegate->retried[0], failed);

    // Reusing the cell for a row that has not failed must take the recognizer off again, or the
    // next tap would retry a delivered message.
    place(*cell, row(true), 100);
    EXPECT_FALSE(attached());
    tap(QPointF(300, 10));
    EXPECT_EQ(delegate->retried.size(), 1u);
}

TEST_F(MessageCell, SwipesLeftUpToTheLimitAndSpringsBack) {
    auto own = row(true);
    place(*cell, own, 100);
    // To the right nothing moves.
    drag(QPointF(200, 10), QPointF(320, 12), 200, 10, false);
    EXPECT_EQ(ORVMVMessageCell::contentOffsetX(), 0);
    EXPECT_EQ(cell->contentView()->frame().x(), 0);
    // A drag without distance whose last argument is true lifts the finger, so that the next drag
    // starts as a new gesture.
    drag(QPointF(320, 12), QPointF(320, 12), 20, 1, true);
    orv::platform::kit::testing::flush();

    // A long drag to the left meets more and more resistance and never passes 60.
    drag(QPointF(300, 10), QPointF(60, 12), 300, 12, false);
    EXPECT_TRUE(ORVMVMessageCell::cellIsDragging());
    // The finger travels 240 points, yet the offset has to end between -50 and -60.
    EXPECT_LT(ORVMVMessageCell::contentOffsetX(), -50);
    EXPECT_GE(ORVMVMessageCell::contentOffsetX(), -60);
    EXPECT_EQ(cell->contentView()->frame().x(), ORVMVMessageCell::contentOffsetX());

    // Another author's row slides only its time.
    auto otherCell = make<FixedBubbleCell>();
    // Placed while the first cell's drag is still held, so this row is laid out with the shared
    // offset already away from 0.
    place(*otherCell, row(false), 100, 150);
    EXPECT_EQ(otherCell->contentView()->frame().x(), 0);

    // Lifting brings everything back.
    drag(QPointF(60, 12), QPointF(60, 12), 20, 1, true);
    // The flush lets the way back finish; the resting values are read only after it.
    orv::platform::kit::testing::flush();
    EXPECT_FALSE(ORVMVMessageCell::cellIsDragging());
    EXPECT_EQ(ORVMVMessageCell::contentOffsetX(), 0);
    EXPECT_EQ(cell->contentView()->frame().x(), 0);
}

// Rows of both authors in a table, 60 points each, many enough to scroll.
class SwipeTable : public CellFixture, public TableViewDataSource, public TableViewDelegate {
protected:
    // Thirty rows of 60 points make 1800, well over the 667 of the table. Even rows are own
    // messages and odd ones are not, so the visible rows hold both kinds.
    void SetUp() override {
        CellFixture::SetUp();
        for (int i = 0; i < 30; ++i) {
            auto row = std::make_shared<TestRow>();
            row->own = i % 2 == 0;
            row->sentAt = now();
            rows.push_back(row);
        }
        table = make<TableView>();
        table->setFrame(QRectF(0, 0, 375, 667));
        // The aliasing constructor joins the token's reference count to a pointer to this fixture,
        // so releasing the pointer never deletes the fixture, which gtest owns.
        table->setDataSource(std::shared_ptr<TableViewDataSource>(owner(), this));
        table->setDelegate(std::shared_ptr<TableViewDelegate>(owner(), this));
        window->addSubview(table);
        table->reloadData();
        orv::platform::kit::testing::flush();
    }
    // The fixture outlives the table: the weak links share the lifetime of a token it holds.
    std::shared_ptr<void> owner() { return keepAlive; }
    int numberOfRows(TableView&, int) override { return int(rows.size()); }
    double heightForRow(TableView&, IndexPath) override { return 60; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& tableView, IndexPath path) override {
        // The cast holds because this method is the table's only source of cells and makes nothing
        // but FixedBubbleCell. A null result means there is nothing to reuse.
        auto cell = std::static_pointer_cast<FixedBubbleCell>(tableView.dequeueReusableCell(QString()));
        if (!cell) {
            cell = make<FixedBubbleCell>();
            cell->setTableView(std::static_pointer_cast<TableView>(tableView.shared_from_this()));
        }
        if (path.row >= 0 && size_t(path.row) < rows.size()) {
            cell->setMessage(rows[size_t(path.row)]);
        }
        // A reused cell still has the layout of its former message, perhaps by the other author,
        // and needs a new pass.
        cell->setNeedsLayout();
        return cell;
    }
    // The pointers are borrowed from the table. Ask again after scrolling, since other cells may
    // be showing by then.
    std::vector<ORVMVMessageCell*> cells() {
        std::vector<ORVMVMessageCell*> shown;
        for (TableViewCell* cell : table->visibleCells()) {
            shown.push_back(static_cast<ORVMVMessageCell*>(cell));
        }
        return shown;
    }

    // The number is not used; only the lifetime counts. Members are destroyed in reverse order, so
    // the fixture lets go of the table before it gives up this token.
    std::shared_ptr<int> keepAlive = std::make_shared<int>(0);
    std::vector<std::shared_ptr<TestRow>> rows;
    std::shared_ptr<TableView> table;
};

TEST_F(SwipeTable, AHorizontalDragSlidesEveryVisibleRowAndAVerticalOneScrolls) {
    ASSERT_FALSE(cells().empty());
    // The second visible row has index 1 and so belongs to another author, whose time label moves
    // while its content stays.
    const double restingTime = cells()[1]->timeLabel()->frame().x();
    drag(QPointF(300, 100), QPointF(100, 104), 300, 12, false);
    const double offset = ORVMVMessageCell::contentOffsetX();
    EXPECT_LT(offset, -50);
    EXPECT_EQ(table->contentOffset(), QPointF(0, 0));
    for (ORVMVMessageCell* cell : cells()) {
        if (cell->message()->isFromCurrentUser()) {
            // The tolerance absorbs rounding in the sum of position and offset.
            EXPECT_NEAR(cell->contentView()->frame().x(), offset, 1e-9);
        } else {
            EXPECT_EQ(cell->contentView()->frame().x(), 0);
            EXPECT_NEAR(cell->timeLabel()->frame().x(), restingTime + offset, 1e-9);
        }
    }
    drag(QPointF(100, 104), QPointF(100, 104), 20, 1, true);
    orv::platform::kit::testing::flush();
    for (ORVMVMessageCell* cell : cells()) {
        EXPECT_EQ(cell->contentView()->frame().x(), 0);
        // The resting position taken from one row holds for rows of both authors.
        EXPECT_EQ(cell->timeLabel()->frame().x(), restingTime);
    }

    // A vertical drag scrolls the table and moves no row.
    drag(QPointF(200, 500), QPointF(198, 200), 300, 12, true);
    orv::platform::kit::testing::flush();
    EXPECT_GT(table->contentOffset().y(), 0);
    EXPECT_EQ(ORVMVMessageCell::contentOffsetX(), 0);
    for (ORVMVMessageCell* cell : cells()) {
        EXPECT_EQ(cell->contentView()->frame().x(), 0);
    }
}

TEST_F(MessageCell, KeepsItsAvatarUntilAnotherArrives) {
    QImage avatar(10, 10, QImage::Format_ARGB32);
    avatar.fill(Qt::red);
    // The picture comes before the cell has a message and before avatars are switched on; placing
    // the row must not drop it.
    cell->onImageLoaded(avatar);
    // QImage shares its pixels between copies, so this releases the test's reference and the cell
    // has to live on its own.
    avatar = QImage();    // the deliverer lets go
    cell->setShowUserImage(true);
    place(*cell, row(false));
    EXPECT_FALSE(cell->userImage().isNull());
    EXPECT_FALSE(cell->userImageView()->image().isNull());
}

} // namespace
