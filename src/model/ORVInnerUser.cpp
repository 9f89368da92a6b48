/*
 * Keeps a user's profile strings and metadata in one Fields value behind a mutex, and converts it
 * to and from JSON. Whole-record work goes through fields() and setFields(), which copy or replace
 * everything under a single lock, so no reader sees a half-updated record.
 */
#include "model/ORVInnerUser.h"

#include "model/ORVJsonValues.h"
#include "model/ORVRecordSupport.h"

using namespace orv::model;

ORVInnerUserPtr ORVInnerUser::copy() const {
    auto other = std::make_shared<ORVInnerUser>();
    other->f_ = fields();
    return other;
}

QJsonObject ORVInnerUser::serialize() const {
    const Fields f = fields();
    // "properties" is written even when empty, while null profile fields are left out below. An
    // empty, non-null string is written.
    QJsonObject json{{QStringLiteral("properties"), f.innerMetadata}};
    for (const auto& [field, key] : ProfileFields) {
        if (!(f.*field).isNull()) {
            json.insert(key, f.*field);
        }
    }
    return json;
}

void ORVInnerUser::deserialize(const QJsonObject& json) {
    // Starts from blank fields, not the current ones: a key missing from the JSON does not keep
    // its old value.
    Fields f;
    for (const auto& [field, key] : ProfileFields) {
        f.*field = jsonString(json, QString(key));
    }
    f.innerMetadata = jsonObject(json, QStringLiteral("properties"));
    setFields(std::move(f));
}

QVariantMap ORVInnerUser::metadata() const {
    std::lock_guard lock(mutex_);
    return f_.innerMetadata.toVariantMap();
}

void ORVInnerUser::setMetadata(const QVariantMap& value) {
    // The conversion is done before locking, to hold the mutex only for the assignment.
    const QJsonObject json = QJsonObject::fromVariantMap(value);
    std::lock_guard lock(mutex_);
    f_.innerMetadata = json;
}

void ORVInnerUser::addMetadata(const QVariantMap& value) {
    const QJsonObject json = QJsonObject::fromVariantMap(value);
    std::lock_guard lock(mutex_);
    for (auto it = json.begin(); it != json.end(); ++it) {
        // insert replaces the value of an existing key and leaves other keys alone: {a: 1, b: 2}
        // with {b: 3} added becomes {a: 1, b: 3}.
        f_.innerMetadata.insert(it.key(), it.value());
    }
}

void ORVInnerUser::clearMetadata() {
    std::lock_guard lock(mutex_);
    f_.innerMetadata = QJsonObject();
}

ORVInnerUser::Fields ORVInnerUser::fields() const {
    std::lock_guard lock(mutex_);
    return f_;
}

void ORVInnerUser::setFields(Fields fields) {
    std::lock_guard lock(mutex_);
    f_ = std::move(fields);
}

ORV_GUARDED_ACCESSORS(ORVInnerUser, QJsonObject, innerMetadata, innerMetadata, setInnerMetadata)
ORV_GUARDED_ACCESSORS(ORVInnerUser, QString, firstName, firstName, setFirstName)
ORV_GUARDED_ACCESSORS(ORVInnerUser, QString, lastName, lastName, setLastName)
ORV_GUARDED_ACCESSORS(ORVInnerUser, QString, email, email, setEmail)
ORV_GUARDED_ACCESSORS(ORVInnerUser, QString, signedUpAt, signedUpAt, setSignedUpAt)
