#pragma once

#include "platform/app/LocationManager.h"
#include "platform/core/MainQueue.h"

#include <QList>

#include <memory>
#include <utility>
#include <vector>

namespace orv::testing {

//! Stands in for Qt Positioning and for the user at the permission prompt while it lives:
//! every manager's request becomes a recorded provider the test answers, and every prompt is
//! recorded with its answer function. Restores the defaults and an undetermined status when it
//! goes. Main thread.
class FakeLocation {
public:
    struct Provider;
    struct Handle {
        Provider* provider = nullptr;
    };
    struct Provider : platform::PositionProvider {
        ~Provider() override { alive->provider = nullptr; }
        std::shared_ptr<Handle> alive;
        platform::PositionProvider::FixHandler onFix;
        platform::PositionProvider::ErrorHandler onError;
        bool started = false;
        void start(FixHandler fix, ErrorHandler error) override {
            onFix = std::move(fix);
            onError = std::move(error);
            started = true;
        }
    };
    struct Prompt {
        platform::LocationAuthorizationKind kind;
        platform::LocationManager::PromptAnswer answer;
    };

    explicit FakeLocation(platform::LocationAuthorizationStatus status = platform::LocationAuthorizationStatusNotDetermined) {
        platform::LocationManager::resetAuthorizationForTesting(status);
        auto state = state_;
        platform::LocationManager::setProviderFactoryForTesting([state]() -> std::unique_ptr<platform::PositionProvider> {
            auto provider = std::make_unique<Provider>();
            auto shared = std::make_shared<Handle>();
            shared->provider = provider.get();
            state->providers.push_back(shared);
            provider->alive = shared;
            return provider;
        });
        platform::LocationManager::setPromptHandler(
            [state](platform::LocationAuthorizationKind kind, platform::LocationManager::PromptAnswer answer) {
                state->prompts.push_back({kind, std::move(answer)});
            });
    }
    ~FakeLocation() {
        platform::LocationManager::setProviderFactoryForTesting({});
        platform::LocationManager::setPromptHandler({});
        platform::MainQueue::drain();
        platform::LocationManager::resetAuthorizationForTesting();
    }
    FakeLocation(const FakeLocation&) = delete;
    FakeLocation& operator=(const FakeLocation&) = delete;

    const std::vector<Prompt>& prompts() const { return state_->prompts; }
    //! Providers started so far, oldest first, including finished ones.
    std::size_t requestCount() const { return state_->providers.size(); }
    //! Whether request i's provider still exists (its manager still waits for it).
    bool isRunning(std::size_t i) const { return i < state_->providers.size() && state_->providers[i]->provider; }

    void deliverFix(std::size_t i, const QList<platform::Location>& locations) {
        if (isRunning(i)) {
            auto onFix = state_->providers[i]->provider->onFix;
            onFix(locations);
        }
        platform::MainQueue::drain();
    }
    void deliverFix(std::size_t i, double latitude, double longitude) {
        platform::Location location;
        location.latitude = latitude;
        location.longitude = longitude;
        deliverFix(i, {location});
    }
    void deliverError(std::size_t i, platform::LocationErrorCode code) {
        if (isRunning(i)) {
            auto onError = state_->providers[i]->provider->onError;
            onError(code);
        }
        platform::MainQueue::drain();
    }

private:
    struct State {
        std::vector<std::shared_ptr<Handle>> providers;
        std::vector<Prompt> prompts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orv::testing
