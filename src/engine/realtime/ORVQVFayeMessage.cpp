/*
 * Reads one decoded JSON object into the typed fields of a Bayeux message. The constructor and the
 * factory both end in importFromDictionary, which walks the object once and passes each known
 * key's value to a reader for that field's type. A reader answers an unfit value with a null
 * string or an empty optional, so bad input raises no error here, and unknown keys are ignored.
 */
#include "engine/realtime/ORVQVFayeMessage.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Numbers are not turned into text: an "id" sent as 7 instead of "7" gives a null string.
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
    // Text such as "true" ends here too, which keeps "not stated" apart from an explicit false.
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
    // Items that are not strings are skipped: ["a", 5, "b"] gives two entries. An array without
    // strings gives an empty list, which still differs from an absent one.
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
        // The bound keeps the product below inside qint64: 1e13 seconds is 1e16 milliseconds,
        // while the type ends near 9.2e18.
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
        // Text without an offset parses as local time. Changing the spec relabels the clock
        // reading without shifting it, so 12:00 stays 12:00 and becomes UTC; toUTC() alone would
        // move it by the machine's own offset. Text ending in +02:00 skips this step, and 12:00
        // becomes 10:00 UTC.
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
    // One walk of the object; a key that is absent or null leaves its field as it was.
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        const QJsonValue value = it.value();
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        const QString key = it.key();
        // Unlike null, a value of the wrong type does overwrite: importing a numeric "id" into a
        // message that already has one leaves Id_ null.
        if (key == QLatin1String("id")) {
            Id_ = stringValue(value);
        } else if (key == QLatin1String("timestamp")) {
            timestamp_ = dateValue(value);
        } else if (key == QLatin1String("channel")) {
            channel_ = stringValue(value);
        } else if (key == QLatin1String("clientId")) {
            clientId_ = stringValue(value);
        } else if (key == QLatin1String("successful")) {
            successful_ = boolValue(value);
        } else if (key == QLatin1String("authSuccessful")) {
            authSuccessful_ = boolValue(value);
        } else if (key == QLatin1String("version")) {
            version_ = stringValue(value);
        } else if (key == QLatin1String("minimumVersion")) {
            minimumVersion_ = stringValue(value);
        } else if (key == QLatin1String("supportedConnectionTypes")) {
            supportedConnectionTypes_ = stringListValue(value);
        } else if (key == QLatin1String("advice")) {
            advice_ = objectValue(value);
        } else if (key == QLatin1String("error")) {
            error_ = stringValue(value);
        } else if (key == QLatin1String("subscription")) {
            subscription_ = stringValue(value);
        } else if (key == QLatin1String("data")) {
            data_ = objectValue(value);
        } else if (key == QLatin1String("ext")) {
            ext_ = objectValue(value);
        }
    }
}
