#include "model/ORVInnerUser.h"

#include "model/ORVJsonValues.h"

using namespace orv::model;

ORVInnerUserPtr ORVInnerUser::copy() const {
    auto other = std::make_shared<ORVInnerUser>();
    other->f_ = fields();
    return other;
}

QJsonObject ORVInnerUser::serialize() const {
    const Fields f = fields();
    QJsonObject json{{QStringLiteral("properties"), f.innerMetadata}};
    auto put = [&json](const QString& key, const QString& value) {
        if (!value.isNull()) {
            json.insert(key, value);
        }
    };
    put(QStringLiteral("givenName"), f.firstName);
    put(QStringLiteral("surname"), f.lastName);
    put(QStringLiteral("email"), f.email);
    put(QStringLiteral("signedUpAt"), f.signedUpAt);
    return json;
}

void ORVInnerUser::deserialize(const QJsonObject& json) {
    Fields f;
    f.firstName = jsonString(json, QStringLiteral("givenName"));
    f.lastName = jsonString(json, QStringLiteral("surname"));
    f.email = jsonString(json, QStringLiteral("email"));
    f.signedUpAt = jsonString(json, QStringLiteral("signedUpAt"));
    f.innerMetadata = jsonObject(json, QStringLiteral("properties"));
    setFields(std::move(f));
}

QVariantMap ORVInnerUser::metadata() const {
    std::lock_guard lock(mutex_);
    return f_.innerMetadata.toVariantMap();
}

void ORVInnerUser::setMetadata(const QVariantMap& value) {
    const QJsonObject json = QJsonObject::fromVariantMap(value);
    std::lock_guard lock(mutex_);
    f_.innerMetadata = json;
}

void ORVInnerUser::addMetadata(const QVariantMap& value) {
    const QJsonObject json = QJsonObject::fromVariantMap(value);
    std::lock_guard lock(mutex_);
    for (auto it = json.begin(); it != json.end(); ++it) {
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

#define ORV_INNER_ACCESSORS(Type, field, setter)                                                   \
    Type ORVInnerUser::field() const {                                                             \
        std::lock_guard lock(mutex_);                                                              \
        return f_.field;                                                                           \
    }                                                                                              \
    void ORVInnerUser::setter(const Type& value) {                                                 \
        std::lock_guard lock(mutex_);                                                              \
        f_.field = value;                                                                          \
    }

ORV_INNER_ACCESSORS(QJsonObject, innerMetadata, setInnerMetadata)
ORV_INNER_ACCESSORS(QString, firstName, setFirstName)
ORV_INNER_ACCESSORS(QString, lastName, setLastName)
ORV_INNER_ACCESSORS(QString, email, setEmail)
ORV_INNER_ACCESSORS(QString, signedUpAt, setSignedUpAt)
#undef ORV_INNER_ACCESSORS
