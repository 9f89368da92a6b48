/*
 * Makes a view the root of its own graphics scene, keeps a process-wide list of live windows, and
 * passes appearance and size changes on to view controllers. The presentation chain, from the root
 * controller to the topmost one, decides who is told. Showing goes through makeKeyAndVisible(),
 * hiding through hiddenDidChange(), and both meet in setVisibleForAppearance(), which pairs the
 * begin and end calls.
 */
#include "platform/kit/Window.h"

#include "platform/core/MainQueue.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TransitionCoordinator.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/ViewItem.h"

#include <QGraphicsScene>

#include <algorithm>

namespace orv::platform::kit {
namespace {

// The pointers do not own their windows: the constructor adds one and the destructor removes it.
// The function-local static is built on first use, independent of initialisation order across
// source files.
std::vector<Window*>& registry() {
    static std::vector<Window*> windows;
    return windows;
}

Window*& keyWindowStorage() {
    static Window* key = nullptr;
    return key;
}

// Grows with each window built, so a higher number means a newer window.
quint64 nextOrder = 1;

} // namespace

std::shared_ptr<Window> Window::make(QSizeF size) {
    auto window = std::make_shared<Window>();
    // Runs after make_shared() because a shared pointer to the window does not exist during
    // construction, and scheduleLayout() does nothing without one.
    window->setup();
    // A size is empty when either side is zero or less, so 0 by 300 also selects the main screen's
    // size.
    if (size.isEmpty()) {
        size = Screen::main().bounds().size();
    }
    window->setFrame(QRectF(QPointF(0, 0), size));
    return window;
}

Window::Window() : scene_(std::make_unique<QGraphicsScene>()), order_(nextOrder++) {
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    scene_->addItem(item_.get());
    window_ = this;
    registry().push_back(this);
}

Window::~Window() {
    auto& windows = registry();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (keyWindowStorage() == this) {
        keyWindowStorage() = nullptr;
    }
    // The subviews leave while this is still a window, so they never see a half-destroyed one.
    while (!subviews().empty()) {
        subviews().back()->removeFromSuperview();
    }
    // The scene deletes the items it still holds; the views delete their own.
    scene_->removeItem(item_.get());
}

void Window::setup() {
    View::setup();
    setBackgroundColor(Color::systemBackground());
}

QGraphicsScene& Window::scene() {
    return *scene_;
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) {
        return;
    }
    // This copy keeps the outgoing controller alive until its end call below, after the member has
    // been overwritten. The begin calls come before the views are swapped and the end calls after.
    const auto old = rootViewController_;
    const bool visible = appearing_;
    if (visible && old) {
        old->beginAppearanceTransition(false, false);
    }
    if (visible && controller) {
        controller->beginAppearanceTransition(true, false);
    }
    // The old view may have been moved elsewhere in the meantime; it is then left where it is.
    if (old && old->isViewLoaded() && old->view()->superview() == this) {
        old->view()->removeFromSuperview();
    }
    rootViewController_ = controller;
    if (controller) {
        View* root = controller->view();
        root->setFrame(bounds());
        root->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
        addSubview(controller->viewShared());
    }
    if (visible && old) {
        old->endAppearanceTransition();
    }
    if (visible && controller) {
        controller->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    keyWindowStorage() = this;
    setHidden(false);
    // Called directly because hiddenDidChange() reacts to hiding alone, so clearing the hidden
    // flag does not start an appearance.
    setVisibleForAppearance(true);
}

Window* Window::keyWindow() {
    return keyWindowStorage();
}

std::vector<Window*> Window::windowsByLevel() {
    std::vector<Window*> windows = registry();
    // Sorts a copy, front window first: higher level, then newer. Windows of order 1, 2 and 3 with
    // levels 0, 1 and 0 come out as 2, 3, 1.
    std::sort(windows.begin(), windows.end(), [](const Window* a, const Window* b) {
        if (a->windowLevel_ != b->windowLevel_) {
            return a->windowLevel_ > b->windowLevel_;
        }
        return a->order_ > b->order_;
    });
    return windows;
}

void Window::transitionToSize(QSizeF size, double duration) {
    if (size == bounds().size()) {
        return;
    }
    TransitionCoordinator coordinator(duration);
    // Controllers hear of the new size while the old frame still applies, so they can add their
    // animations to the coordinator. Those run after the frame is set, and the completions follow
    // once layout is done.
    for (ViewController* controller : presentationChain()) {
        controller->transitionToSize(size, coordinator);
    }
    setFrame(QRectF(frame().topLeft(), size));
    coordinator.runAnimations();
    layoutIfNeeded();
    coordinator.runCompletions();
}

QRegion Window::interactiveRegion() const {
    // Rounds outwards, so a width of 100.5 gives 101 and a partly covered pixel still counts.
    return QRegion(bounds().toAlignedRect());
}

void Window::scheduleLayout() {
    if (layoutScheduled_) {
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    if (weak.expired()) {
        return;
    }
    layoutScheduled_ = true;
    MainQueue::async([weak] {
        if (auto window = std::static_pointer_cast<Window>(weak.lock())) {
            // Cleared before the layout runs, so a request made during it queues another pass
            // instead of being lost. Until then, repeated requests share one queued call.
            window->layoutScheduled_ = false;
            window->layoutIfNeeded();
        }
    });
}

void Window::hiddenDidChange() {
    if (isHidden()) {
        setVisibleForAppearance(false);
    }
}

void Window::setVisibleForAppearance(bool visible) {
    if (visible == appearing_) {
        return;
    }
    appearing_ = visible;
    // Only the controllers whose views the window shows (a full-screen presentation hides
    // those below it).
    std::vector<std::shared_ptr<ViewController>> shown;
    for (ViewController* controller : presentationChain()) {
        if (controller->isViewLoaded() && controller->view()->superview() == this) {
            // Shared pointers keep the controllers alive through both loops, even if a callback
            // drops one of them from the chain.
            shown.push_back(controller->shared_from_this());
        }
    }
    for (const auto& controller : shown) {
        controller->beginAppearanceTransition(visible, false);
    }
    for (const auto& controller : shown) {
        controller->endAppearanceTransition();
    }
}

void Window::presentationsDidEnd() {
    if (presentationsEnded_) {
        // Queued so that the callback runs after the code ending the presentation has returned.
        MainQueue::async(presentationsEnded_);
    }
}

// Ordered from the root to the topmost controller, which callers rely on when they take the last
// entry. Empty when there is no root controller.
std::vector<ViewController*> Window::presentationChain() const {
    std::vector<ViewController*> chain;
    for (ViewController* c = rootViewController_.get(); c; c = c->presented_.get()) {
        chain.push_back(c);
    }
    return chain;
}

} // namespace orv::platform::kit
