/*
 * Builds the author object, checking the user's identifier first, so a missing one returns before
 * the client facts are read, which may wait for the main thread.
 */
#include "model/ORVAuthorInfo.h"

#include "model/ORVClientInfo.h"
#include "model/ORVUser.h"

QJsonObject ORVAuthorInfo::authorFieldForUser(const std::shared_ptr<ORVUser>& user) {
    const QString userId = user ? user->userId() : QString();
    if (userId.isEmpty()) {
        return {};
    }
    return {{QStringLiteral("role"), QStringLiteral("appUser")},
            {QStringLiteral("appUserId"), userId},
            {QStringLiteral("client"), ORVClientInfo::serializedClientInfo()}};
}
