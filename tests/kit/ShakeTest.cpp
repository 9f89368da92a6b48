// The shake: alternate moves of a distance, each taking its time, then back where it started.
#include "KitFixture.h"

#include "platform/kit/Shake.h"

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

class Shaking : public orv::test::KitFixture {};

TEST_F(Shaking, MovesSideToSideThenReturnsAndCompletes) {
    kit::testing::RealMotion motion;
    auto view = make<View>();
    view->setFrame(QRectF(100, 100, 50, 20));
    view->setTransform(QTransform::fromScale(1, 1).translate(0, 5)); // kept underneath the shake
    window->addSubview(view);
    bool done = false;
    shake(view, 6, 10, 0.03, ShakeDirection::Horizontal, [&] { done = true; });
    std::vector<double> ends;
    for (int move = 0; move < 7; ++move) {
        kit::testing::advance(*clock, 34); // a move and a frame
        kit::testing::flush();
        ends.push_back(view->presentationTransform().dx());
        EXPECT_EQ(view->presentationTransform().dy(), 5);
    }
    // Sampled on the display link's frames: near each move's end.
    const std::vector<double> expected{10, -10, 10, -10, 10, -10, 0};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(ends[i], expected[i], 0.5) << "move " << i;
    EXPECT_TRUE(done);

    // A view gone mid-shake still completes.
    bool alsoDone = false;
    shake(view, 6, 10, 0.03, ShakeDirection::Vertical, [&] { alsoDone = true; });
    view->removeFromSuperview();
    view.reset();
    kit::testing::advance(*clock, 300);
    kit::testing::flush();
    EXPECT_TRUE(alsoDone);
}

} // namespace
