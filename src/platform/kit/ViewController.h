#pragma once

#include "platform/kit/Responder.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

namespace orv::platform::kit {

class NavigationController;
class NavigationItem;
class TransitionCoordinator;
class View;

enum ModalPresentationStyle {
    ModalPresentationStyleFullScreen = 0,
    ModalPresentationStyleCustom = 4,
    ModalPresentationStyleOverCurrentContext = 6,
};

enum ModalTransitionStyle {
    ModalTransitionStyleCoverVertical = 0,
    ModalTransitionStyleCrossDissolve = 2,
};

//! Seconds a presentation or dismissal takes, by transition style.
inline constexpr double CoverVerticalDuration = 0.35;
inline constexpr double CrossDissolveDuration = 0.3;

//! Owns a root view and receives its life cycle. The view loads lazily (loadView, then
//! viewDidLoad). Appearance moves Disappeared -> Appearing -> Appeared -> Disappearing and back;
//! the calls are balanced, never repeated, and forwarded to child controllers whose views are
//! in the tree. Main thread only.
//!
//! Presentation: a controller presents another over the window that shows it. Full screen
//! takes the presenter's view away once the transition ends and sends it its disappearance;
//! over the current context and custom keep it and send it nothing. The calls run in the order
//! old will-disappear, new will-appear, the transition, old did-disappear, new did-appear, then
//! the completion (always on a later turn of the main queue). Presenting while another
//! presentation runs or is shown from the same controller, or from a controller outside a
//! window, only logs: nothing is presented and the completion is never called.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    enum AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    //! Called once by kit::make right after construction.
    virtual void setup() {}

    //! The root view, loaded on first use.
    View* view();
    std::shared_ptr<View> viewShared();
    bool isViewLoaded() const { return view_ != nullptr; }
    //! Makes the root view; the default makes a plain, flexible view of the screen's size.
    virtual void loadView();
    //! Sets the root view (from loadView, or to replace it).
    void setView(std::shared_ptr<View> view);
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransitionToSize(QSizeF /*size*/, TransitionCoordinator& /*coordinator*/) {}
    virtual void didReceiveMemoryWarning() {}
    virtual int preferredStatusBarStyle() const { return 0; }

    AppearanceState appearanceState() const { return appearanceState_; }
    //! On the controller passed to presentViewController, until its viewDidAppear has run.
    bool isBeingPresented() const { return beingPresented_; }
    //! On the presented controller being dismissed, until its viewDidDisappear has run.
    bool isBeingDismissed() const { return beingDismissed_; }
    //! Through a child's first appearance after it was added or pushed (the root of a presented
    //! navigation controller included).
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // Presentation
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    //! Presents from the top of this controller's container tree (the controller with no
    //! parent), as the platform does: that one becomes the presenter.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
        std::function<void()> completion = {});
    //! Dismisses what this controller presents, or else the presented controller it belongs
    //! to, with everything presented above it. With nothing to dismiss only the completion
    //! runs (on a later turn). Refused with a log line while a transition runs.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    //! The controller that presented this one's nearest presented ancestor (or this one).
    ViewController* presentingViewController() const;
    //! What the top of this controller's container tree presents.
    ViewController* presentedViewController() const;
    //! The nearest navigation controller among the ancestors.
    NavigationController* navigationController() const;

    //! What a navigation bar shows while this controller is on top; made on first use.
    NavigationItem& navigationItem();
    std::shared_ptr<NavigationItem> navigationItemShared();

    // Containment. The parent adds the child's view where it wants it; the child's appearance
    // follows from its view entering or leaving a visible window while the parent appears.
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* tabBarController() const { return nullptr; }

    //! Sends viewWillTransitionToSize to this controller and its children (the window's resize).
    void transitionToSize(QSizeF size, TransitionCoordinator& coordinator);
    //! Sends didReceiveMemoryWarning to every loaded controller below and including this one.
    void broadcastMemoryWarning();

    Responder* nextResponder() const override;
    Window* responderWindow() const override;

    //! The safe rectangle (in window coordinates) a child's view gets, given the one this
    //! controller's view has; a container with a bar narrows it.
    virtual QRectF safeRectForChild(const ViewController& /*child*/, QRectF safe) const { return safe; }

    // Appearance transitions, driven by windows and containers. Each does nothing when the
    // controller is already in (or moving to) that state, which keeps the calls balanced.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

protected:
    //! The controller at the top of this one's container tree (this one when it has no parent).
    ViewController* containerRoot();
    const ViewController* containerRoot() const;

private:
    friend class View;
    friend class Window;

    void forwardToChildren(const std::function<void(ViewController&)>& call);
    void finishPresentation(bool animated, const std::function<void()>& completion);
    void finishDismissal(std::vector<std::shared_ptr<ViewController>> chain, bool animated,
        const std::function<void()>& completion);

    std::shared_ptr<View> view_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    AppearanceState appearanceState_ = Disappeared;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool loading_ = false;
    bool animated_ = false;

    std::shared_ptr<NavigationItem> navigationItem_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyleFullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyleCoverVertical;
    //! What this controller presents (held), and who presented it (cleared when either goes).
    std::shared_ptr<ViewController> presented_;
    ViewController* presenter_ = nullptr;
    //! Whether the presenter's view was taken away for this full-screen presentation.
    bool coversPresenter_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
};

} // namespace orv::platform::kit
