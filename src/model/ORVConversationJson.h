#pragma once

// Reading helpers of the conversation records, beside the records' shared typed reads.

#include "model/ORVJsonValues.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orv::model {

//! Seconds since 1970, kept to the millisecond; absent for what jsonSecondsInMicroseconds refuses.
inline std::optional<QDateTime> jsonOptionalSecondsDate(const QJsonObject& object, const QString& key) {
    const std::optional<qint64> micros = jsonSecondsInMicroseconds(object, key);
    if (!micros) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(millisecondsRounded(*micros), Qt::UTC);
}

//! The same, where an absent or refused date reads as 1970-01-01 itself.
inline QDateTime jsonSecondsDate(const QJsonObject& object, const QString& key) {
    return jsonOptionalSecondsDate(object, key).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

//! Two identifiers name the same thing only when both are present.
inline bool identifiersMatch(const QString& a, const QString& b) {
    return !a.isEmpty() && a == b;
}

} // namespace orv::model
