#pragma once

#include <QUrl>

#include <functional>

namespace orv::platform {

//! Opens URLs outside the application, only for the schemes http, https, mailto and tel.
class UrlOpener {
public:
    //! Whether the URL's scheme is one the library opens outside.
    static bool isAllowed(const QUrl& url);
    //! Hands an allowed URL to the desktop's handler (on the main thread, without waiting);
    //! refuses others with a log line. Returns whether it was handed on.
    static bool open(const QUrl& url);

    //! Records allowed URLs instead of opening them (tests); an empty function restores opening.
    static void setRecorderForTesting(std::function<void(const QUrl&)> recorder);
};

} // namespace orv::platform
