#pragma once

#include "model/ORVJsonValues.h"

#include <QString>

#include <initializer_list>

//! A REST path from a pattern whose "%1" to "%9" each take one identifier as a percent-encoded
//! path segment, filled in one pass; null when an identifier is missing (empty), so that no
//! request is ever sent with an empty segment.
inline QString ORVServicePath(const QString& pattern, std::initializer_list<QString> ids) {
    QStringList segments;
    for (const QString& id : ids) {
        if (id.isEmpty()) {
            return {};
        }
        segments.append(orv::model::pathSegment(id));
    }
    QString path;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const int index = i + 1 < pattern.size() ? pattern.at(i + 1).digitValue() : -1;
        if (pattern.at(i) == QLatin1Char('%') && index >= 1 && index <= segments.size()) {
            path += segments.at(index - 1);
            ++i;
        } else {
            path += pattern.at(i);
        }
    }
    return path;
}
