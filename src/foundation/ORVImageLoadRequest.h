#pragma once

#include "foundation/ORVImageLoaderStrategy.h"

#include <QString>

#include <mutex>
#include <vector>

//! Everyone waiting for one image URL, in the order they asked. Safe from any thread.
class ORVImageLoadRequest {
public:
    ORVImageLoadRequest(QString url, ORVImageLoaderCompletion completion);

    QString url() const { return url_; }

    //! The waiters so far.
    std::vector<ORVImageLoaderCompletion> completionBlocks() const;
    qsizetype completionBlockCount() const;
    //! Appends the other request's waiters after this one's.
    void addCompletionBlocks(std::vector<ORVImageLoaderCompletion> blocks);
    //! Hands over the waiters and leaves none.
    std::vector<ORVImageLoaderCompletion> takeCompletionBlocks();

private:
    const QString url_;
    mutable std::mutex mutex_;
    std::vector<ORVImageLoaderCompletion> completionBlocks_;
};
