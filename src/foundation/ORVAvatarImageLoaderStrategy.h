#pragma once

#include "foundation/ORVImageLoaderStrategy.h"
#include "platform/net/UrlSession.h"

#include <memory>

//! The longest image download the library reads: the largest file the service takes as an upload.
inline constexpr qint64 ORVImageLoaderMaximumDownloadBytes = 25'000'000;

//! The library's way to fetch an image: a plain GET that waits at most 10 s without progress and
//! stops reading past the size limit; the body is decoded as an image whatever the status (not an
//! image, an error page included: a null image). Decoding happens on the download's own thread;
//! the answer comes on the main thread. One download at a time: a new load replaces the running
//! one, which is answered with a null image. Destruction cancels the running download without
//! answering it.
class ORVAvatarImageLoaderStrategy : public ORVImageLoaderStrategy {
public:
    static constexpr qint64 TimeoutIntervalMs = 10'000;

    explicit ORVAvatarImageLoaderStrategy(qint64 maximumDownloadBytes = ORVImageLoaderMaximumDownloadBytes);
    ~ORVAvatarImageLoaderStrategy() override;
    ORVAvatarImageLoaderStrategy(const ORVAvatarImageLoaderStrategy&) = delete;
    ORVAvatarImageLoaderStrategy& operator=(const ORVAvatarImageLoaderStrategy&) = delete;

    void loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion) override;

    qint64 maximumDownloadBytes() const { return maximumDownloadBytes_; }

private:
    struct Shared;
    const qint64 maximumDownloadBytes_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<orv::platform::UrlSession> session_;
};
