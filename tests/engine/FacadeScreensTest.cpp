// The facade's screens after a real initialisation against the stand-in service: the gates
// (shown, not initialised, presenting), presented versus embedded screens, closing, and the
// library's own top-level window when no host widget shows.
#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVSettings.h"
#include "platform/core/Clock.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVConversationViewController.h"

#include "support/CompletionRecorder.h"
#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::platform::kit::HostWidget;
using orv::platform::kit::ViewController;
using orv::platform::kit::Window;
using orv::test::Answer;
using orv::test::LogCapture;
using orv::test::recordInto;
using orv::test::StandInService;
namespace kit = orv::platform::kit;

// Compared whole with the captured log. The show line serves the four show methods and the gate
// query alike.
const QString kShowEarly = QStringLiteral("<ORVMESSAGINGSDK::ERROR> Show called before settings have been initialized!");
const QString kCloseEarly = QStringLiteral("<ORVMESSAGINGSDK::ERROR> Close called before settings have been initialized!");
const QString kNewEarly = QStringLiteral(
    "<ORVMESSAGINGSDK::ERROR> newConversationViewController called before settings have been initialized!");

// The flush runs first so that deletions queued by the screen work are delivered as well. A closed
// library window goes away here, which the test of that window depends on.
void settle() {
    kit::testing::flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Uses the service's default integration unchanged. The facade is static, so its screens, settings
// and clock have to be cleared away between tests.
class FacadeScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        // Current before initialisation, because the presentation deadline is later tested by
        // advancing this clock.
        Clock::setCurrent(clock);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
    }

    // Screens are closed while their window is still alive. The clock is removed last, after the
    // remaining events have run.
    void TearDown() override {
        closeEverything();
        window.reset();
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        Clock::setCurrent(nullptr);
    }

    // False when the completion brings an error and also when it does not come in time.
    bool initialise() {
        auto settings = ORVSettings::settingsWithIntegrationId(StandInService::defaultIntegrationId());
        settings->setConfigBaseUrl(service.baseUrl());
        Answer init;
        OrvMessagingSdk::initWithSettings(settings, recordInto(init));
        return orv::test::waitAdvancingClock(*clock, [&] { return init.calls > 0; }) && !init.error;
    }

    //! A shown offscreen key window with a root controller, as a host's would be.
    void openHostWindow() {
        window = Window::make(QSizeF(375, 667));
        root = kit::make<ViewController>();
        window->setRootViewController(root);
        // Being key is what makes the facade present here; with no key window a show opens the
        // library's own window.
        window->makeKeyAndVisible();
    }

    // A screen can be in two places, over the host's root or in the library's own window, and both
    // are emptied. Either may be absent, since not each test opens a host window and the library
    // opens one only when it needs it.
    void closeEverything() {
        if (root && root->presentedViewController()) {
            root->dismissViewController(false);
        }
        if (HostWidget* own = HostWidget::libraryTopLevel()) {
            own->close();
        }
        settle();
    }

    StandInService service;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    orv::test::TemporaryHome home;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

} // namespace

// Seven log lines are expected in call order: four shows and the gate query give the show line
// five times, then come the close and the factory.
TEST_F(FacadeScreens, BeforeInitialisationEveryCallLogsAndNothingOpens) {
    LogCapture log;
    openHostWindow();
    OrvMessagingSdk::show();
    OrvMessagingSdk::showWithStartingText(QStringLiteral("hi"));
    OrvMessagingSdk::showConversationFromViewController(root);
    OrvMessagingSdk::showConversationWithId(QStringLiteral("c1"));
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationFromViewController());
    OrvMessagingSdk::close();
    EXPECT_EQ(OrvMessagingSdk::newConversationViewController(), nullptr);
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The library's own window must not open as a fallback either.
    EXPECT_EQ(HostWidget::libraryTopLevel(), nullptr);
    EXPECT_EQ(log.lines(), (QStringList{kShowEarly, kShowEarly, kShowEarly, kShowEarly, kShowEarly, kCloseEarly, kNewEarly}));
}

TEST_F(FacadeScreens, ShowPresentsOnceAtATimeAndCloseDismisses) {
    ASSERT_TRUE(initialise());
    openHostWindow();
    OrvMessagingSdk::showWithStartingText(QStringLiteral("Hello"));
    // Turned into a shared pointer so that the screen outlives its dismissal and can be compared
    // throughout. The null check is needed because shared_from_this cannot be called on nothing.
    const auto screen = std::dynamic_pointer_cast<ORVConversationViewController>(
        root->presentedViewController() ? root->presentedViewController()->shared_from_this() : nullptr);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->startingText(), QStringLiteral("Hello"));
    EXPECT_EQ(screen->modalPresentationStyle(), kit::ModalPresentationStyleFullScreen);
    // A conversation is presented bare, while the list comes inside a navigation controller.
    EXPECT_EQ(screen->navigationController(), nullptr);
    // Until the transition ends: presenting, announcements held back, every show ignored.
    EXPECT_TRUE(OrvMessagingSdk::isPresenting());
    EXPECT_TRUE(OrvMessagingSdk::shouldSuppressInAppNotifs());
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationFromViewController());
    OrvMessagingSdk::show();
    // The same pointer shows that the second show neither replaced nor stacked a screen.
    EXPECT_EQ(root->presentedViewController(), screen.get());

    settle();
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());
    EXPECT_FALSE(OrvMessagingSdk::shouldSuppressInAppNotifs());
    EXPECT_TRUE(OrvMessagingSdk::isConversationShown());
    // Shown: the gate stays closed.
    EXPECT_FALSE(OrvMessagingSdk::shouldShowConversationFromViewController());
    OrvMessagingSdk::show();
    settle();
    EXPECT_EQ(root->presentedViewController(), screen.get());

    OrvMessagingSdk::close();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_FALSE(OrvMessagingSdk::isConversationShown());
    // The gate opens again once the closed screen has disappeared, so a further show would be let
    // through.
    EXPECT_TRUE(OrvMessagingSdk::shouldShowConversationFromViewController());
}

// The flags normally fall with the presentation's completion. When the kit refuses, the facade has
// to lower them itself, or later shows would be ignored.
TEST_F(FacadeScreens, APresentationThatNeverStartsLeavesNoFlagsBehind) {
    ASSERT_TRUE(initialise());
    openHostWindow();
    LogCapture log;
    // A presenter outside any window: the kit refuses, so its completion never comes.
    const auto loose = kit::make<ViewController>();
    OrvMessagingSdk::showConversationFromViewController(loose);
    // Checked without settling: the flags must already be down when the call returns.
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());
    EXPECT_FALSE(OrvMessagingSdk::shouldSuppressInAppNotifs());
    EXPECT_EQ(loose->presentedViewController(), nullptr);
    EXPECT_EQ(log.lines().size(), 1);

    // A presenter that already presents something refuses too.
    root->presentViewController(kit::make<ViewController>(), false);
    settle();
    OrvMessagingSdk::showConversationFromViewController(root);
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());
    root->dismissViewController(false);
    settle();

    // The next show goes ahead.
    OrvMessagingSdk::show();
    EXPECT_TRUE(std::dynamic_pointer_cast<ORVConversationViewController>(
        root->presentedViewController()->shared_from_this()));
}

// Embedding goes through the factory, which hands the screen over without presenting it and so
// leaves the presenting flag down.
TEST_F(FacadeScreens, AnEmbeddedScreenIsNotPresentedAndCloseLeavesItAlone) {
    ASSERT_TRUE(initialise());
    openHostWindow();
    const auto screen = OrvMessagingSdk::newConversationViewControllerWithStartingText(QStringLiteral("x"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->modalPresentationStyle(), kit::ModalPresentationStyleFullScreen);
    EXPECT_EQ(screen->startingText(), QStringLiteral("x"));
    EXPECT_EQ(screen->presentingViewController(), nullptr);
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());

    // The host embeds it as a child.
    root->addChildViewController(screen);
    root->view()->addSubview(screen->viewShared());
    screen->didMoveToParentViewController(root.get());
    settle();
    OrvMessagingSdk::close();
    settle();
    // Both links are checked, as a close that touched the screen could take away its parent or
    // just its view.
    EXPECT_EQ(screen->parentViewController(), root.get());
    EXPECT_EQ(screen->view()->superview(), root->view());

    // A conversation that cannot load answers its error and no screen.
    std::shared_ptr<ORVConversationViewController> made;
    int calls = 0;
    std::optional<ORVError> error;
    // The callback writes to the locals above by reference, so the test has to wait for it before
    // they go out of scope.
    OrvMessagingSdk::newConversationViewControllerWithId(
        QStringLiteral("missing"), [&](const std::optional<ORVError>& e, const std::shared_ptr<ORVConversationViewController>& vc) {
            ++calls;
            error = e;
            made = vc;
        });
    ASSERT_TRUE(orv::test::waitAdvancingClock(*clock, [&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error.has_value());
    EXPECT_EQ(made, nullptr);
}

TEST_F(FacadeScreens, WithoutAHostWidgetTheLibraryOpensItsOwnWindowAndClosesIt) {
    ASSERT_TRUE(initialise());
    // The condition for the library's own window: no host window is key. A key window left from
    // another test would lead to the wrong path.
    ASSERT_EQ(Window::keyWindow(), nullptr);
    OrvMessagingSdk::show();
    // A QPointer becomes null when its widget is destroyed, which is how the end of the test sees
    // that the window was deleted and not merely hidden.
    QPointer<HostWidget> own = HostWidget::libraryTopLevel();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isWindow());
    EXPECT_EQ(own->size(), QSize(390, 844));
    // The library's window has a plain root of its own and the conversation is presented from
    // that, just as in a host's window.
    ViewController* ownRoot = own->window().rootViewController();
    ASSERT_TRUE(ownRoot);
    EXPECT_TRUE(dynamic_cast<ORVConversationViewController*>(ownRoot->presentedViewController()));
    settle();
    EXPECT_TRUE(OrvMessagingSdk::isConversationShown());

    OrvMessagingSdk::close();
    settle();
    EXPECT_FALSE(own);
    EXPECT_FALSE(OrvMessagingSdk::isConversationShown());
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

TEST_F(FacadeScreens, APresentationThatNeverEndsStopsHoldingTheFlags) {
    ASSERT_TRUE(initialise());
    openHostWindow();
    OrvMessagingSdk::show();
    // There must be no settle between the show and the clock steps below, because that would end
    // the transition and the deadline would go untested.
    ASSERT_TRUE(OrvMessagingSdk::isPresenting());
    // The transition's end never comes (nothing runs the main queue): the deadline ends the wait.
    clock->advance(2900);
    EXPECT_TRUE(OrvMessagingSdk::isPresenting());
    clock->advance(200);
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());
    EXPECT_FALSE(OrvMessagingSdk::shouldSuppressInAppNotifs());
    // The late end changes nothing, and the screen is shown as usual.
    settle();
    EXPECT_FALSE(OrvMessagingSdk::isPresenting());
    EXPECT_TRUE(OrvMessagingSdk::isConversationShown());
}
