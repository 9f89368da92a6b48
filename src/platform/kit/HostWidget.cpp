/*
 * Shows a kit window inside a Qt graphics view and keeps the two in step. Resize, show and hide
 * events are forwarded to the window, while input goes through the filter installed at the end of
 * construction. It also supplies a window for presenting screens when no usable key window exists,
 * creating a top-level host that closes once its presentations have ended.
 */
#include "platform/kit/HostWidget.h"

#include "platform/kit/HostInput.h"
#include "platform/kit/Make.h"
#include "platform/kit/View.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <QCloseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QShowEvent>

namespace orv::platform::kit {
namespace {

// The QPointer turns null when the widget is deleted, so a closed host is not handed out again.
QPointer<HostWidget>& libraryTopLevelStorage() {
    static QPointer<HostWidget> host;
    return host;
}

} // namespace

HostWidget::HostWidget(QWidget* parent) : HostWidget(Window::make(QSizeF(375, 667)), parent) {}

HostWidget::HostWidget(std::shared_ptr<Window> window, QWidget* parent)
    : QGraphicsView(parent), window_(std::move(window)) {
    // The link must be in place before input arrives, since the input filter ignores events while
    // the window has no host.
    window_->setHostWidget(this);
    setScene(&window_->scene());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Pins the scene's origin to the top left corner; with no anchors, a resize does not shift the
    // content.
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

// Clearing the link first makes the input filter pass over events that arrive during destruction.
// The scene is detached before the window_ member is released, which happens ahead of the base
// class's own teardown.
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

Window& HostWidget::presentationWindow() {
    Window* key = Window::keyWindow();
    // A key window whose host is hidden is passed over, as a screen presented there would not be
    // seen.
    if (key && (!key->hostWidget() || key->hostWidget()->isVisible())) {
        return *key;
    }
    if (HostWidget* own = libraryTopLevelStorage()) {
        own->show();
        own->window().makeKeyAndVisible();
        return own->window();
    }
    auto* host = new HostWidget;
    host->libraryOwned_ = true;
    host->setAttribute(Qt::WA_DeleteOnClose);
    auto root = make<ViewController>();
    root->view()->setBackgroundColor(Color::clear());
    host->setRootViewController(root);
    host->resize(LibraryTopLevelSize);
    // The handler is held by the window, which the host itself owns, so it refers back to the host
    // weakly.
    const QPointer<HostWidget> weak(host);
    host->window().setPresentationsEndedHandler([weak] {
        if (weak) {
            weak->close();
        }
    });
    libraryTopLevelStorage() = host;
    host->show();
    return host->window();
}

HostWidget* HostWidget::libraryTopLevel() {
    return libraryTopLevelStorage();
}

void HostWidget::closeEvent(QCloseEvent* event) {
    ViewController* root = window_->rootViewController();
    // The first close request is refused while a screen is up; a later one, with nothing
    // presented, reaches the base class.
    if (libraryOwned_ && root && root->presentedViewController()) {
        // The screens go first, with their calls; the window closes after the dismissal.
        event->ignore();
        root->dismissViewController(false);
        return;
    }
    QGraphicsView::closeEvent(event);
}

void HostWidget::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // The window takes the new size first because the scene rect is read from its bounds.
    window_->transitionToSize(QSizeF(event->size()));
    setSceneRect(window_->bounds());
}

void HostWidget::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    // A host that must not become key still reveals its window and reports it visible, leaving the
    // current key window alone.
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
