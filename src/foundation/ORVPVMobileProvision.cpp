/*
 * Works out how the host application was installed from its embedded provisioning profile, the App
 * Store receipt and the simulator check. getMobileProvision() cuts the XML property list out of
 * the profile, parses it with PlistReader and caches the result; releaseMode() maps that result to
 * a mode and releaseModeString() to a text. The parser is strict: one malformed value fails the
 * whole list, which ends as the unknown mode. An absent profile is an empty map instead and leads
 * on to the simulator and receipt checks.
 */
#include "foundation/ORVPVMobileProvision.h"

#include "foundation/ORVHelpers.h"
#include "platform/app/Bundle.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <mutex>

namespace {

std::mutex cacheMutex;
// Callers hold cacheMutex. No value means that nothing has been read successfully yet; an empty
// map is a result like any other and is kept.
std::optional<QVariantMap>& cache() {
    static std::optional<QVariantMap> profile;
    return profile;
}

// A reader for XML property lists: dict, array, string, integer, real, true, false, date, data.
class PlistReader {
public:
    explicit PlistReader(const QString& xml) : xml_(xml) {}

    // Accepts a plist element with a single value in it: "<plist><dict/></plist>" gives an empty
    // map, while a second element after the dict gives nullopt.
    std::optional<QVariant> read() {
        if (!nextElement() || xml_.name() != QLatin1String("plist")) {
            return std::nullopt;
        }
        if (!nextElement()) {
            return std::nullopt;
        }
        std::optional<QVariant> root = readValue(0);
        if (!root) {
            return std::nullopt;
        }
        // Nothing but the closing plist element may follow.
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) {
                return std::nullopt;
            }
        }
        // Input that stops after the root value but before the closing plist tag is still
        // accepted; other XML errors are not.
        if (xml_.hasError() && xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            return std::nullopt;
        }
        return root;
    }

private:
    // The root is read at depth 0, so values nested up to 64 levels below it are read and the next
    // level fails. This bounds the recursion of readValue() and readDict().
    static constexpr int maxDepth = 64;

    // Moves to the next start element, skipping whitespace and comments. False can mean the
    // parent's end element, stray text, an error or the end of the input, so callers check
    // isEndElement() to tell a finished container from a broken one.
    bool nextElement() {
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.isStartElement()) {
                return true;
            }
            if (xml_.isEndElement()) {
                return false;
            }
            if (xml_.isCharacters() && !xml_.isWhitespace()) {
                return false;
            }
        }
        return false;
    }

    // The reader stands on the value's start element; returns after its end element.
    std::optional<QVariant> readValue(int depth) {
        if (depth > maxDepth) {
            return std::nullopt;
        }
        const QStringView name = xml_.name();
        if (name == QLatin1String("dict")) {
            return readDict(depth);
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextElement()) {
                std::optional<QVariant> item = readValue(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                list.append(*item);
            }
            if (!xml_.isEndElement()) {
                return std::nullopt;
            }
            return list;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Decided before readElementText(), which moves the reader on to the end element; the
            // tag is copied to a string further down for the same reason.
            const bool value = name == QLatin1String("true");
            if (!xml_.readElementText().isEmpty() || xml_.hasError()) {
                return std::nullopt;
            }
            return value;
        }
        const QString tag = name.toString();
        const QString text = xml_.readElementText();
        // readElementText() raises an error when it meets a child element, so a scalar such as
        // "<string><b/></string>" is refused.
        if (xml_.hasError()) {
            return std::nullopt;
        }
        if (tag == QLatin1String("string")) {
            return text;
        }
        if (tag == QLatin1String("integer")) {
            bool ok = false;
            const qint64 value = text.trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(value) : std::nullopt;
        }
        if (tag == QLatin1String("real")) {
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(value) : std::nullopt;
        }
        if (tag == QLatin1String("date")) {
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
        }
        if (tag == QLatin1String("data")) {
            QString compact = text;
            // Base64 text may be wrapped and indented, and the strict decoding below refuses
            // whitespace. "AAEC", a line break and "AwQ=" become "AAECAwQ=", which decodes to the
            // five bytes 0 to 4.
            compact.remove(QRegularExpression(QStringLiteral("\\s")));
            auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
        }
        return std::nullopt;
    }

    // Reads key and value pairs up to the dict's end element. A key with no value after it fails
    // the dict; a repeated key keeps its last value.
    std::optional<QVariant> readDict(int depth) {
        QVariantMap map;
        while (nextElement()) {
            if (xml_.name() != QLatin1String("key")) {
                return std::nullopt;
            }
            const QString key = xml_.readElementText();
            if (xml_.hasError() || !nextElement()) {
                return std::nullopt;
            }
            std::optional<QVariant> value = readValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            map.insert(key, *value);
        }
        if (!xml_.isEndElement()) {
            return std::nullopt;
        }
        return map;
    }

    QXmlStreamReader xml_;
};

// Only a real true element counts: an integer 1 is read as a qint64 and gives false here.
bool boolValue(const QVariant& value) {
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Only the receipt's file name is compared; a name other than "sandboxReceipt", an empty one
// included, counts as the App Store.
ORVReleaseMode receiptReleaseMode() {
    const QString receipt = QFileInfo(orv::platform::Bundle::appStoreReceiptUrl().path()).fileName();
    return receipt == QLatin1String("sandboxReceipt") ? ORVReleaseModeAdHoc : ORVReleaseModeAppStore;
}

} // namespace

std::optional<QVariantMap> ORVPVMobileProvision::parsePropertyList(const QString& xml) {
    std::optional<QVariant> root = PlistReader(xml).read();
    if (!root || root->typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return root->toMap();
}

std::optional<QVariantMap> ORVPVMobileProvision::getMobileProvision() {
    // Held through the read and the parse, so concurrent first callers wait and then share one
    // result. The mutex is not recursive: code that holds it must not call this method.
    std::lock_guard lock(cacheMutex);
    if (cache()) {
        return cache();
    }
    const QString path = orv::platform::Bundle::pathForResource(QStringLiteral("embedded"), QStringLiteral("mobileprovision"));
    if (path.isNull()) {
        // Having no profile is a final answer, so it is cached; the failures below return without
        // touching the cache.
        cache() = QVariantMap();
        return cache();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The profile is a signed container; the property list sits inside it as text.
    const QString text = QString::fromLatin1(file.readAll());
    // Latin-1 turns every byte into one character, so the binary data around the list cannot upset
    // the search.
    const qsizetype start = text.indexOf(QLatin1String("<plist"));
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype end = text.indexOf(QLatin1String("</plist>"), start);
    if (end < 0) {
        return std::nullopt;
    }
    // The slice stops before the closing tag, which is added back. With start 60 and end 500 it
    // takes 440 characters and appends "</plist>".
    const QString plist = text.mid(start, end - start) + QLatin1String("</plist>");
    std::optional<QVariantMap> parsed = parsePropertyList(plist);
    cache() = parsed;
    return parsed;
}

// The order of the checks decides the mode: a profile for all devices wins over a device list, and
// the receipt is consulted only when neither is there.
ORVReleaseMode ORVPVMobileProvision::releaseMode() {
    const std::optional<QVariantMap> profile = getMobileProvision();
    if (!profile) {
        return ORVReleaseModeUnknown;
    }
    if (!profile->isEmpty()) {
        if (boolValue(profile->value(QStringLiteral("ProvisionsAllDevices")))) {
            return ORVReleaseModeEnterprise;
        }
        const QVariant devices = profile->value(QStringLiteral("ProvisionedDevices"));
        if (devices.isValid() && !devices.toList().isEmpty()) {
            const QVariantMap entitlements = profile->value(QStringLiteral("Entitlements")).toMap();
            // A device list with "get-task-allow" set to true gives Dev; with the entitlement
            // false or absent it gives AdHoc.
            return boolValue(entitlements.value(QStringLiteral("get-task-allow"))) ? ORVReleaseModeDev
                                                                                   : ORVReleaseModeAdHoc;
        }
        return receiptReleaseMode();
    }
    if (ORVIsSimulator()) {
        return ORVReleaseModeSimulator;
    }
    return receiptReleaseMode();
}

QString ORVPVMobileProvision::releaseModeString() {
    switch (releaseMode()) {
    case ORVReleaseModeUnknown:
        break;
    case ORVReleaseModeSimulator:
        return QStringLiteral("Simulator");
    case ORVReleaseModeDev:
        return QStringLiteral("Dev");
    case ORVReleaseModeAdHoc:
        return QStringLiteral("AdHoc");
    case ORVReleaseModeAppStore:
        return QStringLiteral("AppStore");
    case ORVReleaseModeEnterprise:
        return QStringLiteral("Enterprise");
    }
    return QStringLiteral("Unknown");
}

void ORVPVMobileProvision::resetCacheForTesting() {
    std::lock_guard lock(cacheMutex);
    cache().reset();
}
