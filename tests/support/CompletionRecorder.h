#pragma once

#include "platform/core/MainQueue.h"
#include "platform/core/ORVError.h"

#include <QVariantMap>

#include <functional>
#include <optional>
#include <thread>

namespace orv::test {

//! What an (error, user information) completion was answered with, how often and where.
struct Answer {
    int calls = 0;
    std::optional<ORVError> error;
    QVariantMap userInfo;
    std::thread::id thread;
    bool onMainThread = false;
};

//! A completion that records into the answer, which must outlive it.
inline std::function<void(const std::optional<ORVError>&, const QVariantMap&)> recordInto(Answer& answer) {
    return [&answer](const std::optional<ORVError>& error, const QVariantMap& userInfo) {
        ++answer.calls;
        answer.error = error;
        answer.userInfo = userInfo;
        answer.thread = std::this_thread::get_id();
        answer.onMainThread = orv::platform::MainQueue::isMainThread();
    };
}

} // namespace orv::test
