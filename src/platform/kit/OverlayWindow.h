#pragma once

#include <QPointer>
#include <QRegion>

#include <memory>

class QWidget;

namespace orv::platform::kit {

class HostWidget;
class OverlayTracker;
class Window;

//! Shows a kit window above the host application's widgets without taking anything from them.
//!
//! The window goes into a HostWidget of its own: a child widget of the top-level widget that
//! holds the key HostWidget, covering that top-level and raised above its other children (a
//! child, because Wayland lets no client place or raise top-levels). Without a key HostWidget it
//! is a frameless tool window that stays on top and does not accept focus. Either way the widget
//! takes no focus, shows without activating, has a transparent viewport, and its window does not
//! become the key window.
//!
//! Its mask is the window's interactiveRegion(), renewed on every frame in which the scene
//! changed, and on show and resize: only that region draws and takes clicks, so clicks elsewhere
//! reach the host's own widgets and focus never moves. A click inside the mask goes to the kit,
//! which hit-tests the windows by level; a window whose pointInside refuses passes it down.
//!
//! Main thread only. Destroying the overlay hides and deletes its widget (unless the host
//! deleted it first, with its top-level) and lets the window go.
class OverlayWindow {
public:
    explicit OverlayWindow(std::shared_ptr<Window> window);
    ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    Window& window() const { return *window_; }
    //! Null before show(), and once the host deleted it.
    HostWidget* hostWidget() const;
    //! Whether it is a child of a host's top-level (false for the tool-window fallback).
    bool isChildOverlay() const { return child_; }

    //! Makes the widget (on the first call), covers, raises and shows it.
    void show();
    void hide();
    bool isVisible() const;

    //! Sets the widget's mask to the window's interactive region now.
    void renewMask();
    //! The region the widget takes: the mask, or empty while the window takes nothing.
    QRegion maskedRegion() const;

private:
    friend class OverlayTracker;

    void makeWidget();
    void cover();

    std::shared_ptr<Window> window_;
    QPointer<HostWidget> host_;
    QPointer<QWidget> parent_;
    std::unique_ptr<OverlayTracker> tracker_;
    bool child_ = false;
};

} // namespace orv::platform::kit
