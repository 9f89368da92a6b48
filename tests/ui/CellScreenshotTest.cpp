// Pixel comparisons of the message list's pieces: the bubble's squared corners, the typing row
// at a fixed moment, text cells with their buttons and a location cell. Goldens live in
// tests/ui/screenshots/.
#include "CellFixtures.h"

#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "platform/kit/Label.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVLocationMessageCell.h"
#include "ui/conversation/ORVMVTextMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::makeAction;
using orv::test::TestRow;

namespace {

const Color Accent = Color(QColor(0, 125, 255));
const Color OtherBubble = Color(QColor(237, 237, 237));

// A plain image made in memory gives the cells an avatar without loading anything, so the goldens
// depend on neither network nor disk.
QImage avatarImage() {
    QImage image(74, 74, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 149, 0));
    return image;
}

class CellScreenshot : public CellFixture {
protected:
    // Gives a cell what the messaging view would otherwise provide, with the message set last,
    // when colours, width and margin are already in place. Tests that need another gap above the
    // bubble set it again after this call.
    template <typename Cell>
    void configure(Cell& cell, const std::shared_ptr<ORVMVMessage>& row, Color bubble) {
        cell.setAccentColor(Accent);
        cell.setUserMessageTextColor(Color::white());
        cell.setBubbleColor(bubble);
        cell.setMessageMaxWidth(245);
        cell.setBubbleTopMargin(20);
        cell.setMessage(row);
    }
};

TEST(BubbleScreenshot, SquaresTheFlaggedCorners) {
    auto window = Window::make(QSizeF(250, 190));
    window->setBackgroundColor(Color::white());
    // Combinations of the bits 2, 4, 8 and 16: none, each one alone, four pairs among them such as
    // 12 = 4 + 8, and finally 30, which is all four together. The order here is the order in the
    // picture.
    const qint64 flags[] = {0, 4, 8, 12, 2, 16, 18, 30, 6};
    // Fills three columns and three rows. For i = 5 the column is 5 % 3 = 2 and the row 5 / 3 = 1,
    // so the bubble lies at (170, 70). The last one ends at (240, 180) and leaves a margin of 10
    // in the window. The bound has to match the number of flags.
    for (int i = 0; i < 9; ++i) {
        auto bubble = make<ORVRoundedRectView>();
        bubble->setFrame(QRectF(10 + (i % 3) * 80, 10 + (i / 3) * 60, 70, 50));
        bubble->setBackgroundColor(Color(QColor(0, 122, 255)));
        bubble->setFlatCorners(flags[i]);
        window->addSubview(bubble);
    }
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/bubble-corners.png");
}

TEST_F(CellScreenshot, TypingRowHalfwayThroughItsPulse) {
    // Replaces the fixture's window with a small one, so that the golden holds just this row.
    window = Window::make(QSizeF(200, 60));
    window->setBackgroundColor(Color::white());
    // Stays in scope to the end of the test, so starting the animation, advancing the clock and
    // rendering all happen under it.
    orv::platform::kit::testing::RealMotion motion;
    auto cell = make<ORVMVActivityMessageCell>();
    auto activity = std::make_shared<TestRow>();
    configure(*cell, activity, OtherBubble);
    cell->setBubbleTopMargin(10);
    cell->setShowUserImage(true);
    // Hands the image over directly, as if a download had finished; the row itself has no avatar
    // address.
    cell->onImageLoaded(avatarImage());
    cell->setFrame(QRectF(0, 0, 200, 60));
    window->addSubview(cell);
    orv::platform::kit::testing::flush();
    // The pulse has to start before the clock is advanced, or the 500 ms would not count towards
    // it.
    cell->animate();
    // At 0.5 s the first dot is fully lit, the second half-way and the third just starting.
    orv::platform::kit::testing::advance(*clock, 500);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/typing-row.png");
}

TEST_F(CellScreenshot, TextCellsWithButtons) {
    window = Window::make(QSizeF(375, 450));
    window->setBackgroundColor(Color::white());
    // Both cells take their text views from this one factory, so it is created ahead of them.
    auto factory = std::make_shared<ORVTextViewVendingMachine>();

    auto other = std::make_shared<TestRow>();
    other->name = QStringLiteral("Ada from Support");
    other->body = QStringLiteral("Your order is ready. Track it at https://example.com/track or call +1 555 0100.");
    // Dated relative to the fixture's manual clock and not the real one, so the text of the status
    // line is the same in each run.
    other->sentAt = now().addSecs(-120);
    auto processing = makeAction(ORVMessageActionTypePostback, QStringLiteral("Confirm the delivery"));
    // Being processed is a state of the interface and not part of the dictionary, so makeAction
    // cannot set it. The three buttons then differ: one plain, one busy and one already paid.
    processing->setUiState(ORVMessageActionUIStateProcessing);
    other->rowActions = {makeAction(ORVMessageActionTypeLink, QStringLiteral("Open the tracking page")), processing,
        makeAction(ORVMessageActionTypeBuy, QStringLiteral("Pay"), ORVMessageActionStatePaid)};
    auto first = make<ORVMVTextMessageCell>(ORVMVTextMessageCell::ReuseIdentifier, factory);
    configure(*first, other, OtherBubble);
    first->setShowName(true);
    first->setShowUserImage(true);
    first->setShowStatus(true);
    first->onImageLoaded(avatarImage());
    first->setFrame(QRectF(0, 0, 375, 330));
    window->addSubview(first);

    auto own = std::make_shared<TestRow>();
    own->own = true;
    own->body = QStringLiteral("Thanks!");
    own->sentAt = now().addSecs(-60);
    own->rowActions = {makeAction(ORVMessageActionTypePostback, QStringLiteral("Ok"))};
    // Left unsent to show the cell of a pending message. The bubble keeps the full accent colour
    // here, because the test sets the colour itself and the controller's paler one is not
    // involved.
    own->isSent = false;
    auto second = make<ORVMVTextMessageCell>(ORVMVTextMessageCell::ReuseIdentifier, factory);
    configure(*second, own, Accent);
    second->setBubbleTopMargin(4);
    // Starts at 330, where the first cell ends, and is 120 high, so the two fill the window's 450
    // exactly.
    second->setFrame(QRectF(0, 330, 375, 120));
    window->addSubview(second);

    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/text-cells.png");
}

TEST_F(CellScreenshot, LocationCellClipsItsMap) {
    window = Window::make(QSizeF(300, 200));
    window->setBackgroundColor(Color::white());
    auto message = ORVMessage::init();
    message->setType(QStringLiteral("location"));
    message->setUploadStatus(ORVMessageUploadStatusReceived);
    message->setCoordinates(ORVCoordinates::initWithLatitude(52.520008, 13.404954));
    message->setDate(now());
    auto cell = make<ORVMVLocationMessageCell>();
    configure(*cell, message, OtherBubble);
    // The same 240 by 160 that the messaging view uses for media without a square aspect ratio.
    cell->setMediaImageViewSize(QSizeF(240, 160));
    cell->setShowUserImage(true);
    cell->onImageLoaded(avatarImage());
    // Set on the bubble directly, since no controller is here to work out grouping. One squared
    // corner among round ones shows whether the map follows both shapes.
    cell->bubbleView()->setFlatCorners(ORVFlatCornerNone | ORVFlatCornerBottomLeft);
    cell->setFrame(QRectF(0, 0, 300, 200));
    window->addSubview(cell);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/location-cell.png");
}

} // namespace
