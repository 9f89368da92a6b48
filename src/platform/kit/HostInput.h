#pragma once

#include <QObject>
#include <QVariant>

#include <memory>

class QInputMethodEvent;
class QKeyEvent;

namespace orv::platform::kit {

class HostWidget;
class Window;

//! A first responder that takes keys and input-method events (editable text).
class TextInputClient {
public:
    virtual ~TextInputClient() = default;
    //! Returns whether the key was used.
    virtual bool handleKey(QKeyEvent& event) = 0;
    virtual void handleInputMethod(QInputMethodEvent& event) = 0;
    virtual QVariant inputMethodQuery(Qt::InputMethodQuery query) const = 0;
};

//! Routes a host widget's input into the kit: the main mouse button and the first touch point
//! to the touch dispatcher (mouse events synthesised from touch are ignored), the wheel to the
//! scroll views, and keys, input-method events and queries to the window's first responder
//! when it is a TextInputClient. The scene itself never sees them.
class HostInput : public QObject {
    Q_OBJECT
public:
    //! Installs the routing on a host widget (its viewport and the widget); it lives as long
    //! as the widget.
    static void install(HostWidget& host);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HostInput(HostWidget& host);
    TextInputClient* client(Window& window) const;

    HostWidget& host_;
    //! Held apart from the widget: events can arrive while it is being destroyed.
    std::weak_ptr<Window> window_;
    bool touchActive_ = false;
};

} // namespace orv::platform::kit
