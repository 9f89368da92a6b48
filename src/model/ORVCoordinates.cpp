/*
 * Holds a latitude and a longitude that may each be absent, and converts them to and from JSON and
 * a keyed archive. Absence lasts only in memory and through copy: both written forms put 0 for a
 * missing number, so a pair that is read back counts as complete. Each access takes mutex_, and
 * calls that handle both numbers do so under one lock.
 */
#include "model/ORVCoordinates.h"

#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"

QJsonObject ORVCoordinates::serialize() const {
    std::lock_guard lock(mutex_);
    return {{QStringLiteral("lat"), latitude_.value_or(0.0)},
            {QStringLiteral("long"), longitude_.value_or(0.0)}};
}

void ORVCoordinates::deserialize(const QJsonObject& json) {
    // Read before the lock, which then covers just the two writes. An object with only "lat" 5
    // gives 5 and 0, and isComplete returns true.
    const double latitude = orv::model::jsonDouble(json, QStringLiteral("lat")).value_or(0.0);
    const double longitude = orv::model::jsonDouble(json, QStringLiteral("long")).value_or(0.0);
    std::lock_guard lock(mutex_);
    latitude_ = latitude;
    longitude_ = longitude;
}

void ORVCoordinates::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    std::lock_guard lock(mutex_);
    archiver.encodeDouble(QStringLiteral("latitude"), latitude_.value_or(0.0));
    archiver.encodeDouble(QStringLiteral("longitude"), longitude_.value_or(0.0));
}

ORVCoordinatesPtr ORVCoordinates::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    return std::make_shared<ORVCoordinates>(unarchiver.decodeDouble(QStringLiteral("latitude")),
                                            unarchiver.decodeDouble(QStringLiteral("longitude")));
}

namespace {
// The constant exists for the effect of its initialiser, which registers the class during static
// initialisation.
const bool registered = orv::model::registerArchiveClass<ORVCoordinates>();
} // namespace

ORVCoordinatesPtr ORVCoordinates::copy() const {
    auto coordinates = std::make_shared<ORVCoordinates>();
    // Only the source needs locking; no other thread can know the new object yet.
    std::lock_guard lock(mutex_);
    coordinates->latitude_ = latitude_;
    coordinates->longitude_ = longitude_;
    return coordinates;
}

bool ORVCoordinates::isComplete() const {
    std::lock_guard lock(mutex_);
    return latitude_.has_value() && longitude_.has_value();
}

std::optional<double> ORVCoordinates::latitude() const {
    std::lock_guard lock(mutex_);
    return latitude_;
}

void ORVCoordinates::setLatitude(std::optional<double> value) {
    std::lock_guard lock(mutex_);
    latitude_ = value;
}

std::optional<double> ORVCoordinates::longitude() const {
    std::lock_guard lock(mutex_);
    return longitude_;
}

void ORVCoordinates::setLongitude(std::optional<double> value) {
    std::lock_guard lock(mutex_);
    longitude_ = value;
}
