#pragma once

class ORVErrorMessageOverlay;

//! Told when a banner shown or hidden through its own methods has changed visibility: once per
//! change, after the fade when there is one. Main thread.
class ORVErrorMessageOverlayDelegate {
public:
    virtual ~ORVErrorMessageOverlayDelegate() = default;
    virtual void errorMessageOverlayChangedWithIsHidden(ORVErrorMessageOverlay& overlay, bool isHidden, bool animated) = 0;
};
