#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

//! A record that talks to the messaging service: it knows its path, writes itself as request
//! parameters and reads itself from a reply. Fetched and synchronised by
//! ORVRemoteObjectSynchronizer, on the synchronizer's worker thread.
class ORVRemoteObject {
public:
    virtual ~ORVRemoteObject() = default;

    //! The path on the service, relative to the client's base URL, or a whole URL. A null path
    //! sends nothing: the request completes at once with a bad-URL error (-1000).
    virtual QString remotePath() const = 0;
    //! The request parameters of a synchronise.
    virtual QJsonObject serialize() const = 0;
    //! Takes a successful, non-empty reply body into the record.
    virtual void deserialize(const QJsonObject& json) = 0;
    //! The method of a fetch; "GET" when it does not answer.
    virtual std::optional<QString> fetchMethod() const { return std::nullopt; }
    //! The method of a synchronise; "POST" when it does not answer.
    virtual std::optional<QString> synchronizeMethod() const { return std::nullopt; }
};
