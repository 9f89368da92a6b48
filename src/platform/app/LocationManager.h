#pragma once

#include "platform/core/ORVError.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orv::platform {

//! The application's permission to read the position; one value for the whole process.
enum LocationAuthorizationStatus {
    LocationAuthorizationStatusNotDetermined = 0,
    LocationAuthorizationStatusRestricted = 1,
    LocationAuthorizationStatusDenied = 2,
    LocationAuthorizationStatusAuthorizedAlways = 3,
    LocationAuthorizationStatusAuthorizedWhenInUse = 4,
};

//! What a permission prompt asks for.
enum LocationAuthorizationKind { LocationAuthorizationKindWhenInUse, LocationAuthorizationKindAlways };

//! Errors of a position request, in this domain. Code 0 means "no position yet": the request
//! keeps running and a position or another error follows.
inline const QString LocationErrorDomain = QStringLiteral("kCLErrorDomain");
enum LocationErrorCode {
    LocationErrorLocationUnknown = 0,
    LocationErrorDenied = 1,       //!< not authorised, or the positioning backend refused access
    LocationErrorUnavailable = 2,  //!< no backend, the backend closed, or no fix in time
};

//! One position fix, in degrees.
struct Location {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = -1; //!< metres; negative when unknown
    QDateTime timestamp;
};

class LocationManager;

//! Receives a manager's events, always on the main thread and never from inside the call that
//! caused them. Every method has an empty default.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    //! The process-wide status changed after a prompt was answered; every live manager with a
    //! delegate hears of it.
    virtual void didChangeAuthorizationStatus(LocationManager& manager, LocationAuthorizationStatus status) {
        (void)manager;
        (void)status;
    }
    //! One or more positions, oldest first; the one-shot request has ended.
    virtual void didUpdateLocations(LocationManager& manager, const QList<Location>& locations) {
        (void)manager;
        (void)locations;
    }
    //! A failure in LocationErrorDomain (or another domain a caller passes through); after a
    //! non-zero code the one-shot request has ended.
    virtual void didFailWithError(LocationManager& manager, const ORVError& error) {
        (void)manager;
        (void)error;
    }
};

//! Where a manager's fixes come from: Qt Positioning by default, a double in tests. Lives on
//! the main thread; reports on the main thread.
class PositionProvider {
public:
    using FixHandler = std::function<void(const QList<Location>&)>;
    using ErrorHandler = std::function<void(LocationErrorCode)>;
    virtual ~PositionProvider() = default;
    //! Starts one request. The provider calls onFix once, or onError with a non-zero code once,
    //! and may call onError with code 0 any number of times before either. It never calls from
    //! inside start, and never after it is destroyed.
    virtual void start(FixHandler onFix, ErrorHandler onError) = 0;
};

//! The location manager: authorisation prompts through a hook the host (or a test) answers, and
//! one-shot position requests. Made and used on the main thread only.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    //! Answers a prompt; callable once, from any thread. The status reaches the managers on the
    //! main thread; NotDetermined (closed without a choice) counts as Denied.
    using PromptAnswer = std::function<void(LocationAuthorizationStatus)>;
    //! Shows a prompt; runs on the main thread and must not block: it answers later.
    using PromptHandler = std::function<void(LocationAuthorizationKind, PromptAnswer)>;
    using ProviderFactory = std::function<std::unique_ptr<PositionProvider>()>;

    static std::shared_ptr<LocationManager> make();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    std::shared_ptr<LocationManagerDelegate> delegate() const;

    //! The process-wide status, read through a manager.
    LocationAuthorizationStatus authorizationStatus() const;
    //! The process-wide status.
    static LocationAuthorizationStatus applicationAuthorizationStatus();

    //! Opens the prompt when the status is not determined and no prompt is open; otherwise
    //! nothing happens. The answer is told to every live manager.
    void requestWhenInUseAuthorization();
    void requestAlwaysAuthorization();

    //! One position, once. Without authorisation it fails with LocationErrorDenied; a request
    //! already running is not started again.
    void requestLocation();
    //! Whether a one-shot request is running.
    bool isRequestingLocation() const;

    //! The prompt hook; an empty function restores the default, which grants what was asked
    //! (the desktop's positioning service keeps its own permission), answering from a worker.
    static void setPromptHandler(PromptHandler handler);
    //! Replaces Qt Positioning (tests); an empty function restores it.
    static void setProviderFactoryForTesting(ProviderFactory factory);
    //! Sets the process-wide status and forgets an open prompt (tests).
    static void resetAuthorizationForTesting(LocationAuthorizationStatus status = LocationAuthorizationStatusNotDetermined);

private:
    LocationManager() = default;
    void requestAuthorization(LocationAuthorizationKind kind);
    void finishRequest();
    void failSoon(LocationErrorCode code);
    void deliverError(LocationErrorCode code);

    std::weak_ptr<LocationManagerDelegate> delegate_;
    std::unique_ptr<PositionProvider> provider_;
};

} // namespace orv::platform
