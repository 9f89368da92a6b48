#pragma once

#include "platform/kit/Responder.h"

#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

namespace orv::platform::kit {

class TransitionCoordinator;
class View;

//! Owns a root view and receives its life cycle. The view loads lazily (loadView, then
//! viewDidLoad). Appearance moves Disappeared -> Appearing -> Appeared -> Disappearing and back;
//! the calls are balanced, never repeated, and forwarded to child controllers whose views are
//! in the tree. Main thread only.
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
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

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

    // Appearance transitions, driven by windows and containers. Each does nothing when the
    // controller is already in (or moving to) that state, which keeps the calls balanced.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

private:
    friend class View;

    void forwardToChildren(const std::function<void(ViewController&)>& call);

    std::shared_ptr<View> view_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    AppearanceState appearanceState_ = Disappeared;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool loading_ = false;
    bool animated_ = false;
};

} // namespace orv::platform::kit
