/*
 * Stands in for the realtime connection in tests: it counts or stores requests and never acts on
 * them. No call changes `connected`, so a test that needs a connected monitor sets the field
 * itself.
 */
#pragma once

#include "engine/ORVConversationMonitorProtocol.h"
#include "platform/core/MainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orv::test {

//! A realtime connection that records what it is asked to do; `connected` is set by the test.
class FakeMonitor : public ORVConversationMonitorProtocol {
public:
    bool isConnected() const override { return connected; }
    bool isConnecting() const override { return false; }
    bool isWaitingForConnection() const override { return false; }
    bool didConnectOnce() const override { return false; }
    void setFayeClient(const std::shared_ptr<ORVQVFayeClient>& client) override {
        // A call on another thread fails the test but is still recorded.
        EXPECT_TRUE(platform::MainQueue::isMainThread());
        clients.push_back(client);
    }
    void connect() override { ++connects; }
    void connectImmediately() override {
        // Counts in both: one connect() and one connectImmediately() give connects 2 and
        // immediateConnects 1.
        ++connects;
        ++immediateConnects;
    }
    void disconnect() override {}
    void reconnect() override { ++reconnects; }

    bool connected = false;
    int connects = 0;
    int immediateConnects = 0;
    int reconnects = 0;
    std::vector<std::shared_ptr<ORVQVFayeClient>> clients;
};

} // namespace orv::test
