#pragma once

#include "platform/core/ORVError.h"

#include <QString>

#include <functional>

//! Given to the host to hand over a new token. It acts once: later calls do nothing.
//! It may be called on any thread; the renewed request is issued from that thread.
using ORVAuthenticationCompletionBlock = std::function<void(const QString& newToken)>;

//! The host's authentication delegate (held weakly everywhere): asked for a new JSON Web
//! Token when the service refuses the current one.
class ORVAuthenticationDelegate {
public:
    virtual ~ORVAuthenticationDelegate() = default;

    //! The optional operation. Return false without calling the handler when it is not
    //! answered (the default): the refusal then goes to the caller. Return true when the
    //! handler will be called (now or later, on any thread) with the new token.
    //! Called on the REST client's session thread for a refused request, and on the main thread
    //! for a refused realtime subscription.
    virtual bool onInvalidToken(const ORVError& error, ORVAuthenticationCompletionBlock handler) {
        Q_UNUSED(error);
        Q_UNUSED(handler);
        return false;
    }
};
