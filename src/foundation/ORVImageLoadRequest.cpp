/*
 * Holds the completions waiting for one URL behind a mutex, so that waiters can be joined, counted
 * and detached from different threads; an empty completion is not stored.
 */
#include "foundation/ORVImageLoadRequest.h"

ORVImageLoadRequest::ORVImageLoadRequest(QString url, ORVImageLoaderCompletion completion) : url_(std::move(url)) {
    if (completion) {
        completionBlocks_.push_back(std::move(completion));
    }
}

std::vector<ORVImageLoaderCompletion> ORVImageLoadRequest::completionBlocks() const {
    std::lock_guard lock(mutex_);
    return completionBlocks_;
}

qsizetype ORVImageLoadRequest::completionBlockCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<qsizetype>(completionBlocks_.size());
}

void ORVImageLoadRequest::addCompletionBlocks(std::vector<ORVImageLoaderCompletion> blocks) {
    std::lock_guard lock(mutex_);
    for (ORVImageLoaderCompletion& block : blocks) {
        completionBlocks_.push_back(std::move(block));
    }
}

std::vector<ORVImageLoaderCompletion> ORVImageLoadRequest::takeCompletionBlocks() {
    std::lock_guard lock(mutex_);
    // Read and emptied under one lock, so a waiter goes to a single taker and cannot be answered
    // twice.
    return std::exchange(completionBlocks_, {});
}
