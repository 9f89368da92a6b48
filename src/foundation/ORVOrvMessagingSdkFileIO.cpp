#include "foundation/ORVOrvMessagingSdkFileIO.h"

#include "platform/store/PrivateFiles.h"

#include <QFile>
#include <QSaveFile>

using namespace orv::platform;

void ORVOrvMessagingSdkFileIO::writeData(const QByteArray& data, const QUrl& url) {
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    // Owner only, set on the temporary file before anything is in it; the rename keeps it.
    if (!file.setPermissions(PrivateFilePermissions) || file.write(data) != data.size()) {
        file.cancelWriting();
    }
    file.commit();
}

QByteArray ORVOrvMessagingSdkFileIO::readDataFromURL(const QUrl& url) {
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {};
    }
    // An empty file still reads as (empty) data, not as a missing one.
    return data.isNull() ? QByteArray("") : data;
}

void ORVOrvMessagingSdkFileIO::removeItemAtURL(const QUrl& url) {
    QFile::remove(url.toLocalFile());
}
