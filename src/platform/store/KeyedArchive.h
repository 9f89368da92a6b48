#pragma once

#include "platform/core/ORVError.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace orv::platform {

class KeyedArchiver;
class KeyedUnarchiver;

//! A record that can be written into a keyed archive and read back from one.
//! Reading goes through the factory registered for the record's class name
//! (KeyedArchive::registerClass), which receives an unarchiver positioned on the record's keys.
class Archivable {
public:
    virtual ~Archivable() = default;
    //! The class tag written with the record; the factory registered under it reads it back.
    virtual QString archiveClassName() const = 0;
    //! Writes the record's fields under their archive keys.
    virtual void encodeWithArchiver(KeyedArchiver& archiver) const = 0;
};

using ArchivablePtr = std::shared_ptr<Archivable>;
using ConstArchivablePtr = std::shared_ptr<const Archivable>;

//! Makes a record from the keys of its archived map; answers nullptr when the fields do not
//! make a record (the whole archive then decodes as nil).
using ArchivableFactory = std::function<ArchivablePtr(KeyedUnarchiver& unarchiver)>;

//! The archive format: CBOR, self-described (tag 55799) around the root record. A record is
//! tag 27 over [class name, map of archive keys, in the order written]; a null placeholder is
//! CBOR null; integers are CBOR integers, doubles 64-bit floats; dates are tag 0 (ISO 8601 text
//! in UTC with milliseconds); URLs tag 32; dictionaries plain maps with text keys.
class KeyedArchive {
public:
    //! Archives the root record. Answers a null QByteArray and sets `error` (when given) when a
    //! record cannot be archived (a value with no archive form, or records nested too deeply,
    //! as a cycle would be).
    static QByteArray archivedData(const Archivable& root, ORVError* error = nullptr);

    //! Reads the root record back. Answers nullptr for any malformed input, for a root class not
    //! in `allowedClasses`, for a nested record of a class its parent does not admit (each
    //! record names the classes it admits when it decodes a nested one), and for a class without
    //! a registered factory; never crashes. A field whose value its record cannot read reads as
    //! absent and leaves the rest of the archive readable (see KeyedUnarchiver). Register a record's factory in the record's own source file, so it is
    //! linked in wherever the record is.
    static ArchivablePtr unarchivedObject(const QByteArray& data, const QStringList& allowedClasses);

    template <class T>
    static std::shared_ptr<T> unarchivedObjectOfClass(const QByteArray& data, const QStringList& allowedClasses) {
        return std::dynamic_pointer_cast<T>(unarchivedObject(data, allowedClasses));
    }

    //! Registers (or replaces) the factory of a class name; safe from any thread. Answers true,
    //! so a record can register from a namespace-scope initialiser.
    static bool registerClass(const QString& className, ArchivableFactory factory);
    static bool isClassRegistered(const QString& className);

    //! The deepest nesting of records an archive may hold.
    static constexpr int MaximumDepth = 64;

    //! The domain of archiving errors.
    static inline const QString ErrorDomain = QStringLiteral("orv.keyedarchive");
};

//! Writes one record's keys, straight into the archive's bytes (no tree is built, so large
//! records such as long conversations archive quickly). Only used inside
//! Archivable::encodeWithArchiver. Each key is written once; writing a key again fails the
//! archive. Absent values (null strings, invalid dates, empty URLs, empty optionals, null
//! objects) are written as the null placeholder.
class KeyedArchiver {
public:
    void encodeString(const QString& key, const QString& value);
    void encodeInteger(const QString& key, qint64 value);
    void encodeInteger(const QString& key, std::optional<qint64> value);
    void encodeDouble(const QString& key, double value);
    void encodeDouble(const QString& key, std::optional<double> value);
    void encodeBool(const QString& key, bool value);
    void encodeBool(const QString& key, std::optional<bool> value);
    //! Millisecond precision. A date outside the years 1 to 9999 has no ISO 8601 text and is
    //! written as the null placeholder.
    void encodeDate(const QString& key, const QDateTime& value);
    void encodeUrl(const QString& key, const QUrl& value);
    //! A JSON value nested more than 512 levels deep (which no reader could take back within a
    //! whole archive) is written as the null placeholder, as is such a JSON array.
    void encodeDictionary(const QString& key, const QJsonObject& value);
    //! Values must have a JSON-like form (strings, numbers, bools, dates, URLs, maps, lists,
    //! null); anything else fails the archive.
    void encodeDictionary(const QString& key, const QVariantMap& value);
    void encodeArray(const QString& key, const QJsonArray& value);
    void encodeArray(const QString& key, const QVariantList& value);
    void encodeStringList(const QString& key, const QStringList& value);
    //! A nested record; nullptr writes the null placeholder.
    void encodeObject(const QString& key, const Archivable* object);
    void encodeObject(const QString& key, const ConstArchivablePtr& object) { encodeObject(key, object.get()); }
    //! An array of nested records (any container of smart pointers to records); null entries
    //! are written as null placeholders.
    template <class Container>
    void encodeObjects(const QString& key, const Container& objects) {
        // Written as the container is walked: archiving a long conversation copies no list.
        if (!beginArray(key, static_cast<quint64>(std::size(objects)))) {
            return;
        }
        for (const auto& object : objects) {
            writeObject(object.get());
            if (state_->failed) {
                return;
            }
        }
    }
    void encodeNull(const QString& key);

    bool hasFailed() const { return state_->failed; }

private:
    friend class KeyedArchive;
    struct State {
        QByteArray out;
        bool failed = false;
        QString failure;
    };
    KeyedArchiver(State* state, int depth) : state_(state), depth_(depth) {}
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    //! Writes the key; false when the archive has failed or the key was written already.
    bool beginKey(const QString& key);
    //! Writes the key and the head of an array of `count` values; false as beginKey().
    bool beginArray(const QString& key, quint64 count);
    void writeObject(const Archivable* object);
    void fail(const QString& reason);

    State* state_;
    int depth_ = 0;
    qsizetype mapHead_ = -1;
    std::vector<QString> keys_;
    quint64 keyMask_ = 0;
};

//! Reads one record's keys. An absent key, the null placeholder and a value the field cannot be
//! read from (another type, a date text that does not parse, a list with an entry of another
//! type, a double that is not a whole integer in range) give the default (null string, 0,
//! invalid date, empty container, nullptr, std::nullopt) and do not fail: one unreadable field
//! never makes the whole archive unreadable. Entries of a record array that are not records are
//! left out. A value that is a record must be a whole one, of an admitted class with a factory
//! that accepts it, or the whole archive decodes as nil. Integers and doubles read as each
//! other.
class KeyedUnarchiver {
public:
    bool containsValue(const QString& key) const;
    //! True when the key holds a value other than the null placeholder.
    bool hasValue(const QString& key) const;

    QString decodeString(const QString& key);
    qint64 decodeInteger(const QString& key) { return decodeOptionalInteger(key).value_or(0); }
    std::optional<qint64> decodeOptionalInteger(const QString& key);
    double decodeDouble(const QString& key) { return decodeOptionalDouble(key).value_or(0.0); }
    std::optional<double> decodeOptionalDouble(const QString& key);
    bool decodeBool(const QString& key) { return decodeOptionalBool(key).value_or(false); }
    std::optional<bool> decodeOptionalBool(const QString& key);
    QDateTime decodeDate(const QString& key);
    QUrl decodeUrl(const QString& key);
    QJsonObject decodeJsonObject(const QString& key);
    QVariantMap decodeVariantMap(const QString& key);
    QJsonArray decodeJsonArray(const QString& key);
    QVariantList decodeVariantList(const QString& key);
    QStringList decodeStringList(const QString& key);

    //! A nested record of one of the allowed classes.
    ArchivablePtr decodeObject(const QString& key, const QStringList& allowedClasses);
    template <class T>
    std::shared_ptr<T> decodeObject(const QString& key, const QStringList& allowedClasses) {
        return castOrFail<T>(decodeObject(key, allowedClasses));
    }
    //! An array of nested records; null placeholders and other values that are not records are
    //! skipped.
    std::vector<ArchivablePtr> decodeObjects(const QString& key, const QStringList& allowedClasses);
    template <class T>
    std::vector<std::shared_ptr<T>> decodeObjects(const QString& key, const QStringList& allowedClasses) {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : decodeObjects(key, allowedClasses)) {
            if (auto typed = castOrFail<T>(object)) {
                result.push_back(std::move(typed));
            }
        }
        return failed_ ? std::vector<std::shared_ptr<T>>{} : result;
    }

    //! Marks the archive as malformed (a record's factory may call it); it then decodes as nil.
    void fail() { failed_ = true; }
    bool hasFailed() const { return failed_; }

private:
    friend class KeyedArchive;
    struct Value;
    struct Reading;
    //! Over a record of a tree Qt read (archives the direct reading does not take).
    KeyedUnarchiver(const QCborMap& map, int depth);
    //! Over a record read straight from the archive's bytes.
    KeyedUnarchiver(const std::vector<Value>& entries, const std::vector<QString>& keys, int depth);
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

public:
    ~KeyedUnarchiver();

private:

    template <class T>
    std::shared_ptr<T> castOrFail(const ArchivablePtr& object) {
        if (!object) {
            return nullptr;
        }
        auto typed = std::dynamic_pointer_cast<T>(object);
        if (!typed) {
            failed_ = true;
        }
        return typed;
    }
    //! The value of a key, or nullptr when absent, null or undefined.
    const Value* present(const QString& key) const;
    //! The value of a key as Qt reads it, or an undefined value when absent, null or of another
    //! type; only for a value read by Qt.
    static const QCborValue& typed(const Value* value, bool (QCborValue::*isType)() const);
    //! Whether the value is tagged as a record (whole or not).
    static bool isRecord(const QCborValue& value);
    ArchivablePtr objectFromValue(const QCborValue& value, const QStringList& allowedClasses);
    ArchivablePtr objectFromRecord(const Value& record, const QStringList& allowedClasses);
    //! Runs the factory of the class over the child's keys.
    ArchivablePtr objectOfClass(const QString& className, KeyedUnarchiver& child, const QStringList& allowedClasses);

    //! The value under a key, or nullptr.
    const Value* find(const QString& key) const;

    // The record's keys, read once (the first of repeated ones), each naming its text in keys_.
    // A record reads them mostly in the order they were written, so each search starts after
    // the key found last.
    std::vector<Value> ownEntries_;
    std::vector<QString> ownKeys_;
    const std::vector<Value>* entries_ = &ownEntries_;
    const std::vector<QString>* keys_ = &ownKeys_;
    mutable size_t cursor_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    // The factory of the class read last: the records of a list share their class.
    QString lastClassName_;
    ArchivableFactory lastFactory_;
};

} // namespace orv::platform
