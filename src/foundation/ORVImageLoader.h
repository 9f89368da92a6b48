#pragma once

#include "foundation/ORVImageLoadRequest.h"
#include "foundation/ORVImageLoaderStrategy.h"
#include "platform/core/NotificationCenter.h"

#include <QCache>
#include <QImage>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>

//! Loads the images the screens show by URL: decoded images stay in a memory cache keyed by the
//! URL text, loads of one URL are joined into one download, and downloads run one at a time in
//! the order they were asked for, through the strategy. Only http and https URLs are fetched.
//! A memory warning (ApplicationDidReceiveMemoryWarningNotification) empties the cache.
//!
//! Threads: meant for the main thread. A cached image (and the null image for a URL that cannot
//! load) is handed over at once on the caller's thread; a download's result reaches every waiter
//! on the main thread, in the order they asked. Nothing is called while the loader's lock is
//! held, so a waiter may load again (the same URL too) from its callback. A loader destroyed with
//! waiters answers each of them with a null image on the main thread.
//! Make it with initWithStrategy(): the strategy's answers hold the loader weakly.
class ORVImageLoader : public std::enable_shared_from_this<ORVImageLoader> {
public:
    //! A loader with an empty queue and cache, observing memory warnings; null without a strategy.
    static std::shared_ptr<ORVImageLoader> initWithStrategy(std::shared_ptr<ORVImageLoaderStrategy> strategy);
    ~ORVImageLoader();
    ORVImageLoader(const ORVImageLoader&) = delete;
    ORVImageLoader& operator=(const ORVImageLoader&) = delete;

    std::shared_ptr<ORVImageLoaderStrategy> strategy() const { return strategy_; }

    //! Nothing without a completion. A null image at once for an empty URL, and for one that is
    //! not http or https and not cached; the cached image at once; otherwise the completion
    //! waits for the URL's download (joining one that is queued or running).
    void loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion);
    //! Stores the image under the URL; nothing unless both are given.
    void cacheImage(const QImage& image, const QString& url);
    //! The cached image, or a null image.
    QImage cachedImageForUrl(const QString& url) const;
    //! Withdraws the queued request for the URL when it has a single waiter, which is then never
    //! called. A request with more waiters, and the running download, stay.
    void cancelRequestForURL(const QString& url);
    void clearImageCache();
    void didReceiveMemoryWarning();

private:
    explicit ORVImageLoader(std::shared_ptr<ORVImageLoaderStrategy> strategy);

    //! Joins the request to the running or a queued one of its URL, else queues it and starts it
    //! when nothing runs.
    void queueRequest(const std::shared_ptr<ORVImageLoadRequest>& request);
    //! The first queued request with the URL (lock held).
    std::shared_ptr<ORVImageLoadRequest> queuedRequestForUrl(const QString& url) const;
    //! Makes the first queued request the running one, unless one runs already.
    void dequeueAndPerformRequest();
    //! Ends the running request: detaches its waiters, clears it, answers them on the main thread,
    //! then starts the next one. A stale answer for a request that no longer runs is dropped.
    void completeRequestWithImage(const std::shared_ptr<ORVImageLoadRequest>& request, const QImage& image);

    const std::shared_ptr<ORVImageLoaderStrategy> strategy_;
    orv::platform::ObserverToken memoryWarningToken_;

    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<ORVImageLoadRequest>> queuedRequests_;
    std::shared_ptr<ORVImageLoadRequest> activeRequest_;

    mutable std::mutex cacheMutex_;
    QCache<QString, QImage> imageCache_;
};
