/*
 * Keeps each window's record of its first responder in step with the responders themselves. A
 * responder takes the role only after the current holder agrees to resign, and gives it up on
 * resigning or on destruction.
 */
#include "platform/kit/Responder.h"

#include "platform/kit/Window.h"

namespace orv::platform::kit {

// Searches the windows because responderWindow(), called from this destructor, would reach only
// the base version, which returns null.
Responder::~Responder() {
    // A responder going away must not stay recorded as its window's first responder.
    for (Window* window : Window::windowsByLevel()) {
        if (window->firstResponder() == this) {
            window->setFirstResponder(nullptr);
        }
    }
}

bool Responder::becomeFirstResponder() {
    Window* window = responderWindow();
    if (!window || !canBecomeFirstResponder()) {
        return false;
    }
    Responder* current = window->firstResponder();
    if (current == this) {
        return true;
    }
    if (current && !current->resignFirstResponder()) {
        return false;
    }
    window->setFirstResponder(this);
    return true;
}

bool Responder::resignFirstResponder() {
    if (!canResignFirstResponder()) {
        return false;
    }
    for (Window* window : Window::windowsByLevel()) {
        if (window->firstResponder() == this) {
            window->setFirstResponder(nullptr);
        }
    }
    return true;
}

bool Responder::isFirstResponder() const {
    Window* window = responderWindow();
    return window && window->firstResponder() == this;
}

} // namespace orv::platform::kit
