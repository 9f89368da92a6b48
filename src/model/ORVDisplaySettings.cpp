/*
 * Holds one string, the image aspect ratio, and carries it between JSON, a keyed archive and
 * copies. The factories and copy() write the field of a fresh object directly, before any other
 * thread can hold it, so they lock nothing on the new object. Access to an existing object goes
 * through mutex_.
 */
#include "model/ORVDisplaySettings.h"

#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"

ORVDisplaySettingsPtr ORVDisplaySettings::initWithDictionary(const QJsonObject& json) {
    auto settings = std::make_shared<ORVDisplaySettings>();
    const QString ratio = orv::model::jsonString(json, QStringLiteral("imageAspectRatio"));
    // The test is for null, not for empty: an empty but non-null ratio is kept.
    settings->imageAspectRatio_ = ratio.isNull() ? ORVImageAspectRatioHorizontal : ratio;
    return settings;
}

QJsonObject ORVDisplaySettings::serialize() const {
    std::lock_guard lock(mutex_);
    QJsonObject json;
    orv::model::insertIfPresent(json, QStringLiteral("imageAspectRatio"), imageAspectRatio_);
    return json;
}

void ORVDisplaySettings::encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const {
    // Reads through the accessor, which takes the lock itself. Locking mutex_ here too would
    // deadlock, as std::mutex is not recursive.
    archiver.encodeString(QStringLiteral("imageAspectRatio"), imageAspectRatio());
}

ORVDisplaySettingsPtr ORVDisplaySettings::initWithUnarchiver(orv::platform::KeyedUnarchiver& unarchiver) {
    auto settings = std::make_shared<ORVDisplaySettings>();
    // There is no fallback to horizontal here, unlike in initWithDictionary.
    settings->imageAspectRatio_ = unarchiver.decodeString(QStringLiteral("imageAspectRatio"));
    return settings;
}

namespace {
const bool registered = orv::model::registerArchiveClass<ORVDisplaySettings>();
} // namespace

ORVDisplaySettingsPtr ORVDisplaySettings::copy() const {
    auto settings = std::make_shared<ORVDisplaySettings>();
    settings->imageAspectRatio_ = imageAspectRatio();
    return settings;
}

QString ORVDisplaySettings::imageAspectRatio() const {
    std::lock_guard lock(mutex_);
    return imageAspectRatio_;
}

void ORVDisplaySettings::setImageAspectRatio(const QString& value) {
    std::lock_guard lock(mutex_);
    imageAspectRatio_ = value;
}
