/*
 * Keeps a stack of controllers, the bar's stack of items and the child view inside the container
 * in step. A push or pop first changes the stack and the bar, then begins the appearance
 * transitions, places the views and hands the motion to slide, whose end calls finishSlide. When
 * the container is not on screen, the motion is skipped and finishSlide runs directly. One flag,
 * set for the length of a slide, keeps a second push or pop out until the first has finished. The
 * setup step creates the bar, so it must run before any push, pop or view loading.
 */
#include "platform/kit/NavigationController.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Screen.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <algorithm>

namespace orv::platform::kit {
namespace {

// The container's root view: lays the bar and the top child out with it.
class ContainerView : public View {
public:
    // Set by loadView and run on each layout pass; while it is empty, a layout pass does nothing.
    std::function<void()> layout;
    void layoutSubviews() override {
        if (layout) {
            layout();
        }
    }
};

// How far the covered controller's view moves while another slides over it.
constexpr double CoveredShift = 0.3;

} // namespace

// Only records the root: the bar does not exist yet, so setup hands the root's item to it later. A
// null root leaves the stack empty.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        addChildViewController(root);
        stack_.push_back(std::move(root));
    }
}

NavigationController::~NavigationController() = default;

void NavigationController::setup() {
    ViewController::setup();
    bar_ = make<NavigationBar>();
    bar_->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    // The bar is owned by this controller and keeps the closure, so a strong pointer here would be
    // a cycle that keeps both alive. A weak pointer can be taken only once a shared_ptr owns the
    // controller, which rules out the constructor.
    const std::weak_ptr<ViewController> weak = weak_from_this();
    bar_->setBackAction([weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
            self->popViewController(true);
        }
    });
    // Replays the controllers stacked before the bar existed, bottom first, so that the bar's top
    // item belongs to the top controller.
    for (const auto& controller : stack_) {
        bar_->pushItem(controller->navigationItemShared(), false);
    }
}

void NavigationController::loadView() {
    auto view = make<ContainerView>();
    view->setFrame(Screen::main().bounds());
    view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    const std::weak_ptr<ViewController> weak = weak_from_this();
    view->layout = [weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
            self->layoutContent();
        }
    };
    setView(view);
    view->addSubview(bar_);
    // The bar must already be a subview, because placeChildView inserts the child directly below
    // it. Only the top controller's view is put in; those beneath it wait until a pop uncovers
    // them.
    if (!stack_.empty()) {
        placeChildView(*stack_.back(), 0);
    }
    layoutContent();
}

void NavigationController::layoutContent() {
    View* container = view();
    const QRectF bounds = container->bounds();
    // The bar sits below the status-bar area the container itself is given.
    const double top = container->safeAreaInsets().top;
    // With a top inset of 20 and bounds starting at 0, the bar spans 20 to 64.
    bar_->setFrame(QRectF(bounds.left(), bounds.top() + top, bounds.width(), NavigationBar::Height));
}

// Asking for the child's view here also loads it if needed, so callers begin the child's
// appearance before this call.
void NavigationController::placeChildView(ViewController& child, double x, const View* below) {
    View* container = view();
    View* childView = child.view();
    childView->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    Animator::performWithoutAnimation([&] {
        // Cancels the origin of the bounds, so the frame starts at (x, 0) with the container's
        // size. With x = 400 in a container 400 wide, the child waits just past the right edge.
        childView->setFrame(
            container->bounds().translated(x - container->bounds().left(), -container->bounds().top()));
    });
    // A view already in the container keeps its place in the order unless the caller names a view
    // it must lie under.
    if (childView->superview() != container || below) {
        container->insertSubviewBelow(child.viewShared(), below ? below : bar_.get());
    }
}

QRectF NavigationController::safeRectForChild(const ViewController& /*child*/, QRectF safe) const {
    // Without a window the bar has no position to measure against, and a hidden bar covers
    // nothing, so the area passes through unchanged.
    if (!isViewLoaded() || bar_->isHidden() || !bar_->window()) {
        return safe;
    }
    const double barBottom = bar_->convertRect(bar_->bounds(), nullptr).bottom();
    // Taking the larger value means the area can only shrink: a top of 20 with the bar ending at
    // 64 gives 64, while a top of 80 stays 80.
    safe.setTop(std::max(safe.top(), barBottom));
    return safe;
}

ViewController* NavigationController::visibleViewController() const {
    if (ViewController* presented = presentedViewController()) {
        return presented;
    }
    return topViewController();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    // All refusals come before the first change, so a rejected push leaves the stack, the bar and
    // the parent links as they were.
    if (!controller || controller->parentViewController() || controller->presentingViewController() ||
        std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        log(LogLevel::Warning,
            QStringLiteral("Attempt to push a view controller that is already shown; nothing was pushed."));
        return;
    }
    if (sliding_) {
        log(LogLevel::Warning,
            QStringLiteral(
                "Attempt to push a view controller while a push or pop runs; nothing was pushed."));
        return;
    }
    const std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(controller);
    stack_.push_back(controller);
    bar_->pushItem(controller->navigationItemShared(), animated);
    // With no view there is nothing to move or to await, so the move to the parent completes at
    // once; loadView later places whichever controller is on top.
    if (!isViewLoaded()) {
        controller->didMoveToParentViewController(this);
        return;
    }

    const bool visible = appearanceState() == Appeared;
    const double width = view()->bounds().width();
    if (from && from->appearanceState() != Disappeared) {
        from->beginAppearanceTransition(false, animated && visible);
    }
    // Its appearance begins before its view enters the window, which would otherwise make it
    // appear at once.
    if (appearanceState() == Appearing || visible) {
        controller->beginAppearanceTransition(true, animated && visible);
    }
    placeChildView(*controller, visible && animated ? width : 0);
    if (!visible) {
        // Appearing or hidden: the swap needs no motion; an appearing container ends the new
        // child's appearance itself.
        finishSlide(from, controller, true);
        return;
    }
    View* fromView = from ? from->view() : nullptr;
    View* toView = controller->view();
    // With a width of 400, the new view goes from 400 to 0 and the covered one from 0 to -120.
    // Without animation the new view was already placed at 0, so this motion is not run.
    slide(from, controller, true, animated, [fromView, toView, width] {
        toView->setFrame(toView->frame().translated(-width, 0));
        if (fromView) {
            fromView->setFrame(fromView->frame().translated(-width * CoveredShift, 0));
        }
    });
}

void NavigationController::popViewController(bool animated) {
    // This also covers an empty stack, and it guarantees that a controller is left to return to
    // after the pop_back below.
    if (stack_.size() <= 1) {
        return;
    }
    if (sliding_) {
        log(LogLevel::Warning,
            QStringLiteral("Attempt to pop a view controller while a push or pop runs; nothing was popped."));
        return;
    }
    const std::shared_ptr<ViewController> from = stack_.back();
    stack_.pop_back();
    const std::shared_ptr<ViewController> to = stack_.back();
    bar_->popItem(animated);
    from->willMoveToParentViewController(nullptr);
    // Leaving the parent now marks the disappearance that follows as a move from it.
    from->removeFromParentViewController();
    if (!isViewLoaded()) {
        return;
    }

    const bool visible = appearanceState() == Appeared;
    const double width = view()->bounds().width();
    if (from->appearanceState() != Disappeared) {
        from->beginAppearanceTransition(false, animated && visible);
    }
    if (appearanceState() == Appearing || visible) {
        to->beginAppearanceTransition(true, animated && visible);
    }
    // Null unless the popped view really lies in this container; the returning view then goes
    // below the bar instead of below the popped view.
    View* fromView = from->isViewLoaded() && from->view()->superview() == view() ? from->view() : nullptr;
    placeChildView(*to, visible && animated ? -width * CoveredShift : 0, fromView);
    if (!visible) {
        finishSlide(from, to, false);
        return;
    }
    View* toView = to->view();
    // The reverse of a push: with a width of 400, the popped view goes from 0 to 400 and the
    // returning one from -120 to 0.
    slide(from, to, false, animated, [fromView, toView, width] {
        if (fromView) {
            fromView->setFrame(fromView->frame().translated(width, 0));
        }
        toView->setFrame(toView->frame().translated(width * CoveredShift, 0));
    });
}

void NavigationController::slide(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                 bool push, bool animated, const std::function<void()>& motion) {
    sliding_ = true;
    const std::weak_ptr<ViewController> weak = weak_from_this();
    // Holds both controllers strongly: a popped one has already left the stack and must live until
    // its disappearance ends. The container is held weakly, so if it goes away first, nothing is
    // finished.
    auto end = [weak, from = std::move(from), to = std::move(to), push] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock())) {
            self->sliding_ = false;
            self->finishSlide(from, to, push);
        }
    };
    // Both branches clear the flag only through the end closure, so even after an unanimated push
    // on a visible container, a second push in the same turn is refused. The animator's completion
    // flag is ignored, so the slide is finished whatever it says.
    if (animated) {
        Animator::animate(SlideDuration, 0, {}, motion, [end = std::move(end)](bool) { end(); });
    } else {
        // The views are already where they end.
        MainQueue::async(std::move(end));
    }
}

void NavigationController::finishSlide(const std::shared_ptr<ViewController>& from,
                                       const std::shared_ptr<ViewController>& to, bool push) {
    if (from && from->isViewLoaded() && from->view()->superview() == view()) {
        from->view()->removeFromSuperview();
    }
    if (from) {
        // Undoes the offset the slide left, which is 0.3 of the width to the left after a push and
        // a full width to the right after a pop.
        Animator::performWithoutAnimation([&] { from->view()->setFrame(view()->bounds()); });
        from->endAppearanceTransition();
    }
    // Only a visible container ends the new child's appearance here.
    if (appearanceState() == Appeared) {
        to->endAppearanceTransition();
    }
    // After a pop, the returning controller still has the parent it had before, so only a push has
    // a move to complete.
    if (push) {
        to->didMoveToParentViewController(this);
    }
}

} // namespace orv::platform::kit
