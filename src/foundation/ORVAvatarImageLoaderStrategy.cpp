/*
 * Runs one image download at a time and hands the decoded picture to the main queue. A load puts
 * its task and callback into a state block shared with the session's completion handler, then
 * starts the task. When the handler runs, it trades its own task for the stored callback, so a
 * reply whose task was replaced, or whose strategy is gone, finds nothing to call. One mutex
 * guards that exchange.
 */
#include "foundation/ORVAvatarImageLoaderStrategy.h"

#include "platform/core/MainQueue.h"

#include <mutex>

using orv::platform::HttpResponse;
using orv::platform::UrlRequest;
using orv::platform::UrlSessionTaskPtr;

// What the download's completion reaches; it outlives the strategy while a reply is on its way.
struct ORVAvatarImageLoaderStrategy::Shared {
    std::mutex mutex;
    bool destroyed = false;
    UrlSessionTaskPtr connection;
    ORVImageLoaderCompletion completion;

    //! The running download's callback when the task is still the running one; it is forgotten.
    ORVImageLoaderCompletion takeCompletion(const UrlSessionTaskPtr& task) {
        std::lock_guard lock(mutex);
        // Comparing tasks tells a late reply of a replaced download from the current one, whose
        // callback must stay in place.
        if (destroyed || connection != task) {
            return {};
        }
        connection.reset();
        return std::exchange(completion, {});
    }
};

ORVAvatarImageLoaderStrategy::ORVAvatarImageLoaderStrategy(qint64 maximumDownloadBytes)
    : maximumDownloadBytes_(maximumDownloadBytes),
      shared_(std::make_shared<Shared>()),
      session_(std::make_unique<orv::platform::UrlSession>(QStringLiteral("ORVAvatarImageLoaderStrategy"))) {}

ORVAvatarImageLoaderStrategy::~ORVAvatarImageLoaderStrategy() {
    UrlSessionTaskPtr connection;
    ORVImageLoaderCompletion completion; // released outside the lock
    {
        std::lock_guard lock(shared_->mutex);
        // Must come before the session goes: the cancelled task's completion then gets an empty
        // callback and returns.
        shared_->destroyed = true;
        connection = std::move(shared_->connection);
        completion = std::exchange(shared_->completion, {});
    }
    session_.reset(); // cancels the download; its completion finds the strategy destroyed
}

void ORVAvatarImageLoaderStrategy::loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion) {
    UrlRequest request{QUrl(url)};
    request.method = QStringLiteral("GET");
    request.timeoutIntervalMs = TimeoutIntervalMs;
    request.maximumResponseBytes = maximumDownloadBytes_;

    std::weak_ptr<Shared> weakShared = shared_;
    UrlSessionTaskPtr task = session_->dataTask(
        request, [weakShared](const UrlSessionTaskPtr& finished, const QByteArray& data,
                              const std::optional<HttpResponse>& response, const std::optional<ORVError>& error) {
            auto shared = weakShared.lock();
            if (!shared) {
                return;
            }
            ORVImageLoaderCompletion callback = shared->takeCompletion(finished);
            if (!callback) {
                return;
            }
            const QImage image = (!error && response) ? QImage::fromData(data) : QImage();
            orv::platform::MainQueue::async([callback = std::move(callback), image] { callback(image); });
        });

    UrlSessionTaskPtr replaced;
    ORVImageLoaderCompletion replacedCompletion;
    {
        // Stored before resume, because a reply that came first would not match the connection and
        // its callback would go unanswered.
        std::lock_guard lock(shared_->mutex);
        replaced = std::exchange(shared_->connection, task);
        replacedCompletion = std::exchange(shared_->completion, std::move(completion));
    }
    if (replaced) {
        // Cancelled outside the lock, since the cancelled task's completion takes the same mutex.
        // It no longer matches the connection, so its caller is answered below instead.
        replaced->cancel();
    }
    if (replacedCompletion) {
        orv::platform::MainQueue::async([replacedCompletion = std::move(replacedCompletion)] { replacedCompletion(QImage()); });
    }
    task->resume();
}
