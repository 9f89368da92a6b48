/*
 * Checks that a kit View keeps its geometry, tree links and layout flag in step. The tests build
 * small trees, often under a Window, change one thing, then read back frames, hit views, layout
 * counts or parent links. Counts are read after an explicit layoutIfNeeded on the window, so they
 * show which changes asked for a layout and which did not.
 */
#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "platform/kit/Screen.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>

#include <functional>

using namespace orv::platform::kit;

namespace {

class CountingView : public View {
public:
    int layouts = 0;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        ++layouts;
        if (onLayout) {
            onLayout();
        }
    }
};

// Proportional shares and transforms go through floating-point arithmetic, so the sides are
// compared within 1e-9 rather than exactly.
void expectRectNear(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

} // namespace

TEST(View, FrameBoundsAndCenterAgreeUnderTheIdentity) {
    auto view = make<View>();
    view->setFrame(QRectF(10, 20, 100, 50));
    EXPECT_EQ(view->bounds(), QRectF(0, 0, 100, 50));
    EXPECT_EQ(view->center(), QPointF(60, 45));
    // The bounds origin is the offset of the view's own coordinates, not its position.
    view->setBounds(QRectF(0, 30, 100, 50));
    EXPECT_EQ(view->frame(), QRectF(10, 20, 100, 50));
    auto window = Window::make(QSizeF(200, 200));
    window->addSubview(view);
    auto child = make<View>();
    // The parent's bounds start at y = 30, so a child at y = 30 sits on its top edge; in window
    // coordinates that is 20 + 30 - 30 = 20.
    child->setFrame(QRectF(0, 30, 10, 10));
    view->addSubview(child);
    EXPECT_EQ(child->convertRect(child->bounds(), nullptr), QRectF(10, 20, 10, 10));
    EXPECT_EQ(window->convertPoint(QPointF(15, 25), child.get()), QPointF(5, 5));
}

TEST(View, AutoresizingSharesTheChangeAmongFlexibleComponents) {
    struct Case {
        const char* name;
        QRectF frame;
        unsigned mask;
        QSizeF oldSize;
        QSizeF newSize;
        QRectF expected;
    };
    using A = ViewAutoresizing;
    const unsigned W = A::ViewAutoresizingFlexibleWidth, H = A::ViewAutoresizingFlexibleHeight;
    const unsigned L = A::ViewAutoresizingFlexibleLeftMargin, R = A::ViewAutoresizingFlexibleRightMargin;
    const unsigned T = A::ViewAutoresizingFlexibleTopMargin, B = A::ViewAutoresizingFlexibleBottomMargin;
    // In a 100 x 100 superview the frame f leaves margins of 10 and 60 across, 20 and 40 down.
    const QRectF f(10, 20, 30, 40);
    const QSizeF s(100, 100);
    // The change in size is split in proportion to the flexible parts' old lengths: for all three
    // across, 100 extra over 10 : 30 : 60 makes the left margin 20 and the width 60. If those
    // parts sum to zero there is no ratio, so they share equally: 90 over three gives 30 apiece. A
    // zero part beside non-zero ones gains nothing: 60 over 0 : 40 : 60 makes the width 64.
    const Case cases[] = {
        {"none", f, 0, s, {200, 150}, f},
        {"width", f, W, s, {200, 150}, {10, 20, 130, 40}},
        {"both margins in proportion", f, L | R, s, {170, 100}, {20, 20, 30, 40}},
        {"all three across", f, L | W | R, s, {200, 100}, {20, 20, 60, 40}},
        {"top and height", f, T | H, s, {100, 160}, {10, 40, 30, 80}},
        {"bottom margin only", f, B, s, {100, 160}, f},
        {"shrinking", f, L | W | R, s, {50, 100}, {5, 20, 15, 40}},
        {"zero margins share equally", {0, 0, 100, 100}, L | R, s, {200, 100}, {50, 0, 100, 100}},
        {"zero width and margin share equally", {0, 0, 0, 100}, L | W, {0, 100}, {100, 100}, {50, 0, 50, 100}},
        {"all three zero", {0, 0, 0, 0}, L | W | R, {0, 0}, {90, 60}, {30, 0, 30, 0}},
        {"zero width alone", {10, 0, 0, 10}, W, s, {150, 100}, {10, 0, 50, 10}},
        {"a zero component among others", {0, 0, 40, 10}, L | W | R, s, {160, 100}, {0, 0, 64, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = make<View>();
        parent->setFrame(QRectF(QPointF(0, 0), c.oldSize));
        auto child = make<View>();
        child->setFrame(c.frame);
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // This resize alone must move the child: there is no window and no layoutIfNeeded here, so
        // autoresizing cannot wait for a layout pass.
        parent->setFrame(QRectF(QPointF(0, 0), c.newSize));
        expectRectNear(child->frame(), c.expected);
    }
}

TEST(View, AnchorAtTheLeftEdgeKeepsItUnderAScale) {
    auto window = Window::make(QSizeF(320, 200));
    auto view = make<View>();
    window->addSubview(view);
    // The centre is where the anchor lies in the superview, so the anchor is set before the frame:
    // 20 + 0 * 100 = 20 and 30 + 0.5 * 40 = 50.
    view->setAnchorPoint(QPointF(0, 0.5));
    view->setFrame(QRectF(20, 30, 100, 40));
    EXPECT_EQ(view->center(), QPointF(20, 50));
    // The scale works about the anchor: the width grows to 200 rightwards from x = 20, while the
    // height of 80 spreads evenly around y = 50, from 10 to 90.
    view->setTransform(QTransform::fromScale(2, 2));
    expectRectNear(view->frame(), QRectF(20, 10, 200, 80));
    // The item draws where the model says: its bounds' left edge stays at x = 20.
    const QRectF onScene = view->graphicsItem()->mapRectToScene(view->bounds());
    expectRectNear(onScene, QRectF(20, 10, 200, 80));
    // Setting the frame under a transform sets size and centre as if it were the identity.
    view->setFrame(QRectF(0, 0, 50, 20));
    EXPECT_EQ(view->bounds().size(), QSizeF(50, 20));
    EXPECT_EQ(view->center(), QPointF(0, 10));
}

TEST(View, HitTestingSkipsViewsThatTakeNoTouches) {
    struct Case {
        const char* name;
        std::function<void(View& child)> change;
        QPointF point; // in window coordinates
        const char* expected;
    };
    // In window coordinates the parent covers 0 to 100 and the child 50 to 150. At (120, 120) the
    // point is over the child but outside the parent, so the child is not reached and the window
    // answers. The point (100, 100) lies on the parent's far edge, which counts as outside, with
    // the same result.
    const Case cases[] = {
        {"inside the child", [](View&) {}, {60, 60}, "child"},
        {"outside the parent, inside the child", [](View&) {}, {120, 120}, "window"},
        {"the child's far edge is outside", [](View&) {}, {100, 100}, "window"},
        {"hidden", [](View& c) { c.setHidden(true); }, {60, 60}, "parent"},
        {"interaction off", [](View& c) { c.setUserInteractionEnabled(false); }, {60, 60}, "parent"},
        {"alpha below 0.01", [](View& c) { c.setAlpha(0.005); }, {60, 60}, "parent"},
        {"alpha at 0.02", [](View& c) { c.setAlpha(0.02); }, {60, 60}, "child"},
        {"the front sibling wins", [](View& c) {
             auto front = make<View>();
             front->setIdentifier(QStringLiteral("front"));
             front->setFrame(QRectF(50, 50, 20, 20));
             // Added last, so it lies in front of the child. The local pointer ends with the
             // lambda; from then on the parent keeps the view alive.
             c.superview()->addSubview(front);
         }, {55, 55}, "front"},
        {"a pointInside refusal hides the subtree", [](View& c) {
             c.superview()->setUserInteractionEnabled(false);
         }, {60, 60}, "window"},
        {"a scale moves the hit area", [](View& c) {
             // The centre is (20, 20), and at 3x the 20-point square reaches from -10 to 50, so
             // (45, 45) is inside although the unscaled square ends at 30.
             c.setFrame(QRectF(10, 10, 20, 20));
             c.setTransform(QTransform::fromScale(3, 3));
         }, {45, 45}, "child"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Window::make(QSizeF(200, 200));
        window->setIdentifier(QStringLiteral("window"));
        auto parent = make<View>();
        parent->setIdentifier(QStringLiteral("parent"));
        parent->setFrame(QRectF(0, 0, 100, 100));
        auto child = make<View>();
        child->setIdentifier(QStringLiteral("child"));
        child->setFrame(QRectF(50, 50, 100, 100));
        window->addSubview(parent);
        parent->addSubview(child);
        c.change(*child);
        View* hit = window->hitTest(c.point, nullptr);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->identifier(), QString::fromLatin1(c.expected));
    }
}

TEST(View, AnEqualFrameTriggersNoLayout) {
    auto window = Window::make(QSizeF(320, 480));
    auto view = make<CountingView>();
    view->setFrame(QRectF(0, 0, 100, 100));
    window->addSubview(view);
    window->layoutIfNeeded();
    ASSERT_EQ(view->layouts, 1);
    view->setFrame(QRectF(0, 0, 100, 100));
    // Read before the next layoutIfNeeded, which would clear the flag and hide an unwanted mark.
    EXPECT_FALSE(view->needsLayout());
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setFrame(QRectF(5, 0, 100, 100)); // a move alone does not lay out either
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setBounds(QRectF(0, 40, 100, 100)); // nor does a new bounds origin (scrolling)
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setFrame(QRectF(5, 0, 100, 101));
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 2);
}

TEST(View, AFooterSetInDidLayoutSettlesInOneRound) {
    // A controller that gives its table-like subview a footer on every layout, as screens do.
    struct Controller : ViewController {
        std::shared_ptr<CountingView> table = make<CountingView>();
        std::shared_ptr<CountingView> footer;
        int rootLayouts = 0;
        void viewDidLoad() override { view()->addSubview(table); }
        void viewWillLayoutSubviews() override { ++rootLayouts; }
        // This has to run before the table's own turn in the pass: the table gets its size and
        // footer here, and both are then laid out once. A second root layout would add another
        // footer to the table.
        void viewDidLayoutSubviews() override {
            table->setFrame(view()->bounds());
            footer = make<CountingView>();
            footer->setFrame(QRectF(0, 0, view()->bounds().width(), 44));
            table->addSubview(footer);
        }
    };
    auto window = Window::make(QSizeF(320, 480));
    auto controller = make<Controller>();
    window->setRootViewController(controller);
    window->layoutIfNeeded();
    EXPECT_EQ(controller->rootLayouts, 1);
    EXPECT_EQ(controller->table->layouts, 1);
    EXPECT_EQ(controller->footer->layouts, 1);
    EXPECT_FALSE(window->needsLayout());
    EXPECT_FALSE(controller->view()->needsLayout());
    // Nothing marks the superview implicitly, so a second pass finds nothing to do.
    window->layoutIfNeeded();
    EXPECT_EQ(controller->rootLayouts, 1);
}

TEST(View, TreeChangesKeepOwnershipAndOrder) {
    auto window = Window::make(QSizeF(100, 100));
    auto a = make<View>();
    auto b = make<View>();
    auto c = make<View>();
    window->addSubview(a);
    window->addSubview(b);
    window->insertSubview(c, 0);
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[0], c);
    EXPECT_EQ(window->subviews()[2], b);
    EXPECT_LT(c->graphicsItem()->zValue(), b->graphicsItem()->zValue());
    window->bringSubviewToFront(c.get());
    EXPECT_EQ(window->subviews().back(), c);
    // Moving a view to another superview takes it out of the first one.
    a->addSubview(c);
    EXPECT_EQ(window->subviews().size(), 2u);
    EXPECT_EQ(c->superview(), a.get());
    EXPECT_EQ(c->window(), window.get());
    EXPECT_EQ(c->graphicsItem()->parentItem(), a->graphicsItem());
    // A view cannot be added under itself.
    c->addSubview(a);
    EXPECT_EQ(a->superview(), window.get());
    a->removeFromSuperview();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(c->window(), nullptr);
    EXPECT_EQ(c->graphicsItem()->scene(), nullptr);
    // A window destroyed with views in it leaves them whole and detached.
    window->addSubview(a);
    // The test's own pointers let the views outlive the window, so its destruction has to clear
    // their back links, down to c under a.
    window.reset();
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(c->window(), nullptr);
}

TEST(View, TintIsInheritedAndSafeAreaIsClampedToTheBounds) {
    auto window = Window::make(QSizeF(375, 667));
    auto parent = make<View>();
    auto child = make<View>();
    parent->addSubview(child);
    window->addSubview(parent);
    EXPECT_EQ(child->tintColor(), Color::systemBlue());
    parent->setTintColor(Color(Qt::red));
    EXPECT_EQ(child->tintColor().resolved(), QColor(Qt::red));

    EXPECT_EQ(child->safeAreaInsets(), EdgeInsets{});
    // The main screen outlives this test, so its insets are reset at the end; otherwise they would
    // carry over into later tests.
    Screen& screen = Screen::main();
    screen.setSafeAreaInsets(EdgeInsets{44, 0, 34, 0});
    parent->setFrame(QRectF(0, 0, 375, 667));
    child->setFrame(QRectF(0, 20, 375, 100));
    EXPECT_EQ(parent->safeAreaInsets(), (EdgeInsets{44, 0, 34, 0}));
    // The child starts 20 below the top, so 44 - 20 = 24 of the top inset still covers it. Its
    // bottom edge at 120 is far above 667 - 34 = 633, so that side is 0, not negative.
    EXPECT_EQ(child->safeAreaInsets(), (EdgeInsets{24, 0, 0, 0}));
    screen.setSafeAreaInsets({});
}
