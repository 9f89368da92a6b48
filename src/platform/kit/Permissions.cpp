/*
 * Keeps one status per permission kind and answers requests for it. A known status is delivered
 * straight to the serial queue; otherwise the request joins a waiting list, and the first one
 * opens the prompt on the main queue. The prompt's answer stores the status and releases the whole
 * list. One mutex guards this state, and prompts, completions and the settings opener run outside
 * it, so they may call back in.
 */
#include "platform/kit/Permissions.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace orv::platform::kit {

namespace {

// Indexed by PermissionKind: camera first, then photo library.
constexpr std::array<PermissionStatus, 2> DefaultStatuses{PermissionStatusDenied, PermissionStatusAuthorized};

} // namespace

struct Permissions::Private {
    mutable std::mutex mutex;
    std::array<PermissionStatus, 2> statuses = DefaultStatuses;
    std::array<PromptHandler, 2> prompts;
    //! The requests waiting for the open prompt of each kind.
    std::array<std::vector<std::function<void(PermissionStatus)>>, 2> waiting;
    std::array<bool, 2> promptOpen{false, false};
    std::function<void()> settingsOpener;
    SerialQueue queue{QStringLiteral("orv.kit.permissions")};

    // Only queues the call, so it may be used with the mutex held; an empty completion is dropped.
    void deliver(std::function<void(PermissionStatus)> completion, PermissionStatus status) {
        if (completion) {
            queue.async([completion = std::move(completion), status] { completion(status); });
        }
    }
};

Permissions::Permissions() : d(std::make_unique<Private>()) {}
Permissions::~Permissions() = default;

Permissions& Permissions::shared() {
    static Permissions instance;
    return instance;
}

PermissionStatus Permissions::status(PermissionKind kind) const {
    std::lock_guard lock(d->mutex);
    return d->statuses[size_t(kind)];
}

void Permissions::request(PermissionKind kind, std::function<void(PermissionStatus)> completion) {
    const size_t index = size_t(kind);
    PromptHandler prompt;
    {
        std::lock_guard lock(d->mutex);
        const PermissionStatus known = d->statuses[index];
        if (known != PermissionStatusNotDetermined) {
            d->deliver(std::move(completion), known);
            return;
        }
        d->waiting[index].push_back(std::move(completion));
        // A prompt is already open for this kind, so its answer will serve this request too.
        if (d->promptOpen[index]) {
            return;
        }
        d->promptOpen[index] = true;
        prompt = d->prompts[index];
    }
    // Copies of the answer share this flag, so only the first call counts, whichever copy or
    // thread makes it.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // A plain pointer: this object must outlive any answer still held by a prompt.
    Private* state = d.get();
    Answer answer = [state, index, answered](PermissionStatus given) {
        if (answered->exchange(true)) {
            return;
        }
        // Storing "not determined" would make the next request prompt again.
        const PermissionStatus status = given == PermissionStatusNotDetermined ? PermissionStatusDenied : given;
        std::vector<std::function<void(PermissionStatus)>> waiting;
        {
            std::lock_guard lock(state->mutex);
            // Status and list change under one lock, so a concurrent request either joins this
            // list or sees the new status.
            state->statuses[index] = status;
            state->promptOpen[index] = false;
            waiting.swap(state->waiting[index]);
        }
        for (auto& completion : waiting) {
            state->deliver(std::move(completion), status);
        }
    };
    MainQueue::async([prompt = std::move(prompt), answer = std::move(answer)] {
        if (prompt) {
            prompt(answer);
        } else {
            answer(PermissionStatusAuthorized);
        }
    });
}

void Permissions::setPromptHandler(PermissionKind kind, PromptHandler handler) {
    std::lock_guard lock(d->mutex);
    d->prompts[size_t(kind)] = std::move(handler);
}

// Does not answer requests already waiting; they stay until the prompt answers, and that answer
// replaces this status.
void Permissions::setStatus(PermissionKind kind, PermissionStatus status) {
    std::lock_guard lock(d->mutex);
    d->statuses[size_t(kind)] = status;
}

void Permissions::resetForTesting() {
    std::lock_guard lock(d->mutex);
    d->statuses = DefaultStatuses;
    d->prompts = {};
    // Waiting completions are discarded without being called.
    d->waiting = {};
    d->promptOpen = {false, false};
    d->settingsOpener = nullptr;
}

void Permissions::openSettings() {
    std::function<void()> opener;
    {
        std::lock_guard lock(d->mutex);
        opener = d->settingsOpener;
    }
    if (opener) {
        MainQueue::ensureAsync(opener);
        return;
    }
    orv::platform::log(LogLevel::Info, QStringLiteral("The application's privacy settings cannot be opened on this platform."));
}

void Permissions::setSettingsOpener(std::function<void()> opener) {
    std::lock_guard lock(d->mutex);
    d->settingsOpener = std::move(opener);
}

} // namespace orv::platform::kit
