/*
 * Fills the user's realtime, profile and typing settings from one JSON object.
 */
#include "foundation/ORVUserSettings.h"

#include "foundation/ORVConfigJson.h"

using namespace orv::configjson;

// Created here because deserialize uses realtime_ without a null check.
ORVUserSettings::ORVUserSettings() : realtime_(std::make_shared<ORVRealtimeSettings>()) {}

void ORVUserSettings::deserialize(const QJsonObject& settings) {
    // A missing section reads as an empty object, so each setter below still runs, on an undefined
    // value.
    realtime_->deserialize(settings.value(QStringLiteral("realtime")).toObject());
    const QJsonObject profile = settings.value(QStringLiteral("profile")).toObject();
    setProfileEnabled(toBool(profile.value(QStringLiteral("enabled"))));
    setUploadInterval(toInt32(profile.value(QStringLiteral("uploadInterval"))));
    setTypingEnabled(toBool(settings.value(QStringLiteral("typing")).toObject().value(QStringLiteral("enabled"))));
}
