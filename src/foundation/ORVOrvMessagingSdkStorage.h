#pragma once

#include "foundation/ORVFileIO.h"
#include "foundation/ORVScopeURLProvider.h"
#include "foundation/ORVSerializer.h"
#include "foundation/ORVStorage.h"

#include <memory>

namespace orv::platform {
class FileWriteQueue;
}
#include <mutex>

//! The file store: one file per key in the provider's scope directory. Keys are encoded into
//! file names that stay inside that directory and never take the name of another class's own
//! file (the conversation list's "conversations"): see fileNameForKey().
//! Runs on the caller's thread; holds no state beyond its parts. Its first use of the directory
//! removes the temporary files that writes cut off before their rename left there.
//! Given a write queue, a store's writes go through it (coalesced, on its writer thread; the
//! record is archived when its write runs); a read, a removal and clear() see every write
//! asked for before them.
class ORVOrvMessagingSdkStorage : public ORVStorage {
public:
    //! `className` is the archive class name of the records the store holds.
    ORVOrvMessagingSdkStorage(QString className, std::shared_ptr<ORVSerializer> serializer,
                              std::shared_ptr<ORVFileIO> fileIO, std::shared_ptr<ORVScopeURLProvider> urlProvider,
                              orv::platform::FileWriteQueue* writes = nullptr);

    void setObject(const orv::platform::ConstArchivablePtr& object, const QString& key) override;
    orv::platform::ArchivablePtr objectForKey(const QString& key) override;
    void removeObjectForKey(const QString& key) override;
    //! Logs "removing file item failed with error: %@" when the directory cannot be removed.
    void clear() override;

    QString aClass() const { return className_; }
    std::shared_ptr<ORVSerializer> serializer() const { return serializer_; }
    std::shared_ptr<ORVFileIO> fileIO() const { return fileIO_; }
    std::shared_ptr<ORVScopeURLProvider> urlProvider() const { return urlProvider_; }

    //! The file name of a key in a store of `className`, or a null string for an empty key and
    //! for one that orv::model::isUsableIdentifier refuses ("." and "..", control characters,
    //! invalid UTF-16). A key of letters, digits, "-" and "_" is its own file name (unless
    //! another class owns that name); any other key is percent-encoded byte by byte (so it holds
    //! "%" and no "/"); a name that would be too long becomes "~" and the SHA-256 of the key.
    //! Different keys never share a file name.
    static QString fileNameForKey(const QString& key, const QString& className);

private:
    QUrl urlForKey(const QString& key) const;
    //! The scope directory's path as the first use found it (the key of queued writes; saves
    //! are too frequent to look at the directory each time).
    QString knownDirectory() const;

    const QString className_;
    const std::shared_ptr<ORVSerializer> serializer_;
    const std::shared_ptr<ORVFileIO> fileIO_;
    const std::shared_ptr<ORVScopeURLProvider> urlProvider_;
    orv::platform::FileWriteQueue* const writes_;
    mutable std::once_flag swept_;
    mutable std::once_flag directoryKnown_;
    mutable QString directory_;
    std::mutex lastKeyMutex_;
    QString lastKey_;
    QString lastFileName_;
    QString lastPath_;
};
