/*
 * Turns a touch sequence into highlight changes and actions. A touch down starts tracking, which
 * the later touch methods require before they do anything, and lifting or cancelling ends it. The
 * setters for enabled, highlighted and selected ignore an unchanged value; otherwise they store
 * it, call stateDidChange() and ask for a repaint.
 */
#include "platform/kit/Control.h"

namespace orv::platform::kit {

void Control::setAction(ControlEvent event, Action action) {
    if (action)
        actions_[event] = std::move(action);
    else
        actions_.erase(event);
}

void Control::sendActions(ControlEvent event) {
    auto it = actions_.find(event);
    if (it == actions_.end())
        return;
    auto keep = shared_from_this(); // the action may remove the control
    // Runs a copy, because the action may replace or remove its own entry in the map.
    Action action = it->second;
    action(*this);
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // Disabling during a touch ends tracking, so the later lift fires nothing. The highlight is
    // cleared directly to give one stateDidChange() for both changes.
    if (!enabled) {
        tracking_ = false;
        highlighted_ = false;
    }
    stateDidChange();
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    stateDidChange();
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    stateDidChange();
    setNeedsDisplay();
}

unsigned Control::state() const {
    unsigned bits = ControlStateNormal;
    if (!enabled_)
        bits |= ControlStateDisabled;
    else if (highlighted_)
        bits |= ControlStateHighlighted;
    if (selected_)
        bits |= ControlStateSelected;
    return bits;
}

bool Control::isWithinTrackingArea(const Touch& touch) const {
    const QPointF local = convertPointFrom(touch.location, nullptr);
    return bounds().adjusted(-TrackingMargin, -TrackingMargin, TrackingMargin, TrackingMargin).contains(local);
}

void Control::touchesBegan(const Touch&) {
    if (!enabled_)
        return;
    // Set before the calls below, so an action that disables the control can still end the
    // tracking.
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEventTouchDown);
}

void Control::touchesMoved(const Touch& touch) {
    if (tracking_)
        setHighlighted(isWithinTrackingArea(touch));
}

void Control::touchesEnded(const Touch& touch) {
    if (!tracking_)
        return;
    tracking_ = false;
    const bool inside = isWithinTrackingArea(touch);
    setHighlighted(false);
    // enabled_ is checked again because setHighlighted() runs overridable code that may have
    // disabled the control.
    if (inside && enabled_)
        sendActions(ControlEventTouchUpInside);
}

void Control::touchesCancelled(const Touch&) {
    if (!tracking_)
        return;
    tracking_ = false;
    setHighlighted(false);
}

} // namespace orv::platform::kit
