#pragma once

#include <QJsonObject>

#include <memory>

class ORVUser;

//! The "author" object of outgoing messages, activities, postbacks and subscriptions.
class ORVAuthorInfo {
public:
    //! {"role": "appUser", "appUserId": the user's identifier, "client": the client object}; empty
    //! for a missing user or one that does not exist at the service yet (no request may carry it).
    static QJsonObject authorFieldForUser(const std::shared_ptr<ORVUser>& user);
};
