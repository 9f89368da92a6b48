#pragma once

class ORVMVMessageInputView;

//! Told by the composer when the user types and when editing ends (the typing indicator).
class ORVMVMessageInputViewDelegate {
public:
    virtual ~ORVMVMessageInputViewDelegate() = default;

    //! On every user edit that leaves text that is not blank.
    virtual void inputViewDidBeginTyping(ORVMVMessageInputView& /*inputView*/) {}
    //! When the composer's text view ends editing.
    virtual void inputViewDidFinishTyping(ORVMVMessageInputView& /*inputView*/) {}
};
