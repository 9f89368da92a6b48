#pragma once

#include "foundation/ORVAPIClientProtocol.h"

#include <memory>

class ORVSettings;

//! The headers the messaging service expects; values are read at each call.
class ORVHeaderFactory {
public:
    ORVHeaderFactory() = delete;

    //! "Accept", "x-tulmer-sdk", "x-tulmer-clientid", "x-tulmer-appname", "x-tulmer-push".
    static ORVApiClientHeaders configAPIClientHeaders();
    //! The configuration headers plus "x-tulmer-appid" (left out while the app id is unknown).
    static ORVApiClientHeaders defaultHeadersForAPIClient(const std::shared_ptr<ORVSettings>& settings);
    //! The default headers plus "Authorization": "Bearer <jwt>" for a user with an external
    //! identifier and a token, "Basic <user id:session token>" for an anonymous user.
    static ORVApiClientHeaders authHeadersForAPIClient(const std::shared_ptr<ORVSettings>& settings);
};
