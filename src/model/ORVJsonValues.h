#pragma once

// Typed reads of service JSON shared by the records. A JSON null, a missing key and a value of
// another type all read as absent, so no record keeps a value of a type it does not expect.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <cmath>
#include <limits>
#include <optional>

namespace orv::model {

inline QString jsonString(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

//! The integer value of a number, truncated towards zero and clamped to the 64-bit range.
inline std::optional<qint64> jsonInteger(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger keeps large integers exact; it gives its default for fractions and overflow.
    const qint64 exact = value.toInteger(0);
    if (exact != 0 || value.toDouble() == 0.0) {
        return exact;
    }
    const double d = value.toDouble();
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 9.223372036854775e18) {
        return std::numeric_limits<qint64>::max();
    }
    if (d <= -9.223372036854775e18) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(d);
}

inline std::optional<qint64> jsonInteger(const QJsonObject& object, const QString& key) {
    return jsonInteger(object.value(key));
}

inline std::optional<double> jsonDouble(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return std::nullopt;
}

//! The boolean value of a flag: true, or a non-zero number.
inline bool jsonBool(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isBool()) {
        return value.toBool();
    }
    return value.isDouble() && value.toDouble() != 0.0;
}

inline QJsonObject jsonObject(const QJsonObject& object, const QString& key) {
    return object.value(key).toObject();
}

inline QJsonArray jsonArray(const QJsonObject& object, const QString& key) {
    return object.value(key).toArray();
}

inline bool jsonHas(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return !value.isUndefined() && !value.isNull();
}

//! Writes a string unless it is absent (null).
inline void insertIfPresent(QJsonObject& object, const QString& key, const QString& value) {
    if (!value.isNull()) {
        object.insert(key, value);
    }
}

//! An identifier made safe as one segment of a REST path.
inline QString pathSegment(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace orv::model
