/*
 * Lets through only links of a few schemes and passes them to the desktop, or to a recorder when
 * one is set. The check comes first, so a recorder sees only links that would have been opened.
 */
#include "platform/app/UrlOpener.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"

#include <QDesktopServices>

#include <mutex>

namespace orv::platform {
namespace {
std::mutex recorderMutex;
std::function<void(const QUrl&)>& recorderRef() {
    static std::function<void(const QUrl&)> recorder;
    return recorder;
}
} // namespace

bool UrlOpener::isAllowed(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    // Web links must name a host; mailto and tel carry their target in the path, so none is asked
    // of them.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

bool UrlOpener::open(const QUrl& url) {
    if (!isAllowed(url)) {
        // The URL itself may carry personal data; name the scheme only.
        log(LogLevel::Warning,
            QStringLiteral("Refused to open a link with the scheme \"%1\" outside the application.")
                .arg(url.scheme().left(32)));
        return false;
    }
    std::function<void(const QUrl&)> recorder;
    {
        std::lock_guard lock(recorderMutex);
        // Copied so that the recorder runs without the lock, on the caller's thread.
        recorder = recorderRef();
    }
    if (recorder) {
        recorder(url);
        return true;
    }
    // The desktop's handler is asked from the main thread.
    MainQueue::ensureAsync([url] { QDesktopServices::openUrl(url); });
    // True means handed on; the desktop's own result is not reported.
    return true;
}

void UrlOpener::setRecorderForTesting(std::function<void(const QUrl&)> recorder) {
    std::lock_guard lock(recorderMutex);
    recorderRef() = std::move(recorder);
}

} // namespace orv::platform
