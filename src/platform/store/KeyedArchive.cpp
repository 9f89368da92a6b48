#include "platform/store/KeyedArchive.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Qt reads CBOR nested at most about 1024 levels deep, and records take up to three levels each
// (MaximumDepth of them): a JSON value nested deeper than this would make the whole archive
// unreadable, so it is archived as absent. The JSON parser itself admits 1024 levels.
constexpr int MaximumJsonDepth = 512;

bool nestedDeeperThan(const QJsonValue& value, int levels) {
    if (!value.isObject() && !value.isArray()) {
        return false;
    }
    if (levels == 0) {
        return true;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (nestedDeeperThan(it.value(), levels - 1)) {
                return true;
            }
        }
        return false;
    }
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        if (nestedDeeperThan(item, levels - 1)) {
            return true;
        }
    }
    return false;
}

// An archived empty string reads back as an empty (not a null) string.
QString textOf(const QCborValue& value) {
    QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

ORVError archiveError(const QString& reason) {
    return ORVError(KeyedArchive::ErrorDomain, 1, {{LocalizedDescriptionKey, reason}});
}

} // namespace

namespace {

// CBOR major types.
enum Major : quint8 { Unsigned = 0, Negative = 1, Text = 3, Array = 4, Map = 5, Tag = 6 };

void writeHead(QByteArray& out, quint8 major, quint64 n) {
    const auto type = static_cast<char>(major << 5);
    auto bigEndian = [&out](quint64 value, int bytes) {
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
            out.append(static_cast<char>((value >> shift) & 0xff));
        }
    };
    if (n < 24) {
        out.append(static_cast<char>(type | static_cast<char>(n)));
    } else if (n <= 0xff) {
        out.append(static_cast<char>(type | 24));
        bigEndian(n, 1);
    } else if (n <= 0xffff) {
        out.append(static_cast<char>(type | 25));
        bigEndian(n, 2);
    } else if (n <= 0xffffffffULL) {
        out.append(static_cast<char>(type | 26));
        bigEndian(n, 4);
    } else {
        out.append(static_cast<char>(type | 27));
        bigEndian(n, 8);
    }
}

// Text that is ASCII throughout (keys, identifiers, dates) is its own UTF-8: it is copied
// straight into the archive's bytes.
bool isAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

void writeText(QByteArray& out, QStringView text) {
    if (!isAscii(text)) {
        const QByteArray utf8 = text.toUtf8();
        writeHead(out, Text, static_cast<quint64>(utf8.size()));
        out.append(utf8);
        return;
    }
    writeHead(out, Text, static_cast<quint64>(text.size()));
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    for (const QChar c : text) {
        *to++ = static_cast<char>(c.unicode());
    }
}

// The ISO 8601 text with milliseconds in UTC that Qt writes for a date ("2020-09-13T12:26:40.000Z"),
// made from the date's milliseconds for the years 1 to 9999; false for any other date.
bool isoText(qint64 msecs, char (&text)[24]) {
    constexpr qint64 FirstMs = -62135596800000LL; // 0001-01-01T00:00:00Z
    constexpr qint64 EndMs = 253402300800000LL;   // 10000-01-01T00:00:00Z
    if (msecs < FirstMs || msecs >= EndMs) {
        return false;
    }
    constexpr qint64 MsPerDay = 86400000;
    qint64 days = msecs / MsPerDay;
    qint64 inDay = msecs % MsPerDay;
    if (inDay < 0) {
        inDay += MsPerDay;
        --days;
    }
    // The civil date of a count of days since 1970-01-01 (proleptic Gregorian calendar).
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const auto digits = [&text](int at, qint64 value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            text[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    digits(0, year, 4);
    text[4] = '-';
    digits(5, month, 2);
    text[7] = '-';
    digits(8, day, 2);
    text[10] = 'T';
    digits(11, inDay / 3600000, 2);
    text[13] = ':';
    digits(14, inDay / 60000 % 60, 2);
    text[16] = ':';
    digits(17, inDay / 1000 % 60, 2);
    text[19] = '.';
    digits(20, inDay % 1000, 3);
    text[23] = 'Z';
    return true;
}

void writeInteger(QByteArray& out, qint64 value) {
    if (value >= 0) {
        writeHead(out, Unsigned, static_cast<quint64>(value));
    } else {
        writeHead(out, Negative, static_cast<quint64>(-(value + 1)));
    }
}

void writeDouble(QByteArray& out, double value) {
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(static_cast<char>(0xfb));
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((bits >> shift) & 0xff));
    }
}

void writeNull(QByteArray& out) {
    out.append(static_cast<char>(0xf6));
}

void writeBool(QByteArray& out, bool value) {
    out.append(static_cast<char>(value ? 0xf5 : 0xf4));
}

// The milliseconds since 1970 of the text isoText() writes, for a real day of the years 1 to
// 9999; nothing for any other text.
std::optional<qint64> msecsOfIsoText(const QString& text) {
    static constexpr char Shape[] = "0000-00-00T00:00:00.000Z";
    if (text.size() != 24) {
        return std::nullopt;
    }
    for (int i = 0; i < 24; ++i) {
        const char16_t c = text.at(i).unicode();
        if (Shape[i] == '0' ? (c < '0' || c > '9') : c != Shape[i]) {
            return std::nullopt;
        }
    }
    const auto number = [&text](int at, int count) {
        qint64 value = 0;
        for (int i = at; i < at + count; ++i) {
            value = value * 10 + (text.at(i).unicode() - '0');
        }
        return value;
    };
    const qint64 year = number(0, 4);
    const qint64 month = number(5, 2);
    const qint64 day = number(8, 2);
    const qint64 hour = number(11, 2);
    const qint64 minute = number(14, 2);
    const qint64 second = number(17, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int DaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
    const qint64 y = month <= 2 ? year - 1 : year;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = era * 146097 + dayOfEra - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + number(20, 3);
}

} // namespace

// KeyedArchive

QByteArray KeyedArchive::archivedData(const Archivable& root, ORVError* error) {
    KeyedArchiver::State state;
    state.out.reserve(1024);
    writeHead(state.out, Tag, SelfDescribeTag);
    KeyedArchiver archiver(&state, 0);
    archiver.writeObject(&root);
    if (state.failed) {
        if (error) {
            *error = archiveError(state.failure);
        }
        return {};
    }
    return state.out;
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

bool KeyedArchiver::beginKey(const QString& key) {
    if (state_->failed) {
        return false;
    }
    // A record writes a handful of keys: a 64-bit mask of their lengths and first and last
    // characters rules out nearly every repeat without comparing texts.
    const quint64 bit = key.isEmpty() ? 1
                                      : quint64(1) << ((static_cast<quint64>(key.size()) * 7 + key.front().unicode() +
                                                        key.back().unicode() * 3) & 63);
    if ((keyMask_ & bit) != 0) {
        for (const QString& written : keys_) {
            if (written == key) {
                fail(QStringLiteral("The key \"%1\" was written twice.").arg(key));
                return false;
            }
        }
    }
    keyMask_ |= bit;
    keys_.push_back(key);
    writeText(state_->out, key);
    return true;
}

void KeyedArchiver::encodeString(const QString& key, const QString& value) {
    if (beginKey(key)) {
        value.isNull() ? writeNull(state_->out) : writeText(state_->out, value);
    }
}

void KeyedArchiver::encodeInteger(const QString& key, qint64 value) {
    if (beginKey(key)) {
        writeInteger(state_->out, value);
    }
}

void KeyedArchiver::encodeInteger(const QString& key, std::optional<qint64> value) {
    if (beginKey(key)) {
        value ? writeInteger(state_->out, *value) : writeNull(state_->out);
    }
}

void KeyedArchiver::encodeDouble(const QString& key, double value) {
    if (beginKey(key)) {
        writeDouble(state_->out, value);
    }
}

void KeyedArchiver::encodeDouble(const QString& key, std::optional<double> value) {
    if (beginKey(key)) {
        value ? writeDouble(state_->out, *value) : writeNull(state_->out);
    }
}

void KeyedArchiver::encodeBool(const QString& key, bool value) {
    if (beginKey(key)) {
        writeBool(state_->out, value);
    }
}

void KeyedArchiver::encodeBool(const QString& key, std::optional<bool> value) {
    if (beginKey(key)) {
        value ? writeBool(state_->out, *value) : writeNull(state_->out);
    }
}

void KeyedArchiver::encodeDate(const QString& key, const QDateTime& value) {
    if (beginKey(key)) {
        // Qt's own form: tag 0 over the ISO 8601 text with milliseconds, in UTC. That text exists
        // only for the years 1 to 9999; Qt would write any other date as an empty text, which no
        // reader takes for a date, so such a date is kept as absent.
        char text[24];
        if (value.isValid() && isoText(value.toMSecsSinceEpoch(), text)) {
            writeHead(state_->out, Tag, 0);
            writeHead(state_->out, Text, sizeof text);
            state_->out.append(text, sizeof text);
        } else {
            writeNull(state_->out);
        }
    }
}

void KeyedArchiver::encodeUrl(const QString& key, const QUrl& value) {
    if (beginKey(key)) {
        if (value.isEmpty()) {
            writeNull(state_->out);
        } else {
            state_->out.append(QCborValue(value).toCbor());
        }
    }
}

void KeyedArchiver::encodeDictionary(const QString& key, const QJsonObject& value) {
    if (!beginKey(key)) {
        return;
    }
    if (nestedDeeperThan(value, MaximumJsonDepth)) {
        writeNull(state_->out);
    } else {
        state_->out.append(QCborMap::fromJsonObject(value).toCborValue().toCbor());
    }
}

void KeyedArchiver::encodeDictionary(const QString& key, const QVariantMap& value) {
    if (!isArchivableVariant(QVariant(value))) {
        fail(QStringLiteral("The dictionary under \"%1\" holds a value that cannot be archived.").arg(key));
    } else if (beginKey(key)) {
        state_->out.append(QCborMap::fromVariantMap(value).toCborValue().toCbor());
    }
}

void KeyedArchiver::encodeArray(const QString& key, const QJsonArray& value) {
    if (!beginKey(key)) {
        return;
    }
    if (nestedDeeperThan(value, MaximumJsonDepth)) {
        writeNull(state_->out);
    } else {
        state_->out.append(QCborArray::fromJsonArray(value).toCborValue().toCbor());
    }
}

void KeyedArchiver::encodeArray(const QString& key, const QVariantList& value) {
    if (!isArchivableVariant(QVariant(value))) {
        fail(QStringLiteral("The array under \"%1\" holds a value that cannot be archived.").arg(key));
    } else if (beginKey(key)) {
        state_->out.append(QCborArray::fromVariantList(value).toCborValue().toCbor());
    }
}

void KeyedArchiver::encodeStringList(const QString& key, const QStringList& value) {
    if (beginArray(key, static_cast<quint64>(value.size()))) {
        for (const QString& text : value) {
            writeText(state_->out, text);
        }
    }
}

void KeyedArchiver::encodeObject(const QString& key, const Archivable* object) {
    if (beginKey(key)) {
        writeObject(object);
    }
}

bool KeyedArchiver::beginArray(const QString& key, quint64 count) {
    if (!beginKey(key)) {
        return false;
    }
    writeHead(state_->out, Array, count);
    return true;
}

void KeyedArchiver::encodeNull(const QString& key) {
    if (beginKey(key)) {
        writeNull(state_->out);
    }
}

void KeyedArchiver::writeObject(const Archivable* object) {
    if (!object) {
        writeNull(state_->out);
        return;
    }
    if (depth_ >= KeyedArchive::MaximumDepth) {
        fail(QStringLiteral("Records are nested too deeply to be archived."));
        return;
    }
    const QString className = object->archiveClassName();
    if (className.isEmpty()) {
        fail(QStringLiteral("A record without a class name cannot be archived."));
        return;
    }
    QByteArray& out = state_->out;
    writeHead(out, Tag, ObjectTag);
    writeHead(out, Array, 2);
    writeText(out, className);
    // The map's length is known only once the record has written its keys: one head byte is
    // kept for it and widened afterwards in the rare record of 24 keys or more.
    KeyedArchiver child(state_, depth_ + 1);
    child.mapHead_ = out.size();
    out.append(char(0));
    object->encodeWithArchiver(child);
    if (state_->failed) {
        return;
    }
    const auto count = static_cast<quint64>(child.keys_.size());
    if (count < 24) {
        out[child.mapHead_] = static_cast<char>((Map << 5) | count);
    } else {
        QByteArray head;
        writeHead(head, Map, count);
        out.replace(child.mapHead_, 1, head);
    }
}

void KeyedArchiver::fail(const QString& reason) {
    if (!state_->failed) {
        state_->failed = true;
        state_->failure = reason;
    }
}

// KeyedUnarchiver

KeyedUnarchiver::KeyedUnarchiver(const QCborMap& map, int depth) : depth_(depth) {
    // The record's keys are read out once; each read then compares texts of its own kind.
    entries_.reserve(static_cast<size_t>(map.size()));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QCborValue key = it.key();
        if (!key.isString()) {
            continue;
        }
        Entry entry{key.toString(), it.value()};
        // A repeated key reads as its first value, as a map's lookup gives it.
        const bool repeated = std::any_of(entries_.cbegin(), entries_.cend(),
                                          [&entry](const Entry& held) { return held.key == entry.key; });
        if (!repeated) {
            entries_.push_back(std::move(entry));
        }
    }
}

const QCborValue* KeyedUnarchiver::find(const QString& key) const {
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = cursor_ + i < count ? cursor_ + i : cursor_ + i - count;
        if (entries_[at].key == key) {
            cursor_ = at + 1 < count ? at + 1 : 0;
            return &entries_[at].value;
        }
    }
    return nullptr;
}

bool KeyedUnarchiver::containsValue(const QString& key) const {
    return find(key) != nullptr;
}

bool KeyedUnarchiver::hasValue(const QString& key) const {
    return !present(key).isUndefined();
}

const QCborValue& KeyedUnarchiver::present(const QString& key) const {
    static const QCborValue absent(QCborValue::Undefined);
    const QCborValue* value = find(key);
    return !value || value->isNull() ? absent : *value;
}

const QCborValue& KeyedUnarchiver::typed(const QString& key, bool (QCborValue::*isType)() const) {
    static const QCborValue absent(QCborValue::Undefined);
    const QCborValue& value = present(key);
    return value.isUndefined() || (value.*isType)() ? value : absent;
}

bool KeyedUnarchiver::isRecord(const QCborValue& value) {
    return value.isTag() && value.tag() == QCborTag(ObjectTag);
}

QString KeyedUnarchiver::decodeString(const QString& key) {
    const QCborValue& value = typed(key, &QCborValue::isString);
    if (value.isUndefined()) {
        return {};
    }
    return textOf(value);
}

std::optional<qint64> KeyedUnarchiver::decodeOptionalInteger(const QString& key) {
    const QCborValue& value = present(key);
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
    return std::nullopt;
}

std::optional<double> KeyedUnarchiver::decodeOptionalDouble(const QString& key) {
    const QCborValue& value = present(key);
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (value.isDouble() || value.isInteger()) {
        return value.toDouble();
    }
    return std::nullopt;
}

std::optional<bool> KeyedUnarchiver::decodeOptionalBool(const QString& key) {
    const QCborValue& value = present(key);
    if (value.isUndefined()) {
        return std::nullopt;
    }
    if (value.isBool()) {
        return value.toBool();
    }
    if (value.isInteger()) {
        return value.toInteger() != 0;
    }
    return std::nullopt;
}

QDateTime KeyedUnarchiver::decodeDate(const QString& key) {
    const QCborValue& value = typed(key, &QCborValue::isDateTime);
    if (value.isUndefined()) {
        return {};
    }
    // Reading the archive gave the text its ISO 8601 form already: the usual UTC one is read
    // here, once, any other by Qt.
    if (const std::optional<qint64> msecs = msecsOfIsoText(value.taggedValue().toString())) {
        return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
    }
    const QDateTime date = value.toDateTime();
    return date.isValid() ? date.toUTC() : QDateTime();
}

QUrl KeyedUnarchiver::decodeUrl(const QString& key) {
    return typed(key, &QCborValue::isUrl).toUrl();
}

QJsonObject KeyedUnarchiver::decodeJsonObject(const QString& key) {
    return typed(key, &QCborValue::isMap).toMap().toJsonObject();
}

QVariantMap KeyedUnarchiver::decodeVariantMap(const QString& key) {
    return typed(key, &QCborValue::isMap).toMap().toVariantMap();
}

QJsonArray KeyedUnarchiver::decodeJsonArray(const QString& key) {
    return typed(key, &QCborValue::isArray).toArray().toJsonArray();
}

QVariantList KeyedUnarchiver::decodeVariantList(const QString& key) {
    return typed(key, &QCborValue::isArray).toArray().toVariantList();
}

QStringList KeyedUnarchiver::decodeStringList(const QString& key) {
    const QCborArray array = typed(key, &QCborValue::isArray).toArray();
    QStringList result;
    result.reserve(array.size());
    for (const QCborValue& item : array) {
        if (!item.isString()) {
            return {};
        }
        result.append(textOf(item));
    }
    return result;
}

ArchivablePtr KeyedUnarchiver::decodeObject(const QString& key, const QStringList& allowedClasses) {
    const QCborValue& value = present(key);
    if (!isRecord(value)) {
        return nullptr;
    }
    return objectFromValue(value, allowedClasses);
}

std::vector<ArchivablePtr> KeyedUnarchiver::decodeObjects(const QString& key, const QStringList& allowedClasses) {
    const QCborArray array = typed(key, &QCborValue::isArray).toArray();
    std::vector<ArchivablePtr> result;
    result.reserve(static_cast<size_t>(array.size()));
    for (const QCborValue& item : array) {
        if (!isRecord(item)) {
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
    if (!allowedClasses.contains(className)) {
        failed_ = true;
        return nullptr;
    }
    if (className != lastClassName_ || !lastFactory_) {
        lastFactory_ = factoryFor(className);
        lastClassName_ = className;
    }
    if (!lastFactory_) {
        failed_ = true;
        return nullptr;
    }
    KeyedUnarchiver child(parts.at(1).toMap(), depth_ + 1);
    ArchivablePtr object = lastFactory_(child);
    if (child.failed_ || !object) {
        failed_ = true;
        return nullptr;
    }
    return object;
}

} // namespace orv::platform
