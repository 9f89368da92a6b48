/*
 * Runs a controller's life: lazy loading of its root view, parent and child links, balanced
 * appearance calls, and modal presentation. Ownership runs downwards: children_ and presented_
 * hold shared pointers, while parent_ and presenter_ are raw back pointers that have to be cleared
 * when a link ends. presentViewController and dismissViewController share one path: they check,
 * begin the appearance calls, start runTransition, and close in finishPresentation or
 * finishDismissal. The window's presentationTransitions_ counter is raised before the transition
 * and lowered in its end callback, so a window runs one modal transition at a time.
 */
#include "platform/kit/ViewController.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Make.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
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
    // The view is shared and may outlive this controller, so its raw back pointer is cleared; the
    // check leaves it alone if another controller's setView has since claimed the view.
    if (view_ && view_->viewController_ == this) {
        view_->viewController_ = nullptr;
    }
    // Others may still hold a child or the presented controller, so their raw pointers back here
    // must not dangle.
    for (auto& child : children_) {
        child->parent_ = nullptr;
    }
    if (presented_) {
        presented_->presenter_ = nullptr;
    }
}

View* ViewController::view() {
    return viewShared().get();
}

std::shared_ptr<View> ViewController::viewShared() {
    // loading_ stops recursion: a loadView override that calls view() gets the current view_,
    // possibly null, instead of starting a second load.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // An override that sets no view falls back to the base version; the qualified call
        // bypasses the override.
        if (!view_) {
            ViewController::loadView();
        }
        // view_ is set by now, so viewDidLoad can call view() freely. With loading_ cleared, a
        // later setView(nullptr) lets the next view() load again and send viewDidLoad once more.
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
    // Ignoring a controller that is already a child keeps children_ free of duplicates.
    if (!child || child.get() == this || child->parent_ == this) {
        return;
    }
    // A controller has one parent at a time, so it leaves the old one first and hears didMove with
    // null before willMove with the new parent.
    if (child->parent_) {
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = this;
    // Stays set until endAppearanceTransition completes an appearance.
    child->movingToParent_ = true;
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) {
        return;
    }
    // The parent's children_ may hold the last reference, and the erase below would then destroy
    // this controller in mid-call.
    const auto keep = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; }),
        siblings.end());
    parent_ = nullptr;
    // Still true through the disappearance that follows the removal, if one does.
    movingFromParent_ = appearanceState_ != Disappeared;
    didMoveToParentViewController(nullptr);
}

// The state changes before the callback, so a repeated call from inside it returns early. A
// transition can reverse midway: from Appearing, a begin with false moves to Disappearing and
// sends viewWillDisappear, though viewDidAppear never ran.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appearanceState_ == Appearing || appearanceState_ == Appeared) {
            return;
        }
        // Loads the view first, so viewDidLoad comes before viewWillAppear and forwardToChildren
        // has a view to test against.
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
    // Kept for endAppearanceTransition, which takes no argument but passes the same value to the
    // did-callbacks.
    animated_ = animated;
    forwardToChildren([appearing, animated](ViewController& child) { child.beginAppearanceTransition(appearing, animated); });
}

// Completes whichever begin is pending. After one begin with true, the first end gives Appeared
// and a second returns without reaching the children. The moving flags drop after the callback, so
// viewDidAppear and viewDidDisappear can still read them.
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

// Loops over a copy because callbacks may add or remove children; the parent_ test then skips a
// child that an earlier callback removed. Reading view_ directly avoids loading a child's view
// just to ask.
void ViewController::forwardToChildren(const std::function<void(ViewController&)>& call) {
    // Only children whose views are in this controller's tree are visible with it.
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        if (child->parent_ == this && child->view_ && view_ && child->view_->isDescendantOf(view_.get())) {
            call(*child);
        }
    }
}

// Unlike forwardToChildren, this reaches children whose views are unloaded or out of the tree,
// parent before child.
void ViewController::transitionToSize(QSizeF size, TransitionCoordinator& coordinator) {
    viewWillTransitionToSize(size, coordinator);
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        child->transitionToSize(size, coordinator);
    }
}

// An unloaded controller is skipped, but its children are still visited, since their views may be
// loaded.
void ViewController::broadcastMemoryWarning() {
    if (view_) {
        didReceiveMemoryWarning();
    }
    for (const auto& child : std::vector<std::shared_ptr<ViewController>>(children_)) {
        child->broadcastMemoryWarning();
    }
}

NavigationItem& ViewController::navigationItem() {
    return *navigationItemShared();
}

std::shared_ptr<NavigationItem> ViewController::navigationItemShared() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
    }
    return navigationItem_;
}

ViewController* ViewController::containerRoot() {
    ViewController* root = this;
    while (root->parent_) {
        root = root->parent_;
    }
    return root;
}

// The cast only reuses the walk above, which changes nothing.
const ViewController* ViewController::containerRoot() const {
    return const_cast<ViewController*>(this)->containerRoot();
}

// presentViewController stores the links on container roots, so a controller deep inside a
// container has to ask its root.
ViewController* ViewController::presentingViewController() const {
    return containerRoot()->presenter_;
}

ViewController* ViewController::presentedViewController() const {
    return containerRoot()->presented_.get();
}

// Starts at the parent, so a navigation controller does not find itself.
NavigationController* ViewController::navigationController() const {
    for (ViewController* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
        if (auto* navigation = dynamic_cast<NavigationController*>(ancestor)) {
            return navigation;
        }
    }
    return nullptr;
}

namespace {

double transitionDuration(ModalTransitionStyle style) {
    return style == ModalTransitionStyleCrossDissolve ? CrossDissolveDuration : CoverVerticalDuration;
}

// Where a presented view starts (or ends when dismissed): below the window, or transparent.
void applyOffstage(View& view, ModalTransitionStyle style, const QRectF& frame, double windowHeight) {
    if (style == ModalTransitionStyleCrossDissolve) {
        // A dissolve changes only alpha, so the view needs its final frame from the start.
        view.setFrame(frame);
        view.setAlpha(0);
    } else {
        // With a window 800 high, a frame at y 0 goes to y 800, just below the bottom edge.
        view.setFrame(frame.translated(0, windowHeight));
        view.setAlpha(1);
    }
}

// Runs the changes as the transition's animation, or at once; the end always comes on a later
// turn, so the calls keep one order whether animated or not.
void runTransition(bool animated, double duration, const std::function<void()>& changes, std::function<void()> end) {
    if (animated) {
        // The flag the animator passes is ignored, so the closing steps, which lower the window's
        // counter, do not depend on it.
        Animator::animate(duration, 0, {}, changes, [end = std::move(end)](bool) { end(); });
    } else {
        Animator::performWithoutAnimation(changes);
        MainQueue::async(std::move(end));
    }
}

// The lowest view of a presentation chain that the window still shows.
const View* shownBottom(const std::vector<std::shared_ptr<ViewController>>& chain, const Window& window) {
    // The chain runs from the dismissed controller upwards, so the first match is the lowest.
    // Testing isViewLoaded first keeps viewShared from loading a view.
    for (const auto& c : chain) {
        if (c->isViewLoaded() && c->viewShared()->superview() == &window) {
            return c->viewShared().get();
        }
    }
    return nullptr;
}

} // namespace

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
    std::function<void()> completion) {
    ViewController* presenter = containerRoot();
    Window* window = presenter->view_ ? presenter->view_->window() : nullptr;
    const auto refuse = [](const QString& why) {
        log(LogLevel::Warning, QStringLiteral("Attempt to present a view controller %1; nothing was presented.").arg(why));
    };
    // Refuses null, a child of a container, a controller already presented, the presenter itself,
    // or one whose loaded view is in a window. These checks all precede any state change, so a
    // refusal has nothing to undo.
    if (!controller || controller->parent_ || controller->presenter_ || controller.get() == presenter
        || (controller->view_ && controller->view_->window())) {
        refuse(QStringLiteral("that is already shown"));
        return;
    }
    if (!window) {
        refuse(QStringLiteral("from a view controller outside a window"));
        return;
    }
    if (presenter->presented_ || window->presentationTransitions_ > 0) {
        refuse(QStringLiteral("while another presentation is shown or running"));
        return;
    }

    const bool visible = window->isVisibleForAppearance();
    const bool fullScreen = controller->presentationStyle_ == ModalPresentationStyleFullScreen;
    // The links and the counter are set before view() may run loadView and viewDidLoad: those can
    // already see the presenter, and an attempt to present in the same window from there is
    // refused.
    presenter->presented_ = controller;
    controller->presenter_ = presenter;
    controller->coversPresenter_ = fullScreen;
    controller->beingPresented_ = true;
    ++window->presentationTransitions_;

    View* view = controller->view();
    const QRectF frame = fullScreen ? window->bounds() : presenter->view_->frame();
    view->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    const ModalTransitionStyle style = controller->transitionStyle_;
    // Placed without animation, so that an animation already in force does not animate the move to
    // the starting position.
    Animator::performWithoutAnimation([&] { applyOffstage(*view, style, frame, window->bounds().height()); });

    if (visible && fullScreen) {
        presenter->beginAppearanceTransition(false, animated);
    }
    if (visible) {
        controller->beginAppearanceTransition(true, animated);
    }
    // The presenter's view stays in the window underneath during the transition;
    // finishPresentation removes it for full screen.
    window->addSubview(controller->viewShared());

    // Weak, so the transition keeps neither alive. The counter is lowered even if the controller
    // has gone, but the completion then does not run.
    const std::weak_ptr<ViewController> weak = controller;
    const std::weak_ptr<View> weakWindow = window->weak_from_this();
    runTransition(animated, transitionDuration(style),
        [view, frame] {
            view->setFrame(frame);
            view->setAlpha(1);
        },
        [weak, weakWindow, animated, completion = std::move(completion)] {
            if (auto window = std::static_pointer_cast<Window>(weakWindow.lock())) {
                --window->presentationTransitions_;
            }
            if (auto self = weak.lock()) {
                self->finishPresentation(animated, completion);
            }
        });
}

void ViewController::finishPresentation(bool /*animated*/, const std::function<void()>& completion) {
    ViewController* presenter = presenter_;
    if (presenter && coversPresenter_ && presenter->view_ && view_ && presenter->view_->superview() == view_->window()) {
        presenter->view_->removeFromSuperview();
    }
    // Each end does nothing unless its begin ran (a hidden window sends neither).
    if (presenter && coversPresenter_) {
        // The presenter's did-disappear goes out before this controller's did-appear.
        presenter->endAppearanceTransition();
    }
    endAppearanceTransition();
    beingPresented_ = false;
    if (completion) {
        completion();
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    ViewController* root = containerRoot();
    // What the root presents comes first, then the root itself. If A presents B and B presents C,
    // a call on B dismisses only C, while a call on A dismisses B and C. If B presents nothing, a
    // call on B dismisses B.
    std::shared_ptr<ViewController> target = root->presented_;
    if (!target && root->presenter_) {
        target = root->shared_from_this();
    }
    if (!target) {
        if (completion) {
            MainQueue::async(std::move(completion));
        }
        return;
    }
    // The target with everything presented above it; a full-screen one above may have taken
    // the target's view out of the window.
    std::vector<std::shared_ptr<ViewController>> chain;
    Window* window = nullptr;
    for (auto c = target; c; c = c->presented_) {
        chain.push_back(c);
        if (!window && c->view_) {
            window = c->view_->window();
        }
    }
    if (window && window->presentationTransitions_ > 0) {
        log(LogLevel::Warning,
            QStringLiteral("Attempt to dismiss a view controller while a presentation is running; nothing was dismissed."));
        return;
    }

    ViewController* presenter = target->presenter_;
    const bool visible = window && window->isVisibleForAppearance();
    target->beingDismissed_ = true;
    if (visible) {
        // Topmost first. A controller hidden under a full-screen one is already Disappeared, so
        // its begin does nothing.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            (*it)->beginAppearanceTransition(false, animated);
        }
    }
    // The presenter's view returns before the transition, beneath the lowest view shown, so it is
    // uncovered as the others leave. It takes the window's current bounds, which may have changed
    // while it was out.
    if (window && target->coversPresenter_ && presenter && presenter->isViewLoaded()) {
        View* presenterView = presenter->view();
        Animator::performWithoutAnimation([&] { presenterView->setFrame(window->bounds()); });
        window->insertSubviewBelow(presenter->viewShared(), shownBottom(chain, *window));
        if (visible) {
            presenter->beginAppearanceTransition(true, animated);
        }
    }

    std::vector<View*> shown;
    // Views already taken out by a full-screen presentation need no animation. Those still shown
    // all leave together in the target's style.
    for (const auto& c : chain) {
        if (window && c->view_ && c->view_->window() == window) {
            shown.push_back(c->view_.get());
        }
    }
    std::weak_ptr<View> weakWindow;
    if (window) {
        ++window->presentationTransitions_;
        weakWindow = window->weak_from_this();
    }
    const ModalTransitionStyle style = target->transitionStyle_;
    const double height = window ? window->bounds().height() : 0;
    // Without a window there is nothing to animate, but the clean-up and completion still run on a
    // later turn.
    runTransition(animated && window, transitionDuration(style),
        [shown, style, height] {
            for (View* view : shown) {
                applyOffstage(*view, style, view->frame(), height);
            }
        },
        [chain, weakWindow, animated, completion = std::move(completion)] {
            // The captured chain holds the dismissed controllers until finishDismissal has cut
            // their links.
            if (auto window = std::static_pointer_cast<Window>(weakWindow.lock())) {
                --window->presentationTransitions_;
            }
            chain.front()->finishDismissal(chain, animated, completion);
        });
}

void ViewController::finishDismissal(std::vector<std::shared_ptr<ViewController>> chain, bool /*animated*/,
    const std::function<void()>& completion) {
    // Read before the loop, which clears both fields on this controller too, as it is the first in
    // the chain.
    ViewController* presenter = presenter_;
    const bool restoresPresenter = coversPresenter_;
    for (const auto& c : chain) {
        if (c->view_ && c->view_->superview()) {
            c->view_->removeFromSuperview();
        }
        if (c->view_) {
            // A dissolve leaves alpha at 0, which would keep the view transparent if it were used
            // again.
            Animator::performWithoutAnimation([&] { c->view_->setAlpha(1); });
        }
        c->presenter_ = nullptr;
        c->presented_.reset();
        c->coversPresenter_ = false;
    }
    if (presenter && presenter->presented_.get() == this) {
        presenter->presented_.reset();
    }
    // Did-disappear goes out topmost first, and the presenter's did-appear follows below. The
    // links are already cut, so these callbacks see no presenter.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->endAppearanceTransition();
    }
    beingDismissed_ = false;
    if (presenter && restoresPresenter) {
        presenter->endAppearanceTransition();
    }
    Window* window = presenter && presenter->view_ ? presenter->view_->window() : nullptr;
    // Held weakly across the completion, which may close the window.
    std::weak_ptr<View> lastOfWindow;
    // Only the end of the window's bottom presentation counts. If root A presents B and B presents
    // C, dismissing C leaves this unset because its presenter is B; dismissing B sets it, unless a
    // callback above made A present again.
    if (window && window->rootViewController() == presenter && !presenter->presented_) {
        lastOfWindow = window->weak_from_this();
    }
    if (completion) {
        completion();
    }
    if (auto ended = std::static_pointer_cast<Window>(lastOfWindow.lock())) {
        ended->presentationsDidEnd();
    }
}

// Events pass from the controller to whatever contains its view, so for a presented controller
// that is the window. The parent serves only while the view is unloaded or has no superview.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) {
        return view_->superview();
    }
    return parent_;
}

// Reads view_ directly, so asking for the window does not load the view.
Window* ViewController::responderWindow() const {
    return view_ ? view_->window() : nullptr;
}

} // namespace orv::platform::kit
