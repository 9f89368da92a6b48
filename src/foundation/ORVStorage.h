#pragma once

#include "platform/store/KeyedArchive.h"

#include <QString>

#include <memory>

//! A keyed store of records of one class. Failures are silent: a write that cannot be made
//! leaves the old file (or none), a read of a missing or damaged file gives nullptr.
class ORVStorage {
public:
    virtual ~ORVStorage() = default;

    //! Writes the record under the key; nothing without a key or when it cannot be serialised.
    virtual void setObject(const orv::platform::ConstArchivablePtr& object, const QString& key) = 0;
    //! The record stored under the key, or nullptr.
    virtual orv::platform::ArchivablePtr objectForKey(const QString& key) = 0;
    virtual void removeObjectForKey(const QString& key) = 0;
    //! Deletes the store's whole scope directory (every store of that scope loses its files).
    virtual void clear() = 0;

    template <class T>
    std::shared_ptr<T> objectOfClassForKey(const QString& key) {
        return std::dynamic_pointer_cast<T>(objectForKey(key));
    }
};
