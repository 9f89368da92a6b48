#pragma once

#include "model/ORVConversation.h"
#include "platform/core/MainQueue.h"

#include <memory>
#include <optional>

namespace orv::test {

//! What an upload's completion was answered with, how often and where.
struct UploadOutcome {
    int calls = 0;
    std::optional<ORVError> error;
    std::shared_ptr<ORVMessage> message;
    bool onMainThread = false;
};

//! A completion that records into the outcome, which must outlive it.
inline ORVUploadCompletion recordUploadInto(UploadOutcome& outcome) {
    return [&outcome](const std::optional<ORVError>& error, const std::shared_ptr<ORVMessage>& message) {
        ++outcome.calls;
        outcome.error = error;
        outcome.message = message;
        outcome.onMainThread = orv::platform::MainQueue::isMainThread();
    };
}

} // namespace orv::test
