#include "platform/store/KeyedArchive.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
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
template <class Text>
std::optional<qint64> msecsOfIsoText(Text text) {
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
    const auto number = [text](int at, int count) {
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

// A value of a record. Read straight from the archive's bytes, plain values are kept as they
// are, records and lists as nodes, and anything else as Qt reads it (kind Cbor); read through
// Qt's tree, every value is of kind Cbor.
struct KeyedUnarchiver::Value {
    enum class Kind : quint8 { Null, Integer, Double, Bool, Text, Date, Record, List, Cbor };
    struct Nested {
        std::vector<Value> values; // Record: its entries; List: its items
        QCborValue cbor;           // Cbor: the value as Qt reads it
        QByteArrayView bytes;      // List: its bytes, for the readers that take it as Qt reads it
    };

    Kind kind = Kind::Null;
    quint32 key = 0; // an entry of a record: the index of its key's text
    union {
        qint64 integer = 0; // Integer; Date: milliseconds since 1970
        double real;
        bool flag;
    };
    QString text; // Text; Record: its class name
    std::unique_ptr<Nested> nested;

    bool isAbsent() const {
        return kind == Kind::Null || (kind == Kind::Cbor && (nested->cbor.isNull() || nested->cbor.isUndefined()));
    }
    //! A list as Qt reads it.
    QCborValue listAsCbor() const { return QCborValue::fromCbor(nested->bytes.toByteArray()); }
};

// Reads an archive straight from its bytes into values, without Qt's tree. It takes the
// archives this library writes (and any like them): definite lengths, text in valid UTF-8,
// nesting well within Qt's limit. For anything else it gives up and the archive is read by Qt
// as before, so that every archive reads as Qt's reading of it gives it: values of other kinds
// are read by Qt from their own bytes, and a value this reading takes as it is (an integer, a
// double, a text, a date in the form this library writes) is what Qt's reading of it gives.
struct KeyedUnarchiver::Reading {
    Reading(const char* data, qsizetype size)
        : at(reinterpret_cast<const uchar*>(data)), end(at + size) {}

    //! The root record (or the root value as Qt reads it); false when the archive is left to Qt.
    bool readArchive(Value& root) {
        quint8 major = 0;
        quint64 tag = 0;
        if (!head(major, tag) || major != Tag || tag != SelfDescribeTag) {
            return false;
        }
        return readValue(root, -1) && at == end;
    }

    // The texts of the keys met, in the order met: records refer to them by index.
    std::vector<QString> keys;

private:
    // Well within the nesting Qt reads (containers and tags counted alike, as Qt counts at most).
    static constexpr int MaximumNesting = 900;
    // An archive of more distinct keys or classes is left to Qt, so that looking them up stays short.
    static constexpr size_t MaximumKeys = 1024;
    static constexpr size_t MaximumClasses = 64;
    static constexpr qsizetype RecentTextLength = 32;

    struct Nesting {
        explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
        ~Nesting() { --depth_; }
        int& depth_;
    };

    struct Class {
        QString name;
        QByteArrayView bytes;
        std::vector<quint32> order; // the keys of its last record, in the order written
    };

    // A value's head: its major type and its count (or number); false for an indefinite
    // length, a reserved form or too few bytes.
    bool head(quint8& major, quint64& value) {
        if (at >= end) {
            return false;
        }
        const uchar initial = *at++;
        major = initial >> 5;
        const uchar info = initial & 0x1f;
        if (info < 24) {
            value = info;
            return true;
        }
        if (info > 27) {
            return false;
        }
        const int bytes = 1 << (info - 24);
        if (end - at < bytes) {
            return false;
        }
        value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | *at++;
        }
        return true;
    }

    // Text in UTF-8 as every reader takes it: no overlong forms, surrogates or code points past
    // U+10FFFF; noncharacters and byte order marks are left to Qt too.
    static bool isPlainUtf8(const uchar* p, quint64 size) {
        const uchar* const stop = p + size;
        while (p < stop) {
            const uchar c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int more = 0;
            char32_t code = 0;
            if (c >= 0xc2 && c < 0xe0) {
                more = 1;
                code = c & 0x1f;
            } else if (c >= 0xe0 && c < 0xf0) {
                more = 2;
                code = c & 0x0f;
            } else if (c >= 0xf0 && c < 0xf5) {
                more = 3;
                code = c & 0x07;
            } else {
                return false;
            }
            if (stop - p <= more) {
                return false;
            }
            for (int i = 1; i <= more; ++i) {
                if ((p[i] & 0xc0) != 0x80) {
                    return false;
                }
                code = (code << 6) | (p[i] & 0x3f);
            }
            const char32_t least[] = {0, 0x80, 0x800, 0x10000};
            if (code < least[more] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000) ||
                (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe || code == 0xfeff) {
                return false;
            }
            p += more + 1;
        }
        return true;
    }

    // Steps over one value, checking it as readValue() would; false as there.
    bool skip() {
        if (at >= end) {
            return false;
        }
        Nesting nesting(depth);
        if (depth > MaximumNesting) {
            return false;
        }
        const uchar initial = *at;
        if (initial >> 5 == 7) {
            ++at;
            const uchar info = initial & 0x1f;
            if (info >= 20 && info <= 23) {
                return true;
            }
            const qsizetype bytes = info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : -1;
            if (bytes < 0 || end - at < bytes) {
                return false;
            }
            at += bytes;
            return true;
        }
        quint8 major = 0;
        quint64 value = 0;
        if (!head(major, value)) {
            return false;
        }
        const auto left = static_cast<quint64>(end - at);
        switch (major) {
        case Unsigned:
        case Negative:
            return true;
        case 2: // bytes
        case Text:
            if (value > left || (major == Text && !isPlainUtf8(at, value))) {
                return false;
            }
            at += value;
            return true;
        case Array:
        case Map: {
            const quint64 items = major == Map ? value * 2 : value;
            if (value > left || items > left) {
                return false;
            }
            for (quint64 i = 0; i < items; ++i) {
                if (!skip()) {
                    return false;
                }
            }
            return true;
        }
        default: // a tag: the tagged value follows
            return skip();
        }
    }

    // The value starting at `start` as Qt reads it from its own bytes.
    bool asQtReadsIt(const uchar* start, Value& out) {
        out = Value();
        at = start;
        if (!skip()) {
            return false;
        }
        QCborParserError error;
        QCborValue value = QCborValue::fromCbor(
            QByteArray(reinterpret_cast<const char*>(start), static_cast<qsizetype>(at - start)), &error);
        if (error.error != QCborError::NoError) {
            return false;
        }
        out.kind = Value::Kind::Cbor;
        out.nested = std::make_unique<Value::Nested>();
        out.nested->cbor = std::move(value);
        return true;
    }

    // `key` names the record's key the value is read for (-1 for none): a text read under it
    // shares its characters with an equal text read under it shortly before.
    bool readValue(Value& out, qint64 key) {
        if (at >= end) {
            return false;
        }
        Nesting nesting(depth);
        if (depth > MaximumNesting) {
            return false;
        }
        const uchar* const start = at;
        const uchar initial = *at;
        switch (initial) {
        case 0xf4:
        case 0xf5:
            ++at;
            out.kind = Value::Kind::Bool;
            out.flag = initial == 0xf5;
            return true;
        case 0xf6:
        case 0xf7: // null and undefined both read as absent
            ++at;
            out.kind = Value::Kind::Null;
            return true;
        case 0xfb: {
            if (end - at < 9) {
                return false;
            }
            quint64 bits = 0;
            for (int i = 1; i <= 8; ++i) {
                bits = (bits << 8) | at[i];
            }
            at += 9;
            out.kind = Value::Kind::Double;
            std::memcpy(&out.real, &bits, sizeof bits);
            return true;
        }
        default:
            break;
        }
        quint8 major = 0;
        quint64 value = 0;
        if (initial >> 5 == 7 || !head(major, value)) {
            return asQtReadsIt(start, out);
        }
        constexpr quint64 Largest = static_cast<quint64>(std::numeric_limits<qint64>::max());
        switch (major) {
        case Unsigned:
        case Negative:
            if (value > Largest) {
                return asQtReadsIt(start, out);
            }
            out.kind = Value::Kind::Integer;
            out.integer = major == Unsigned ? static_cast<qint64>(value) : -1 - static_cast<qint64>(value);
            return true;
        case Text:
            return readText(out, value, key);
        case Array:
            return readList(out, start, value);
        case Tag:
            if (value == ObjectTag && readRecord(out)) {
                return true;
            }
            if (value == 0 && readDate(out)) {
                return true;
            }
            return asQtReadsIt(start, out);
        default:
            return asQtReadsIt(start, out);
        }
    }

    bool readText(Value& out, quint64 size, qint64 key) {
        if (size > static_cast<quint64>(end - at) || !isPlainUtf8(at, size)) {
            return false;
        }
        const QByteArrayView bytes(at, static_cast<qsizetype>(size));
        at += size;
        out.kind = Value::Kind::Text;
        // Roles, types and authors repeat from message to message.
        RecentText* recent = nullptr;
        if (key >= 0 && bytes.size() <= RecentTextLength) {
            if (recentTexts.size() <= static_cast<size_t>(key)) {
                recentTexts.resize(static_cast<size_t>(key) + 1);
            }
            recent = &recentTexts[static_cast<size_t>(key)];
            for (const auto& [seen, text] : recent->texts) {
                if (!text.isNull() && seen == bytes) {
                    out.text = text;
                    return true;
                }
            }
        }
        out.text = QString::fromUtf8(bytes);
        if (recent) {
            recent->texts[recent->next] = {bytes, out.text};
            recent->next = (recent->next + 1) % std::size(recent->texts);
        }
        return true;
    }

    bool readList(Value& out, const uchar* start, quint64 count) {
        if (count > static_cast<quint64>(end - at)) {
            return false;
        }
        out.kind = Value::Kind::List;
        out.nested = std::make_unique<Value::Nested>();
        auto& items = out.nested->values;
        items.resize(static_cast<size_t>(count));
        for (Value& item : items) {
            if (!readValue(item, -1)) {
                return false;
            }
        }
        out.nested->bytes = QByteArrayView(start, at - start);
        return true;
    }

    // Tag 0 over the text this library writes for a date; false (nothing read) for any other.
    bool readDate(Value& out) {
        const uchar* const body = at;
        quint8 major = 0;
        quint64 size = 0;
        if (head(major, size) && major == Text && size == 24 && end - at >= 24) {
            const QLatin1StringView text(reinterpret_cast<const char*>(at), 24);
            if (const std::optional<qint64> msecs = msecsOfIsoText(text)) {
                at += 24;
                out.kind = Value::Kind::Date;
                out.integer = *msecs;
                return true;
            }
        }
        at = body;
        return false;
    }

    // Tag 27 over [class name, map of keys]; false (nothing read) for anything else.
    bool readRecord(Value& out) {
        const uchar* const body = at;
        const auto giveUp = [this, body] {
            at = body;
            return false;
        };
        quint8 major = 0;
        quint64 count = 0;
        if (!head(major, count) || major != Array || count != 2) {
            return giveUp();
        }
        quint64 nameSize = 0;
        if (!head(major, nameSize) || major != Text || nameSize > static_cast<quint64>(end - at) ||
            !isPlainUtf8(at, nameSize)) {
            return giveUp();
        }
        const QByteArrayView name(at, static_cast<qsizetype>(nameSize));
        at += nameSize;
        Class* type = classNamed(name);
        quint64 pairs = 0;
        if (!type || !head(major, pairs) || major != Map || pairs > static_cast<quint64>(end - at) / 2) {
            return giveUp();
        }
        // The record's array and map, as Qt counts them.
        Nesting array(depth);
        Nesting map(depth);
        out.kind = Value::Kind::Record;
        out.text = type->name;
        out.nested = std::make_unique<Value::Nested>();
        auto& entries = out.nested->values;
        entries.reserve(static_cast<size_t>(pairs));
        std::vector<quint32> order;
        order.reserve(static_cast<size_t>(pairs));
        for (quint64 i = 0; i < pairs; ++i) {
            // Keys other than texts are not read by any record.
            if (at >= end || *at >> 5 != Text) {
                if (!skip() || !skip()) {
                    return giveUp();
                }
                continue;
            }
            quint64 keySize = 0;
            if (!head(major, keySize) || keySize > static_cast<quint64>(end - at)) {
                return giveUp();
            }
            const qint64 key = keyIndex(*type, order.size(), QByteArrayView(at, static_cast<qsizetype>(keySize)));
            if (key < 0) {
                return giveUp();
            }
            at += keySize;
            order.push_back(static_cast<quint32>(key));
            // A repeated key reads as its first value.
            const bool repeated = std::any_of(entries.cbegin(), entries.cend(),
                                              [key](const Value& held) { return held.key == key; });
            if (repeated) {
                if (!skip()) {
                    return giveUp();
                }
                continue;
            }
            Value& entry = entries.emplace_back();
            if (!readValue(entry, key)) {
                return giveUp();
            }
            entry.key = static_cast<quint32>(key);
        }
        type->order = std::move(order);
        return true;
    }

    Class* classNamed(QByteArrayView name) {
        for (Class& type : classes) {
            if (type.bytes == name) {
                return &type;
            }
        }
        if (classes.size() >= MaximumClasses) {
            return nullptr;
        }
        classes.push_back({QString::fromUtf8(name), name, {}});
        return &classes.back();
    }

    // The index of the key's text; -1 when the archive is left to Qt. Records of a class write
    // their keys in the same order: the key its last record had at this place is tried first.
    qint64 keyIndex(const Class& type, size_t place, QByteArrayView key) {
        if (place < type.order.size() && keyBytes[type.order[place]] == key) {
            return type.order[place];
        }
        for (size_t i = 0; i < keyBytes.size(); ++i) {
            if (keyBytes[i] == key) {
                return static_cast<qint64>(i);
            }
        }
        if (keys.size() >= MaximumKeys || !isPlainUtf8(reinterpret_cast<const uchar*>(key.data()), key.size())) {
            return -1;
        }
        keys.push_back(QString::fromUtf8(key));
        keyBytes.push_back(key);
        return static_cast<qint64>(keys.size() - 1);
    }

    struct RecentText {
        std::pair<QByteArrayView, QString> texts[2];
        size_t next = 0;
    };

    const uchar* at;
    const uchar* end;
    int depth = 0;
    std::vector<QByteArrayView> keyBytes;
    std::deque<Class> classes;
    std::vector<RecentText> recentTexts;
};

KeyedUnarchiver::KeyedUnarchiver(const QCborMap& map, int depth) : depth_(depth) {
    // The record's keys are read out once; each read then compares texts of its own kind.
    ownEntries_.reserve(static_cast<size_t>(map.size()));
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QCborValue key = it.key();
        if (!key.isString()) {
            continue;
        }
        QString text = key.toString();
        // A repeated key reads as its first value, as a map's lookup gives it.
        if (std::find(ownKeys_.cbegin(), ownKeys_.cend(), text) != ownKeys_.cend()) {
            continue;
        }
        Value& entry = ownEntries_.emplace_back();
        entry.kind = Value::Kind::Cbor;
        entry.key = static_cast<quint32>(ownKeys_.size());
        entry.nested = std::make_unique<Value::Nested>();
        entry.nested->cbor = it.value();
        ownKeys_.push_back(std::move(text));
    }
}

KeyedUnarchiver::KeyedUnarchiver(const std::vector<Value>& entries, const std::vector<QString>& keys, int depth)
    : entries_(&entries), keys_(&keys), depth_(depth) {}

KeyedUnarchiver::~KeyedUnarchiver() = default;

const KeyedUnarchiver::Value* KeyedUnarchiver::find(const QString& key) const {
    const std::vector<Value>& entries = *entries_;
    const std::vector<QString>& keys = *keys_;
    const size_t count = entries.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = cursor_ + i < count ? cursor_ + i : cursor_ + i - count;
        if (keys[entries[at].key] == key) {
            cursor_ = at + 1 < count ? at + 1 : 0;
            return &entries[at];
        }
    }
    return nullptr;
}

bool KeyedUnarchiver::containsValue(const QString& key) const {
    return find(key) != nullptr;
}

bool KeyedUnarchiver::hasValue(const QString& key) const {
    return present(key) != nullptr;
}

const KeyedUnarchiver::Value* KeyedUnarchiver::present(const QString& key) const {
    const Value* value = find(key);
    return !value || value->isAbsent() ? nullptr : value;
}

const QCborValue& KeyedUnarchiver::typed(const Value* value, bool (QCborValue::*isType)() const) {
    static const QCborValue absent(QCborValue::Undefined);
    if (!value || value->kind != Value::Kind::Cbor) {
        return absent;
    }
    const QCborValue& cbor = value->nested->cbor;
    return (cbor.*isType)() ? cbor : absent;
}

bool KeyedUnarchiver::isRecord(const QCborValue& value) {
    return value.isTag() && value.tag() == QCborTag(ObjectTag);
}

QString KeyedUnarchiver::decodeString(const QString& key) {
    const Value* value = present(key);
    if (value && value->kind == Value::Kind::Text) {
        return value->text.isNull() ? QStringLiteral("") : value->text;
    }
    const QCborValue& cbor = typed(value, &QCborValue::isString);
    return cbor.isUndefined() ? QString() : textOf(cbor);
}

namespace {

std::optional<qint64> wholeInteger(double number) {
    // 2^63 itself is out of range; everything below it converts exactly.
    if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
        return static_cast<qint64>(number);
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> KeyedUnarchiver::decodeOptionalInteger(const QString& key) {
    const Value* value = present(key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->kind) {
    case Value::Kind::Integer:
        return value->integer;
    case Value::Kind::Double:
        return wholeInteger(value->real);
    case Value::Kind::Cbor:
        if (value->nested->cbor.isInteger()) {
            return value->nested->cbor.toInteger();
        }
        if (value->nested->cbor.isDouble()) {
            return wholeInteger(value->nested->cbor.toDouble());
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<double> KeyedUnarchiver::decodeOptionalDouble(const QString& key) {
    const Value* value = present(key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->kind) {
    case Value::Kind::Integer:
        return static_cast<double>(value->integer);
    case Value::Kind::Double:
        return value->real;
    case Value::Kind::Cbor:
        if (value->nested->cbor.isDouble() || value->nested->cbor.isInteger()) {
            return value->nested->cbor.toDouble();
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<bool> KeyedUnarchiver::decodeOptionalBool(const QString& key) {
    const Value* value = present(key);
    if (!value) {
        return std::nullopt;
    }
    switch (value->kind) {
    case Value::Kind::Bool:
        return value->flag;
    case Value::Kind::Integer:
        return value->integer != 0;
    case Value::Kind::Cbor:
        if (value->nested->cbor.isBool()) {
            return value->nested->cbor.toBool();
        }
        if (value->nested->cbor.isInteger()) {
            return value->nested->cbor.toInteger() != 0;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

QDateTime KeyedUnarchiver::decodeDate(const QString& key) {
    const Value* value = present(key);
    if (value && value->kind == Value::Kind::Date) {
        return QDateTime::fromMSecsSinceEpoch(value->integer, Qt::UTC);
    }
    const QCborValue& cbor = typed(value, &QCborValue::isDateTime);
    if (cbor.isUndefined()) {
        return {};
    }
    // Qt's reading gave the text its ISO 8601 form already: the usual UTC one is read here, once,
    // any other by Qt.
    const QString dateText = cbor.taggedValue().toString();
    if (const std::optional<qint64> msecs = msecsOfIsoText(QStringView(dateText))) {
        return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
    }
    const QDateTime date = cbor.toDateTime();
    return date.isValid() ? date.toUTC() : QDateTime();
}

QUrl KeyedUnarchiver::decodeUrl(const QString& key) {
    return typed(present(key), &QCborValue::isUrl).toUrl();
}

QJsonObject KeyedUnarchiver::decodeJsonObject(const QString& key) {
    return typed(present(key), &QCborValue::isMap).toMap().toJsonObject();
}

QVariantMap KeyedUnarchiver::decodeVariantMap(const QString& key) {
    return typed(present(key), &QCborValue::isMap).toMap().toVariantMap();
}

QJsonArray KeyedUnarchiver::decodeJsonArray(const QString& key) {
    const Value* value = present(key);
    if (value && value->kind == Value::Kind::List) {
        return value->listAsCbor().toArray().toJsonArray();
    }
    return typed(value, &QCborValue::isArray).toArray().toJsonArray();
}

QVariantList KeyedUnarchiver::decodeVariantList(const QString& key) {
    const Value* value = present(key);
    if (value && value->kind == Value::Kind::List) {
        return value->listAsCbor().toArray().toVariantList();
    }
    return typed(value, &QCborValue::isArray).toArray().toVariantList();
}

QStringList KeyedUnarchiver::decodeStringList(const QString& key) {
    const Value* value = present(key);
    QStringList result;
    if (value && value->kind == Value::Kind::List) {
        result.reserve(static_cast<qsizetype>(value->nested->values.size()));
        for (const Value& item : value->nested->values) {
            if (item.kind != Value::Kind::Text) {
                return {};
            }
            result.append(item.text.isNull() ? QStringLiteral("") : item.text);
        }
        return result;
    }
    const QCborArray array = typed(value, &QCborValue::isArray).toArray();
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
    const Value* value = present(key);
    if (value && value->kind == Value::Kind::Record) {
        return objectFromRecord(*value, allowedClasses);
    }
    const QCborValue& cbor = typed(value, &QCborValue::isTag);
    if (!isRecord(cbor)) {
        return nullptr;
    }
    return objectFromValue(cbor, allowedClasses);
}

std::vector<ArchivablePtr> KeyedUnarchiver::decodeObjects(const QString& key, const QStringList& allowedClasses) {
    const Value* value = present(key);
    std::vector<ArchivablePtr> result;
    if (value && value->kind == Value::Kind::List) {
        result.reserve(value->nested->values.size());
        for (const Value& item : value->nested->values) {
            ArchivablePtr object;
            if (item.kind == Value::Kind::Record) {
                object = objectFromRecord(item, allowedClasses);
            } else if (item.kind == Value::Kind::Cbor && isRecord(item.nested->cbor)) {
                object = objectFromValue(item.nested->cbor, allowedClasses);
            } else {
                continue;
            }
            if (failed_) {
                return {};
            }
            result.push_back(std::move(object));
        }
        return result;
    }
    const QCborArray array = typed(value, &QCborValue::isArray).toArray();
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
    KeyedUnarchiver child(parts.at(1).toMap(), depth_ + 1);
    return objectOfClass(parts.at(0).toString(), child, allowedClasses);
}

ArchivablePtr KeyedUnarchiver::objectFromRecord(const Value& record, const QStringList& allowedClasses) {
    if (failed_) {
        return nullptr;
    }
    if (depth_ >= KeyedArchive::MaximumDepth) {
        failed_ = true;
        return nullptr;
    }
    KeyedUnarchiver child(record.nested->values, *keys_, depth_ + 1);
    return objectOfClass(record.text, child, allowedClasses);
}

ArchivablePtr KeyedUnarchiver::objectOfClass(const QString& className, KeyedUnarchiver& child,
                                             const QStringList& allowedClasses) {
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
    ArchivablePtr object = lastFactory_(child);
    if (child.failed_ || !object) {
        failed_ = true;
        return nullptr;
    }
    return object;
}

ArchivablePtr KeyedArchive::unarchivedObject(const QByteArray& data, const QStringList& allowedClasses) {
    if (data.isEmpty()) {
        return nullptr;
    }
    try {
        // Straight from the bytes where it can; any other archive as Qt's tree of it.
        KeyedUnarchiver::Reading reading(data.constData(), data.size());
        KeyedUnarchiver::Value root;
        if (reading.readArchive(root)) {
            const std::vector<KeyedUnarchiver::Value> none;
            KeyedUnarchiver unarchiver(none, reading.keys, 0);
            ArchivablePtr object;
            if (root.kind == KeyedUnarchiver::Value::Kind::Record) {
                object = unarchiver.objectFromRecord(root, allowedClasses);
            } else if (root.kind == KeyedUnarchiver::Value::Kind::Cbor) {
                object = unarchiver.objectFromValue(root.nested->cbor, allowedClasses);
            }
            return unarchiver.hasFailed() ? nullptr : object;
        }
    } catch (...) {
        // A record's factory that throws on odd input still only makes the archive nil.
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
        return nullptr;
    }
}

} // namespace orv::platform
