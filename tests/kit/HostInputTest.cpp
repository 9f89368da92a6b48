// Pointer input through a real host widget: QTest's mouse drags and wheel turns reach the
// kit's recognisers and scroll views in window coordinates.
#include "KitFixture.h"

#include "platform/core/Clock.h"
#include "platform/kit/Control.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

class HostInputTest : public orv::test::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        scroll = make<ScrollView>();
        scroll->setFrame(QRectF(0, 0, 375, 667));
        scroll->setContentSize(QSizeF(375, 2000));
        host->window().addSubview(scroll);
        button = make<Control>();
        button->setFrame(QRectF(100, 100, 100, 44));
        button->setAction(ControlEventTouchUpInside, [this](Control&) { ++fired; });
        scroll->addSubview(button);
        host->window().layoutIfNeeded();
    }
    void dragBy(QPoint from, QPoint by, int steps = 8) {
        QWidget* viewport = host->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) {
            clock->advance(20);
            const QPointF at(from + by * i / steps);
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + by);
        kit::testing::flush();
    }

    std::shared_ptr<ScrollView> scroll;
    std::shared_ptr<Control> button;
    int fired = 0;
};

TEST_F(HostInputTest, MouseClicksAndDragsReachTheKit) {
    QTest::mouseClick(host->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 120));
    EXPECT_EQ(fired, 1);
    // A right click is not a touch.
    QTest::mouseClick(host->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(150, 120));
    EXPECT_EQ(fired, 1);
    // Dragging up from the button scrolls and cancels the button.
    dragBy(QPoint(150, 120), QPoint(0, -80));
    EXPECT_EQ(fired, 1);
    EXPECT_GT(scroll->contentOffset().y(), 80);
}

TEST_F(HostInputTest, WheelTurnsScrollByPixelsOrFortyPointsANotch) {
    const QPointF at(200, 300);
    auto turn = [&](QPoint pixels, QPoint angle) {
        QWheelEvent wheel(at, host->viewport()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(host->viewport(), &wheel);
    };
    turn(QPoint(), QPoint(0, -120)); // one notch towards the user: down the content
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 40);
    turn(QPoint(0, -25), QPoint(0, -120)); // pixel deltas win when given
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 65);
    turn(QPoint(), QPoint(0, 12000)); // clamped at the top
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y(), 0);
}

} // namespace
