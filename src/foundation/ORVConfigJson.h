#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>

// How the remote configuration and the user settings read loosely typed JSON values.
// Services send numbers, booleans and, now and then, their text forms; every reader here
// coerces them the same way and never hits undefined behaviour on out-of-range values.
namespace orv::configjson {

//! A double truncated toward zero and clamped into the 32-bit signed range (NaN gives 0).
inline qint32 clampToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    value = std::trunc(value);
    if (value >= static_cast<double>(std::numeric_limits<qint32>::max())) {
        return std::numeric_limits<qint32>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<qint32>::min())) {
        return std::numeric_limits<qint32>::min();
    }
    return static_cast<qint32>(value);
}

//! A value read as a 32-bit integer: numbers truncate, booleans are 0 or 1, a numeric text is
//! read as a number, anything else is 0.
inline qint32 toInt32(const QJsonValue& value) {
    if (value.isDouble()) {
        return clampToInt32(value.toDouble());
    }
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? clampToInt32(parsed) : 0;
    }
    return 0;
}

//! A value read as a boolean: true, a non-zero number, or a text "true"/"yes" or a non-zero
//! number; everything else (missing included) is false.
inline bool toBool(const QJsonValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isDouble()) {
        return value.toDouble() != 0.0;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QStringLiteral("true") || text == QStringLiteral("yes")) {
            return true;
        }
        bool ok = false;
        const double parsed = text.toDouble(&ok);
        return ok && parsed != 0.0;
    }
    return false;
}

} // namespace orv::configjson
