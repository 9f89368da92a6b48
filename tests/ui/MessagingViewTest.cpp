// The messaging view: day sections and their headers, table geometry, the first-load states,
// the paging trigger, refreshes that keep the offset or go to the bottom, and the process-wide
// composer switch.
#include "MessagingFixture.h"

#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include "support/Screenshot.h"

#include "platform/core/MainQueue.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Label.h"

#include <thread>

using namespace orv::platform::kit;
using orv::test::messageAt;
using orv::test::messagesFrom;
using orv::test::utc;

namespace {

// Table header strip, section header and footer as the messaging view answers them.
constexpr double Strip = 10;
constexpr double Header = 40;
// Tiny, but part of every exact sum: three sections add 0.03 to the content height.
constexpr double Footer = 0.01;

class MessagingViewTest : public orv::test::MessagingFixture {};

TEST_F(MessagingViewTest, GroupsRunsOfOneDayIntoSectionsHeadedByTheirFirstMessage) {
    show([](auto& view) {
        // The second and third messages are one minute apart but on two calendar days, so the day
        // decides and not the gap. March 6 has no message and gets no section.
        view.rows = {messageAt(QStringLiteral("a"), utc(2026, 3, 4, 9, 5)), messageAt(QStringLiteral("b"), utc(2026, 3, 4, 23, 59)),
            messageAt(QStringLiteral("c"), utc(2026, 3, 5, 0, 0)), messageAt(QStringLiteral("d"), utc(2026, 3, 7, 13, 30)),
            messageAt(QStringLiteral("e"), utc(2026, 3, 7, 14, 0))};
        // One height per message index, counted across sections. The 0 checks that a row without
        // height keeps its place.
        view.heights = {20, 0, 30, 40, 50};
    });
    // Before the load is complete the table answers no sections, so nothing below would make
    // sense.
    ASSERT_EQ(controller->loadStatus(), ORVMVLoadStatusLoaded);
    ASSERT_EQ(table().numberOfSections(), 3);
    EXPECT_EQ(table().numberOfRows(0), 2);
    EXPECT_EQ(table().numberOfRows(1), 1);
    EXPECT_EQ(table().numberOfRows(2), 2);

    // The time is that of the section's first message. The hour has no leading zero, the minutes
    // do, and midnight reads 12:00.
    const QStringList headers = {QStringLiteral("MARCH 4, 9:05 AM"), QStringLiteral("MARCH 5, 12:00 AM"),
        QStringLiteral("MARCH 7, 1:30 PM")};
    for (int section = 0; section < 3; ++section) {
        // The cast gives null for a missing header as well as for a view of another type, and the
        // assertion stops before it is used.
        auto* label = dynamic_cast<Label*>(table().headerView(section));
        ASSERT_NE(label, nullptr) << section;
        EXPECT_EQ(label->text(), headers[section]);
        EXPECT_EQ(label->frame().size(), QSizeF(375, Header));
    }

    // Exact heights, one after the other: the strip, then per section its header, rows, footer.
    const double s1 = Strip + Header + 20 + 0 + Footer;
    // With the numbers put in, s1 is 10 + 40 + 20 + 0 + 0.01 = 70.01 and s2 is 70.01 + 40 + 30 +
    // 0.01 = 140.02. The strip counts once, above the first section.
    const double s2 = s1 + Header + 30 + Footer;
    EXPECT_EQ(table().rectForHeader(0), QRectF(0, Strip, 375, Header));
    EXPECT_EQ(table().rectForRow({0, 0}), QRectF(0, Strip + Header, 375, 20));
    EXPECT_EQ(table().rectForRow({0, 1}), QRectF(0, Strip + Header + 20, 375, 0));
    EXPECT_EQ(table().rectForHeader(1), QRectF(0, s1, 375, Header));
    EXPECT_EQ(table().rectForRow({2, 1}), QRectF(0, s2 + Header + 40, 375, 50));
    EXPECT_DOUBLE_EQ(table().contentSize().height(), s2 + Header + 90 + Footer);

    // Two messages in section 0 and one in section 1 come first, so row 1 of section 2 is 2 + 1 +
    // 1 = 4. Paths outside the groups answer -1 and must not be used to index the list.
    EXPECT_EQ(controller->messageIndexForIndexPath({2, 1}), 4);
    EXPECT_EQ(controller->messageIndexForIndexPath({2, 2}), -1);
    EXPECT_EQ(controller->messageIndexForIndexPath({7, 0}), -1);
    EXPECT_EQ(controller->messageIndexForIndexPath({-1, 0}), -1);
    // The last row of its own section is enough; it need not be the last of the table.
    EXPECT_TRUE(controller->isIndexPathForLastRow({0, 1}));
    EXPECT_FALSE(controller->isIndexPathForLastRow({9, 0}));
}

TEST_F(MessagingViewTest, AListOutOfDateOrderGivesOneSectionPerRun) {
    show([](auto& view) {
        // The third message falls on the same day as the first but does not follow it directly. It
        // opens a third section and is not merged back into the first.
        view.rows = {messageAt(QStringLiteral("a"), utc(2026, 3, 4, 9, 0)), messageAt(QStringLiteral("b"), utc(2026, 3, 5, 9, 0)),
            messageAt(QStringLiteral("c"), utc(2026, 3, 4, 10, 0))};
    });
    EXPECT_EQ(controller->grouppedMessages().size(), 3);
    // A controller of the base class whose view was never loaded answers an empty grouping.
    EXPECT_TRUE(ORVMVMessagingViewController().grouppedMessages().isEmpty());
}

TEST_F(MessagingViewTest, TheTypingRowEndsTheLastSectionOnly) {
    auto typing = messageAt(QString(), utc(2026, 3, 5, 9, 0));
    show([&](auto& view) {
        // Two messages on the first day and three on the second, so the typing row is expected
        // behind them as row 3 of section 1.
        view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 2) + messagesFrom(utc(2026, 3, 5, 8, 0), 3);
        view.activity = typing;
    });
    ASSERT_EQ(table().numberOfSections(), 2);
    EXPECT_EQ(table().numberOfRows(0), 2);
    EXPECT_EQ(table().numberOfRows(1), 4);
    EXPECT_TRUE(controller->isIndexPathForActivityCell({1, 3}));
    // This path is also one past the messages of its section, but the section is not the last one.
    EXPECT_FALSE(controller->isIndexPathForActivityCell({0, 2}));
    EXPECT_EQ(table().rectForRow({1, 3}).height(), 30);
    // The typing row stands for no message, so code that maps a path to the list has to expect -1
    // here.
    EXPECT_EQ(controller->messageIndexForIndexPath({1, 3}), -1);

    // Without an activity the same path is no longer a typing row once the view has refreshed.
    controller->activity.reset();
    controller->refreshMessagesAndKeepOffset(true);
    EXPECT_EQ(table().numberOfRows(1), 3);
    EXPECT_FALSE(controller->isIndexPathForActivityCell({1, 3}));
}

TEST_F(MessagingViewTest, AnEmptyListIsLoadedAtOnceAndShowsNoSectionEvenWhileSomeoneTypes) {
    // An activity alone opens no section: the typing row is appended to the last day, and there is
    // none.
    show([](auto& view) { view.activity = messageAt(QString(), utc(2026, 3, 5, 9, 0)); });
    EXPECT_EQ(controller->loadStatus(), ORVMVLoadStatusLoaded);
    EXPECT_FALSE(controller->loadingSpinner()->isAnimating());
    EXPECT_TRUE(table().isUserInteractionEnabled());
    EXPECT_TRUE(composer().isUserInteractionEnabled());
    EXPECT_EQ(table().numberOfSections(), 0);
    // Once here, against twice for a list with messages, which reports its reload and the
    // completed load separately.
    EXPECT_EQ(controller->didLoad, 1);
}

TEST_F(MessagingViewTest, TheFirstLoadShowsTheSpinnerForOneTurnThenEndsOnTheFirstRowAtTheBottom) {
    // Set up by hand because show() flushes the queue, and the state before that flush is what the
    // first checks look at.
    controller = make<orv::test::RecordingMessagingView>();
    controller->rows = messagesFrom(utc(2026, 3, 4, 9, 0), 30);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();

    // Before the main queue's next turn: the spinner turns, nothing is shown, nothing takes touches.
    EXPECT_EQ(controller->loadStatus(), ORVMVLoadStatusNotLoaded);
    EXPECT_TRUE(controller->loadingSpinner()->isAnimating());
    EXPECT_EQ(table().numberOfSections(), 0);
    EXPECT_FALSE(table().isUserInteractionEnabled());
    EXPECT_FALSE(composer().isUserInteractionEnabled());

    orv::platform::kit::testing::flush();
    EXPECT_EQ(controller->loadStatus(), ORVMVLoadStatusLoaded);
    EXPECT_FALSE(controller->loadingSpinner()->isAnimating());
    EXPECT_TRUE(table().isUserInteractionEnabled());
    EXPECT_TRUE(composer().isUserInteractionEnabled());
    EXPECT_EQ(controller->didLoad, 2); // after the reload, and when the load completed
    // The first row may come on screen during the initial load, but that must not ask for older
    // messages.
    EXPECT_EQ(controller->reachedTop, 0);
    // The newest row sits on the composer: offset = last row's bottom - (height - bottom inset).
    const double bottomInset = table().contentInset().bottom;
    // The composer's 45 points and a gap of 8.
    EXPECT_EQ(bottomInset, 45 + 8);
    // Thirty rows of 50 end at 10 + 40 + 1500 = 1550, and 667 - 53 = 614 points are free above the
    // composer, so the offset is 936.
    EXPECT_DOUBLE_EQ(table().contentOffset().y(), table().rectForRow({0, 29}).bottom() - (667 - bottomInset));
    EXPECT_EQ(controller->loadingSpinner()->center(), QPointF(375 / 2.0, 667 / 2.0));
}

TEST_F(MessagingViewTest, TheFirstLoadEndsWhenTheFirstRowHasNoHeightOrNothingIsShown) {
    show([](auto& view) {
        view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 3);
        // Completion is tied to the first row, which here has no height to show. If the load never
        // ended, the table and the composer would go on refusing touches.
        view.heights = {0, 50, 50};
    });
    EXPECT_EQ(controller->loadStatus(), ORVMVLoadStatusLoaded);
    EXPECT_TRUE(composer().isUserInteractionEnabled());

    // A view too short to reach the first row displays none: the load still ends after its reload.
    controller = make<orv::test::RecordingMessagingView>();
    controller->rows = messagesFrom(utc(2026, 3, 4, 9, 0), 3);
    // The first row starts at 10 + 40 = 50, far below a window one point high.
    auto empty = Window::make(QSizeF(375, 1));
    empty->setRootViewController(controller);
    empty->makeKeyAndVisible();
    orv::platform::kit::testing::flush();
    EXPECT_TRUE(table().visibleCells().empty());
    EXPECT_EQ(controller->loadStatus(), ORVMVLoadStatusLoaded);
    EXPECT_TRUE(table().isUserInteractionEnabled());
    EXPECT_FALSE(controller->loadingSpinner()->isAnimating());
    // Drops the test's own hold on this controller and makes the fixture's window key again before
    // the local window goes out of scope.
    controller.reset();
    window->makeKeyAndVisible();
}

TEST_F(MessagingViewTest, TheTopRowPagesOnlyWhenLoadedAndTheListIsTallerThanTheView) {
    // Five rows give 10 + 40 + 250 + 0.01 = 300.01, less than the 667 of the view.
    show([](auto& view) { view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 5); });
    table().setContentOffset(QPointF(0, -1));
    // Lays the rows out at once, so that a row coming into view is counted before the next check.
    table().layoutIfNeeded();
    EXPECT_EQ(controller->reachedTop, 0); // it fits on the screen

    controller->rows = messagesFrom(utc(2026, 3, 4, 9, 0), 40);
    controller->refreshMessages(); // to the bottom: row (0, 0) leaves the view
    table().layoutIfNeeded();
    // The reload may itself bring the top row into view, so later checks count from here and not
    // from 0.
    const int afterReload = controller->reachedTop;
    table().setContentOffset(QPointF(0, 0));
    table().layoutIfNeeded();
    EXPECT_EQ(controller->reachedTop, afterReload + 1);
    // The top row ends at 100, so an offset of 1000 takes it off the screen and the way back shows
    // it anew.
    table().setContentOffset(QPointF(0, 1000));
    table().layoutIfNeeded();
    table().setContentOffset(QPointF(0, 0));
    table().layoutIfNeeded();
    EXPECT_EQ(controller->reachedTop, afterReload + 2); // each time it comes into view again

    // While older messages are already loading, the same scroll must not ask for them a second
    // time.
    controller->setLoadStatus(ORVMVLoadStatusLoadingPrevious);
    table().setContentOffset(QPointF(0, 1000));
    table().layoutIfNeeded();
    table().setContentOffset(QPointF(0, 0));
    table().layoutIfNeeded();
    EXPECT_EQ(controller->reachedTop, afterReload + 2);
}

TEST_F(MessagingViewTest, ARefreshThatKeepsTheOffsetMovesItByWhatWasAddedAbove) {
    const auto today = messagesFrom(utc(2026, 3, 4, 12, 0), 20, QStringLiteral("new"));
    show([&](auto& view) { view.rows = today; });
    table().setContentOffset(QPointF(0, 300));
    // Ten older rows of 50 points on the same day: 500 points above.
    controller->rows = messagesFrom(utc(2026, 3, 4, 8, 0), 10, QStringLiteral("old")) + today;
    controller->refreshMessagesAndKeepOffset(true);
    // The content grows from 1050.01 to 1550.01, so the offset goes from 300 to 300 + 500 = 800.
    // The old rows share the day, so no further header adds to the difference.
    EXPECT_DOUBLE_EQ(table().contentOffset().y(), 800);
    // The row that used to be first stays where it was on screen: 550 - 800 = -250, as 50 - 300
    // was before.
    EXPECT_EQ(table().rectForRow({0, 10}).y() - table().contentOffset().y(), Strip + Header - 300);

    // Content no taller than the view: the offset stays.
    controller->rows = messagesFrom(utc(2026, 3, 4, 8, 0), 2);
    controller->refreshMessagesAndKeepOffset(true);
    // The first refresh has made the list short. An offset of -5 is neither the top nor the
    // bottom, so any correction would show, although the next refresh adds 100 points.
    table().setContentOffset(QPointF(0, -5));
    controller->rows = messagesFrom(utc(2026, 3, 4, 8, 0), 4);
    controller->refreshMessagesAndKeepOffset(true);
    EXPECT_DOUBLE_EQ(table().contentOffset().y(), -5);
}

TEST_F(MessagingViewTest, ScrollingToTheBottomPrefersTheFooterAndDoesNothingBeforeTheFirstLoad) {
    // Not loaded yet: the refresh regroups and reloads but scrolls nowhere.
    controller = make<orv::test::RecordingMessagingView>();
    controller->rows = messagesFrom(utc(2026, 3, 4, 9, 0), 30);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    // Runs before the queue's first turn, so the controller is still waiting for its first load.
    controller->refreshMessages();
    EXPECT_EQ(controller->conversation().size(), 1);
    EXPECT_EQ(table().contentOffset().y(), 0);
    orv::platform::kit::testing::flush();

    auto footer = make<View>();
    footer->setFrame(QRectF(0, 0, 375, 80));
    table().setTableFooterView(footer);
    // Starts from the top, so that the offset checked below can only come from scrollToBottom().
    table().setContentOffset(QPointF(0, 0));
    controller->scrollToBottom();
    const double bottomInset = table().contentInset().bottom;
    // With the footer the content is 1550.01 + 80 = 1630.01 high, so the offset is 1630.01 - 614 =
    // 1016.01. Stopping at the last row would give 936.
    EXPECT_DOUBLE_EQ(table().contentOffset().y(), table().contentSize().height() - (667 - bottomInset));
    EXPECT_DOUBLE_EQ(footer->frame().bottom(), table().contentSize().height());
}

TEST_F(MessagingViewTest, TheSwitchHidesEveryComposerAndLaterViewsStartHidden) {
    show([](auto& view) { view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 3); });
    // A second live view in a window of its own, since the switch is static and has to reach both.
    auto other = make<orv::test::RecordingMessagingView>();
    auto otherWindow = Window::make(QSizeF(375, 667));
    otherWindow->setRootViewController(other);
    otherWindow->makeKeyAndVisible();
    orv::platform::kit::testing::flush();

    // From another thread: the views react on the main queue.
    std::thread([] { ORVMVMessagingViewController::setInputDisplayed(false); }).join();
    // join() has made sure that the switch is set; the flush then runs the reaction queued for the
    // main thread.
    orv::platform::kit::testing::flush();
    for (auto* view : {controller.get(), other.get()}) {
        EXPECT_FALSE(view->chatInputView()->displayed());
        EXPECT_TRUE(view->chatInputView()->isHidden());
        EXPECT_EQ(view->chatInputView()->frame(), QRectF());
        // Only the gap of 8 remains once the composer takes no room.
        EXPECT_EQ(view->tableView()->contentInset().bottom, 8);
    }

    auto later = make<orv::test::RecordingMessagingView>();
    // Asking for the view loads it without a window. The switch was set before this controller
    // existed, so it has to read the current value and cannot rely on a notification.
    later->view();
    EXPECT_FALSE(later->chatInputView()->displayed());

    // Called on the main thread, the switch takes effect before it returns, so no flush is needed
    // here.
    ORVMVMessagingViewController::setInputDisplayed(true);
    EXPECT_TRUE(composer().displayed());
    EXPECT_EQ(composer().frame(), QRectF(0, 667 - 45, 375, 45));
    EXPECT_EQ(table().contentInset().bottom, 45 + 8);
}

TEST_F(MessagingViewTest, ATransitionToAnotherSizeKeepsTheRowsOnScreen) {
    show([](auto& view) { view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 30); });
    // The first load has left the newest row on the composer, at an offset of 936.
    const double before = table().contentOffset().y();
    window->transitionToSize(QSizeF(667, 375));
    // The top edge is what stays. The lower window now shows rows down to 936 + 375 - 53 = 1258,
    // so the newest one, ending at 1550, is below the composer.
    EXPECT_DOUBLE_EQ(table().contentOffset().y(), before);
    EXPECT_EQ(composer().frame(), QRectF(0, 375 - 45, 667, 45));
}

TEST_F(MessagingViewTest, AMemoryWarningEmptiesTheTextMeasurements) {
    show([](auto& view) { view.rows = messagesFrom(utc(2026, 3, 4, 9, 0), 2); });
    auto& machine = *controller->vendingMachine();
    // The size itself does not matter; the call is there to put an entry for width 200 into the
    // cache.
    machine.sizeForMessage(controller->rows.first().get(), 200);
    // Without this check an empty cache at the end could also mean that nothing was ever stored.
    ASSERT_TRUE(machine.cache()->contains(200));
    window->rootViewController()->broadcastMemoryWarning();
    EXPECT_EQ(machine.cache()->count(), 0);
}

} // namespace

namespace {

// Day headers, tinted rows and the composer as drawn.
TEST_F(MessagingViewTest, Screenshot_DayHeadersAndTheComposer) {
    show([](auto& view) {
        // Two days give two headers. The tint follows the message index and not the row, so it
        // goes on alternating from row 2 of the first day to row 0 of the second.
        view.rows = messagesFrom(utc(2026, 3, 4, 9, 5), 3) + messagesFrom(utc(2026, 3, 5, 16, 45), 2);
        view.rowHeight = 60;
        view.tintedRows = true;
    });
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/messaging-view-headers.png");

    composer().textView()->becomeFirstResponder();
    composer().textView()->insertText(QStringLiteral("Two lines\nof text"));
    // Lets the composer settle at its new height before it is drawn.
    orv::platform::kit::testing::flush();
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(composer()), "tests/ui/screenshots/composer-two-lines.png");
}

} // namespace
