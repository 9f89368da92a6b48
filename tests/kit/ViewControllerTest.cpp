#include "platform/kit/Color.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TransitionCoordinator.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

using Log = std::vector<std::string>;

// Records its life cycle, with the moving flag where it matters.
class Logged : public ViewController {
public:
    Logged(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

    void viewDidLoad() override { note("didLoad"); }
    void viewWillAppear(bool) override { note(flagged("willAppear", isMovingToParentViewController())); }
    void viewDidAppear(bool) override { note(flagged("didAppear", isMovingToParentViewController())); }
    void viewWillDisappear(bool) override { note(flagged("willDisappear", isMovingFromParentViewController())); }
    void viewDidDisappear(bool) override { note(flagged("didDisappear", isMovingFromParentViewController())); }
    void viewWillLayoutSubviews() override { note("willLayout"); }
    void viewDidLayoutSubviews() override { note("didLayout"); }
    void viewWillTransitionToSize(QSizeF size, TransitionCoordinator& coordinator) override {
        note("willTransition " + std::to_string(int(size.width())) + "x" + std::to_string(int(size.height())));
        coordinator.animateAlongsideTransition({}, [this] { note("transitionDone"); });
    }
    void didReceiveMemoryWarning() override { note("memoryWarning"); }

private:
    static std::string flagged(const char* call, bool moving) { return std::string(call) + (moving ? " (moving)" : ""); }
    void note(const std::string& call) { log_.push_back(name_ + "." + call); }

    std::string name_;
    Log& log_;
};

Log without(const Log& log, const char* part) {
    Log result;
    for (const auto& line : log) {
        if (line.find(part) == std::string::npos) {
            result.push_back(line);
        }
    }
    return result;
}

} // namespace

TEST(ViewController, RootControllersAppearWithTheirWindowInOrder) {
    Log log;
    auto window = Window::make(QSizeF(320, 480));
    auto a = make<Logged>("A", log);
    auto b = make<Logged>("B", log);
    window->setRootViewController(a);
    EXPECT_EQ(log, (Log{"A.didLoad"}));
    EXPECT_EQ(a->view()->frame(), QRectF(0, 0, 320, 480));
    window->makeKeyAndVisible();
    window->makeKeyAndVisible(); // never repeated
    window->layoutIfNeeded();
    EXPECT_EQ(log, (Log{"A.didLoad", "A.willAppear", "A.didAppear", "A.willLayout", "A.didLayout"}));

    log.clear();
    window->setRootViewController(b);
    EXPECT_EQ(log, (Log{"A.willDisappear", "B.didLoad", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(a->appearanceState(), ViewController::Disappeared);

    log.clear();
    window->setHidden(true);
    window->setHidden(false); // shown again only by making it visible
    window->makeKeyAndVisible();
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
    parent->view()->addSubview(child->viewShared());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(log, (Log{"C.didLoad", "C.willAppear (moving)", "C.didAppear (moving)"}));
    EXPECT_EQ(child->parentViewController(), parent.get());
    EXPECT_EQ(child->nextResponder(), parent->view());

    // The parent's disappearance reaches the child after its own call.
    log.clear();
    window->setHidden(true);
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (Log{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear", "P.willAppear",
                       "C.willAppear", "P.didAppear", "C.didAppear"}));

    // Removed: it disappears, moving from its parent, once.
    log.clear();
    child->removeFromParentViewController();
    child->view()->removeFromSuperview();
    EXPECT_EQ(log, (Log{"C.willDisappear (moving)", "C.didDisappear (moving)"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_FALSE(child->isMovingFromParentViewController());

    // Memory warnings reach every loaded controller.
    log.clear();
    parent->addChildViewController(child);
    parent->broadcastMemoryWarning();
    EXPECT_EQ(log, (Log{"P.memoryWarning", "C.memoryWarning"}));
}

TEST(ViewController, AHostResizeTransitionsLaysOutThenCompletes) {
    Log log;
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* host = new HostWidget;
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
    EXPECT_EQ(without(log, "Appear"), (Log{"R.willTransition 280x400", "R.willLayout", "R.didLayout", "R.transitionDone"}));
    EXPECT_EQ(root->view()->frame(), QRectF(0, 0, 280, 400));

    log.clear();
    top.hide();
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
    auto at = [&](int x, int y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
    EXPECT_EQ(at(0, 0), QColor(Qt::red));
    EXPECT_EQ(at(119, 79), QColor(Qt::red));
    EXPECT_EQ(at(15, 15), QColor(Qt::blue));
    EXPECT_EQ(at(35, 15), QColor(Qt::red));
    EXPECT_FALSE(host.isInteractive());
    EXPECT_EQ(host.focusPolicy(), Qt::StrongFocus);
}
