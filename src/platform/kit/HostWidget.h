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

    //! The window to present in: the key window while it is shown, else the library's own
    //! top-level host widget (390 x 844, with a clear root controller), opened now and made
    //! key. That one closes on a later turn once its root's last presented controller has been
    //! dismissed, and closing it by hand dismisses what it shows first.
    static Window& presentationWindow();
    //! The library's own top-level host widget while it is open, else null.
    static HostWidget* libraryTopLevel();
    static constexpr QSize LibraryTopLevelSize{390, 844};

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::shared_ptr<Window> window_;
    bool libraryOwned_ = false;
    bool becomesKey_ = true;
};

} // namespace orv::platform::kit
