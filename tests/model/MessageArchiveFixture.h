#pragma once

#include "platform/store/KeyedArchive.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonDocument>

#include <functional>

namespace orv::test {

//! Writes an archive of any class tag with hand-picked keys, the way older versions of a record
//! wrote it, so decoding of legacy keys is tested on bytes of our own format.
class ArchiveFixture : public orv::platform::Archivable {
public:
    using Writer = std::function<void(orv::platform::KeyedArchiver&)>;
    ArchiveFixture(QString className, Writer writer) : className_(std::move(className)), writer_(std::move(writer)) {}
    QString archiveClassName() const override { return className_; }
    void encodeWithArchiver(orv::platform::KeyedArchiver& archiver) const override { writer_(archiver); }

    static QByteArray bytes(const QString& className, Writer writer) {
        return orv::platform::KeyedArchive::archivedData(ArchiveFixture(className, std::move(writer)));
    }

private:
    QString className_;
    Writer writer_;
};

template <class T>
std::shared_ptr<T> roundTrip(const T& record) {
    const QByteArray data = orv::platform::KeyedArchive::archivedData(record);
    return orv::platform::KeyedArchive::unarchivedObjectOfClass<T>(data, {record.archiveClassName()});
}

//! The map of archive keys of a record, as written (root tag, then the record's tag over
//! [class name, keys]).
inline QCborMap archivedKeys(const orv::platform::Archivable& record) {
    QCborValue root = QCborValue::fromCbor(orv::platform::KeyedArchive::archivedData(record));
    QCborValue value = root.isTag() ? root.taggedValue() : root;
    value = value.isTag() ? value.taggedValue() : value;
    return value.toArray().at(1).toMap();
}

inline QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace orv::test
