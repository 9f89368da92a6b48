#pragma once

// What the records share to guard their fields and to archive themselves.

#include "platform/store/KeyedArchive.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <mutex>

namespace orv::model {

//! Registers the unarchiving factory of a record class that has `ArchiveClassName` and
//! `initWithUnarchiver`; used from a namespace-scope initialiser in the record's source.
template <class Record>
bool registerArchiveClass() {
    return orv::platform::KeyedArchive::registerClass(
        Record::ArchiveClassName,
        [](orv::platform::KeyedUnarchiver& u) -> orv::platform::ArchivablePtr { return Record::initWithUnarchiver(u); });
}

//! An empty dictionary is an absent one: written as the null placeholder.
inline void encodeDictionaryOrNull(orv::platform::KeyedArchiver& archiver, const QString& key, const QJsonObject& value) {
    if (value.isEmpty()) {
        archiver.encodeNull(key);
    } else {
        archiver.encodeDictionary(key, value);
    }
}

//! An empty list of records is an absent one: written as the null placeholder.
template <class Ptr>
void encodeObjectsOrNull(orv::platform::KeyedArchiver& archiver, const QString& key, const QList<Ptr>& objects) {
    if (objects.isEmpty()) {
        archiver.encodeNull(key);
    } else {
        archiver.encodeObjects(key, objects);
    }
}

//! A new list holding a copy of each record (so copied actions carry no UI state).
template <class Ptr>
QList<Ptr> copyEach(const QList<Ptr>& records) {
    QList<Ptr> copies;
    copies.reserve(records.size());
    for (const auto& record : records) {
        if (record) {
            copies.append(record->copy());
        }
    }
    return copies;
}

template <class Record>
QList<std::shared_ptr<Record>> decodeObjectList(orv::platform::KeyedUnarchiver& unarchiver, const QString& key) {
    QList<std::shared_ptr<Record>> list;
    for (auto& object : unarchiver.decodeObjects<Record>(key, {Record::ArchiveClassName})) {
        list.append(std::move(object));
    }
    return list;
}

} // namespace orv::model

//! A getter and setter of one member of a record, guarded by the named mutex.
#define ORV_LOCKED_ACCESSORS(Class, Type, lockable, member, getter, setter)                        \
    Type Class::getter() const {                                                                   \
        std::lock_guard lock(lockable);                                                            \
        return member;                                                                             \
    }                                                                                              \
    void Class::setter(const Type& value) {                                                        \
        std::lock_guard lock(lockable);                                                            \
        member = value;                                                                            \
    }

//! The same for a member taken by value (flags, numbers, optionals).
#define ORV_LOCKED_VALUE_ACCESSORS(Class, Type, lockable, member, getter, setter)                  \
    Type Class::getter() const {                                                                   \
        std::lock_guard lock(lockable);                                                            \
        return member;                                                                             \
    }                                                                                              \
    void Class::setter(Type value) {                                                               \
        std::lock_guard lock(lockable);                                                            \
        member = value;                                                                            \
    }

//! Accessors of one field of a record whose fields live in `f_`, guarded by `mutex_`.
#define ORV_GUARDED_ACCESSORS(Class, Type, field, getter, setter)                                  \
    ORV_LOCKED_ACCESSORS(Class, Type, mutex_, f_.field, getter, setter)
#define ORV_GUARDED_VALUE_ACCESSORS(Class, Type, field, getter, setter)                            \
    ORV_LOCKED_VALUE_ACCESSORS(Class, Type, mutex_, f_.field, getter, setter)
