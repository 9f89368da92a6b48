#pragma once

#include "foundation/ORVAuthenticationDelegate.h"

#include <atomic>
#include <functional>

namespace orv::test {

//! A host's authentication delegate: hands over newToken() when it is set, refuses otherwise,
//! and counts how often it was asked.
class TokenDelegate : public ORVAuthenticationDelegate {
public:
    std::function<QString()> newToken;
    std::atomic<int> asked{0};

    bool onInvalidToken(const ORVError&, ORVAuthenticationCompletionBlock handler) override {
        ++asked;
        if (!newToken) {
            return false;
        }
        handler(newToken());
        return true;
    }
};

} // namespace orv::test
