#include "platform/kit/ViewController.h"

#include "platform/core/MainQueue.h"
#include "platform/kit/Make.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TransitionCoordinator.h"
#include "platform/kit/View.h"
#include "platform/kit/Window.h"

#include <algorithm>

namespace orv::platform::kit {

ViewController::ViewController() {
    Q_ASSERT_X(MainQueue::isMainThread(), "ViewController", "controllers live on the main thread");
}

ViewController::~ViewController() {
    if (view_ && view_->viewController_ == this) {
        view_->viewController_ = nullptr;
    }
    for (auto& child : children_) {
        child->parent_ = nullptr;
    }
}

View* ViewController::view() {
    return viewShared().get();
}

std::shared_ptr<View> ViewController::viewShared() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) {
            ViewController::loadView();
        }
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView() {
    auto view = make<View>();
    view->setFrame(Screen::main().bounds());
    view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    setView(std::move(view));
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view == view_) {
        return;
    }
    if (view_ && view_->viewController_ == this) {
        view_->viewController_ = nullptr;
    }
    view_ = std::move(view);
    if (view_) {
        view_->viewController_ = this;
    }
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) {
        return;
    }
    if (child->parent_) {
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
    child->movingToParent_ = true;
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) {
        return;
    }
    const auto keep = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; }),
        siblings.end());
    parent_ = nullptr;
    // Still true through the disappearance that follows the removal, if one does.
    movingFromParent_ = appearanceState_ != Disappeared;
    didMoveToParentViewController(nullptr);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearanceState_ == Appearing || appearanceState_ == Appeared) {
            return;
        }
        view();
        appearanceState_ = Appearing;
        viewWillAppear(animated);
    } else {
        if (appearanceState_ == Disappearing || appearanceState_ == Disappeared) {
            return;
        }
        appearanceState_ = Disappearing;
        viewWillDisappear(animated);
    }
    animated_ = animated;
    forwardToChildren([appearing, animated](ViewController& child) { child.beginAppearanceTransition(appearing, animated); });
}

void ViewController::endAppearanceTransition() {
    if (appearanceState_ == Appearing) {
        appearanceState_ = Appeared;
        viewDidAppear(animated_);
        movingToParent_ = false;
    } else if (appearanceState_ == Disappearing) {
        appearanceState_ = Disappeared;
        viewDidDisappear(animated_);
        movingFromParent_ = false;
    } else {
        return;
    }
    forwardToChildren([](ViewController& child) { child.endAppearanceTransition(); });
}

void ViewController::forwardToChildren(const std::function<void(ViewController&)>& call) {
    // Only children whose views are in this controller's tree are visible with it.
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        if (child->parent_ == this && child->view_ && view_ && child->view_->isDescendantOf(view_.get())) {
            call(*child);
        }
    }
}

void ViewController::transitionToSize(QSizeF size, TransitionCoordinator& coordinator) {
    viewWillTransitionToSize(size, coordinator);
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        child->transitionToSize(size, coordinator);
    }
}

void ViewController::broadcastMemoryWarning() {
    if (view_) {
        didReceiveMemoryWarning();
    }
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        child->broadcastMemoryWarning();
    }
}

Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) {
        return view_->superview();
    }
    return parent_;
}

Window* ViewController::responderWindow() const {
    return view_ ? view_->window() : nullptr;
}

} // namespace orv::platform::kit
