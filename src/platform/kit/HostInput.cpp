/*
 * Filters the events of a host widget and its viewport and hands them to the kit. Pointer, touch
 * and wheel events are taken from the viewport alone, mapped to scene coordinates and passed to
 * the shared touch dispatcher. Key and input-method events go to the window's first responder if
 * it accepts text. Returning true ends an event's handling here, while false lets the widget
 * process it as usual.
 */
#include "platform/kit/HostInput.h"

#include "platform/kit/HostWidget.h"
#include "platform/kit/TouchDispatcher.h"
#include "platform/kit/Window.h"

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

namespace orv::platform::kit {

namespace {
// One wheel notch (120 units) scrolls 40 points.
constexpr double PointsPerWheelUnit = 40.0 / 120.0;
}

// Needs the host's window to be set already, because the constructor takes its weak reference from
// it. Pointer events arrive at the viewport and keys at the widget, hence a filter on both.
void HostInput::install(HostWidget& host) {
    auto* input = new HostInput(host); // owned by the widget
    host.installEventFilter(input);
    host.viewport()->installEventFilter(input);
    host.viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
}

HostInput::HostInput(HostWidget& host) : QObject(&host), host_(host), window_(host.windowShared()) {}

// Null when there is no first responder or when it does not take text; callers then leave the
// event to the widget.
TextInputClient* HostInput::client(Window& window) const {
    return dynamic_cast<TextInputClient*>(window.firstResponder());
}

bool HostInput::eventFilter(QObject* watched, QEvent* event) {
    // The lock also keeps the window alive until this call returns, even if a handler drops the
    // last other reference to it.
    const auto shared = window_.lock();
    // A host widget being destroyed has already let its window go.
    if (!shared || shared->hostWidget() == nullptr)
        return false;
    Window& window = *shared;
    auto& dispatcher = TouchDispatcher::shared();
    const bool onViewport = watched == host_.viewport();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (!onViewport)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // One finger can produce both touch and mouse events. The mouse copies are swallowed here,
        // as is any mouse input during a touch, so the dispatcher does not see the same press
        // twice.
        if (mouse->source() != Qt::MouseEventNotSynthesized || touchActive_)
            return true;
        const QPointF point = host_.mapToScene(mouse->position().toPoint());
        if (event->type() == QEvent::MouseMove) {
            // Moves count just while the left button is held, so hovering never reaches the
            // dispatcher. Other buttons are consumed without effect, and a double click begins a
            // touch like a plain press.
            if (mouse->buttons() & Qt::LeftButton)
                dispatcher.moved(point);
        } else if (mouse->button() == Qt::LeftButton) {
            if (event->type() == QEvent::MouseButtonRelease)
                dispatcher.ended(point);
            else
                dispatcher.began(window, point);
        }
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        if (!onViewport)
            return false;
        auto* touch = static_cast<QTouchEvent*>(event);
        // Handled ahead of the point check, since a cancel needs no position and must clear
        // touchActive_, or mouse input would stay blocked.
        if (event->type() == QEvent::TouchCancel) {
            touchActive_ = false;
            dispatcher.cancelled();
            return true;
        }
        if (touch->points().isEmpty())
            return true;
        const QEventPoint& first = touch->points().first();
        const QPointF point = host_.mapToScene(first.position().toPoint());
        if (event->type() == QEvent::TouchBegin) {
            touchActive_ = true;
            dispatcher.began(window, point);
        } else if (event->type() == QEvent::TouchEnd) {
            touchActive_ = false;
            dispatcher.ended(point);
        } else {
            dispatcher.moved(point);
        }
        // Qt sends the later updates and the end of a touch only if its begin was accepted.
        event->accept();
        return true;
    }
    case QEvent::Wheel: {
        if (!onViewport)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Pixel deltas, where the device reports them, are used unscaled. Otherwise a notch
        // towards the user, -120 units, becomes -40 points, and the negation below passes on +40,
        // a move further into the content.
        const QPointF delta = !wheel->pixelDelta().isNull() ? QPointF(wheel->pixelDelta())
                                                            : QPointF(wheel->angleDelta()) * PointsPerWheelUnit;
        dispatcher.wheel(window, host_.mapToScene(wheel->position().toPoint()), -delta);
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        TextInputClient* target = client(window);
        if (!target)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the combination as an ordinary key press, which
        // then reaches handleKey below; other combinations remain available as shortcuts.
        if (event->type() == QEvent::ShortcutOverride) {
            // Editing keys belong to the text, not to the host's shortcuts.
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste)
                || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo)
                || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll)) {
                event->accept();
                return true;
            }
            return false;
        }
        return target->handleKey(*key);
    }
    case QEvent::InputMethod: {
        TextInputClient* target = client(window);
        if (!target)
            return false;
        target->handleInputMethod(*static_cast<QInputMethodEvent*>(event));
        event->accept();
        return true;
    }
    case QEvent::InputMethodQuery: {
        TextInputClient* target = client(window);
        if (!target)
            return false;
        auto* query = static_cast<QInputMethodQueryEvent*>(event);
        // One event can ask for several properties as a bit mask, and each answer is stored under
        // its own flag: a mask of 5 asks for 1 and 4. The unsigned shift keeps bit 31 valid.
        for (int bit = 0; bit < 32; ++bit) {
            const auto q = Qt::InputMethodQuery(1u << bit);
            if (query->queries() & q)
                query->setValue(q, target->inputMethodQuery(q));
        }
        query->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace orv::platform::kit
