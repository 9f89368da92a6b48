#pragma once

#include <QGraphicsView>

#include <memory>

namespace orv::platform::kit {

class ViewController;
class Window;

//! A widget showing one kit window, for embedding the library's screens in a Qt widget
//! application: put it in a layout and set a root controller. It has no frame and no scroll
//! bars, and resizing it resizes the window (with the controllers' size transition).
class HostWidget : public QGraphicsView {
    Q_OBJECT
public:
    explicit HostWidget(QWidget* parent = nullptr);
    //! Shows a window made elsewhere (an overlay's window of its own class).
    explicit HostWidget(std::shared_ptr<Window> window, QWidget* parent = nullptr);
    ~HostWidget() override;

    //! Whether showing the widget makes its window the key window (yes by default). An overlay's
    //! window appears without becoming key, so presentations keep starting from the host's.
    void setBecomesKeyWhenShown(bool becomesKey) { becomesKey_ = becomesKey; }

    Window& window() { return *window_; }
    std::shared_ptr<Window> windowShared() const { return window_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<Window> window_;
    bool becomesKey_ = true;
};

} // namespace orv::platform::kit
