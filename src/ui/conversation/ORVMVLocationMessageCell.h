#pragma once

#include "ui/conversation/ORVMVMessageCell.h"

#include <QUrl>

#include <memory>

namespace orv::platform::kit {
class ActivityIndicatorView;
class StaticMapView;
class TapGestureRecognizer;
}

//! The host of the maps web service a tap on a location opens.
inline const QString ORVMapsServiceHost = QStringLiteral("maps.google.com");

//! A location message: a small fixed map centred on the coordinates with one pin, clipped to
//! the bubble's rounded outline, or a spinner while the coordinates are still missing. A tap on
//! the map of a delivered message opens the place in the maps web service. Main thread only.
class ORVMVLocationMessageCell : public ORVMVMessageCell {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("locationCell");
    static constexpr double SpanDegrees = 0.003;

    explicit ORVMVLocationMessageCell(QString reuseIdentifier = ReuseIdentifier);
    void setup() override;

    orv::platform::kit::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    orv::platform::kit::StaticMapView* mapView() const { return mapView_.get(); }
    orv::platform::kit::TapGestureRecognizer* mapTapGesture() const { return mapTapGesture_.get(); }
    //! Whether region and pin are set for the message shown.
    bool locationSet() const { return locationSet_; }

    void prepareForReuse() override;
    void layoutContent() override;
    //! Opens the message's place outside the application.
    void mapViewTapped();

    //! "https://<host>/?q=<latitude>,<longitude>", six decimals in the C locale.
    static QUrl mapsUrl(double latitude, double longitude);

private:
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<orv::platform::kit::StaticMapView> mapView_;
    std::shared_ptr<orv::platform::kit::TapGestureRecognizer> mapTapGesture_;
    bool locationSet_ = false;
};
