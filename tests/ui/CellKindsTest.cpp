// The messaging view's per-row decisions: the cell kind of each message, grouping by author
// (names, avatars, squared corners, gaps), colours, widths, and row heights that match what the
// cells lay out.
#include "CellFixtures.h"
#include "MessagingFixture.h"

#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageItem.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextView.h"
#include "platform/kit/Screen.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVCarouselMessageCell.h"
#include "ui/conversation/ORVMVFileMessageCell.h"
#include "ui/conversation/ORVMVLocationMessageCell.h"
#include "ui/conversation/ORVMVPhotoMessageCell.h"
#include "ui/conversation/ORVMVTextMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <typeindex>

using namespace orv::platform::kit;
using orv::test::makeAction;
using orv::test::MediaRow;
using orv::test::TestRow;
using orv::test::utc;

namespace {

//! A row whose author fields and items the test sets.
class Row : public MediaRow {
public:
    // The kind goes to MediaRow's constructor, and the three overrides below replace answers with
    // settable fields. The fields start empty, so a plain Row has no avatar address, no cards and
    // no aspect ratio.
    explicit Row(QString type = QStringLiteral("text")) : MediaRow(std::move(type)) {}
    QString avatarUrl() const override { return avatar; }
    QList<ORVMessageItemPtr> items() const override { return cards; }
    QString imageAspectRatio() const override { return aspect; }
    QString avatar;
    QList<ORVMessageItemPtr> cards;
    QString aspect;
};

// All rows are dated within one hour, so the minute alone gives their order: at(0) is 09:00 and
// at(14) is 09:14 on the same day.
QDateTime at(int minute) {
    return utc(2026, 3, 4, 9, minute);
}

// The minute also makes the id, so minute 3 gives "m3". Two rows built for the same minute share
// an id, which matters wherever something is looked up by identifier. The default name and user
// make successive calls produce messages of one author.
std::shared_ptr<Row> other(const QString& text, int minute, const QString& name = QStringLiteral("Ada"),
    const QString& user = QStringLiteral("u1")) {
    auto row = std::make_shared<Row>();
    row->body = text;
    row->name = name;
    row->author = user;
    row->sentAt = at(minute);
    row->id = QStringLiteral("m%1").arg(minute);
    return row;
}

// Starts from another author's row and turns it round: name and user id become "Me" and "me", and
// the own flag is set separately because nothing derives it from the user id.
std::shared_ptr<Row> own(const QString& text, int minute) {
    auto row = other(text, minute, QStringLiteral("Me"), QStringLiteral("me"));
    row->own = true;
    return row;
}

// Builds a real ORVMessage instead of a Row, so the upload status and the coordinates pass through
// the model's own accessors. Leaving the coordinates out gives a share that has no place to show.
std::shared_ptr<ORVMessage> location(bool failed, bool withCoordinates, int minute) {
    auto message = ORVMessage::init();
    message->setType(QStringLiteral("location"));
    message->setIsFromCurrentUser(true);
    message->setUploadStatus(failed ? ORVMessageUploadStatusFailed : ORVMessageUploadStatusSent);
    message->setDate(at(minute));
    if (withCoordinates) {
        message->setCoordinates(ORVCoordinates::initWithLatitude(52.520008, 13.404954));
    }
    return message;
}

// The title comes from the dictionary, while the description and the single button are set
// afterwards. Cards therefore differ in their title only, which keeps the heights of two carousels
// comparable.
ORVMessageItemPtr card(const QString& title) {
    auto item = ORVMessageItem::initWithDictionary(QJsonObject{{QStringLiteral("title"), title}});
    item->setItemDescription(QStringLiteral("A short description"));
    item->setActions({makeAction(QStringLiteral("postback"), QStringLiteral("Choose"))});
    return item;
}

// The row has no text, so its content is the two cards. The type can be changed to "list", which
// the tests expect to be shown by the same cell class.
std::shared_ptr<Row> carousel(int minute, const QString& type = QStringLiteral("carousel")) {
    auto row = other(QString(), minute);
    row->kind = type;
    row->cards = {card(QStringLiteral("First")), card(QStringLiteral("Second"))};
    return row;
}

// Lets tests pass plain string literals. The inner call has a QString as its first argument, which
// does not fit this template's const char*, so it reaches the function above and does not recurse.
// Further arguments are forwarded, and the defaults for name and user still apply when they are
// left out.
template <typename... Rest>
std::shared_ptr<Row> other(const char* text, int minute, Rest&&... rest) {
    return other(QString::fromUtf8(text), minute, std::forward<Rest>(rest)...);
}

std::shared_ptr<Row> own(const char* text, int minute) {
    return own(QString::fromUtf8(text), minute);
}

// Tests here ask the controller for its decisions and for finished cells, so a rule can be checked
// both where it is computed and where it arrives.
class CellKinds : public orv::test::MessagingFixture {
protected:
    // The callback fills in the rows and the optional typing message together. A null typing
    // pointer means that the conversation has no typing row.
    void showRows(const ORVMVMessageList& rows, std::shared_ptr<ORVMVMessage> typing = nullptr) {
        show([&](auto& view) {
            view.rows = rows;
            view.activity = typing;
        });
    }
    // Asks the controller for the cell directly, without scrolling the table to it. The result is
    // null if the cell is not a message cell, so callers that go on to use it check it first.
    std::shared_ptr<ORVMVMessageCell> cellAt(IndexPath path) {
        return std::dynamic_pointer_cast<ORVMVMessageCell>(controller->cellForRow(table(), path));
    }
    //! The computed height, not the recording view's fixed one.
    double heightOf(int index) { return controller->ORVMVMessagingViewController::heightForMessageForIndex(index).value_or(-1); }
};

// The rows and the expected cells stand in one table, so the index of a case is also the index of
// its row. Location messages show that two things decide together: a failed one keeps its map cell
// as long as it has coordinates, and turns into a text cell only without them.
TEST_F(CellKinds, EachMessageTypeAndStateTakesItsCellKind) {
    struct Case {
        std::shared_ptr<ORVMVMessage> row;
        QString identifier;
        std::type_index cellClass;
    };
    auto failedFile = own(QStringLiteral("notes"), 9);
    failedFile->kind = QStringLiteral("file");
    // A kind with no cell of its own, here "form", must still produce a row, and falls back to the
    // text cell.
    auto unknown = other(QStringLiteral("?"), 10);
    unknown->kind = QStringLiteral("form");
    auto image = other(QStringLiteral("look"), 1);
    image->kind = QStringLiteral("image");
    const std::vector<Case> cases = {
        {other(QStringLiteral("hi"), 0), QStringLiteral("textCell"), typeid(ORVMVTextMessageCell)},
        {image, QStringLiteral("photoCell"), typeid(ORVMVPhotoMessageCell)},
        {location(false, false, 2), QStringLiteral("locationCell"), typeid(ORVMVLocationMessageCell)},
        {location(false, true, 3), QStringLiteral("locationCell"), typeid(ORVMVLocationMessageCell)},
        {location(true, true, 4), QStringLiteral("locationCell"), typeid(ORVMVLocationMessageCell)},
        {location(true, false, 5), QStringLiteral("textCell"), typeid(ORVMVTextMessageCell)},
        {carousel(6), QStringLiteral("carouselCell"), typeid(ORVMVCarouselMessageCell)},
        {carousel(7, QStringLiteral("list")), QStringLiteral("carouselCell"), typeid(ORVMVCarouselMessageCell)},
        {failedFile, QStringLiteral("fileCell"), typeid(ORVMVFileMessageCell)},
        {unknown, QStringLiteral("textCell"), typeid(ORVMVTextMessageCell)},
    };
    // Appended in the order of the cases; the loop below relies on this when it uses one index for
    // both.
    ORVMVMessageList rows;
    for (const auto& c : cases) {
        rows.append(c.row);
    }
    // The typing message comes from a different user than the rows before it, so it does not join
    // their group.
    showRows(rows, other(QString(), 11, QStringLiteral("Bo"), QStringLiteral("u2")));
    for (int i = 0; i < int(cases.size()); ++i) {
        SCOPED_TRACE(i);
        auto cell = cellAt(IndexPath{0, i});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->reuseIdentifier(), cases[size_t(i)].identifier);
        // typeid of the dereferenced cell gives its dynamic type, so a subclass of the expected
        // cell would not pass.
        EXPECT_EQ(std::type_index(typeid(*cell)), cases[size_t(i)].cellClass);
        // Compares addresses: the cell must carry the very row object that was put in, not an
        // equal one.
        EXPECT_EQ(cell->message().get(), cases[size_t(i)].row.get());
    }
    // The typing row follows the last message, so with ten cases it is found at row 10.
    auto typing = cellAt(IndexPath{0, int(cases.size())});
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->reuseIdentifier(), QStringLiteral("activityCell"));
    EXPECT_TRUE(dynamic_cast<ORVMVActivityMessageCell*>(typing.get()));
    EXPECT_TRUE(typing->showUserImage());

    // A failed share without coordinates says so in a text cell.
    auto failedShare = std::dynamic_pointer_cast<ORVMVTextMessageCell>(cellAt(IndexPath{0, 5}));
    ASSERT_TRUE(failedShare);
    // The cell gets its computed height and a layout pass before its text is read, as it would
    // when shown.
    failedShare->setFrame(QRectF(0, 0, 375, heightOf(5)));
    failedShare->layoutIfNeeded();
    EXPECT_EQ(failedShare->textView()->text(), QStringLiteral("Could not send location"));
}

// Each case is a short conversation with the expected outcome per row. The name belongs to the
// first message of another author's run and the avatar to the last one; own messages show neither.
// The run also decides the corners and the gap above the bubble.
TEST_F(CellKinds, ConsecutiveMessagesOfOneAuthorGroup) {
    struct Expect {
        bool name;
        bool avatar;
        // The corners are a bit mask. A bubble that joins no neighbour has 1. In a run of another
        // author's messages the first has 9, the last 5 and those between 13, which is 9 and 5
        // combined; two own messages have 17 and 3.
        qint64 corners;
        // The gap above the bubble is 0 within a run. In these cases a shown name takes 17 in the
        // first row and 23 further down, and an own message after another author's takes 10.
        double topMargin;
    };
    struct Case {
        const char* what;
        ORVMVMessageList rows;
        std::vector<Expect> expected;
    };
    // Having no text and only a reply action is what hides this row. The message before it then
    // ends its run and keeps its avatar and round corners, although the next row has the same
    // author.
    auto hiddenCarrier = other(QString(), 1);
    hiddenCarrier->rowActions = {makeAction(QStringLiteral("reply"), QStringLiteral("Yes"))};
    const std::vector<Case> cases = {
        {"three of one other author", {other("a", 0), other("b", 1), other("c", 2)},
            {{true, false, 9, 17}, {false, false, 13, 0}, {false, true, 5, 0}}},
        {"an other author, then two own", {other("a", 0), own("b", 1), own("c", 2)},
            {{true, true, 1, 17}, {false, false, 17, 10}, {false, false, 3, 0}}},
        {"no display name never groups", {other("a", 0, QString()), other("b", 1, QString())},
            {{true, true, 1, 17}, {true, true, 1, 23}}},
        {"same name, other user", {other("a", 0), other("b", 1, QStringLiteral("Ada"), QStringLiteral("u9"))},
            {{true, true, 1, 17}, {true, true, 1, 23}}},
        {"a hidden quick-reply carrier ends the run", {other("a", 0), hiddenCarrier},
            {{true, true, 1, 17}, {false, true, 5, 0}}},
        {"no squared corner against a carousel", {other("a", 0), carousel(1), other("c", 2)},
            {{true, false, 1, 17}, {false, false, 13, 0}, {false, true, 1, 0}}},
        {"another author after own", {own("a", 0), other("b", 1), other("c", 2)},
            {{false, false, 1, 0}, {true, false, 9, 23}, {false, true, 5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is shown in full, because a row's outcome depends on its neighbours and not on
        // the row alone.
        showRows(c.rows);
        for (int i = 0; i < int(c.rows.size()); ++i) {
            SCOPED_TRACE(i);
            const Expect& e = c.expected[size_t(i)];
            EXPECT_EQ(controller->shouldIndexShowName(i), e.name);
            EXPECT_EQ(controller->shouldIndexShowUserImage(i), e.avatar);
            EXPECT_EQ(controller->topMarginForIndex(i), e.topMargin);
            // The gap below is 2 for all rows, whatever their place in a run; the difference
            // between runs is made by the gap above.
            EXPECT_EQ(controller->bottomMarginForIndex(i), 2);
            auto cell = cellAt(IndexPath{0, i});
            ASSERT_TRUE(cell);
            // From here on the finished cell is checked, so a decision that the controller makes
            // but does not pass on would be noticed.
            EXPECT_EQ(cell->bubbleView()->flatCorners(), e.corners);
            EXPECT_EQ(cell->showName(), e.name);
            EXPECT_EQ(cell->bubbleTopMargin(), e.topMargin);
        }
        // Drops the controller before the next conversation is shown, so that no state of this
        // case carries over into it.
        controller.reset();
    }
    // Out of range indexes answer the neutral values.
    showRows({other("a", 0)});
    // With one row, -1 lies before the list, 1 is the first index past its end and 7 is far
    // outside.
    for (int index : {-1, 1, 7}) {
        EXPECT_FALSE(controller->shouldIndexShowName(index));
        EXPECT_FALSE(controller->shouldIndexShowUserImage(index));
        EXPECT_FALSE(controller->shouldShowStatus(index));
        EXPECT_EQ(controller->topMarginForIndex(index), 0);
        EXPECT_EQ(heightOf(index), 0);
    }
}

// The typing row counts as the next message of its author. While it is there, the last real
// message is no longer the end of the run, so its avatar, status line and corners change without
// any change to the message itself.
TEST_F(CellKinds, ATypingRowOfTheSameAuthorTakesOverTheAvatarAndJoinsTheBubble) {
    showRows({own("mine", 0), other("a", 1)}, other(QString(), 2));
    EXPECT_FALSE(controller->shouldIndexShowUserImage(1));
    EXPECT_FALSE(controller->shouldShowStatus(1));
    EXPECT_FALSE(controller->shouldShowNameForTypingActivity());
    EXPECT_EQ(controller->topMarginForTypingActivity(), 0);
    // The message has the mask of a run's first bubble, 9, and the typing bubble below has that of
    // its last, 5.
    EXPECT_EQ(cellAt(IndexPath{0, 1})->bubbleView()->flatCorners(), 9);
    auto typing = cellAt(IndexPath{0, 2});
    EXPECT_EQ(typing->bubbleView()->flatCorners(), 5);
    EXPECT_FALSE(typing->showName());
    // The call names the base class to get the computed height, as heightOf does. This height of
    // 39 has no gap above; below, with a name and a gap of 23, it becomes 39 + 23 = 62.
    EXPECT_EQ(controller->ORVMVMessagingViewController::heightForTypingActivityRow(), 39);
    controller.reset();

    // Another author types after an own message: the own message keeps its status line.
    showRows({other("a", 0), own("mine", 1)}, other(QString(), 2, QStringLiteral("Bo"), QStringLiteral("u2")));
    EXPECT_TRUE(controller->shouldShowStatus(1));
    EXPECT_TRUE(controller->shouldShowNameForTypingActivity());
    EXPECT_EQ(controller->topMarginForTypingActivity(), 23);
    // Different authors on both sides leave the own bubble joined to nothing, hence 1.
    EXPECT_EQ(cellAt(IndexPath{0, 1})->bubbleView()->flatCorners(), 1);
    EXPECT_EQ(controller->ORVMVMessagingViewController::heightForTypingActivityRow(), 62);
}

// Sending and failed own messages share one paler form of the accent colour. Only the saturation
// may differ from the accent, so the bubble is still recognisable as an own message.
TEST_F(CellKinds, BubbleColoursDesaturatePendingOwnMessages) {
    showRows({other("a", 0)});
    const QColor accent = controller->accentColor().resolved();
    auto sending = own("b", 1);
    sending->isSent = false;
    auto failed = own("c", 2);
    failed->hasFailed = true;
    // A file that is not sent yet keeps the full accent colour, unlike a text in the same state.
    auto uploading = own("d", 3);
    uploading->kind = QStringLiteral("file");
    uploading->isSent = false;
    EXPECT_EQ(controller->bubbleColorForMessage(own("e", 4).get()).resolved(), accent);
    EXPECT_EQ(controller->bubbleColorForMessage(uploading.get()).resolved(), accent);
    EXPECT_EQ(controller->bubbleColorForMessage(other("f", 5).get()).resolved(), ORVExtraLightGrayColor(true).resolved());
    for (const auto& pending : {sending, failed}) {
        const QColor colour = controller->bubbleColorForMessage(pending.get()).resolved();
        // The saturation comes out at 0.4 while hue and value stay. The comparisons allow 0.01,
        // since colour components are rounded when converted between RGB and HSV.
        EXPECT_NEAR(colour.hsvSaturationF(), 0.4, 0.01);
        EXPECT_NEAR(colour.hsvHueF(), accent.hsvHueF(), 0.01);
        EXPECT_NEAR(colour.valueF(), accent.valueF(), 0.01);
    }
    // A saturation of 0.3 is already below 0.4, so the colour must come back unchanged and not be
    // raised to 0.4. Its half opacity is part of the comparison too.
    const QColor pale = QColor::fromHsvF(0.5f, 0.3f, 0.8f, 0.5f);
    EXPECT_EQ(ORVMVMessagingViewController::desaturateColor(Color(pale)).resolved(), pale);
}

TEST_F(CellKinds, WidthsAndThumbnailsFollowTheScreen) {
    showRows({other("a", 0)});
    auto image = other("p", 1);
    image->kind = QStringLiteral("image");
    auto square = carousel(2, QStringLiteral("list"));
    // The aspect ratio is read from the row: "square" makes the height equal to the width, and
    // without it the thumbnail is 240 by 160.
    square->aspect = QStringLiteral("square");
    EXPECT_EQ(controller->messageMaxWidthForMessage(other("a", 0).get()), 245);
    EXPECT_EQ(controller->messageMaxWidthForMessage(image.get()), 240);
    EXPECT_EQ(controller->messageMaxWidthForMessage(carousel(3).get()), 240);
    EXPECT_EQ(ORVMVMessagingViewController::mediaThumbnailSizeForMessage(image.get()), QSizeF(240, 160));
    EXPECT_EQ(ORVMVMessagingViewController::mediaThumbnailSizeForMessage(carousel(3).get()), QSizeF(240, 160));
    EXPECT_EQ(ORVMVMessagingViewController::mediaThumbnailSizeForMessage(square.get()), QSizeF(240, 240));

    controller->view()->setFrame(QRectF(0, 0, 768, 1024));
    // The idiom belongs to the shared screen object and outlives this test, so it is set back
    // right after the check. The check is an EXPECT, which does not leave the function, so the
    // reset is reached even if it fails.
    Screen::main().setIdiom(UserInterfaceIdiomPad);
    EXPECT_DOUBLE_EQ(controller->messageMaxWidthForMessage(other("a", 0).get()), 460.8);
    Screen::main().setIdiom(UserInterfaceIdiomPhone);
    // A desktop window narrower than the inset gets no negative width.
    controller->view()->setFrame(QRectF(0, 0, 100, 400));
    // Taking the same 130 from a width of 100 would give -30, so the result has to be held at 0.
    EXPECT_EQ(controller->messageMaxWidthForMessage(other("a", 0).get()), 0);
}

// The table asks for heights before it has laid out cells, so height and layout are worked out
// separately and can drift apart. Each row here gets a cell of exactly the computed height, and
// the laid-out content must then fill it. Whoever changes a margin in one place has to change it
// in the other.
TEST_F(CellKinds, RowHeightsMatchTheLaidOutCells) {
    auto text = [](std::shared_ptr<Row> row) { return row; };
    auto withActions = other("Pick one of these", 2);
    withActions->rowActions = {makeAction(QStringLiteral("postback"), QStringLiteral("First choice")),
        makeAction(QStringLiteral("link"), QStringLiteral("Read more"))};
    auto failed = own("did not go", 3);
    failed->hasFailed = true;
    auto sending = own("on its way", 4);
    sending->isSent = false;
    auto photo = own("A caption under the photo", 5);
    photo->kind = QStringLiteral("image");
    auto bare = other(QString(), 6);
    bare->kind = QStringLiteral("image");
    auto file = other("the report", 7);
    file->kind = QStringLiteral("file");
    file->url = QStringLiteral("https://example.com/report.pdf");
    auto bareFile = own(QString(), 8);
    bareFile->kind = QStringLiteral("file");
    bareFile->url = QStringLiteral("https://example.com/a.zip");
    // Only whitespace, but no actions either, so this row is not hidden as a quick-reply carrier
    // and still needs a height that fits its cell.
    auto blank = other(QStringLiteral("  \n  "), 12);
    // Has an unknown kind, no text and only a fallback, which covers a height that cannot be taken
    // from the message's text.
    auto unknown = other(QString(), 13);
    unknown->kind = QStringLiteral("form");
    unknown->fallback = QStringLiteral("Please update the app");
    const ORVMVMessageList rows = {text(other("Hi", 0)),
        text(other(QStringLiteral("A longer message that wraps over several lines in a bubble of at most 245 points"), 1)),
        withActions, failed, sending, photo, bare, file, bareFile, location(false, true, 9), location(true, false, 10),
        carousel(11), blank, unknown, text(own("last", 14))};
    showRows(rows);
    for (int i = 0; i < int(rows.size()); ++i) {
        SCOPED_TRACE(i);
        // Taken before the cell is requested and used as its frame, so the layout cannot influence
        // the value it is compared with.
        const double height = heightOf(i);
        auto cell = cellAt(IndexPath{0, i});
        ASSERT_TRUE(cell);
        cell->setFrame(QRectF(0, 0, 375, height));
        // A cell that already sits in a view stays there; adding it again would move it to the
        // window.
        if (!cell->superview()) {
            window->addSubview(cell);
        }
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        // The status line takes 20 only when it is shown, so its visibility has to be read after
        // the layout pass.
        const double status = cell->bottomLabel()->isHidden() ? 0 : 20;
        // The container's bottom already includes the gap above and the content. Adding the status
        // line and the 2 below must give the full height, so both clipped content and left-over
        // space fail here.
        EXPECT_DOUBLE_EQ(height, cell->containerView()->frame().bottom() + status + 2)
            << qPrintable(rows[i]->type());
        cell->removeFromSuperview();
    }
    // A one-line own text after another author's: gap 10, text, padding 18, status 20, 2 below.
    const double line = controller->vendingMachine()->sizeForMessage(rows.last().get(), 245).height();
    // Spells the sum out once with numbers, because the loop above would also pass if height and
    // layout were wrong by the same amount.
    EXPECT_DOUBLE_EQ(heightOf(int(rows.size()) - 1), 10 + line + 18 + 20 + 2);
}

// Two things make a carrier: quick-reply actions and no visible text. The row remains in the list,
// so the indexes of later rows do not shift, but it takes no space and its cell is hidden.
TEST_F(CellKinds, AQuickReplyCarrierIsHiddenWithNoHeight) {
    // A space and a line break count as no text, so testing the text for emptiness alone would not
    // hide this row.
    auto carrier = other(QStringLiteral(" \n"), 1);
    carrier->rowActions = {makeAction(QStringLiteral("locationRequest"), QStringLiteral("Share"))};
    // The same sort of action with real text: the message itself must stay visible.
    auto spoken = other(QStringLiteral("Choose"), 2);
    spoken->rowActions = {makeAction(QStringLiteral("reply"), QStringLiteral("Yes"))};
    showRows({other("a", 0), carrier, spoken});
    EXPECT_TRUE(controller->shouldHideCellForMessage(carrier.get()));
    EXPECT_FALSE(controller->shouldHideCellForMessage(spoken.get()));
    EXPECT_EQ(heightOf(1), 0);
    EXPECT_TRUE(cellAt(IndexPath{0, 1})->isHidden());
    EXPECT_FALSE(cellAt(IndexPath{0, 2})->isHidden());
}

// Measured carousel areas are kept by message id. All messages without an id would share one entry
// and get each other's size, so these are measured anew and not stored.
TEST_F(CellKinds, CarouselAreasAreCachedOnlyUnderAnIdentifier) {
    auto named = carousel(0);
    auto anonymous = carousel(1);
    anonymous->id = QString();
    showRows({named, anonymous, own("last", 2)});
    // Asking for the height is what fills the cache, so the checks on its content have to come
    // after this line.
    const double first = heightOf(0);
    EXPECT_GT(first, 100);
    EXPECT_TRUE(controller->carouselSizeCache()->contains(named->id));
    // Only the first carousel has been asked for up to here; the second is measured below and must
    // add no entry.
    EXPECT_EQ(controller->carouselSizeCache()->size(), 1);
    // Measured, not zero: only the name's gap of 17 sets the two rows apart.
    EXPECT_DOUBLE_EQ(heightOf(1), first - 17);
    EXPECT_FALSE(controller->carouselSizeCache()->contains(QString()));
}

// Brings the rules together in one picture: two runs of another author with own messages between
// them, a photo, a file, buttons, a carousel and a typing row at the end.
TEST_F(CellKinds, Screenshot_AGroupedConversationOfMixedKinds) {
    auto photo = other("Here it is", 2);
    photo->kind = QStringLiteral("image");
    auto file = own("The contract", 4);
    file->kind = QStringLiteral("file");
    file->url = QStringLiteral("https://example.com/contract.pdf");
    // A fixed size, so that the picture does not depend on a real file.
    file->size = 1'250'000;
    auto buttons = other("Which one?", 6);
    buttons->rowActions = {makeAction(QStringLiteral("postback"), QStringLiteral("The red one"))};
    show([&](auto& view) {
        view.rows = {other("Hello!", 0), other("I have the photo you asked for", 1), photo, own("Great, thanks", 3),
            file, own("Please sign it", 5), buttons, carousel(7)};
        view.activity = other(QString(), 8);
        // Switches from the recording view's fixed heights to the computed ones; with fixed
        // heights the rows would not fit their content in the picture.
        view.computedHeights = true;
    });
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/grouped-conversation.png");
}

} // namespace
