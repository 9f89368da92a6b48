/*
 * Turns a message into a position request and matches the asynchronous answers back to it. Each
 * request has its own location manager, whose address is the key by which the callbacks find the
 * message in pendingRequests_. When permission is undetermined, the request is also listed in
 * awaitingPermission_ until the prompt is answered; a grant then sends its message through
 * requestCurrentLocationForMessage() again with a fresh manager. Requests leave the list before
 * the delegate hears of their result.
 */
#include "ui/conversation/ORVLocationService.h"

#include "foundation/ORVHelpers.h"
#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "platform/app/Bundle.h"

#include <algorithm>

using orv::platform::Bundle;
using orv::platform::Location;
using orv::platform::LocationAuthorizationStatus;
using orv::platform::LocationManager;

namespace {
bool isGranted(LocationAuthorizationStatus status) {
    return status == orv::platform::LocationAuthorizationStatusAuthorizedAlways ||
           status == orv::platform::LocationAuthorizationStatusAuthorizedWhenInUse;
}
} // namespace

std::shared_ptr<ORVLocationService> ORVLocationService::init() {
    // The private constructor rules out make_shared. Setup is a second step because
    // weak_from_this() gives an empty pointer until a shared_ptr owns the object.
    std::shared_ptr<ORVLocationService> service(new ORVLocationService);
    service->setupLocationManager();
    return service;
}

void ORVLocationService::setupLocationManager() {
    const std::weak_ptr<ORVLocationService> weak = weak_from_this();
    ORVEnsureMainThread([weak] {
        if (auto self = weak.lock()) {
            self->locationManager_ = LocationManager::make();
        }
    });
}

bool ORVLocationService::isWhenInUseUsageDescriptionProvided() {
    // Only the presence of the key counts; its text is not looked at.
    return Bundle::objectForInfoDictionaryKey(ORVLocationWhenInUseUsageDescriptionKey).isValid();
}

bool ORVLocationService::isAlwaysUsageDescriptionProvided() {
    return Bundle::objectForInfoDictionaryKey(ORVLocationAlwaysUsageDescriptionKey).isValid();
}

bool ORVLocationService::isLocationUsageDescriptionProvided() {
    return isWhenInUseUsageDescriptionProvided() || isAlwaysUsageDescriptionProvided();
}

bool ORVLocationService::hasRequestLocationPermission() const {
    // locationManager_ is null until the block from setupLocationManager() has run, so the
    // application-wide status stands in for it.
    const auto status = locationManager_ ? locationManager_->authorizationStatus()
                                         : LocationManager::applicationAuthorizationStatus();
    return isGranted(status);
}

bool ORVLocationService::canRequestLocationPermission() const {
    const auto status = locationManager_ ? locationManager_->authorizationStatus()
                                         : LocationManager::applicationAuthorizationStatus();
    return status == orv::platform::LocationAuthorizationStatusNotDetermined;
}

bool ORVLocationService::canRequestCurrentLocation() const {
    // False leaves just the statuses that are neither granted nor undetermined, where asking again
    // would bring no prompt.
    return hasRequestLocationPermission() || canRequestLocationPermission();
}

void ORVLocationService::requestCurrentLocationForMessage(const std::shared_ptr<ORVMessage>& message) {
    // A null message must not get into the list, since the callbacks read a null message as "no
    // such request".
    if (!message || !canRequestCurrentLocation()) {
        return;
    }
    if (canRequestLocationPermission()) {
        requestLocationPermissionForMessage(message);
        return;
    }
    ORVLocationRequest request = requestForMessage(message);
    // Listed before the manager starts, so that its answer finds the request however soon it
    // comes. The list's copy also keeps the manager alive after this method returns.
    pendingRequests_.push_back(request);
    request.locationManager->requestLocation();
    if (auto delegate = this->delegate()) {
        delegate->didStartLocationRequestforMessage(*this, message);
    }
}

void ORVLocationService::requestLocationPermissionForMessage(const std::shared_ptr<ORVMessage>& message) {
    // Set before the prompt is opened, as didChangeAuthorizationStatus() ignores any answer that
    // arrives while this is false.
    pendingAuthorizationForLocationRequest_ = true;
    ORVLocationRequest request = requestForMessage(message);
    pendingRequests_.push_back(request);
    // A raw pointer used only for comparison; the entry in pendingRequests_ owns the manager.
    awaitingPermission_.push_back(request.locationManager.get());
    // With both descriptions present, the narrower when-in-use permission is the one asked for.
    if (isWhenInUseUsageDescriptionProvided()) {
        request.locationManager->requestWhenInUseAuthorization();
    } else if (isAlwaysUsageDescriptionProvided()) {
        request.locationManager->requestAlwaysAuthorization();
    } else {
        // No prompt was opened, so the waiting state is undone first. The request itself stays
        // listed, because didFailWithError() looks the message up there before it removes and
        // reports it.
        pendingAuthorizationForLocationRequest_ = false;
        std::erase(awaitingPermission_, request.locationManager.get());
        didFailWithError(*request.locationManager,
                         ORVError(ORVOrvMessagingSdkErrorDomain, ORVMissingLocationUsageDescriptionError));
    }
}

ORVLocationRequest ORVLocationService::requestForMessage(const std::shared_ptr<ORVMessage>& message) {
    ORVLocationRequest request;
    request.locationManager = newLocationManager();
    request.locationManager->setDelegate(weak_from_this());
    request.message = message;
    return request;
}

std::shared_ptr<LocationManager> ORVLocationService::newLocationManager() {
    return LocationManager::make();
}

ORVLocationRequest ORVLocationService::pendingRequestForLocationManager(const LocationManager& manager) const {
    const auto it = std::find_if(pendingRequests_.begin(), pendingRequests_.end(),
                                 [&manager](const ORVLocationRequest& r) { return r.locationManager.get() == &manager; });
    // Returned by value, so callers can go on using the message and manager after the entry is
    // erased.
    return it == pendingRequests_.end() ? ORVLocationRequest{} : *it;
}

bool ORVLocationService::removePendingRequest(const LocationManager& manager) {
    // The address is dropped along with the request; a stale one could match a later manager
    // allocated at the same place.
    std::erase(awaitingPermission_, &manager);
    const auto it = std::find_if(pendingRequests_.begin(), pendingRequests_.end(),
                                 [&manager](const ORVLocationRequest& r) { return r.locationManager.get() == &manager; });
    if (it == pendingRequests_.end()) {
        return false;
    }
    pendingRequests_.erase(it);
    return true;
}

void ORVLocationService::didChangeAuthorizationStatus(LocationManager& manager, LocationAuthorizationStatus status) {
    (void)manager;
    // An undetermined status is no answer yet. The flag filters out changes nobody here asked for,
    // and repeats of one answer from the other waiting managers.
    if (status == orv::platform::LocationAuthorizationStatusNotDetermined || !pendingAuthorizationForLocationRequest_) {
        return;
    }
    // One answer covers every request that waits for it, in the order they started: each
    // opened its own manager's prompt, but the status is the application's.
    std::vector<ORVLocationRequest> answered;
    // Copied out first because the loop below erases from and appends to pendingRequests_.
    // Requests already waiting for a position are left out.
    for (const auto& request : pendingRequests_) {
        if (std::find(awaitingPermission_.begin(), awaitingPermission_.end(), request.locationManager.get()) !=
            awaitingPermission_.end()) {
            answered.push_back(request);
        }
    }
    pendingAuthorizationForLocationRequest_ = false;
    if (answered.empty()) {
        return;
    }
    const bool granted = isGranted(status);
    // Held here, so a delegate that drops the service cannot end it during this loop.
    const auto self = shared_from_this();
    // With A and B waiting and permission granted, the list goes from A, B to B, A and then back
    // to A, B, each now with a new manager. On refusal both are dropped, and the delegate gets the
    // single response below instead of an error for each.
    for (const auto& request : answered) {
        removePendingRequest(*request.locationManager);
        if (granted) {
            requestCurrentLocationForMessage(request.message);
        }
    }
    if (auto delegate = this->delegate()) {
        delegate->didReceiveAuthorizationResponse(*this, granted);
    }
}

void ORVLocationService::didUpdateLocations(LocationManager& manager, const QList<Location>& locations) {
    // This copy holds the manager, so the reference passed in stays valid once
    // removePendingRequest() has erased the list's entry.
    const ORVLocationRequest request = pendingRequestForLocationManager(manager);
    auto delegate = this->delegate();
    if (!request.message || !delegate) {
        return;
    }
    if (locations.isEmpty()) {
        // A one-shot answer without a position ends the request; report it rather than wait forever.
        didFailWithError(manager, ORVError(orv::platform::LocationErrorDomain, orv::platform::LocationErrorUnavailable));
        return;
    }
    // Removed before the delegate is called, so it can start a new request for the same message
    // from its callback. Only the first location is used.
    removePendingRequest(manager);
    const Location& first = locations.first();
    const auto coordinates = ORVCoordinates::initWithLatitude(first.latitude, first.longitude);
    request.message->setCoordinates(coordinates);
    delegate->didReceiveCoordinates(*this, coordinates, request.message);
}

void ORVLocationService::didFailWithError(LocationManager& manager, const ORVError& error) {
    // Code 0 counts as no error, and the request stays pending.
    if (error.code == 0) {
        return;
    }
    const ORVLocationRequest request = pendingRequestForLocationManager(manager);
    auto delegate = this->delegate();
    if (!request.message || !delegate) {
        return;
    }
    removePendingRequest(manager);
    delegate->didFailWithError(*this, error, request.message);
}
