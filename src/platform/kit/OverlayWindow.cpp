#include "platform/kit/OverlayWindow.h"

#include "platform/core/MainQueue.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Window.h"

#include <QEvent>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace orv::platform::kit {

namespace {

// A mask must not be empty: Qt reads an empty region as "no mask", which would take every click.
// One pixel outside the widget masks everything away.
const QRegion NothingRegion(-1, -1, 1, 1);

} // namespace

//! Follows the host's top-level (its size, children added above the overlay) and the scene's
//! frames for the overlay it belongs to, which owns it.
class OverlayTracker : public QObject {
public:
    explicit OverlayTracker(OverlayWindow& overlay) : overlay_(overlay) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == overlay_.parent_.data()) {
            if (event->type() == QEvent::Resize) {
                overlay_.cover();
            } else if (event->type() == QEvent::ChildAdded) {
                // A widget the host adds later would stack above the overlay: raise it again
                // once the new child is in place.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (HostWidget* host = overlay_.hostWidget()) {
                            host->raise();
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    OverlayWindow& overlay_;
};

OverlayWindow::OverlayWindow(std::shared_ptr<Window> window) : window_(std::move(window)) {
    Q_ASSERT(window_);
}

OverlayWindow::~OverlayWindow() {
    Q_ASSERT(MainQueue::isMainThread());
    if (parent_) {
        parent_->removeEventFilter(tracker_.get());
    }
    tracker_.reset();
    if (host_) {
        host_->hide();
        delete host_.data();
    }
}

HostWidget* OverlayWindow::hostWidget() const {
    return host_.data();
}

void OverlayWindow::makeWidget() {
    Window* key = Window::keyWindow();
    QWidget* top = key && key->hostWidget() ? static_cast<QWidget*>(key->hostWidget())->window() : nullptr;
    child_ = top != nullptr;
    parent_ = top;
    auto* host = new HostWidget(window_, top);
    host_ = host;
    host->setBecomesKeyWhenShown(false);
    host->setFocusPolicy(Qt::NoFocus);
    host->viewport()->setFocusPolicy(Qt::NoFocus);
    host->setAttribute(Qt::WA_ShowWithoutActivating);
    host->setAttribute(Qt::WA_TranslucentBackground);
    host->viewport()->setAutoFillBackground(false);
    host->setBackgroundBrush(Qt::NoBrush);
    if (!child_) {
        host->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                             | Qt::WindowDoesNotAcceptFocus);
    }
    tracker_ = std::make_unique<OverlayTracker>(*this);
    if (top) {
        top->installEventFilter(tracker_.get());
    }
    // Every frame that moved something in the window may move what it takes.
    QObject::connect(&window_->scene(), &QGraphicsScene::changed, tracker_.get(), [this] { renewMask(); });
}

void OverlayWindow::cover() {
    if (!host_) {
        return;
    }
    if (child_) {
        if (parent_) {
            host_->setGeometry(parent_->rect());
        }
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QPoint origin = screen ? screen->availableGeometry().topLeft() : QPoint(0, 0);
        host_->setGeometry(QRect(origin, window_->bounds().size().toSize()));
    }
    renewMask();
}

void OverlayWindow::show() {
    Q_ASSERT(MainQueue::isMainThread());
    if (!host_) {
        if (tracker_) {
            return; // the host deleted the widget with its top-level
        }
        makeWidget();
    }
    cover();
    host_->raise();
    host_->show();
    renewMask();
}

void OverlayWindow::hide() {
    if (host_) {
        host_->hide();
    }
}

bool OverlayWindow::isVisible() const {
    return host_ && host_->isVisible();
}

void OverlayWindow::renewMask() {
    if (!host_) {
        return;
    }
    const QRegion region = window_->interactiveRegion().intersected(host_->rect());
    host_->setMask(region.isEmpty() ? NothingRegion : region);
}

QRegion OverlayWindow::maskedRegion() const {
    if (!host_) {
        return {};
    }
    return host_->mask().intersected(host_->rect());
}

} // namespace orv::platform::kit
