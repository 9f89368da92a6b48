/*
 * Maps a storage scope to a directory name and keeps one provider per name, so repeated requests
 * share the same object.
 */
#include "foundation/ORVScopeURLFactory.h"

#include "foundation/ORVOrvMessagingSdkScopeURLProvider.h"

std::shared_ptr<ORVScopeURLProvider> ORVScopeURLFactory::urlProviderFor(unsigned int scope) {
    switch (scope) {
    case ORVStorageScopeUser:
        return providerForScopePath(userScopePath());
    case ORVStorageScopeApp:
        return providerForScopePath(appScopePath());
    case ORVStorageScopeIntegration:
        return providerForScopePath(integrationScopePath());
    default:
        return providerForScopePath(unscopedPath());
    }
}

std::shared_ptr<ORVScopeURLProvider> ORVScopeURLFactory::providerForScopePath(const QString& scopePath) {
    std::lock_guard lock(mutex_);
    // Inserts a null pointer for a new name. Holding the lock across lookup and creation stops two
    // threads from making separate providers.
    auto& provider = providers_[scopePath];
    if (!provider) {
        provider = std::make_shared<ORVOrvMessagingSdkScopeURLProvider>(scopePath);
    }
    return provider;
}
