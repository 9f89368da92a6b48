#pragma once

#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace orv::platform::kit {

class NavigationBar;

//! A stack of controllers under a 44-point bar. The top controller's view fills the container
//! and extends under the bar; its safe area's top grows to the bar's bottom. Push and pop slide
//! over 0.35 s; the pushed controller is moving to its parent through its first appearance, the
//! popped one moving from it through its disappearance. A push or pop while another runs, or a
//! push of a controller that already has a parent, only logs. Main thread only.
class NavigationController : public ViewController {
public:
    static constexpr double SlideDuration = 0.35;

    explicit NavigationController(std::shared_ptr<ViewController> root);
    ~NavigationController() override;
    void setup() override;
    void loadView() override;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    //! Pops the top controller; the root stays.
    void popViewController(bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    //! What this controller presents, else the top controller.
    ViewController* visibleViewController() const;
    NavigationBar* navigationBar() const { return bar_.get(); }

    QRectF safeRectForChild(const ViewController& child, QRectF safe) const override;

private:
    void layoutContent();
    //! Places a child's view in the container at a horizontal offset, below the bar or a view.
    void placeChildView(ViewController& child, double x, const View* below = nullptr);
    //! Runs the motion of a push or pop (at once when not animated) and finishes it on a later turn.
    void slide(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool push,
               bool animated, const std::function<void()>& motion);
    void finishSlide(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                     bool push);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool sliding_ = false;
};

} // namespace orv::platform::kit
