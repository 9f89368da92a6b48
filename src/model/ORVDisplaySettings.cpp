#include "model/ORVDisplaySettings.h"

#include "model/ORVJsonValues.h"

ORVDisplaySettingsPtr ORVDisplaySettings::initWithDictionary(const QJsonObject& json) {
    auto settings = std::make_shared<ORVDisplaySettings>();
    const QString ratio = orv::model::jsonString(json, QStringLiteral("imageAspectRatio"));
    settings->imageAspectRatio_ = ratio.isNull() ? ORVImageAspectRatioHorizontal : ratio;
    return settings;
}

QJsonObject ORVDisplaySettings::serialize() const {
    std::lock_guard lock(mutex_);
    QJsonObject json;
    if (!imageAspectRatio_.isNull()) {
        json.insert(QStringLiteral("imageAspectRatio"), imageAspectRatio_);
    }
    return json;
}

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
