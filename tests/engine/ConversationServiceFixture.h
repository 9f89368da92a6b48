#pragma once

// The facade logged in against the stand-in service and its Bayeux endpoint, with a silent
// agent: the fixture of the tests that hold a conversation through it.
#include "engine/ORVConversationFetchScheduler.h"
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "engine/realtime/ORVConversationMonitorListener.h"
#include "foundation/ORVErrorIdentifiers.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationActivity.h"
#include "model/ORVMessageItem.h"
#include "model/ORVEventTypeFactory.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVParticipant.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"

#include "support/StandInService.h"
#include "support/TestSupport.h"
#include "support/TokenDelegate.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>

namespace {

using orv::platform::Clock;
using orv::platform::ManualClock;
using orv::platform::NotificationCenter;
using orv::test::StandInService;

// Takes the place of the conversation controller on the monitor when a test wants to see raw
// realtime events. It unpacks each batch into one flat list in arrival order and applies nothing
// to the conversation.
class RecordingListener : public ORVConversationMonitorListener {
public:
    void onMessageReceived(const QJsonObject& data, const QString&) override {
        // Data without an "events" array gives an empty array, so nothing is recorded.
        for (const auto& event : data.value(QStringLiteral("events")).toArray()) {
            events.append(event.toObject());
        }
    }
    void onConnectionRefresh() override {}
    QList<QJsonObject> events;
};

class ConversationService : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_START_STAND_IN(service);
        service.putIntegration(integrationId, {{QStringLiteral("appId"), appId}});
        // The tests that count messages want a silent agent; those that talk to it wake it.
        service.scriptAgent({{QStringLiteral("autoReply"), false}}, appId);
        // Has to come before initWithSettings, so that whatever reads the current clock from then
        // on sees the manual one that runUntil advances.
        Clock::setCurrent(clock);
        OrvMessagingSdk::setDidBecomeActiveOnce(true);
        ORVGetOrGenerateUniqueDeviceIdentifier();
        for (const QString& name : {ORVMessageUploadCompletedNotification, ORVMessageUploadFailedNotification}) {
            // No sender is given, so the outcome of any message's upload is recorded. The callback
            // captures this, which is why the tokens are kept in a member and cleared in TearDown.
            observers.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const orv::platform::Notification& n) { uploads.append(n.name); }));
        }
        auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
        settings->setConfigBaseUrl(service.baseUrl());
        settings->setAuthenticationDelegate(delegate);
        bool initialised = false;
        OrvMessagingSdk::initWithSettings(settings, [&](const auto&, const auto&) { initialised = true; });
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown, which must
        // therefore cope with a half-finished set-up.
        ASSERT_TRUE(runUntil([&] { return initialised; }));
        bool loggedIn = false;
        std::optional<ORVError> loginError;
        OrvMessagingSdk::login(QStringLiteral("ivan"), service.mintJwt(QStringLiteral("ivan"), 600, appId),
                               [&](const std::optional<ORVError>& error, const QVariantMap&) {
                                   // loggedIn tells that the callback ran, not that the login
                                   // succeeded; the kept error decides that once the wait is over.
                                   loginError = error;
                                   loggedIn = true;
                               });
        ASSERT_TRUE(runUntil([&] { return loggedIn; }));
        ASSERT_FALSE(loginError.has_value());
    }

    void TearDown() override {
        // The facade goes first, and the events it leaves queued are run while the observers and
        // the manual clock still exist.
        OrvMessagingSdk::destroy();
        orv::test::processEvents(50);
        observers.clear();
        Clock::setCurrent(nullptr);
    }

    bool runUntil(const std::function<bool()>& done) { return orv::test::waitAdvancingClock(*clock, done); }

    static std::shared_ptr<ORVDependencyManager> manager() { return OrvMessagingSdk::dependencyManager(); }
    // Asked of the manager on every call instead of being kept, so that a conversation object
    // loaded in the meantime is the one used.
    static std::shared_ptr<ORVConversation> current() { return manager()->conversation(); }

    static std::shared_ptr<ORVMessage> text(const QString& value) {
        auto message = ORVMessage::init();
        message->setType(ORVMessageTypeText);
        message->setText(value);
        return message;
    }

    //! Sends the text through the current conversation and waits until it is settled.
    std::shared_ptr<ORVMessage> send(const QString& value) {
        current()->sendMessage(text(value));
        // Taken right after the call: the method relies on sendMessage appending the message
        // before it returns, without waiting for the network.
        const auto sent = current()->messages().last();
        // Any status but unsent ends the wait, failure included, so callers check the status
        // themselves. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(runUntil([&] { return sent->uploadStatus() != ORVMessageUploadStatusUnsent; }));
        return sent;
    }

    // Looks at the app's first conversation alone, and gives an empty array while the service has
    // none.
    QJsonArray storedMessages() const {
        const QJsonArray conversations = service.conversations(appId);
        return conversations.isEmpty() ? QJsonArray()
                                       : conversations.at(0).toObject().value(QStringLiteral("messages")).toArray();
    }
    int countOf(const QString& route) const { return int(service.requests(route).size()); }

    //! The texts of the current conversation's messages, in order.
    static QStringList heldTexts() {
        QStringList texts;
        for (const auto& message : current()->messages()) {
            texts.append(message->text());
        }
        return texts;
    }
    // Has the same shape as heldTexts, so the two lists can be compared directly for order, loss
    // and doubling.
    QStringList storedTexts() const {
        QStringList texts;
        for (const auto& message : storedMessages()) {
            texts.append(message[QStringLiteral("text")].toString());
        }
        return texts;
    }
    static bool connected() { return manager()->conversationMonitor()->isConnected(); }

    const QString integrationId = orv::test::uniqueWord(QStringLiteral("convo"));
    // Built from integrationId, which must stay declared above it because members are initialised
    // in order of declaration.
    const QString appId = integrationId + QStringLiteral("app");
    StandInService service;
    orv::test::TemporaryHome home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<orv::test::TokenDelegate> delegate = std::make_shared<orv::test::TokenDelegate>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::vector<orv::platform::ObserverToken> observers;
    // Names of the upload notifications in order of arrival, over all messages of the test; the
    // last entry is the latest outcome.
    QStringList uploads;
};

} // namespace
