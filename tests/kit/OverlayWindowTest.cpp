// The overlay window over a real host: a child of the host's top-level that takes clicks only
// inside its mask, never takes focus and never becomes the key window; the tool-window fallback
// without a host; windows hit-tested by level, a refusing one passing the touch down.
#include "KitFixture.h"

#include "platform/core/Clock.h"
#include "platform/kit/Control.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/OverlayWindow.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TestingInput.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// A window that, like the banner's, claims only one strip: the frame of its strip view.
class StripWindow : public Window {
public:
    void setup() override {
        Window::setup();
        setBackgroundColor(Color::clear());
        strip = kit::make<Control>();
        strip->setFrame(QRectF(0, 0, 375, 80));
        strip->setBackgroundColor(Color(QColor(28, 28, 28)));
        strip->setAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
        addSubview(strip);
    }
    bool pointInside(QPointF point, const Event*) const override {
        return !strip->isHidden() && strip->frame().contains(point);
    }
    QRegion interactiveRegion() const override {
        return strip->isHidden() ? QRegion() : QRegion(strip->frame().toAlignedRect());
    }

    std::shared_ptr<Control> strip;
    int taps = 0;
};

std::shared_ptr<StripWindow> stripWindow(QSizeF size = QSizeF(375, 667)) {
    auto window = make<StripWindow>();
    window->setFrame(QRectF(QPointF(0, 0), size));
    window->setWindowLevel(WindowLevelAlert);
    return window;
}

// A host's own window: two line edits at the top, where the strip lies over the first, and the
// library's host widget below them.
class OverlayOverHost : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(clock);
        top = std::make_unique<QWidget>();
        top->resize(375, 667);
        auto* layout = new QVBoxLayout(top.get());
        layout->setContentsMargins(0, 20, 0, 0);
        layout->setSpacing(50);
        under = new QLineEdit(top.get());
        beside = new QLineEdit(top.get());
        layout->addWidget(under);
        layout->addWidget(beside);
        host = new HostWidget(top.get());
        layout->addWidget(host, 1);
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
        hostControl = make<Control>();
        hostControl->setFrame(QRectF(0, 0, 375, 200));
        hostControl->setAction(ControlEventTouchUpInside, [this](Control&) { ++hostTaps; });
        host->window().addSubview(hostControl);
        under->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), under);
        ASSERT_EQ(Window::keyWindow(), &host->window());
    }
    void TearDown() override {
        overlay.reset();
        top.reset();
        kit::testing::flush();
        Clock::setCurrent(nullptr);
    }

    // A click as the windowing system delivers it: to whichever widget Qt finds at the point.
    void click(QPoint at) {
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
        kit::testing::flush();
    }
    QPoint centre(const QWidget* widget) const { return widget->mapTo(top.get(), widget->rect().center()); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<QWidget> top;
    QLineEdit* under = nullptr;
    QLineEdit* beside = nullptr;
    HostWidget* host = nullptr;
    std::shared_ptr<Control> hostControl;
    int hostTaps = 0;
    std::shared_ptr<StripWindow> window = stripWindow();
    std::unique_ptr<OverlayWindow> overlay;
};

TEST_F(OverlayOverHost, ACoveringRaisedChildThatTakesNoFocusAndIsNotKey) {
    overlay = std::make_unique<OverlayWindow>(window);
    overlay->show();
    HostWidget* widget = overlay->hostWidget();
    ASSERT_TRUE(widget);
    EXPECT_TRUE(overlay->isChildOverlay());
    EXPECT_EQ(widget->parentWidget(), top.get());
    EXPECT_EQ(widget->geometry(), top->rect());
    EXPECT_EQ(top->children().last(), widget); // raised above the host's widgets
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(widget->viewport()->autoFillBackground());
    EXPECT_EQ(overlay->maskedRegion(), QRegion(0, 0, 375, 80));
    // The host's window stays the key window; the overlay's appears all the same.
    EXPECT_EQ(Window::keyWindow(), &host->window());
    EXPECT_EQ(QApplication::focusWidget(), under);

    // A widget the host adds later does not end up above the overlay.
    auto* late = new QWidget(top.get());
    late->show();
    QApplication::processEvents();
    EXPECT_EQ(top->children().last(), widget);

    top->resize(420, 700);
    QApplication::processEvents();
    EXPECT_EQ(widget->geometry(), QRect(0, 0, 420, 700));
    EXPECT_EQ(window->bounds().size(), QSizeF(420, 700));
}

// Inside the mask the overlay's window takes the click; elsewhere the host's own widgets do
// (a line edit, the library's host widget), and the focus stays where the host put it.
TEST_F(OverlayOverHost, ClicksInsideTheMaskReachTheOverlayAndElsewhereTheHost) {
    overlay = std::make_unique<OverlayWindow>(window);
    overlay->show();
    ASSERT_LT(centre(under).y(), 80);
    ASSERT_GT(centre(beside).y(), 80);

    click(centre(under)); // on the strip, right over the first line edit
    EXPECT_EQ(window->taps, 1);
    EXPECT_EQ(QApplication::focusWidget(), under);

    click(centre(beside)); // beside the strip: the host's line edit takes it
    EXPECT_EQ(window->taps, 1);
    EXPECT_EQ(QApplication::focusWidget(), beside);

    click(host->mapTo(top.get(), QPoint(100, 100))); // the library's own screen below
    EXPECT_EQ(hostTaps, 1);
    EXPECT_EQ(window->taps, 1);
}

// The mask follows what the window takes, frame by frame; a window that takes nothing takes no
// click at all (an empty mask would otherwise mean "no mask").
TEST_F(OverlayOverHost, TheMaskFollowsTheWindowAndAnEmptyOneTakesNothing) {
    overlay = std::make_unique<OverlayWindow>(window);
    overlay->show();
    window->strip->setFrame(QRectF(0, 0, 375, 40));
    QApplication::processEvents(); // the scene reports its changes when control returns
    EXPECT_EQ(overlay->maskedRegion(), QRegion(0, 0, 375, 40));

    window->strip->setHidden(true);
    QApplication::processEvents();
    EXPECT_TRUE(overlay->maskedRegion().isEmpty());
    click(centre(under));
    EXPECT_EQ(window->taps, 0);
    EXPECT_EQ(QApplication::focusWidget(), under);
    EXPECT_EQ(top->childAt(centre(under)), under);
}

TEST_F(OverlayOverHost, DestroyingTheOverlayRemovesItsWidgetAndSurvivesTheHostGoingFirst) {
    overlay = std::make_unique<OverlayWindow>(window);
    overlay->show();
    QPointer<HostWidget> widget = overlay->hostWidget();
    overlay.reset();
    EXPECT_TRUE(widget.isNull());
    EXPECT_EQ(top->childAt(centre(under)), under);

    overlay = std::make_unique<OverlayWindow>(window);
    overlay->show();
    top.reset(); // the host closes its window with the banner up
    EXPECT_EQ(overlay->hostWidget(), nullptr);
    EXPECT_FALSE(overlay->isVisible());
}

// Without a key host widget the overlay is a frameless tool window on top that never takes focus.
TEST(OverlayWithoutHost, IsAFramelessToolWindowThatDoesNotAcceptFocus) {
    ASSERT_EQ(Window::keyWindow(), nullptr);
    auto window = stripWindow();
    OverlayWindow overlay(window);
    overlay.show();
    HostWidget* widget = overlay.hostWidget();
    ASSERT_TRUE(widget);
    EXPECT_FALSE(overlay.isChildOverlay());
    EXPECT_TRUE(widget->isWindow());
    const Qt::WindowFlags flags = widget->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(widget->size(), QSize(375, 667));
    EXPECT_EQ(overlay.maskedRegion(), QRegion(0, 0, 375, 80));
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

// Offscreen, through the kit's dispatcher: a touch the higher window refuses goes to the window
// below it.
class WindowsByLevel : public orv::test::KitFixture {};

TEST_F(WindowsByLevel, ARefusingWindowPassesTheTouchDown) {
    auto below = make<Control>();
    below->setFrame(QRectF(0, 0, 375, 667));
    int belowTaps = 0;
    below->setAction(ControlEventTouchUpInside, [&](Control&) { ++belowTaps; });
    window->addSubview(below);
    auto above = stripWindow();

    tap(QPointF(100, 300)); // the normal window first: it never looks up
    EXPECT_EQ(belowTaps, 1);
    kit::testing::tap(*above, QPointF(100, 300), *clock); // outside the strip: refused, passed down
    EXPECT_EQ(belowTaps, 2);
    EXPECT_EQ(above->taps, 0);
    kit::testing::tap(*above, QPointF(100, 40), *clock);
    EXPECT_EQ(above->taps, 1);
    EXPECT_EQ(belowTaps, 2);
}

} // namespace
