#include "engine/realtime/ORVQVFayeMessage.h"

#include <QJsonArray>

#include <cmath>

namespace {

QString stringValue(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

// "successful" travels as a boolean; a number is read as the platform's boolean number would be.
std::optional<bool> boolValue(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    return std::nullopt;
}

std::optional<QJsonObject> objectValue(const QJsonValue& value) {
    if (value.isObject()) {
        return value.toObject();
    }
    return std::nullopt;
}

std::optional<QStringList> stringListValue(const QJsonValue& value) {
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        if (item.isString()) {
            list.append(item.toString());
        }
    }
    return list;
}

std::optional<QDateTime> dateValue(const QJsonValue& value) {
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds) || std::abs(seconds) > 1e13) {
            return std::nullopt;
        }
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::UTC);
    }
    if (value.isString()) {
        // Bayeux writes "YYYY-MM-DDThh:mm:ss.ss" in GMT, without an offset.
        QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid()) {
            return std::nullopt;
        }
        if (date.timeSpec() == Qt::LocalTime) {
            date.setTimeSpec(Qt::UTC);
        }
        return date.toUTC();
    }
    return std::nullopt;
}

} // namespace

ORVQVFayeMessage::ORVQVFayeMessage(const QJsonObject& dictionary) {
    importFromDictionary(dictionary);
}

std::shared_ptr<ORVQVFayeMessage> ORVQVFayeMessage::messageFromDictionary(const QJsonObject& dictionary) {
    return std::make_shared<ORVQVFayeMessage>(dictionary);
}

void ORVQVFayeMessage::importFromDictionary(const QJsonObject& dictionary) {
    const auto has = [&](const char* key) {
        const QJsonValue value = dictionary.value(QLatin1String(key));
        return !value.isUndefined() && !value.isNull();
    };
    const auto value = [&](const char* key) { return dictionary.value(QLatin1String(key)); };

    if (has("id")) {
        Id_ = stringValue(value("id"));
    }
    if (has("timestamp")) {
        timestamp_ = dateValue(value("timestamp"));
    }
    if (has("channel")) {
        channel_ = stringValue(value("channel"));
    }
    if (has("clientId")) {
        clientId_ = stringValue(value("clientId"));
    }
    if (has("successful")) {
        successful_ = boolValue(value("successful"));
    }
    if (has("authSuccessful")) {
        authSuccessful_ = boolValue(value("authSuccessful"));
    }
    if (has("version")) {
        version_ = stringValue(value("version"));
    }
    if (has("minimumVersion")) {
        minimumVersion_ = stringValue(value("minimumVersion"));
    }
    if (has("supportedConnectionTypes")) {
        supportedConnectionTypes_ = stringListValue(value("supportedConnectionTypes"));
    }
    if (has("advice")) {
        advice_ = objectValue(value("advice"));
    }
    if (has("error")) {
        error_ = stringValue(value("error"));
    }
    if (has("subscription")) {
        subscription_ = stringValue(value("subscription"));
    }
    if (has("data")) {
        data_ = objectValue(value("data"));
    }
    if (has("ext")) {
        ext_ = objectValue(value("ext"));
    }
}
