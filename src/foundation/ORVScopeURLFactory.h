#pragma once

#include "foundation/ORVScopeURLProvider.h"

#include <QHash>

#include <memory>
#include <mutex>

//! Hands out one directory provider per scope name; safe from any thread.
class ORVScopeURLFactory {
public:
    //! 3 user, 2 app, 1 integration, anything else general.
    std::shared_ptr<ORVScopeURLProvider> urlProviderFor(unsigned int scope);
    //! The provider kept for a directory name, made on first request.
    std::shared_ptr<ORVScopeURLProvider> providerForScopePath(const QString& scopePath);

    static QString unscopedPath() { return QStringLiteral("general"); }
    static QString integrationScopePath() { return QStringLiteral("integration"); }
    static QString appScopePath() { return QStringLiteral("app"); }
    static QString userScopePath() { return QStringLiteral("user"); }

private:
    std::mutex mutex_;
    QHash<QString, std::shared_ptr<ORVScopeURLProvider>> providers_;
};
