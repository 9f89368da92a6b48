#pragma once

#include "model/ORVLocationRequest.h"
#include "platform/app/LocationManager.h"
#include "ui/conversation/ORVLocationServiceDelegate.h"

#include <QString>

#include <memory>
#include <vector>

//! Made when the host declares neither location usage description; no user information.
inline constexpr qint64 ORVMissingLocationUsageDescriptionError = -5000;

//! The host information keys whose presence allows asking for the position.
inline const QString ORVLocationWhenInUseUsageDescriptionKey = QStringLiteral("NSLocationWhenInUseUsageDescription");
inline const QString ORVLocationAlwaysUsageDescriptionKey = QStringLiteral("NSLocationAlwaysUsageDescription");

//! Gets one current position per location message: asks for permission when it was never asked,
//! runs a one-shot request on a location manager of the message's own, stores the coordinates in
//! the message and tells its delegate. Made and used on the main thread; its managers report
//! there too.
class ORVLocationService : public orv::platform::LocationManagerDelegate,
                           public std::enable_shared_from_this<ORVLocationService> {
public:
    //! An empty service whose own manager (for reading the status) is made on the main thread.
    static std::shared_ptr<ORVLocationService> init();

    std::shared_ptr<ORVLocationServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ORVLocationServiceDelegate> delegate) { delegate_ = std::move(delegate); }

    //! Requests waiting for permission or for a position, in the order started.
    const std::vector<ORVLocationRequest>& pendingRequests() const { return pendingRequests_; }
    const std::shared_ptr<orv::platform::LocationManager>& locationManager() const { return locationManager_; }
    //! True while a permission prompt the service opened is unanswered.
    bool pendingAuthorizationForLocationRequest() const { return pendingAuthorizationForLocationRequest_; }

    static bool isWhenInUseUsageDescriptionProvided();
    static bool isAlwaysUsageDescriptionProvided();
    static bool isLocationUsageDescriptionProvided();

    //! Authorised when in use or always.
    bool hasRequestLocationPermission() const;
    //! Never asked yet.
    bool canRequestLocationPermission() const;
    bool canRequestCurrentLocation() const;

    //! Starts the work for a message: a prompt when permission was never asked, else a request;
    //! nothing for a null message or when permission is denied or restricted.
    void requestCurrentLocationForMessage(const std::shared_ptr<ORVMessage>& message);
    //! Opens the permission prompt and parks the message until it is answered.
    void requestLocationPermissionForMessage(const std::shared_ptr<ORVMessage>& message);
    ORVLocationRequest requestForMessage(const std::shared_ptr<ORVMessage>& message);
    //! The pending request of that manager; null fields when there is none.
    ORVLocationRequest pendingRequestForLocationManager(const orv::platform::LocationManager& manager) const;

    // LocationManagerDelegate
    void didChangeAuthorizationStatus(orv::platform::LocationManager& manager,
                                      orv::platform::LocationAuthorizationStatus status) override;
    void didUpdateLocations(orv::platform::LocationManager& manager,
                            const QList<orv::platform::Location>& locations) override;
    void didFailWithError(orv::platform::LocationManager& manager, const ORVError& error) override;

private:
    ORVLocationService() = default;
    std::shared_ptr<orv::platform::LocationManager> newLocationManager();
    void setupLocationManager();
    bool removePendingRequest(const orv::platform::LocationManager& manager);

    std::weak_ptr<ORVLocationServiceDelegate> delegate_;
    std::vector<ORVLocationRequest> pendingRequests_;
    std::shared_ptr<orv::platform::LocationManager> locationManager_;
    bool pendingAuthorizationForLocationRequest_ = false;
    //! Managers whose requests wait for the prompt's answer.
    std::vector<const orv::platform::LocationManager*> awaitingPermission_;
};
