#pragma once

#include "foundation/ORVFileIO.h"

//! Files on the local disk. Writes go through QSaveFile: a unique temporary file beside the
//! target that then replaces it, so concurrent writers of one file never share a temporary file
//! and a reader sees the old or the new content, never a mix. Files are written readable by their
//! owner only (0600).
class ORVOrvMessagingSdkFileIO : public ORVFileIO {
public:
    void writeData(const QByteArray& data, const QUrl& url) override;
    QByteArray readDataFromURL(const QUrl& url) override;
    void removeItemAtURL(const QUrl& url) override;
};
