#include "foundation/ORVOrvMessagingSdkStorage.h"

#include "model/ORVJsonValues.h"
#include "platform/core/Log.h"
#include "platform/store/FileWriteQueue.h"
#include "platform/store/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>

using namespace orv::platform;

namespace {

// Names of files the library itself keeps in a scope directory, with the class whose store
// owns each; a store of any other class keeps such a key under an escaped name.
struct OwnFile {
    const char16_t* name;
    const char16_t* className;
};
constexpr OwnFile OwnFiles[] = {
    {u"conversations", u"ORVConversationList"},
};

// Well below the 255 bytes file systems allow, so the encoded name always fits.
constexpr qsizetype MaximumFileNameLength = 200;

bool isPlainByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isOwnedByOtherClass(const QString& key, const QString& className) {
    for (const OwnFile& file : OwnFiles) {
        if (key == QStringView(file.name) && className != QStringView(file.className)) {
            return true;
        }
    }
    return false;
}

} // namespace

ORVOrvMessagingSdkStorage::ORVOrvMessagingSdkStorage(QString className, std::shared_ptr<ORVSerializer> serializer,
                                                     std::shared_ptr<ORVFileIO> fileIO,
                                                     std::shared_ptr<ORVScopeURLProvider> urlProvider,
                                                     FileWriteQueue* writes)
    : className_(std::move(className)),
      serializer_(std::move(serializer)),
      fileIO_(std::move(fileIO)),
      urlProvider_(std::move(urlProvider)),
      writes_(writes) {}

QString ORVOrvMessagingSdkStorage::fileNameForKey(const QString& key, const QString& className) {
    if (key.isEmpty() || !orv::model::isUsableIdentifier(key)) {
        return {};
    }
    const QByteArray bytes = key.toUtf8();
    const bool plain = std::all_of(bytes.cbegin(), bytes.cend(), isPlainByte);
    QString name;
    if (plain && !isOwnedByOtherClass(key, className)) {
        name = key;
    } else {
        // Every byte outside the plain set is escaped; a plain key owned by another class has
        // its first byte escaped, so an escaped name always holds a "%".
        static constexpr char Hex[] = "0123456789ABCDEF";
        name.reserve(bytes.size() * 3);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto c = static_cast<unsigned char>(bytes.at(i));
            if (isPlainByte(static_cast<char>(c)) && !(plain && i == 0)) {
                name.append(QLatin1Char(static_cast<char>(c)));
            } else {
                name.append(QLatin1Char('%'));
                name.append(QLatin1Char(Hex[c >> 4]));
                name.append(QLatin1Char(Hex[c & 0xF]));
            }
        }
    }
    // Overlong names are named by a hash of the key's UTF-16 text.
    if (name.size() > MaximumFileNameLength) {
        const QByteArrayView utf16(reinterpret_cast<const char*>(key.utf16()), key.size() * 2);
        name = QLatin1Char('~') +
               QString::fromLatin1(QCryptographicHash::hash(utf16, QCryptographicHash::Sha256).toHex());
    }
    return name;
}

QUrl ORVOrvMessagingSdkStorage::urlForKey(const QString& key) const {
    const QString fileName = fileNameForKey(key, className_);
    if (fileName.isNull() || !urlProvider_) {
        return {};
    }
    const QString directory = urlProvider_->baseDirectory().toLocalFile();
    // A write cut off between its temporary file and the rename leaves the temporary behind;
    // the store's first use of its directory removes those.
    std::call_once(swept_, [&directory] { removeStaleTemporaries(directory); });
    return QUrl::fromLocalFile(directory + QLatin1Char('/') + fileName);
}

QString ORVOrvMessagingSdkStorage::knownDirectory() const {
    std::call_once(directoryKnown_, [this] {
        directory_ = urlProvider_ ? urlProvider_->baseDirectory().toLocalFile() : QString();
        std::call_once(swept_, [this] { removeStaleTemporaries(directory_); });
    });
    return directory_;
}

void ORVOrvMessagingSdkStorage::setObject(const ConstArchivablePtr& object, const QString& key) {
    if (key.isEmpty() || !serializer_ || !fileIO_) {
        return;
    }
    if (writes_) {
        QString fileName;
        QString path;
        {
            // A store saves the same record again and again: its last key's names are kept.
            std::lock_guard lock(lastKeyMutex_);
            if (key == lastKey_) {
                fileName = lastFileName_;
                path = lastPath_;
            }
        }
        if (path.isNull()) {
            fileName = fileNameForKey(key, className_);
            const QString directoryPath = knownDirectory();
            if (fileName.isNull() || directoryPath.isEmpty()) {
                return;
            }
            path = directoryPath + QLatin1Char('/') + fileName;
            std::lock_guard lock(lastKeyMutex_);
            lastKey_ = key;
            lastFileName_ = fileName;
            lastPath_ = path;
        }
        if (!object) {
            return;
        }
        // Archived, and its directory made again should a clear have removed it, when the write
        // runs: a later save of the same record while it waits costs nothing here.
        if (writes_->waitsFor(path, object.get())) {
            return;
        }
        writes_->enqueue(
            path,
            [serializer = serializer_, fileIO = fileIO_, provider = urlProvider_, fileName, object] {
                const QByteArray data = serializer->serializeObject(object);
                if (!data.isNull()) {
                    const QDir directory(provider->baseDirectory().toLocalFile());
                    fileIO->writeData(data, QUrl::fromLocalFile(directory.filePath(fileName)));
                }
            },
            object.get());
        return;
    }
    const QByteArray data = serializer_->serializeObject(object);
    if (data.isNull()) {
        return;
    }
    const QUrl url = urlForKey(key);
    if (url.isEmpty()) {
        return;
    }
    fileIO_->writeData(data, url);
}

ArchivablePtr ORVOrvMessagingSdkStorage::objectForKey(const QString& key) {
    if (key.isEmpty() || !serializer_ || !fileIO_) {
        return nullptr;
    }
    const QUrl url = urlForKey(key);
    if (url.isEmpty()) {
        return nullptr;
    }
    if (writes_) {
        writes_->flushPath(url.toLocalFile());
    }
    const QByteArray data = fileIO_->readDataFromURL(url);
    if (data.isNull()) {
        return nullptr;
    }
    return serializer_->deserializeData(data, className_);
}

void ORVOrvMessagingSdkStorage::removeObjectForKey(const QString& key) {
    if (key.isEmpty() || !fileIO_) {
        return;
    }
    const QUrl url = urlForKey(key);
    if (url.isEmpty()) {
        return;
    }
    if (writes_) {
        // A write still waiting would bring the file back.
        writes_->remove(url.toLocalFile(), [&] { fileIO_->removeItemAtURL(url); });
        return;
    }
    fileIO_->removeItemAtURL(url);
}

void ORVOrvMessagingSdkStorage::clear() {
    if (!urlProvider_) {
        return;
    }
    const QString path = urlProvider_->baseDirectory().toLocalFile();
    const auto removal = [&path] {
        QDir directory(path);
        if (!directory.removeRecursively()) {
            log(LogLevel::Error,
                QStringLiteral("removing file item failed with error: %1")
                    .arg(QStringLiteral("The directory \u201c%1\u201d could not be removed.").arg(path)));
        }
    };
    if (writes_) {
        writes_->removeUnder(path, removal);
    } else {
        removal();
    }
}
