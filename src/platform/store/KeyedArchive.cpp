#include "platform/store/KeyedArchive.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QMetaType>

#include <cmath>
#include <map>
#include <mutex>

namespace orv::platform {
namespace {

constexpr quint64 SelfDescribeTag = 55799;
constexpr quint64 ObjectTag = 27;

struct Registry {
    std::mutex mutex;
    std::map<QString, ArchivableFactory> factories;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

ArchivableFactory factoryFor(const QString& className) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.factories.find(className);
    return it == r.factories.end() ? ArchivableFactory{} : it->second;
}

// Only JSON-like values have an archive form; QCborValue::fromVariant would silently turn
// anything else into its string form or into undefined.
bool isArchivableVariant(const QVariant& value, int depth = 0) {
    if (depth > KeyedArchive::MaximumDepth) {
        return false;
    }
    if (value.isNull()) {
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QStringList:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
    case QMetaType::QJsonDocument:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!isArchivableVariant(it.value(), depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            if (!isArchivableVariant(it.value(), depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant& item : list) {
            if (!isArchivableVariant(item, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

ORVError archiveError(const QString& reason) {
    return ORVError(KeyedArchive::ErrorDomain, 1, {{LocalizedDescriptionKey, reason}});
}

} // namespace

// KeyedArchive

QByteArray KeyedArchive::archivedData(const Archivable& root, ORVError* error) {
    KeyedArchiver archiver(0);
    const QCborValue value = archiver.objectValue(&root);
    if (archiver.hasFailed()) {
        if (error) {
            *error = archiveError(archiver.failure_);
        }
        return {};
    }
    return QCborValue(QCborTag(SelfDescribeTag), value).toCbor();
}

ArchivablePtr KeyedArchive::unarchivedObject(const QByteArray& data, const QStringList& allowedClasses) {
    if (data.isEmpty()) {
        return nullptr;
    }
    QCborStreamReader reader(data);
    const QCborValue value = QCborValue::fromCbor(reader);
    // Trailing bytes mean the file is not one archive.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != data.size()) {
        return nullptr;
    }
    if (!value.isTag() || value.tag() != QCborTag(SelfDescribeTag)) {
        return nullptr;
    }
    try {
        KeyedUnarchiver unarchiver(QCborMap(), 0);
        ArchivablePtr object = unarchiver.objectFromValue(value.taggedValue(), allowedClasses);
        return unarchiver.hasFailed() ? nullptr : object;
    } catch (...) {
        // A record's factory that throws on odd input still only makes the archive nil.
        return nullptr;
    }
}

bool KeyedArchive::registerClass(const QString& className, ArchivableFactory factory) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.factories[className] = std::move(factory);
    return true;
}

bool KeyedArchive::isClassRegistered(const QString& className) {
    return static_cast<bool>(factoryFor(className));
}

// KeyedArchiver

void KeyedArchiver::encodeString(const QString& key, const QString& value) {
    map_.insert(key, value.isNull() ? QCborValue(nullptr) : QCborValue(value));
}

void KeyedArchiver::encodeInteger(const QString& key, qint64 value) {
    map_.insert(key, QCborValue(value));
}

void KeyedArchiver::encodeInteger(const QString& key, std::optional<qint64> value) {
    map_.insert(key, value ? QCborValue(*value) : QCborValue(nullptr));
}

void KeyedArchiver::encodeDouble(const QString& key, double value) {
    map_.insert(key, QCborValue(value));
}

void KeyedArchiver::encodeDouble(const QString& key, std::optional<double> value) {
    map_.insert(key, value ? QCborValue(*value) : QCborValue(nullptr));
}

void KeyedArchiver::encodeBool(const QString& key, bool value) {
    map_.insert(key, QCborValue(value));
}

void KeyedArchiver::encodeBool(const QString& key, std::optional<bool> value) {
    map_.insert(key, value ? QCborValue(*value) : QCborValue(nullptr));
}

void KeyedArchiver::encodeDate(const QString& key, const QDateTime& value) {
    // Written as tag 0, ISO 8601 text with milliseconds in UTC.
    map_.insert(key, value.isValid() ? QCborValue(value.toUTC()) : QCborValue(nullptr));
}

void KeyedArchiver::encodeUrl(const QString& key, const QUrl& value) {
    map_.insert(key, value.isEmpty() ? QCborValue(nullptr) : QCborValue(value));
}

void KeyedArchiver::encodeDictionary(const QString& key, const QJsonObject& value) {
    map_.insert(key, QCborMap::fromJsonObject(value));
}

void KeyedArchiver::encodeDictionary(const QString& key, const QVariantMap& value) {
    if (!isArchivableVariant(QVariant(value))) {
        fail(QStringLiteral("The dictionary under \"%1\" holds a value that cannot be archived.").arg(key));
        return;
    }
    map_.insert(key, QCborMap::fromVariantMap(value));
}

void KeyedArchiver::encodeArray(const QString& key, const QJsonArray& value) {
    map_.insert(key, QCborArray::fromJsonArray(value));
}

void KeyedArchiver::encodeArray(const QString& key, const QVariantList& value) {
    if (!isArchivableVariant(QVariant(value))) {
        fail(QStringLiteral("The array under \"%1\" holds a value that cannot be archived.").arg(key));
        return;
    }
    map_.insert(key, QCborArray::fromVariantList(value));
}

void KeyedArchiver::encodeStringList(const QString& key, const QStringList& value) {
    map_.insert(key, QCborArray::fromStringList(value));
}

void KeyedArchiver::encodeObject(const QString& key, const Archivable* object) {
    map_.insert(key, object ? objectValue(object) : QCborValue(nullptr));
}

void KeyedArchiver::encodeObjectArray(const QString& key, const std::vector<const Archivable*>& objects) {
    QCborArray array;
    for (const Archivable* object : objects) {
        array.append(object ? objectValue(object) : QCborValue(nullptr));
        if (failed_) {
            return;
        }
    }
    map_.insert(key, array);
}

void KeyedArchiver::encodeNull(const QString& key) {
    map_.insert(key, QCborValue(nullptr));
}

QCborValue KeyedArchiver::objectValue(const Archivable* object) {
    if (failed_) {
        return {};
    }
    if (depth_ >= KeyedArchive::MaximumDepth) {
        fail(QStringLiteral("Records are nested too deeply to be archived."));
        return {};
    }
    const QString className = object->archiveClassName();
    if (className.isEmpty()) {
        fail(QStringLiteral("A record without a class name cannot be archived."));
        return {};
    }
    KeyedArchiver child(depth_ + 1);
    object->encodeWithArchiver(child);
    if (child.failed_) {
        fail(child.failure_);
        return {};
    }
    return QCborValue(QCborTag(ObjectTag), QCborArray{className, child.map_});
}

void KeyedArchiver::fail(const QString& reason) {
    if (!failed_) {
        failed_ = true;
        failure_ = reason;
    }
}

// KeyedUnarchiver

bool KeyedUnarchiver::containsValue(const QString& key) const {
    return map_.contains(key);
}

bool KeyedUnarchiver::hasValue(const QString& key) const {
    return !present(key).isUndefined();
}

QCborValue KeyedUnarchiver::present(const QString& key) const {
    QCborValue value = map_.value(key);
    return value.isNull() ? QCborValue(QCborValue::Undefined) : value;
}

QString KeyedUnarchiver::decodeString(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isString()) {
        failed_ = true;
        return {};
    }
    QString text = value.toString();
    // An archived empty string stays an empty (not a null) string.
    return text.isNull() ? QStringLiteral("") : text;
}

std::optional<qint64> KeyedUnarchiver::decodeOptionalInteger(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (value.isInteger()) {
        return value.toInteger();
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // 2^63 itself is out of range; everything below it converts exactly.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<qint64>(number);
        }
    }
    failed_ = true;
    return std::nullopt;
}

std::optional<double> KeyedUnarchiver::decodeOptionalDouble(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isInteger()) {
        return static_cast<double>(value.toInteger());
    }
    failed_ = true;
    return std::nullopt;
}

std::optional<bool> KeyedUnarchiver::decodeOptionalBool(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isInteger()) {
        return value.toInteger() != 0;
    }
    failed_ = true;
    return std::nullopt;
}

QDateTime KeyedUnarchiver::decodeDate(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    const QDateTime date = value.isDateTime() ? value.toDateTime() : QDateTime();
    if (!date.isValid()) {
        failed_ = true;
        return {};
    }
    return date.toUTC();
}

QUrl KeyedUnarchiver::decodeUrl(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isUrl()) {
        failed_ = true;
        return {};
    }
    return value.toUrl();
}

QJsonObject KeyedUnarchiver::decodeJsonObject(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isMap()) {
        failed_ = true;
        return {};
    }
    return value.toMap().toJsonObject();
}

QVariantMap KeyedUnarchiver::decodeVariantMap(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isMap()) {
        failed_ = true;
        return {};
    }
    return value.toMap().toVariantMap();
}

QJsonArray KeyedUnarchiver::decodeJsonArray(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isArray()) {
        failed_ = true;
        return {};
    }
    return value.toArray().toJsonArray();
}

QVariantList KeyedUnarchiver::decodeVariantList(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isArray()) {
        failed_ = true;
        return {};
    }
    return value.toArray().toVariantList();
}

QStringList KeyedUnarchiver::decodeStringList(const QString& key) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isArray()) {
        failed_ = true;
        return {};
    }
    QStringList result;
    const QCborArray array = value.toArray();
    result.reserve(array.size());
    for (const QCborValue& item : array) {
        if (!item.isString()) {
            failed_ = true;
            return {};
        }
        result.append(item.toString());
    }
    return result;
}

ArchivablePtr KeyedUnarchiver::decodeObject(const QString& key, const QStringList& allowedClasses) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return nullptr;
    }
    return objectFromValue(value, allowedClasses);
}

std::vector<ArchivablePtr> KeyedUnarchiver::decodeObjects(const QString& key, const QStringList& allowedClasses) {
    const QCborValue value = present(key);
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isArray()) {
        failed_ = true;
        return {};
    }
    const QCborArray array = value.toArray();
    std::vector<ArchivablePtr> result;
    result.reserve(static_cast<size_t>(array.size()));
    for (const QCborValue& item : array) {
        if (item.isNull()) {
            continue;
        }
        ArchivablePtr object = objectFromValue(item, allowedClasses);
        if (failed_) {
            return {};
        }
        result.push_back(std::move(object));
    }
    return result;
}

ArchivablePtr KeyedUnarchiver::objectFromValue(const QCborValue& value, const QStringList& allowedClasses) {
    if (failed_) {
        return nullptr;
    }
    if (depth_ >= KeyedArchive::MaximumDepth || !value.isTag() || value.tag() != QCborTag(ObjectTag)) {
        failed_ = true;
        return nullptr;
    }
    const QCborValue body = value.taggedValue();
    if (!body.isArray()) {
        failed_ = true;
        return nullptr;
    }
    const QCborArray parts = body.toArray();
    if (parts.size() != 2 || !parts.at(0).isString() || !parts.at(1).isMap()) {
        failed_ = true;
        return nullptr;
    }
    const QString className = parts.at(0).toString();
    const ArchivableFactory factory = allowedClasses.contains(className) ? factoryFor(className) : ArchivableFactory{};
    if (!factory) {
        failed_ = true;
        return nullptr;
    }
    KeyedUnarchiver child(parts.at(1).toMap(), depth_ + 1);
    ArchivablePtr object = factory(child);
    if (child.failed_ || !object) {
        failed_ = true;
        return nullptr;
    }
    return object;
}

} // namespace orv::platform
