#pragma once

#include "platform/kit/TouchHandler.h"
#include "platform/kit/View.h"

#include <functional>
#include <map>

namespace orv::platform::kit {

enum ControlEvent : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventValueChanged = 1 << 12,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

//! A view that turns touches into actions. A touch down highlights it; the highlight follows
//! the touch while it stays within the bounds grown by 70 points; lifting there fires
//! TouchUpInside, and a cancelled touch fires nothing. One action per event: setting another
//! replaces it, so a reused control never fires twice. A disabled control takes no touches.
class Control : public View, public TouchHandler {
public:
    using Action = std::function<void(Control&)>;
    static constexpr double TrackingMargin = 70;

    //! Replaces the action of one event (an empty function removes it).
    void setAction(ControlEvent event, Action action);
    //! Runs the action of an event, if any.
    void sendActions(ControlEvent event);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isTracking() const { return tracking_; }
    //! The state bits: Disabled wins over Highlighted, Selected combines.
    unsigned state() const;

    bool wantsTouch(const Touch&) const override { return enabled_; }
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    //! Called after enabled, highlighted or selected changed.
    virtual void stateDidChange() {}

private:
    bool isWithinTrackingArea(const Touch& touch) const;

    std::map<unsigned, Action> actions_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
};

} // namespace orv::platform::kit
