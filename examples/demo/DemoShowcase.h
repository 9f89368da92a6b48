#pragma once

#include <QString>

#include <memory>

namespace orv::platform::kit {
class HostWidget;
class Window;
}

class ShowcaseMessagingView;

//! The library's message list pieces, laid out as a conversation screen shows them: two days of
//! messages with their headers, text cells with links and action buttons, a location, the typing
//! row and the composer bar. Shown in a window, or written to PNG files without a display.
class DemoShowcase {
public:
    DemoShowcase();
    ~DemoShowcase();

    //! Opens a window with the pieces; it stays until the user closes it.
    void showWindow();
    //! Renders the whole screen and each piece on its own into a directory; false when a file
    //! could not be written (each failure is reported on the console).
    bool writePngs(const QString& directory);

private:
    std::shared_ptr<ShowcaseMessagingView> controller_;
    std::unique_ptr<orv::platform::kit::HostWidget> host_;
    std::shared_ptr<orv::platform::kit::Window> window_;
};
