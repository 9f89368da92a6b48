#include "foundation/ORVHeaderFactory.h"

// Filled in once the settings and persistence are available.
ORVApiClientHeaders ORVHeaderFactory::configAPIClientHeaders() {
    return {{QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

ORVApiClientHeaders ORVHeaderFactory::defaultHeadersForAPIClient(const std::shared_ptr<ORVSettings>&) {
    return configAPIClientHeaders();
}

ORVApiClientHeaders ORVHeaderFactory::authHeadersForAPIClient(const std::shared_ptr<ORVSettings>& settings) {
    return defaultHeadersForAPIClient(settings);
}
