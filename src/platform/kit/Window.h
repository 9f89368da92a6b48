#pragma once

#include "platform/kit/View.h"

#include <QRegion>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsScene;

namespace orv::platform::kit {

class HostWidget;
class TransitionCoordinator;
class ViewController;

inline constexpr double WindowLevelNormal = 0;
inline constexpr double WindowLevelAlert = 2000;

//! The root of a view tree, with its own graphics scene. It needs no widget: tests make one
//! offscreen, and a HostWidget shows one on screen. A window is visible once made key and
//! visible (or while its host widget is shown); its root controller appears then.
class Window : public View {
public:
    //! A window of a size (the screen's when empty).
    static std::shared_ptr<Window> make(QSizeF size = {});

    Window();
    ~Window() override;
    void setup() override;

    QGraphicsScene& scene();

    void setRootViewController(std::shared_ptr<ViewController> controller);
    ViewController* rootViewController() const { return rootViewController_.get(); }

    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double level) { windowLevel_ = level; }

    //! Makes this the key window and shows it.
    void makeKeyAndVisible();
    static Window* keyWindow();
    bool isKeyWindow() const { return keyWindow() == this; }
    //! Every live window, highest level first (then the latest made first).
    static std::vector<Window*> windowsByLevel();

    //! Resizes the window as a host resize does: viewWillTransitionToSize down the controller
    //! tree, the new size, the layout pass, then the coordinator's completions.
    void transitionToSize(QSizeF size, double duration = 0);

    Responder* firstResponder() const { return firstResponder_; }
    //! Records the first responder (Responder uses it; null clears).
    void setFirstResponder(Responder* responder) { firstResponder_ = responder; }

    //! Where the window draws and takes touches; its bounds by default.
    virtual QRegion interactiveRegion() const;

    //! Whether the window is shown, so that its controllers appear.
    bool isVisibleForAppearance() const { return appearing_; }
    //! The root controller, then each controller presented above it, bottom to top.
    std::vector<ViewController*> presentationChain() const;

    //! Called on a later turn each time the root controller's last presented controller has
    //! been dismissed (the library's own top-level window closes then).
    void setPresentationsEndedHandler(std::function<void()> handler) { presentationsEnded_ = std::move(handler); }

    //! The host widget showing the window, or null offscreen.
    HostWidget* hostWidget() const { return hostWidget_; }

    //! Asks for a layout pass on a coalesced turn of the main queue.
    void scheduleLayout();

    Window* responderWindow() const override { return const_cast<Window*>(this); }

protected:
    void hiddenDidChange() override;

private:
    friend class HostWidget;
    friend class ViewController;

    void setHostWidget(HostWidget* host) { hostWidget_ = host; }
    void setVisibleForAppearance(bool visible);
    void presentationsDidEnd();

    std::unique_ptr<QGraphicsScene> scene_;
    std::shared_ptr<ViewController> rootViewController_;
    double windowLevel_ = WindowLevelNormal;
    HostWidget* hostWidget_ = nullptr;
    Responder* firstResponder_ = nullptr;
    bool appearing_ = false;
    bool layoutScheduled_ = false;
    //! Presentations and dismissals under way in this window.
    int presentationTransitions_ = 0;
    std::function<void()> presentationsEnded_;
    quint64 order_ = 0;
};

} // namespace orv::platform::kit
