#include "platform/kit/HostWidget.h"

#include "platform/kit/HostInput.h"
#include "platform/kit/Window.h"

#include <QResizeEvent>
#include <QShowEvent>

namespace orv::platform::kit {

HostWidget::HostWidget(QWidget* parent) : HostWidget(Window::make(QSizeF(375, 667)), parent) {}

HostWidget::HostWidget(std::shared_ptr<Window> window, QWidget* parent)
    : QGraphicsView(parent), window_(std::move(window)) {
    window_->setHostWidget(this);
    setScene(&window_->scene());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // The kit dispatches events itself; the scene never sees them.
    setInteractive(false);
    setFocusPolicy(Qt::StrongFocus);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setSceneRect(window_->bounds());
    HostInput::install(*this);
}

HostWidget::~HostWidget() {
    window_->setHostWidget(nullptr);
    setScene(nullptr);
}

void HostWidget::setRootViewController(std::shared_ptr<ViewController> controller) {
    window_->setRootViewController(std::move(controller));
}

QSize HostWidget::sizeHint() const {
    return QSize(375, 667);
}

void HostWidget::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    window_->transitionToSize(QSizeF(event->size()));
    setSceneRect(window_->bounds());
}

void HostWidget::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    if (becomesKey_) {
        window_->makeKeyAndVisible();
    } else {
        window_->setHidden(false);
        window_->setVisibleForAppearance(true);
    }
}

void HostWidget::hideEvent(QHideEvent* event) {
    QGraphicsView::hideEvent(event);
    window_->setVisibleForAppearance(false);
}

} // namespace orv::platform::kit
