/*
 * Answers image requests from a cache or through one running download. What loadImageForUrl cannot
 * answer at once goes through queueRequest into a queue; dequeueAndPerformRequest moves its front
 * into activeRequest_, which blocks further starts until completeRequestWithImage clears it,
 * answers the waiters and starts the next. mutex_ guards the queue and the running request,
 * cacheMutex_ the cache, and the two are not held together here.
 */
#include "foundation/ORVImageLoader.h"

#include "foundation/ORVHelpers.h"
#include "platform/app/Application.h"
#include "platform/core/MainQueue.h"

#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

// The platform's cache gives way under memory pressure on its own; this bound stands in for that.
constexpr qsizetype CacheCostLimitKiB = 100 * 1024;

// Cost in KiB, at least 1 so that small images still count against the limit: 400 bytes divide to
// 0 and cost 1, while 4,000,000 bytes cost 3906.
qsizetype costOf(const QImage& image) {
    return std::max<qsizetype>(1, image.sizeInBytes() / 1024);
}

bool isLoadableUrl(const QString& url) {
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void answerAll(const std::vector<ORVImageLoaderCompletion>& waiters, const QImage& image) {
    for (const ORVImageLoaderCompletion& waiter : waiters) {
        if (waiter) {
            waiter(image);
        }
    }
}

} // namespace

std::shared_ptr<ORVImageLoader> ORVImageLoader::initWithStrategy(std::shared_ptr<ORVImageLoaderStrategy> strategy) {
    if (!strategy) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it. The shared owner must exist
    // before weak_from_this() is of use.
    std::shared_ptr<ORVImageLoader> loader(new ORVImageLoader(std::move(strategy)));
    // The observer holds the loader weakly, because a strong reference would keep the loader alive
    // for as long as the observer is registered.
    std::weak_ptr<ORVImageLoader> weakLoader = loader;
    loader->memoryWarningToken_ = orv::platform::NotificationCenter::defaultCenter().addObserver(
        orv::platform::ApplicationDidReceiveMemoryWarningNotification, [weakLoader](const orv::platform::Notification&) {
            if (auto self = weakLoader.lock()) {
                self->didReceiveMemoryWarning();
            }
        });
    return loader;
}

ORVImageLoader::ORVImageLoader(std::shared_ptr<ORVImageLoaderStrategy> strategy) : strategy_(std::move(strategy)) {
    imageCache_.setMaxCost(CacheCostLimitKiB);
}

ORVImageLoader::~ORVImageLoader() {
    memoryWarningToken_.reset();
    std::vector<ORVImageLoaderCompletion> waiters;
    {
        std::lock_guard lock(mutex_);
        // The running request's waiters are collected first, then those of the queue from front to
        // back.
        if (activeRequest_) {
            waiters = activeRequest_->takeCompletionBlocks();
        }
        for (const auto& request : queuedRequests_) {
            for (ORVImageLoaderCompletion& waiter : request->takeCompletionBlocks()) {
                waiters.push_back(std::move(waiter));
            }
        }
    }
    if (!waiters.empty()) {
        // Later, not from inside the destructor: a waiter may reach for the loader's owner.
        orv::platform::MainQueue::async([waiters = std::move(waiters)] { answerAll(waiters, QImage()); });
    }
}

void ORVImageLoader::loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion) {
    if (!completion) {
        return;
    }
    if (url.isEmpty()) {
        completion(QImage());
        return;
    }
    // Asked before the scheme check, so an image stored through cacheImage is found under a key
    // that could not be downloaded.
    const QImage cached = cachedImageForUrl(url);
    if (!cached.isNull()) {
        completion(cached);
        return;
    }
    // A URL from the service must not make the loader read files or speak other protocols.
    if (!isLoadableUrl(url)) {
        completion(QImage());
        return;
    }
    queueRequest(std::make_shared<ORVImageLoadRequest>(url, std::move(completion)));
}

void ORVImageLoader::cacheImage(const QImage& image, const QString& url) {
    if (image.isNull() || url.isEmpty()) {
        return;
    }
    std::lock_guard lock(cacheMutex_);
    // The cache owns the new QImage and replaces an earlier one under the same key. An image
    // costing more than the whole limit is deleted at once instead of being kept.
    imageCache_.insert(url, new QImage(image), costOf(image));
}

QImage ORVImageLoader::cachedImageForUrl(const QString& url) const {
    if (url.isEmpty()) {
        return QImage();
    }
    std::lock_guard lock(cacheMutex_);
    // The pointer is valid only while the entry stays in the cache, so the image is copied before
    // the lock is released.
    const QImage* image = imageCache_.object(url);
    return image ? *image : QImage();
}

void ORVImageLoader::cancelRequestForURL(const QString& url) {
    if (url.isEmpty()) {
        return;
    }
    std::shared_ptr<ORVImageLoadRequest> withdrawn; // released outside the lock
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(queuedRequests_.begin(), queuedRequests_.end(),
                                 [&url](const auto& request) { return request->url() == url; });
    // queueRequest keeps at most one queued entry per URL, so the first match is the only one.
    // With two waiters joined, one caller's cancel must not drop the other.
    if (it != queuedRequests_.end() && (*it)->completionBlockCount() == 1) {
        withdrawn = *it;
        queuedRequests_.erase(it);
    }
}

void ORVImageLoader::clearImageCache() {
    std::lock_guard lock(cacheMutex_);
    imageCache_.clear();
}

void ORVImageLoader::didReceiveMemoryWarning() {
    clearImageCache();
}

void ORVImageLoader::queueRequest(const std::shared_ptr<ORVImageLoadRequest>& request) {
    {
        // Searching and appending share one lock, otherwise two callers could both miss and queue
        // the same URL twice. The running request is compared separately because it has already
        // left the queue.
        std::lock_guard lock(mutex_);
        std::shared_ptr<ORVImageLoadRequest> joined =
            activeRequest_ && activeRequest_->url() == request->url() ? activeRequest_ : queuedRequestForUrl(request->url());
        if (joined) {
            joined->addCompletionBlocks(request->takeCompletionBlocks());
            return;
        }
        queuedRequests_.push_back(request);
    }
    dequeueAndPerformRequest();
}

std::shared_ptr<ORVImageLoadRequest> ORVImageLoader::queuedRequestForUrl(const QString& url) const {
    const auto it = std::find_if(queuedRequests_.begin(), queuedRequests_.end(),
                                 [&url](const auto& request) { return request->url() == url; });
    return it == queuedRequests_.end() ? nullptr : *it;
}

void ORVImageLoader::dequeueAndPerformRequest() {
    std::shared_ptr<ORVImageLoadRequest> next;
    {
        std::lock_guard lock(mutex_);
        if (activeRequest_ || queuedRequests_.empty()) {
            return;
        }
        next = queuedRequests_.front();
        queuedRequests_.pop_front();
        activeRequest_ = next;
    }
    // The image may have been cached while the request waited, which saves the download.
    const QImage cached = cachedImageForUrl(next->url());
    if (!cached.isNull()) {
        completeRequestWithImage(next, cached);
        return;
    }
    std::weak_ptr<ORVImageLoader> weakSelf = weak_from_this();
    // Called without a lock, since the strategy may answer before it returns and the answer takes
    // both mutexes.
    strategy_->loadImageForUrl(next->url(), [weakSelf, next](const QImage& image) {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // Stored before the waiters are answered, so one that asks again finds it. A null image is
        // not stored, so a failed URL can be tried again.
        self->cacheImage(image, next->url());
        self->completeRequestWithImage(next, image);
    });
}

void ORVImageLoader::completeRequestWithImage(const std::shared_ptr<ORVImageLoadRequest>& request,
                                              const QImage& image) {
    std::vector<ORVImageLoaderCompletion> waiters;
    {
        std::lock_guard lock(mutex_);
        if (activeRequest_ != request) {
            return;
        }
        // Detached before anyone is called: a waiter that loads this URL again starts afresh.
        waiters = request->takeCompletionBlocks();
        activeRequest_.reset();
    }
    std::weak_ptr<ORVImageLoader> weakSelf = weak_from_this();
    // The lambda owns the waiters, so they are answered even if the loader is gone by then. If a
    // waiter has already started another load, the dequeue that follows finds activeRequest_ set
    // and does nothing.
    ORVEnsureMainThreadAsync([weakSelf, waiters = std::move(waiters), image] {
        answerAll(waiters, image);
        if (auto self = weakSelf.lock()) {
            self->dequeueAndPerformRequest();
        }
    });
}
