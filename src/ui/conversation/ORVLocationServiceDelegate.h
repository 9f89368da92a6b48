#pragma once

#include "platform/core/ORVError.h"

#include <memory>

class ORVCoordinates;
class ORVLocationService;
class ORVMessage;

//! What the location service tells the conversation screen. Every method is optional (empty by
//! default). Main thread.
class ORVLocationServiceDelegate {
public:
    virtual ~ORVLocationServiceDelegate() = default;

    //! The user answered the permission prompt the service opened; once per answer, after the
    //! position requests it allowed have started.
    virtual void didReceiveAuthorizationResponse(ORVLocationService&, bool /*granted*/) {}
    //! A position request for the message has started.
    virtual void didStartLocationRequestforMessage(ORVLocationService&, const std::shared_ptr<ORVMessage>&) {}
    //! The position arrived and is already stored in the message.
    virtual void didReceiveCoordinates(ORVLocationService&, const std::shared_ptr<ORVCoordinates>&,
                                       const std::shared_ptr<ORVMessage>&) {}
    //! The request for the message failed; it is no longer pending.
    virtual void didFailWithError(ORVLocationService&, const ORVError&, const std::shared_ptr<ORVMessage>&) {}
};
