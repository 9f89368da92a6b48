/*
 * Draws a message's place as a fixed map inside the bubble, or a spinner while the message has no
 * coordinates. setup() builds the views once. The base's adjustCell() then calls layoutContent()
 * on every layout pass, which chooses between map and spinner and sizes the bubble that the base
 * arranges the rest around. A tap takes a separate path through mapViewTapped() and mapsUrl() to
 * an external page. Layout and tap both ask coordinateOf() whether there is a place, and
 * locationSet_ spares later passes from rebuilding region and pin until the cell is reused.
 */
#include "ui/conversation/ORVMVLocationMessageCell.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMessage.h"
#include "platform/app/UrlOpener.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Make.h"
#include "platform/kit/StaticMapView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/conversation/ORVRoundedRectView.h"


using namespace orv::platform::kit;

namespace {

constexpr double AvatarGap = 5;

// The place of a message, when it has one.
std::optional<MapCoordinate> coordinateOf(const std::shared_ptr<ORVMVMessage>& row) {
    // The cast gives null for an empty row as well as for a row of another type, so one test
    // covers both.
    const auto* message = dynamic_cast<const ORVMessage*>(row.get());
    if (!message || !message->hasCoordinates()) {
        return std::nullopt;
    }
    const auto coordinates = message->coordinates();
    // A coordinate missing its latitude or longitude takes 0 for that half.
    return MapCoordinate{coordinates->latitude().value_or(0), coordinates->longitude().value_or(0)};
}

} // namespace

ORVMVLocationMessageCell::ORVMVLocationMessageCell(QString reuseIdentifier)
    : ORVMVMessageCell(std::move(reuseIdentifier)) {}

void ORVMVLocationMessageCell::setup() {
    // The base goes first because it creates the bubble and container that the views below are
    // added to.
    ORVMVMessageCell::setup();
    activityIndicator_ = make<ActivityIndicatorView>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    mapView_ = make<StaticMapView>();
    mapView_->setRotateEnabled(false);
    mapView_->setScrollEnabled(false);
    mapView_->setPitchEnabled(false);
    mapView_->setZoomEnabled(false);
    mapTapGesture_ = std::make_shared<TapGestureRecognizer>();
    // The cell owns the recognizer and the recognizer owns this handler, so a strong pointer here
    // would keep the cell alive forever.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    mapTapGesture_->setHandler([weakSelf](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVMVLocationMessageCell>(weakSelf.lock())) {
            self->mapViewTapped();
        }
    });
    mapView_->addGestureRecognizer(mapTapGesture_);
    // The map takes the bubble's rounding at all four corners, squared ones included.
    bubbleView()->setClipsToBounds(true);
    bubbleView()->addSubview(mapView_);
    // The spinner sits beside the bubble in the container, not inside it, so it stays visible
    // while the map is hidden and is centred in container coordinates.
    containerView()->addSubview(activityIndicator_);
}

void ORVMVLocationMessageCell::prepareForReuse() {
    ORVMVMessageCell::prepareForReuse();
    // Without this, a reused cell would keep the previous message's region and pin.
    locationSet_ = false;
}

void ORVMVLocationMessageCell::layoutContent() {
    const auto row = message();
    const std::optional<MapCoordinate> coordinate = coordinateOf(row);
    if (coordinate) {
        activityIndicator_->stopAnimating();
        activityIndicator_->setHidden(true);
        mapView_->setHidden(false);
    } else {
        activityIndicator_->startAnimating();
        activityIndicator_->setHidden(false);
        mapView_->setHidden(true);
    }
    const bool besideAvatar = row && !row->isFromCurrentUser() && !userImage().isNull();
    // With an avatar the bubble starts at 37 + 5 = 42; an own message, or one whose avatar has not
    // arrived, starts at 0.
    const double x = besideAvatar ? userImageViewSize().width() + AvatarGap : 0;
    bubbleView()->setFrame(QRectF(QPointF(x, 0), mediaImageViewSize()));
    mapView_->setFrame(bubbleView()->bounds());
    // Region and pin once per message shown, and only once it has a place.
    if (!locationSet_ && coordinate) {
        mapView_->setRegion(*coordinate, SpanDegrees, SpanDegrees, false);
        mapView_->removeAllPins();
        mapView_->addPin(*coordinate);
        locationSet_ = true;
    }
    activityIndicator_->setCenter(bubbleView()->frame().center());
    // The map ignores taps until the message is sent and while it is failed; on a failed own
    // message the base attaches its retry tap instead.
    mapTapGesture_->setEnabled(row && !row->failed() && row->sent());
}

void ORVMVLocationMessageCell::mapViewTapped() {
    // Read again at tap time, since the message is held weakly and may be gone since the last
    // layout.
    const std::optional<MapCoordinate> coordinate = coordinateOf(message());
    if (!coordinate) {
        return;
    }
    const QUrl url = mapsUrl(coordinate->latitude, coordinate->longitude);
    if (orv::platform::UrlOpener::isAllowed(url)) {
        ORVOpenExternalURL(url);
    }
}

QUrl ORVMVLocationMessageCell::mapsUrl(double latitude, double longitude) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(ORVMapsServiceHost);
    url.setPath(QStringLiteral("/"));
    // QString::number ignores the host's locale: always "52.520008", never "52,520008".
    url.setQuery(QStringLiteral("q=%1,%2").arg(QString::number(latitude, 'f', 6), QString::number(longitude, 'f', 6)));
    return url;
}
