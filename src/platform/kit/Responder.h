#pragma once

namespace orv::platform::kit {

class Window;

//! An object in the responder chain: a view, a view controller or a window. Events not handled
//! by a view travel up through nextResponder().
class Responder {
public:
    virtual ~Responder();

    virtual Responder* nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    //! Makes this the first responder of its window, resigning the current one first; false
    //! when it cannot become one, is not in a window, or the current one refuses to resign.
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    //! The window the responder is in, or null.
    virtual Window* responderWindow() const { return nullptr; }
};

} // namespace orv::platform::kit
