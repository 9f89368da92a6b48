#pragma once

#include <QByteArray>
#include <QUrl>

//! Writes, reads and deletes whole files (local-file URLs).
class ORVFileIO {
public:
    virtual ~ORVFileIO() = default;
    //! Replaces the file atomically; the result is not reported.
    virtual void writeData(const QByteArray& data, const QUrl& url) = 0;
    //! The whole file, or a null QByteArray when it cannot be opened or read.
    virtual QByteArray readDataFromURL(const QUrl& url) = 0;
    //! Deletes the file; failures are ignored.
    virtual void removeItemAtURL(const QUrl& url) = 0;
};
