#pragma once

#include "platform/kit/Event.h"

namespace orv::platform::kit {

//! A view that follows raw touches itself (controls, tables, editable text). The dispatcher
//! hands a touch to the nearest such view at or above the hit view; recognisers see each phase
//! first, and one that is recognised with cancelsTouchesInView cancels the view's touch.
class TouchHandler {
public:
    virtual ~TouchHandler() = default;
    //! Whether this view takes a touch that began on it (or on a subview); false passes it up.
    virtual bool wantsTouch(const Touch&) const { return true; }
    virtual void touchesBegan(const Touch&) {}
    virtual void touchesMoved(const Touch&) {}
    virtual void touchesEnded(const Touch&) {}
    virtual void touchesCancelled(const Touch&) {}
};

} // namespace orv::platform::kit
