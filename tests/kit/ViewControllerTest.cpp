/*
 * Follows view controllers through their life cycle: as window roots, as children, presented,
 * pushed, and inside a Qt host widget. Logging controllers append each call to a shared list,
 * often together with the completion handlers, so a single comparison checks both which calls came
 * and in what order. The tests either flush the transitions to their end or, with real motion
 * switched on, move a clock forward to look at the state half way. The later tests cover the
 * top-level widget that the library opens for itself, which depends on no other host being shown
 * and so must be closed again at the end.
 */
#include "KitFixture.h"

#include "platform/core/Log.h"
#include "platform/kit/Color.h"
#include "platform/kit/DotsActivityIndicatorView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TransitionCoordinator.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

using Log = std::vector<std::string>;

// Records its life cycle, with the moving flag where it matters.
class Logged : public ViewController {
public:
    // The log is held by reference, so it must outlive the controller; the tests declare it first.
    Logged(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

    void viewDidLoad() override { note("didLoad"); }
    void viewWillAppear(bool) override { note(flagged("willAppear", isMovingToParentViewController(), isBeingPresented())); }
    void viewDidAppear(bool) override { note(flagged("didAppear", isMovingToParentViewController(), isBeingPresented())); }
    void viewWillDisappear(bool) override {
        note(flagged("willDisappear", isMovingFromParentViewController(), isBeingDismissed()));
    }
    void viewDidDisappear(bool) override {
        note(flagged("didDisappear", isMovingFromParentViewController(), isBeingDismissed()));
    }
    void viewWillLayoutSubviews() override { note("willLayout"); }
    void viewDidLayoutSubviews() override { note("didLayout"); }
    void viewWillTransitionToSize(QSizeF size, TransitionCoordinator& coordinator) override {
        note("willTransition " + std::to_string(int(size.width())) + "x" + std::to_string(int(size.height())));
        // No animation is passed, just a completion. It is noted when the transition ends, which
        // shows whether layout came before that.
        coordinator.animateAlongsideTransition({}, [this] { note("transitionDone"); });
    }
    void didReceiveMemoryWarning() override { note("memoryWarning"); }

private:
    // Adds a mark for each flag that is set at the time of the call, as in "S.willAppear
    // (moving)". A flag set too late or cleared too early therefore shows up as a different line.
    static std::string flagged(const char* call, bool moving, bool presentation = false) {
        return std::string(call) + (moving ? " (moving)" : "") + (presentation ? " (presentation)" : "");
    }
    void note(const std::string& call) { log_.push_back(name_ + "." + call); }

    std::string name_;
    Log& log_;
};

// Copies the lines that don't contain `part`, in their old order. The match is case-sensitive and
// can be anywhere in the line.
Log without(const Log& log, const char* part) {
    Log result;
    for (const auto& line : log) {
        if (line.find(part) == std::string::npos) {
            result.push_back(line);
        }
    }
    return result;
}

// The appearance calls alone.
Log calls(const Log& log) {
    // "Layout" matches both willLayout and didLayout. Lines from completion handlers, such as
    // "presented", stay in, so their place among the calls can be checked.
    return without(without(log, "Layout"), "didLoad");
}

// Logs the container itself under "N", with the presentation mark alone, so its calls can be told
// from those of the controllers inside it.
class LoggedNavigation : public NavigationController {
public:
    LoggedNavigation(std::shared_ptr<ViewController> root, Log& log) : NavigationController(std::move(root)), log_(log) {}
    void viewWillAppear(bool) override { log_.push_back(std::string("N.willAppear") + (isBeingPresented() ? " (presentation)" : "")); }
    void viewDidAppear(bool) override { log_.push_back(std::string("N.didAppear") + (isBeingPresented() ? " (presentation)" : "")); }
    void viewWillDisappear(bool) override { log_.push_back(std::string("N.willDisappear") + (isBeingDismissed() ? " (presentation)" : "")); }
    void viewDidDisappear(bool) override { log_.push_back(std::string("N.didDisappear") + (isBeingDismissed() ? " (presentation)" : "")); }

private:
    Log& log_;
};

class Presentation : public orv::test::KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        // Warnings from the library go to `logged`, apart from the life cycle calls in `log`.
        setLogSink([this](const QString& line) { logged << line; });
        root = make<Logged>("A", log);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Each test starts with A already on screen and an empty log, so the calls of this setup
        // don't appear in the comparisons.
        log.clear();
    }
    void TearDown() override {
        // The sink captures the fixture, so it is taken out before anything is torn down.
        setLogSink({});
        KitFixture::TearDown();
    }
    // Makes a completion handler that writes into the same log as the controllers, which fixes its
    // order relative to their calls. It keeps the pointer and not a copy, so `what` has to be a
    // string literal or live as long.
    std::function<void()> noting(const char* what) {
        return [this, what] { log.push_back(what); };
    }
    void advance(qint64 ms) { kit::testing::advance(*clock, ms); }

    Log log;
    QStringList logged;
    std::shared_ptr<Logged> root;
};

} // namespace

TEST(ViewController, RootControllersAppearWithTheirWindowInOrder) {
    Log log;
    auto window = Window::make(QSizeF(320, 480));
    auto a = make<Logged>("A", log);
    auto b = make<Logged>("B", log);
    window->setRootViewController(a);
    // Becoming the root loads the view and gives it the window's size, but the controller doesn't
    // appear until the window is made visible.
    EXPECT_EQ(log, (Log{"A.didLoad"}));
    EXPECT_EQ(a->view()->frame(), QRectF(0, 0, 320, 480));
    window->makeKeyAndVisible();
    window->makeKeyAndVisible(); // never repeated
    window->layoutIfNeeded();
    // Layout comes after both appearance calls, and the second makeKeyAndVisible adds nothing.
    EXPECT_EQ(log, (Log{"A.didLoad", "A.willAppear", "A.didAppear", "A.willLayout", "A.didLayout"}));

    log.clear();
    window->setRootViewController(b);
    // The two controllers interleave: the old one is told that it will go before the new one
    // loads, and it has gone before the new one has appeared.
    EXPECT_EQ(log, (Log{"A.willDisappear", "B.didLoad", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(a->appearanceState(), ViewController::Disappeared);

    log.clear();
    window->setHidden(true);
    window->setHidden(false); // shown again only by making it visible
    window->makeKeyAndVisible();
    // B's view was kept while the window was hidden, so there is no second didLoad.
    EXPECT_EQ(log, (Log{"B.willDisappear", "B.didDisappear", "B.willAppear", "B.didAppear"}));
}

TEST(ViewController, ChildrenFollowTheirParentAndTheirViews) {
    Log log;
    auto window = Window::make(QSizeF(320, 480));
    auto parent = make<Logged>("P", log);
    auto child = make<Logged>("C", log);
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    log.clear();

    // Added and shown while the parent is visible: the child appears, moving to its parent.
    parent->addChildViewController(child);
    // The child is added to its parent first and its view second; showing the view is what loads
    // it and makes it appear. didMoveToParentViewController closes the sequence.
    parent->view()->addSubview(child->viewShared());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(log, (Log{"C.didLoad", "C.willAppear (moving)", "C.didAppear (moving)"}));
    EXPECT_EQ(child->parentViewController(), parent.get());
    EXPECT_EQ(child->nextResponder(), parent->view());

    // The parent's disappearance reaches the child after its own call.
    log.clear();
    window->setHidden(true);
    window->makeKeyAndVisible();
    // Each phase runs from parent to child before the next one starts: both get willDisappear
    // before either gets didDisappear. The moving mark is absent, as the child stays where it is.
    EXPECT_EQ(log, (Log{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear", "P.willAppear",
                       "C.willAppear", "P.didAppear", "C.didAppear"}));

    // Removed: it disappears, moving from its parent, once.
    log.clear();
    child->removeFromParentViewController();
    child->view()->removeFromSuperview();
    // Leaving the parent already runs both calls, so taking the view out afterwards adds no second
    // pair.
    EXPECT_EQ(log, (Log{"C.willDisappear (moving)", "C.didDisappear (moving)"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
    // The flag holds during the calls and is cleared once the move is over.
    EXPECT_FALSE(child->isMovingFromParentViewController());

    // Memory warnings reach every loaded controller.
    log.clear();
    // The child's view is not put back, but it was loaded earlier, and that is enough for the
    // warning to reach it.
    parent->addChildViewController(child);
    parent->broadcastMemoryWarning();
    EXPECT_EQ(log, (Log{"P.memoryWarning", "C.memoryWarning"}));
}

TEST(ViewController, AHostResizeTransitionsLaysOutThenCompletes) {
    // Declared before the widgets so that it is destroyed after them, since the controller in the
    // host writes to it.
    Log log;
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* host = new HostWidget;
    // The layout hands the host to `top` as its Qt parent, so the host is deleted along with it.
    // With zero margins it also takes the full size of `top`.
    layout->addWidget(host);
    auto root = make<Logged>("R", log);
    host->setRootViewController(root);
    top.resize(300, 500);
    top.show();
    kit::testing::flush();
    EXPECT_EQ(host->window().bounds().size(), QSizeF(300, 500));
    EXPECT_EQ(root->view()->frame(), QRectF(0, 0, 300, 500));
    EXPECT_TRUE(host->window().isKeyWindow());
    EXPECT_EQ(Window::keyWindow(), &host->window());
    EXPECT_EQ(root->appearanceState(), ViewController::Appeared);

    log.clear();
    top.resize(280, 400);
    QApplication::processEvents();
    // The new size is announced before the layout runs with it, and the completion comes last. The
    // filter looks for a capital "Appear", so an unexpected willDisappear would still make this
    // fail.
    EXPECT_EQ(without(log, "Appear"), (Log{"R.willTransition 280x400", "R.willLayout", "R.didLayout", "R.transitionDone"}));
    EXPECT_EQ(root->view()->frame(), QRectF(0, 0, 280, 400));

    log.clear();
    top.hide();
    // No events are processed in between, so hiding the top widget reaches the controller at once.
    EXPECT_EQ(log, (Log{"R.willDisappear", "R.didDisappear"}));
}

TEST(HostWidget, PaintsItsWindowFromTheTopLeftWithoutFrameOrScrollBars) {
    HostWidget host;
    auto root = make<ViewController>();
    host.setRootViewController(root);
    root->view()->setBackgroundColor(Color(Qt::red));
    auto child = make<View>();
    child->setFrame(QRectF(10, 10, 20, 20));
    child->setBackgroundColor(Color(Qt::blue));
    root->view()->addSubview(child);
    host.resize(120, 80);
    host.show();
    kit::testing::flush();
    const QImage image = host.grab().toImage();
    const double dpr = image.devicePixelRatio();
    // Positions are given in widget units, while the grabbed image may have more pixels, so they
    // are scaled by its device pixel ratio.
    auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
    EXPECT_EQ(at(0, 0), QColor(Qt::red));
    // The last pixel of a 120 by 80 widget. A frame or a scroll bar would cover it or shift the
    // red away.
    EXPECT_EQ(at(119, 79), QColor(Qt::red));
    // The child spans 10 to 30 in both directions, so 15 lies inside it and 35, checked next,
    // outside.
    EXPECT_EQ(at(15, 15), QColor(Qt::blue));
    EXPECT_EQ(at(35, 15), QColor(Qt::red));
    EXPECT_FALSE(host.isInteractive());
    EXPECT_EQ(host.focusPolicy(), Qt::StrongFocus);
}


TEST_F(Presentation, FullScreenSlidesUpCoversThePresenterAndComesBackInOrder) {
    // While this object lives, transitions take time on the clock, so the test can stop half way.
    // The tests without it bring them to their end with a flush.
    kit::testing::RealMotion motion;
    auto b = make<Logged>("B", log);
    root->presentViewController(b, true, noting("presented"));
    // Both "will" calls come right away, before the clock has moved.
    EXPECT_EQ(calls(log), (Log{"A.willDisappear", "B.willAppear (presentation)"}));
    EXPECT_EQ(root->presentedViewController(), b.get());
    EXPECT_EQ(b->presentingViewController(), root.get());

    advance(175); // half way up, the presenter still shows below
    // presentationFrame tells where the view is shown at this moment. Its top starts below the
    // window, at 667, and ends at 0, so a value between 100 and 600 means it is on its way.
    EXPECT_GT(b->view()->presentationFrame().top(), 100);
    EXPECT_LT(b->view()->presentationFrame().top(), 600);
    EXPECT_EQ(root->view()->superview(), window.get());
    advance(300);
    // By now 475 ms have passed and the slide is over. The completion runs after both controllers
    // have had their last call.
    EXPECT_EQ(calls(log), (Log{"A.willDisappear", "B.willAppear (presentation)", "A.didDisappear", "B.didAppear (presentation)", "presented"}));
    EXPECT_FALSE(b->isBeingPresented());
    EXPECT_EQ(b->view()->frame(), QRectF(0, 0, 375, 667));
    // A covered presenter's view leaves the window once the transition ends, not when it starts.
    EXPECT_EQ(root->view()->superview(), nullptr);

    // Hiding the window reaches only what it shows.
    log.clear();
    window->setHidden(true);
    window->makeKeyAndVisible();
    // A is covered and hears nothing. B's calls have no presentation mark, because its
    // presentation is finished and it is merely hidden and shown with the window.
    EXPECT_EQ(calls(log), (Log{"B.willDisappear", "B.didDisappear", "B.willAppear", "B.didAppear"}));

    log.clear();
    b->dismissViewController(true, noting("dismissed"));
    EXPECT_EQ(calls(log), (Log{"B.willDisappear (presentation)", "A.willAppear"}));
    // The presenter's view is back at the start of the dismissal, as it comes into sight while B
    // slides away.
    EXPECT_EQ(root->view()->superview(), window.get());
    advance(400);
    EXPECT_EQ(calls(log), (Log{"B.willDisappear (presentation)", "A.willAppear", "B.didDisappear (presentation)", "A.didAppear", "dismissed"}));
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(Presentation, CustomAndOverContextKeepThePresenterAndSendItNothing) {
    // Both styles leave the presenter visible, so A must get no calls in either round and its view
    // must stay in the window.
    for (auto style : {ModalPresentationStyleCustom, ModalPresentationStyleOverCurrentContext}) {
        SCOPED_TRACE(int(style));
        kit::testing::RealMotion motion;
        // Both rounds share the log and the root, so each starts from an empty list.
        log.clear();
        auto b = make<Logged>("B", log);
        b->setModalPresentationStyle(style);
        b->setModalTransitionStyle(ModalTransitionStyleCrossDissolve);
        root->presentViewController(b, true, noting("presented"));
        advance(150); // half way through the fade, in place
        EXPECT_GT(b->view()->presentationAlpha(), 0.1);
        EXPECT_LT(b->view()->presentationAlpha(), 0.9);
        // A cross dissolve changes the alpha and leaves the frame in its final place throughout.
        EXPECT_EQ(b->view()->presentationFrame(), QRectF(0, 0, 375, 667));
        advance(200);
        EXPECT_EQ(calls(log), (Log{"B.willAppear (presentation)", "B.didAppear (presentation)", "presented"}));
        EXPECT_EQ(root->view()->superview(), window.get());
        EXPECT_EQ(root->appearanceState(), ViewController::Appeared);

        // Dismissed from the presenter this time.
        log.clear();
        // Asking the presenter closes what it presents; A itself stays.
        root->dismissViewController(true, noting("dismissed"));
        advance(350);
        EXPECT_EQ(calls(log), (Log{"B.willDisappear (presentation)", "B.didDisappear (presentation)", "dismissed"}));
        EXPECT_EQ(b->view()->superview(), nullptr);
        // The fade out must not leave the view transparent, or it would be invisible when shown
        // again.
        EXPECT_EQ(b->view()->alpha(), 1);
    }
}

TEST_F(Presentation, ASecondPresentOrOneOutsideAWindowOnlyLogs) {
    auto b = make<Logged>("B", log);
    auto c = make<Logged>("C", log);
    bool bDone = false;
    bool cDone = false;
    // The one request that succeeds. Its transition is still running when the next two arrive.
    root->presentViewController(b, true, [&] { bDone = true; });
    root->presentViewController(c, true, [&] { cDone = true; }); // during the transition
    b->presentViewController(c, true, [&] { cDone = true; });    // from the one arriving
    kit::testing::flush();
    EXPECT_TRUE(bDone);
    root->presentViewController(c, true, [&] { cDone = true; }); // while presenting
    auto loose = make<Logged>("L", log);
    loose->presentViewController(c, false, [&] { cDone = true; }); // outside any window
    root->presentViewController(b, false, [&] { cDone = true; }); // already shown
    kit::testing::flush();
    // All five refused requests for C share this flag: a refusal runs no completion, and C's view
    // isn't even loaded.
    EXPECT_FALSE(cDone);
    EXPECT_EQ(c->isViewLoaded(), false);
    EXPECT_EQ(root->presentedViewController(), b.get());
    // One warning for each refusal, in the order of the calls. Index 3 is the fourth, made from
    // the loose controller; the count is asserted first because the list is indexed below.
    ASSERT_EQ(logged.size(), 5);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("<ORVMESSAGINGSDK::WARNING> Attempt to present")));
    EXPECT_TRUE(logged[3].contains(QStringLiteral("outside a window")));

    // A dismissal while a presentation runs is refused too; with nothing presented only the
    // completion runs.
    auto d = make<Logged>("D", log);
    b->presentViewController(d, false);
    // D's presentation has not finished yet, so this adds the sixth warning and leaves both B and
    // D in place.
    root->dismissViewController(false);
    kit::testing::flush();
    EXPECT_EQ(b->presentedViewController(), d.get());
    EXPECT_EQ(logged.size(), 6);
    bool nothing = false;
    loose->dismissViewController(false, [&] { nothing = true; });
    kit::testing::flush();
    EXPECT_TRUE(nothing);

    // Dismissing the lower one takes the one above it along (the lower one, covered, gets no
    // calls).
    log.clear();
    root->dismissViewController(false);
    kit::testing::flush();
    // A presents B and B presents D, so dismissing from A removes two levels at once. D is the
    // visible one and A the one that returns, so they alone get calls, and D's carry no
    // presentation mark.
    EXPECT_EQ(calls(log), (Log{"D.willDisappear", "A.willAppear", "D.didDisappear", "A.didAppear"}));
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_EQ(d->view()->superview(), nullptr);
    EXPECT_EQ(d->presentingViewController(), nullptr);
}

TEST_F(Presentation, PushAndPopSlideWithTheMovingFlags) {
    auto first = make<Logged>("F", log);
    auto nav = make<NavigationController>(first);
    // Replaces A as the root, which would log A's departure; the log is therefore cleared
    // afterwards.
    window->setRootViewController(nav);
    log.clear();
    EXPECT_EQ(first->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar()->frame(), QRectF(0, 0, 375, 44));
    // Children reach under the bar; their safe area starts below it.
    EXPECT_EQ(first->view()->frame(), QRectF(0, 0, 375, 667));
    // The safe area of the child starts 44 lower, the height of the bar, though its view fills the
    // whole container. The container's own safe area is unchanged.
    EXPECT_EQ(first->view()->safeAreaInsets().top, 44);
    EXPECT_EQ(nav->view()->safeAreaInsets().top, 0);

    kit::testing::RealMotion motion;
    auto second = make<Logged>("S", log);
    second->navigationItem().setTitle(QStringLiteral("Second"));
    nav->pushViewController(second, true);
    EXPECT_EQ(calls(log), (Log{"F.willDisappear", "S.willAppear (moving)"}));
    // The stack and the title bar switch as soon as the push starts, ahead of the slide.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->navigationBar()->topItem(), &second->navigationItem());
    // Refused because a slide is running. X gets no calls, the stack doesn't grow, and one warning
    // is logged.
    nav->pushViewController(make<Logged>("X", log), true); // while sliding
    advance(175);
    // The new view comes in from the right: its left edge goes from 375 to 0 and is somewhere in
    // between here.
    EXPECT_GT(second->view()->presentationFrame().left(), 10);
    EXPECT_LT(second->view()->presentationFrame().left(), 365);
    advance(300);
    EXPECT_EQ(calls(log), (Log{"F.willDisappear", "S.willAppear (moving)", "F.didDisappear", "S.didAppear (moving)"}));
    EXPECT_EQ(second->view()->frame(), QRectF(0, 0, 375, 667));
    // The covered view is taken out after the slide, and the controller below stays in the stack.
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->parentViewController(), nav.get());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("push")));

    // The bar's back item pops.
    log.clear();
    ASSERT_TRUE(nav->navigationBar()->backItem());
    EXPECT_EQ(nav->navigationBar()->backItem()->view()->superview(), nav->navigationBar());
    // Taps the centre of the back item's own view, so the pop is set off by touch handling and not
    // by a direct call.
    tap(nav->navigationBar()->backItem()->view()->convertRect(nav->navigationBar()->backItem()->view()->bounds(), nullptr).center());
    EXPECT_EQ(calls(log), (Log{"S.willDisappear (moving)", "F.willAppear"}));
    // As with the push, the stack changes at the start; the controller on top keeps its moving
    // mark until the slide has ended.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    advance(400);
    EXPECT_EQ(calls(log), (Log{"S.willDisappear (moving)", "F.willAppear", "S.didDisappear (moving)", "F.didAppear"}));
    EXPECT_EQ(second->view()->superview(), nullptr);
    EXPECT_EQ(first->view()->frame(), QRectF(0, 0, 375, 667));
    // The popped controller is cut loose from the container once it has disappeared, and its
    // moving flag is cleared as well.
    EXPECT_EQ(second->parentViewController(), nullptr);
    EXPECT_EQ(nav->navigationBar()->topItem(), &first->navigationItem());
    EXPECT_FALSE(second->isMovingFromParentViewController());
}

TEST_F(Presentation, APresentedNavigationControllersRootIsMovingToItsParent) {
    auto screen = make<Logged>("C", log);
    auto nav = make<LoggedNavigation>(screen, log);
    root->presentViewController(nav, true, noting("presented"));
    kit::testing::flush();
    // The container carries the presentation mark, while its first controller counts as moving to
    // its parent. Each phase runs through A, the container and then the child, and the completion
    // comes last.
    EXPECT_EQ(calls(log), (Log{"A.willDisappear", "N.willAppear (presentation)", "C.willAppear (moving)", "A.didDisappear",
                       "N.didAppear (presentation)", "C.didAppear (moving)", "presented"}));
    // Relations through the container.
    EXPECT_EQ(screen->presentingViewController(), root.get());
    EXPECT_EQ(root->presentedViewController(), nav.get());
    EXPECT_EQ(nav->visibleViewController(), screen.get());

    // What the child presents hangs off the container; dismissing from the child closes it.
    auto sheet = make<Logged>("S", log);
    sheet->setModalPresentationStyle(ModalPresentationStyleOverCurrentContext);
    screen->presentViewController(sheet, false);
    kit::testing::flush();
    // The container becomes the presenter although the request was made on the screen. The screen
    // still reports the sheet as presented, since it looks through to its container.
    EXPECT_EQ(sheet->presentingViewController(), nav.get());
    EXPECT_EQ(screen->presentedViewController(), sheet.get());
    EXPECT_EQ(nav->visibleViewController(), sheet.get());
    // With a sheet open this closes the sheet alone. The same call further down, with nothing
    // above the screen, closes the container.
    screen->dismissViewController(false);
    kit::testing::flush();
    EXPECT_EQ(nav->presentedViewController(), nullptr);

    // The screen itself asks for the container's dismissal.
    log.clear();
    screen->dismissViewController(true);
    kit::testing::flush();
    // The screen stays in the container's stack, so its own calls have no moving mark this time.
    EXPECT_EQ(calls(log), (Log{"N.willDisappear (presentation)", "C.willDisappear", "A.willAppear", "N.didDisappear (presentation)",
                       "C.didDisappear", "A.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(DotsActivityIndicator, BouncesEachDotInTurnAndHidesWhenStopped) {
    auto dots = make<DotsActivityIndicatorView>();
    EXPECT_EQ(dots->frame(), QRectF(0, 0, 36, 36));
    EXPECT_TRUE(dots->isAnimating());
    EXPECT_FALSE(dots->isHidden());
    EXPECT_FALSE(dots->isUserInteractionEnabled());
    // The left dot is highest at 0.28 s; the middle one follows 0.16 s later; all rest by 1.2 s.
    EXPECT_DOUBLE_EQ(DotsActivityIndicatorView::liftAt(0, 280), 1.0);
    // Each dot lags the one before by 160 ms: 280 + 160 = 440 for the middle one and 280 + 320 =
    // 600 for the right one.
    EXPECT_DOUBLE_EQ(DotsActivityIndicatorView::liftAt(1, 440), 1.0);
    EXPECT_DOUBLE_EQ(DotsActivityIndicatorView::liftAt(2, 600), 1.0);
    // The movement repeats every 1400 ms, so one period later the left dot is at the top again.
    EXPECT_DOUBLE_EQ(DotsActivityIndicatorView::liftAt(0, 280 + 1400), 1.0);
    EXPECT_EQ(DotsActivityIndicatorView::liftAt(0, 900), 0.0);
    // The middle dot starts 160 ms in, so at 100 ms it is still at rest.
    EXPECT_EQ(DotsActivityIndicatorView::liftAt(1, 100), 0.0);
    dots->stopAnimating();
    EXPECT_TRUE(dots->isHidden());
}

namespace {

// Processing events alone doesn't carry out deleteLater here, so the deferred deletions are sent
// by hand. After this a QPointer to a closed widget is null.
void deleteClosedWidgets() {
    kit::testing::flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(LibraryTopLevel, OpensWhenNoHostWidgetShowsAndClosesAfterTheLastDismissal) {
    // A key window left over from another test would be used in place of a new widget, and the
    // checks below would mean nothing.
    ASSERT_EQ(Window::keyWindow(), nullptr);
    Log log;
    Window& window = HostWidget::presentationWindow();
    // A QPointer turns null when the widget is deleted, which is how the test sees that it has
    // closed. `window` must not be used after that.
    QPointer<HostWidget> own = HostWidget::libraryTopLevel();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isWindow());
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(own->size(), QSize(390, 844));
    EXPECT_EQ(Window::keyWindow(), &window);
    // The root is transparent, so nothing but the presented controllers is seen.
    EXPECT_EQ(window.rootViewController()->view()->backgroundColor()->resolved().alpha(), 0);
    EXPECT_EQ(&HostWidget::presentationWindow(), &window); // one at a time

    // Two presentations one above the other: it closes only after the last goes.
    auto screen = make<Logged>("S", log);
    auto sheet = make<Logged>("T", log);
    window.rootViewController()->presentViewController(screen, true);
    kit::testing::flush();
    screen->presentViewController(sheet, true);
    kit::testing::flush();
    sheet->dismissViewController(true);
    deleteClosedWidgets();
    // One presentation is left, so the widget must have survived the deletions just carried out.
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isVisible());
    screen->dismissViewController(true);
    deleteClosedWidgets();
    EXPECT_FALSE(own);
    EXPECT_EQ(Window::keyWindow(), nullptr);
    EXPECT_EQ(calls(log).back(), "S.didDisappear (presentation)");

    // Closed by hand, it dismisses what it shows first.
    log.clear();
    // The first widget is gone, so this opens another one, and both the reference and the pointer
    // have to be fetched anew.
    Window& again = HostWidget::presentationWindow();
    own = HostWidget::libraryTopLevel();
    again.rootViewController()->presentViewController(screen, false);
    kit::testing::flush();
    own->close();
    deleteClosedWidgets();
    EXPECT_FALSE(own);
    // Closing the widget runs a proper dismissal: the controller gets its disappearance calls with
    // the presentation mark and isn't simply destroyed.
    EXPECT_EQ(calls(log), (Log{"S.willAppear (presentation)", "S.didAppear (presentation)", "S.willDisappear (presentation)",
                               "S.didDisappear (presentation)"}));
}

TEST(LibraryTopLevel, IsNotOpenedWhileTheHostShowsAHostWidget) {
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    auto* host = new HostWidget;
    layout->addWidget(host);
    host->setRootViewController(make<ViewController>());
    top.show();
    kit::testing::flush();
    // A visible host widget is used as it is, and no widget of the library's own comes into being.
    EXPECT_EQ(&HostWidget::presentationWindow(), &host->window());
    EXPECT_EQ(HostWidget::libraryTopLevel(), nullptr);
    // Hidden, it no longer counts.
    top.hide();
    Window& own = HostWidget::presentationWindow();
    EXPECT_NE(&own, &host->window());
    ASSERT_TRUE(HostWidget::libraryTopLevel());
    // Closed and deleted before the test ends, so that no key window is left for a test that
    // expects none.
    HostWidget::libraryTopLevel()->close();
    deleteClosedWidgets();
    EXPECT_EQ(HostWidget::libraryTopLevel(), nullptr);
}
