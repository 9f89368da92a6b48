/*
 * Keeps one location permission for the whole process and runs one-shot position requests for the
 * managers. A permission request opens a prompt, whose answer is queued to the main thread, stored
 * in the shared status and broadcast to the live managers. A position request needs a granted
 * status first; it then creates a provider and hands it callbacks that queue their results to the
 * main thread, where the request is ended before the delegate hears of it. Holding a provider is
 * what marks a request as running. Callbacks hold managers weakly, so a dropped manager simply
 * stops receiving.
 */
#include "platform/app/LocationManager.h"

#include "platform/core/MainQueue.h"
#include "platform/core/SerialQueue.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <vector>

namespace orv::platform {
namespace {

// How long the Qt source may take for one fix, and the pause before asking again after a
// transient error.
constexpr int fixTimeoutMs = 30000;
constexpr int retryDelayMs = 1000;

// Atomic because applicationAuthorizationStatus() reads it without a lock; the writes happen on
// the main thread.
std::atomic<int> status{LocationAuthorizationStatusNotDetermined};

// Main thread only.
bool promptOpen = false;
// Number of the latest prompt. An answer carries the number it was issued under and is dropped
// when the two differ, as after resetAuthorizationForTesting().
quint64 promptGeneration = 0;
// Weak entries, so the list keeps no manager alive; make() and broadcastStatus() sweep out the
// expired ones.
std::vector<std::weak_ptr<LocationManager>>& liveManagers() {
    static std::vector<std::weak_ptr<LocationManager>> managers;
    return managers;
}

// Guards the two hooks below. Users copy a hook under the lock and call the copy after releasing
// it, so a hook may itself replace the hooks without deadlocking.
std::mutex hooksMutex;
LocationManager::PromptHandler& promptHandler() {
    static LocationManager::PromptHandler handler;
    return handler;
}
LocationManager::ProviderFactory& providerFactory() {
    static LocationManager::ProviderFactory factory;
    return factory;
}

SerialQueue& promptQueue() {
    static SerialQueue queue(QStringLiteral("orv.location.prompt"));
    return queue;
}

// Takes strong references first and calls the delegates in a second loop: a delegate may create a
// manager, which changes the live list, and the references keep each manager alive until its turn.
void broadcastStatus(LocationAuthorizationStatus newStatus) {
    std::vector<std::shared_ptr<LocationManager>> managers;
    auto& live = liveManagers();
    for (auto it = live.begin(); it != live.end();) {
        if (auto manager = it->lock()) {
            managers.push_back(std::move(manager));
            ++it;
        } else {
            it = live.erase(it);
        }
    }
    for (const auto& manager : managers) {
        if (auto delegate = manager->delegate()) {
            delegate->didChangeAuthorizationStatus(*manager, newStatus);
        }
    }
}

bool isAuthorized(int value) {
    return value == LocationAuthorizationStatusAuthorizedAlways || value == LocationAuthorizationStatusAuthorizedWhenInUse;
}

// Qt Positioning's default source, one fix per start. A transient error is reported as code 0
// and the fix is asked for again until the deadline.
class QtPositionProvider : public PositionProvider {
public:
    // Deleting the context also deletes the source, its child, and cancels the connections and
    // pending timers, whose lambdas capture this. Before start() the pointer is null and the
    // delete does nothing.
    ~QtPositionProvider() override { delete context_; }

    void start(FixHandler onFix, ErrorHandler onError) override {
        onFix_ = std::move(onFix);
        onError_ = std::move(onError);
        context_ = new QObject;
        source_ = QGeoPositionInfoSource::createDefaultSource(context_);
        if (!source_) {
            // Reported from the event loop, never from inside start.
            QTimer::singleShot(0, context_, [this] { fail(LocationErrorUnavailable); });
            return;
        }
        // Started once per request, so retries share the one time limit instead of each getting a
        // new one.
        deadline_.start();
        QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, context_,
                         [this](const QGeoPositionInfo& info) {
                             // An invalid position is skipped without ending the request; a later
                             // update or the timeout still can.
                             if (done_ || !info.isValid()) {
                                 return;
                             }
                             done_ = true;
                             Location location;
                             location.latitude = info.coordinate().latitude();
                             location.longitude = info.coordinate().longitude();
                             // Without this attribute the accuracy keeps its default of -1,
                             // meaning unknown.
                             if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
                                 location.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
                             }
                             location.timestamp = info.timestamp().toUTC();
                             // The local copy keeps the function object alive for the whole call,
                             // even if the call leads to this provider's destruction.
                             auto onFix = onFix_;
                             onFix(QList<Location>{location});
                         });
        QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, context_,
                         [this](QGeoPositionInfoSource::Error error) { handleError(error); });
        source_->requestUpdate(fixTimeoutMs);
    }

private:
    void handleError(QGeoPositionInfoSource::Error error) {
        if (done_) {
            return;
        }
        switch (error) {
        case QGeoPositionInfoSource::NoError:
            return;
        case QGeoPositionInfoSource::AccessError:
            fail(LocationErrorDenied);
            return;
        case QGeoPositionInfoSource::UnknownSourceError:
            // Retries only while the pause still fits before the deadline. At 28000 ms, 28000 +
            // 1000 is below 30000, so code 0 is reported and the next attempt gets about 1000 ms;
            // at 29000 ms the sum is no longer below 30000 and the request fails.
            if (deadline_.elapsed() + retryDelayMs < fixTimeoutMs) {
                auto onError = onError_;
                onError(LocationErrorLocationUnknown);
                QTimer::singleShot(retryDelayMs, context_, [this] {
                    // A late fix or a final error may have ended the request during the pause.
                    if (!done_ && source_) {
                        source_->requestUpdate(int(fixTimeoutMs - deadline_.elapsed()));
                    }
                });
                return;
            }
            fail(LocationErrorUnavailable);
            return;
        case QGeoPositionInfoSource::ClosedError:
        case QGeoPositionInfoSource::UpdateTimeoutError:
            fail(LocationErrorUnavailable);
            return;
        }
    }

    // The shared done_ flag lets through one final report, either a fix or a non-zero error; code
    // 0 bypasses this method and leaves the flag alone.
    void fail(LocationErrorCode code) {
        if (done_) {
            return;
        }
        done_ = true;
        auto onError = onError_;
        onError(code);
    }

    FixHandler onFix_;
    ErrorHandler onError_;
    QObject* context_ = nullptr;
    QGeoPositionInfoSource* source_ = nullptr;
    QElapsedTimer deadline_;
    bool done_ = false;
};

} // namespace

std::shared_ptr<LocationManager> LocationManager::make() {
    Q_ASSERT(MainQueue::isMainThread());
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
    // also what makes weak_from_this() work in the requests.
    std::shared_ptr<LocationManager> manager(new LocationManager);
    auto& live = liveManagers();
    std::erase_if(live, [](const std::weak_ptr<LocationManager>& m) { return m.expired(); });
    live.push_back(manager);
    return manager;
}

LocationManager::~LocationManager() = default;

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
}

std::shared_ptr<LocationManagerDelegate> LocationManager::delegate() const {
    return delegate_.lock();
}

LocationAuthorizationStatus LocationManager::authorizationStatus() const {
    return applicationAuthorizationStatus();
}

LocationAuthorizationStatus LocationManager::applicationAuthorizationStatus() {
    return LocationAuthorizationStatus(status.load());
}

void LocationManager::requestWhenInUseAuthorization() {
    requestAuthorization(LocationAuthorizationKindWhenInUse);
}

void LocationManager::requestAlwaysAuthorization() {
    requestAuthorization(LocationAuthorizationKindAlways);
}

void LocationManager::requestAuthorization(LocationAuthorizationKind kind) {
    Q_ASSERT(MainQueue::isMainThread());
    // Once the status is determined, or while a prompt is open, further requests are ignored,
    // including one for the other kind.
    if (status.load() != LocationAuthorizationStatusNotDetermined || promptOpen) {
        return;
    }
    promptOpen = true;
    const quint64 generation = ++promptGeneration;
    // Shared by all copies of the answer function, so the first call on any copy counts and later
    // ones are ignored, whichever thread they come from.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    PromptAnswer answer = [generation, answered](LocationAuthorizationStatus value) {
        if (answered->exchange(true)) {
            return;
        }
        // Always queued, so an answer given inside the hook still arrives after this call.
        MainQueue::async([generation, value] {
            if (generation != promptGeneration || !promptOpen) {
                return;
            }
            // The prompt is closed and the status stored before the broadcast, so a delegate that
            // reads the status sees the new value.
            promptOpen = false;
            // A prompt closed without a choice counts as a refusal, so nobody waits for it forever.
            const auto stored = value == LocationAuthorizationStatusNotDetermined ? LocationAuthorizationStatusDenied : value;
            status.store(stored);
            broadcastStatus(stored);
        });
    };
    PromptHandler handler;
    {
        std::lock_guard lock(hooksMutex);
        handler = promptHandler();
    }
    if (handler) {
        handler(kind, std::move(answer));
        return;
    }
    // With no hook set, the request is granted as asked, but through the same answer path as a
    // real prompt.
    const auto granted = kind == LocationAuthorizationKindAlways ? LocationAuthorizationStatusAuthorizedAlways
                                                                 : LocationAuthorizationStatusAuthorizedWhenInUse;
    promptQueue().async([answer, granted] { answer(granted); });
}

void LocationManager::requestLocation() {
    Q_ASSERT(MainQueue::isMainThread());
    // A provider exists exactly while a request runs, so a second call joins the first instead of
    // restarting it.
    if (provider_) {
        return;
    }
    if (!isAuthorized(status.load())) {
        // No provider has been created yet, so isRequestingLocation() stays false while the error
        // is on its way.
        failSoon(LocationErrorDenied);
        return;
    }
    ProviderFactory factory;
    {
        std::lock_guard lock(hooksMutex);
        factory = providerFactory();
    }
    provider_ = factory ? factory() : std::make_unique<QtPositionProvider>();
    // A factory may return null; that is reported as an unavailable backend.
    if (!provider_) {
        failSoon(LocationErrorUnavailable);
        return;
    }
    // The manager owns the provider and the provider owns these callbacks, so a strong reference
    // here would form a cycle.
    const std::weak_ptr<LocationManager> weak = weak_from_this();
    provider_->start(
        [weak](const QList<Location>& locations) {
            // Queued even on the main thread: finishing destroys the provider, which must first
            // return from the call it is making.
            MainQueue::async([weak, locations] {
                auto self = weak.lock();
                if (!self || !self->provider_) {
                    return;
                }
                // Ended before the delegate is called, so the delegate can start the next request
                // from inside didUpdateLocations().
                self->finishRequest();
                if (auto delegate = self->delegate()) {
                    delegate->didUpdateLocations(*self, locations);
                }
            });
        },
        [weak](LocationErrorCode code) {
            MainQueue::async([weak, code] {
                auto self = weak.lock();
                if (!self || !self->provider_) {
                    return;
                }
                // Code 0 is only an interim report: the provider stays and may still deliver a
                // fix.
                if (code != LocationErrorLocationUnknown) {
                    self->finishRequest();
                }
                self->deliverError(code);
            });
        });
}

bool LocationManager::isRequestingLocation() const {
    return bool(provider_);
}

void LocationManager::finishRequest() {
    provider_.reset();
}

// Queues the error so that the delegate is not called from inside requestLocation(); a manager
// destroyed meanwhile reports nothing.
void LocationManager::failSoon(LocationErrorCode code) {
    const std::weak_ptr<LocationManager> weak = weak_from_this();
    MainQueue::async([weak, code] {
        if (auto self = weak.lock()) {
            self->deliverError(code);
        }
    });
}

void LocationManager::deliverError(LocationErrorCode code) {
    if (auto delegate = this->delegate()) {
        delegate->didFailWithError(*this, ORVError(LocationErrorDomain, code));
    }
}

void LocationManager::setPromptHandler(PromptHandler handler) {
    std::lock_guard lock(hooksMutex);
    promptHandler() = std::move(handler);
}

void LocationManager::setProviderFactoryForTesting(ProviderFactory factory) {
    std::lock_guard lock(hooksMutex);
    providerFactory() = std::move(factory);
}

// Raising the generation makes a late answer to the forgotten prompt count for nothing. The
// managers are not told of the new status.
void LocationManager::resetAuthorizationForTesting(LocationAuthorizationStatus value) {
    Q_ASSERT(MainQueue::isMainThread());
    status.store(value);
    promptOpen = false;
    ++promptGeneration;
}

} // namespace orv::platform
