#pragma once

// Typed reads of service JSON shared by the records. A JSON null, a missing key and a value of
// another type all read as absent, so no record keeps a value of a type it does not expect.

#include "platform/core/Log.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace orv::model {

inline QString jsonString(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

inline QString jsonString(const QJsonObject& object, const QString& key) {
    return jsonString(object.value(key));
}

//! An identifier of the service: an empty one names nothing, so it reads as absent too.
inline QString jsonIdentifier(const QJsonValue& value) {
    const QString text = jsonString(value);
    return text.isEmpty() ? QString() : text;
}

inline QString jsonIdentifier(const QJsonObject& object, const QString& key) {
    return jsonIdentifier(object.value(key));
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

inline std::optional<double> jsonDouble(const QJsonValue& value) {
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isBool()) {
        return value.toBool() ? 1.0 : 0.0;
    }
    return std::nullopt;
}

inline std::optional<double> jsonDouble(const QJsonObject& object, const QString& key) {
    return jsonDouble(object.value(key));
}

//! Seconds since 1970 as whole microseconds. Absent for a missing, null or non-numeric value and
//! for a time outside the years 1 to 9999: no stored form of a date holds one, and a record must
//! not keep what it cannot store.
inline std::optional<qint64> jsonSecondsInMicroseconds(const QJsonValue& value) {
    constexpr double FirstSecond = -62135596800.0; // 0001-01-01T00:00:00Z
    constexpr double EndSecond = 253402300800.0;   // 10000-01-01T00:00:00Z
    const std::optional<double> seconds = jsonDouble(value);
    if (!seconds || !(*seconds >= FirstSecond && *seconds < EndSecond)) {
        return std::nullopt;
    }
    const qint64 micros = std::llround(*seconds * 1e6);
    // Rounded to the millisecond a date keeps, the last microseconds of 9999 would reach 10000.
    if (micros >= static_cast<qint64>(EndSecond) * 1000000 - 500) {
        return std::nullopt;
    }
    return micros;
}

inline std::optional<qint64> jsonSecondsInMicroseconds(const QJsonObject& object, const QString& key) {
    return jsonSecondsInMicroseconds(object.value(key));
}

//! The nearest whole millisecond of a count of microseconds (halves away from zero).
inline qint64 millisecondsRounded(qint64 micros) {
    return micros >= 0 ? (micros + 500) / 1000 : -((-micros + 500) / 1000);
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

//! Why an identifier cannot name a REST path segment, a header value or a file; null when it
//! can. Percent-encoding cannot make "." or ".." safe: URL normalisation removes dot-segments,
//! and decodes "%2e" to find them. A lone surrogate would become "?" in UTF-8, so two
//! identifiers could share one path or file.
inline QString identifierRefusal(const QString& id) {
    if (id.isEmpty()) {
        return QStringLiteral("it is empty");
    }
    if (id == QLatin1String(".") || id == QLatin1String("..")) {
        return QStringLiteral("it is a dot-segment");
    }
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < id.size() && id.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return QStringLiteral("it is not valid UTF-16");
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return QStringLiteral("it holds a control character");
        }
    }
    return {};
}

//! Whether the identifier may name a REST path segment, a header value or a file. A refusal
//! is logged with its reason and the identifier's length, never the identifier itself.
inline bool isUsableIdentifier(const QString& id) {
    const QString refusal = identifierRefusal(id);
    if (refusal.isNull()) {
        return true;
    }
    orv::platform::log(orv::platform::LogLevel::Error,
                       QStringLiteral("Refused an identifier of %1 characters: %2.")
                           .arg(QString::number(id.size()), refusal));
    return false;
}

//! An identifier as one percent-encoded segment of a REST path; null when it is refused, so
//! the path that would hold it is null too.
inline QString pathSegment(const QString& id) {
    if (!isUsableIdentifier(id)) {
        return {};
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

//! A REST path from a pattern whose "%1" to "%9" each take one identifier as a path segment,
//! filled in one pass; null when any identifier is refused.
inline QString restPath(const QString& pattern, std::initializer_list<QString> ids) {
    QStringList segments;
    for (const QString& id : ids) {
        segments.append(pathSegment(id));
        if (segments.last().isNull()) {
            return {};
        }
    }
    QString path;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        const int index = i + 1 < pattern.size() ? pattern.at(i + 1).digitValue() : -1;
        if (c == QLatin1Char('%') && index >= 1 && index <= segments.size()) {
            path += segments.at(index - 1);
            ++i;
        } else {
            path += c;
        }
    }
    return path;
}

} // namespace orv::model
