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
    ~HostWidget() override;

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
};

} // namespace orv::platform::kit
