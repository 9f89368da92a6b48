#pragma once

// Reading helpers of the conversation records, beside the records' shared typed reads.

#include "model/ORVJsonValues.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace orv::model {

//! Seconds since 1970 (kept to the millisecond); absent, null, non-numeric or out-of-range
//! values give 1970-01-01 itself.
inline QDateTime jsonSecondsDate(const QJsonObject& object, const QString& key) {
    const double ms = jsonDouble(object, key).value_or(0.0) * 1000.0;
    if (!std::isfinite(ms) || std::fabs(ms) > 8.0e18) {
        return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)), Qt::UTC);
}

//! Two identifiers name the same thing only when both are present.
inline bool identifiersMatch(const QString& a, const QString& b) {
    return !a.isEmpty() && a == b;
}

} // namespace orv::model
