#pragma once

#include <QUrl>

#include <functional>

namespace orv::platform {

//! Opens URLs outside the application, only for the schemes http, https, mailto and tel.
class UrlOpener {
public:
    //! Whether the URL's scheme is one the library opens outside.
    static bool isAllowed(const QUrl& url);
    //! Opens an allowed URL with the desktop's handler; refuses others (log line). Returns
    //! whether it was handed on.
    static bool open(const QUrl& url);

    //! Records allowed URLs instead of opening them (tests); an empty function restores opening.
    static void setRecorderForTesting(std::function<void(const QUrl&)> recorder);
};

} // namespace orv::platform
