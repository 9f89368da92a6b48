#include "platform/kit/Make.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;

namespace {

class CountingView : public View {
public:
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

} // namespace

TEST(View, FrameBoundsAndCenterAgreeUnderTheIdentity) {
    auto view = make<View>();
    view->setFrame(QRectF(10, 20, 100, 50));
    EXPECT_EQ(view->bounds(), QRectF(0, 0, 100, 50));
    EXPECT_EQ(view->center(), QPointF(60, 45));
    view->setBounds(QRectF(0, 30, 100, 50));
    EXPECT_EQ(view->frame(), QRectF(10, 20, 100, 50));
}

TEST(View, AnEqualFrameTriggersNoLayout) {
    auto window = Window::make(QSizeF(320, 480));
    auto view = make<CountingView>();
    view->setFrame(QRectF(0, 0, 100, 100));
    window->addSubview(view);
    window->layoutIfNeeded();
    ASSERT_EQ(view->layouts, 1);
    view->setFrame(QRectF(0, 0, 100, 100));
    EXPECT_FALSE(view->needsLayout());
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setFrame(QRectF(5, 0, 100, 100)); // a move alone does not lay out either
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 1);
    view->setFrame(QRectF(5, 0, 100, 101));
    window->layoutIfNeeded();
    EXPECT_EQ(view->layouts, 2);
}
