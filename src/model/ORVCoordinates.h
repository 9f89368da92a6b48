#pragma once

#include "platform/store/KeyedArchive.h"

#include <QJsonObject>

#include <memory>
#include <mutex>
#include <optional>

class ORVCoordinates;
using ORVCoordinatesPtr = std::shared_ptr<ORVCoordinates>;

//! The position of a location message, in degrees. Either number may be absent; a location
//! message has coordinates only when both are present. Safe from any thread.
class ORVCoordinates : public orv::platform::Archivable {
public:
    //! Both values absent.
    ORVCoordinates() = default;
    ORVCoordinates(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {}
    ORVCoordinates(const ORVCoordinates&) = delete;
    ORVCoordinates& operator=(const ORVCoordinates&) = delete;

    static ORVCoordinatesPtr initWithLatitude(double latitude, double longitude) {
        return std::make_shared<ORVCoordinates>(latitude, longitude);
    }

    //! {"lat", "long"}, both always written (an absent number writes 0).
    QJsonObject serialize() const;
    //! Sets both numbers from "lat" and "long"; a missing key gives 0.
    void deserialize(const QJsonObject& json);

    ORVCoordinatesPtr copy() const;

    // Keyed archive.
    QString archiveClassName() const override { return ArchiveClassName; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<ORVCoordinates> initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver);
    static inline const QString ArchiveClassName = QStringLiteral("ORVCoordinates");

    //! Both numbers are present.
    bool isComplete() const;

    std::optional<double> latitude() const;
    void setLatitude(std::optional<double> value);
    std::optional<double> longitude() const;
    void setLongitude(std::optional<double> value);

private:
    mutable std::mutex mutex_;
    std::optional<double> latitude_;
    std::optional<double> longitude_;
};
