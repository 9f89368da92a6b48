// A conversation held through the facade against the stand-in service and its Bayeux endpoint:
// the first message of a user without a conversation, the send and its realtime echo, refused
// sends (retried, or failed for good), a postback of an agent message's action, a whole
// conversation with the service's agent, and the WebSocket dropped and the Bayeux server
// restarted mid-conversation.
#include "ConversationServiceFixture.h"

namespace {

TEST_F(ConversationService, TheFirstMessageStartsTheConversationOnceThenIsSentAndEchoedOnce) {
    // Login alone has created no conversation, so the first send has to do it.
    ASSERT_TRUE(current()->conversationId().isEmpty());
    const auto first = send(QStringLiteral("hello"));
    ASSERT_EQ(first->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_EQ(countOf(QStringLiteral("conversation.create")), 1);
    EXPECT_EQ(countOf(QStringLiteral("message.send")), 1);
    // The service's request numbers are compared across the two routes: the creation must carry
    // the lower one, because the message needs a conversation to go to.
    EXPECT_LT(service.requests(QStringLiteral("conversation.create")).at(0)[QStringLiteral("number")].toInt(),
              service.requests(QStringLiteral("message.send")).at(0)[QStringLiteral("number")].toInt());
    ASSERT_EQ(storedMessages().size(), 1);
    EXPECT_EQ(storedMessages().at(0)[QStringLiteral("text")], QStringLiteral("hello"));
    // The client's message has taken over the id under which the service stored it. The echo of
    // the second message is found further down by the same kind of id.
    EXPECT_EQ(first->messageId(), storedMessages().at(0)[QStringLiteral("_id")].toString());
    EXPECT_FALSE(current()->conversationId().isEmpty());
    // The whole list is compared, so a second completion or a stray failure for the one message
    // would show up as well.
    EXPECT_EQ(uploads, QStringList{ORVMessageUploadCompletedNotification});

    // The second goes straight out once the user's channel is open; its echo names this device
    // and is not added again.
    ASSERT_TRUE(runUntil([] { return manager()->conversationMonitor()->isConnected(); }));
    // The test hears the channel in place of the controller, and applies the echo itself. Each
    // load of the conversation makes a new controller, which takes the channel back.
    const auto hear = [&] { manager()->conversationMonitor()->setListener(listener); };
    // The refresh that follows the connection loads the conversation again; let it settle.
    orv::test::processEvents(500);
    hear();
    // The fixture's send is not used here, because its wait would not put the recording listener
    // back between polls.
    current()->sendMessage(text(QStringLiteral("again")));
    const auto second = current()->messages().last();
    ASSERT_TRUE(runUntil([&] {
        // Repeated in every poll: a reload between two polls hands the channel to a new
        // controller, and an echo arriving then would bypass the recorder.
        hear();
        return second->uploadStatus() != ORVMessageUploadStatusUnsent;
    }));
    ASSERT_EQ(second->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_EQ(countOf(QStringLiteral("conversation.create")), 1);
    ASSERT_TRUE(runUntil([&] {
        hear();
        // The echo is looked up by message id, since the recorder may also hold events that belong
        // to something else.
        return std::any_of(listener->events.cbegin(), listener->events.cend(), [&](const QJsonObject& e) {
            return e[QStringLiteral("message")][QStringLiteral("_id")].toString() == second->messageId();
        });
    }));
    // Dereferencing the result is sound because the wait above ended only once such an event was
    // in the list.
    const auto echo = *std::find_if(listener->events.cbegin(), listener->events.cend(), [&](const QJsonObject& e) {
        return e[QStringLiteral("message")][QStringLiteral("_id")].toString() == second->messageId();
    });
    EXPECT_EQ(echo[QStringLiteral("type")], QStringLiteral("message"));
    // The source id is this device's own identifier, the mark by which the echo can be told from a
    // message sent elsewhere.
    EXPECT_EQ(echo[QStringLiteral("message")][QStringLiteral("source")][QStringLiteral("id")].toString(),
              ORVGetUniqueDeviceIdentifier());
    // Runs the recorded echo through the normal event handling by hand. The conversation holds
    // "hello" and "again" before it and must still hold 2 messages afterwards; 3 would mean that
    // the echo was added as a new one.
    ORVEventTypeFactory::initWithConversation(current(), nullptr)
        ->handleEventType(ORVEventTypeFactory::eventTypeFromString(QStringLiteral("message")), echo);
    EXPECT_EQ(current()->messageCount(), 2);
}

TEST_F(ConversationService, ARefusedSendEndsFailedAndARetryIsAccepted) {
    send(QStringLiteral("start"));
    // Armed after "start" has been sent, so the one 503 falls on "busy" and the retry finds the
    // route answering normally again.
    service.failNext(QStringLiteral("message.send"), 1, 503);
    const auto refused = send(QStringLiteral("busy"));
    ASSERT_EQ(refused->uploadStatus(), ORVMessageUploadStatusFailed);
    // The last entry is checked because the list already holds the completion of "start".
    EXPECT_EQ(uploads.last(), ORVMessageUploadFailedNotification);

    current()->retryMessage(refused);
    // A retry does not reuse the refused object: a new message appears at the end of the list and
    // the refused one leaves it. Waiting on the old pointer would say nothing about the retry.
    const auto copy = current()->messages().last();
    ASSERT_NE(copy, refused);
    ASSERT_TRUE(runUntil([&] { return copy->uploadStatus() != ORVMessageUploadStatusUnsent; }));
    EXPECT_EQ(copy->uploadStatus(), ORVMessageUploadStatusSent);
    EXPECT_FALSE(current()->messages().contains(refused));
    // "start" and the retried "busy" make 2; the refused attempt left nothing on the service.
    EXPECT_EQ(storedMessages().size(), 2);
}

TEST_F(ConversationService, ASendRefusedForGoodEndsFailedNeverSending) {
    // Creates the conversation while the service is still healthy, so the faults below meet
    // nothing but message sends.
    send(QStringLiteral("start"));
    // A label, which doubles as the text of the message sent, and the fault to arm just before
    // sending it.
    struct Case {
        const char* name;
        std::function<void()> fault;
    };
    // Two refusals cover the send and its retry, one each. If the client resent a refused message
    // by itself, it would use up the second refusal and the retry would be accepted, failing the
    // case. The dropped connections come last, so drops left over cannot spill into another case.
    const Case cases[] = {
        {"unavailable", [&] { service.failNext(QStringLiteral("message.send"), 2, 503); }},
        {"refused", [&] { service.failNext(QStringLiteral("message.send"), 2, 400, QStringLiteral("bad_request")); }},
        // The network layer may send a request again on a fresh connection: every attempt is dropped.
        {"connection lost", [&] { service.dropNext(QStringLiteral("message.send"), 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        const auto message = send(QString::fromLatin1(c.name));
        EXPECT_EQ(message->uploadStatus(), ORVMessageUploadStatusFailed);
        // The retry meets the same fault, and its copy must also reach the failed state instead of
        // staying unsent.
        current()->retryMessage(message);
        const auto copy = current()->messages().last();
        ASSERT_TRUE(runUntil([&] { return copy->uploadStatus() != ORVMessageUploadStatusUnsent; }));
        EXPECT_EQ(copy->uploadStatus(), ORVMessageUploadStatusFailed);
    }
    // Only "start" was stored: the three cases with two attempts each added nothing.
    EXPECT_EQ(storedMessages().size(), 1);
}

TEST_F(ConversationService, APostbackOfAnAgentMessagesActionReachesTheService) {
    send(QStringLiteral("start"));
    const QString conversationId = current()->conversationId();
    int status = 0;
    // The agent's message is put straight into the conversation on the service, and the client
    // message is built from the reply, so this test does not depend on the realtime channel being
    // open.
    const QJsonObject agent = service.control(
        "POST", QStringLiteral("/_control/apps/%1/conversations/%2/messages").arg(appId, conversationId),
        {{QStringLiteral("text"), QStringLiteral("Pick one")},
         {QStringLiteral("actions"),
          QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("postback")},
                                 {QStringLiteral("text"), QStringLiteral("Yes")},
                                 {QStringLiteral("payload"), QStringLiteral("YES")}}}}},
        &status);
    ASSERT_EQ(status, 201);
    const auto message = ORVMessage::initWithDictionary(agent[QStringLiteral("message")].toObject(), false);
    ASSERT_EQ(message->actions().size(), 1);
    // The request above gave the action no id. The one it carries now comes from the service's
    // reply, and the recorded postback is compared with it below.
    const auto action = message->actions().first();

    bool answered = false;
    std::optional<ORVError> error;
    // Held long enough by the service to see the action processing.
    service.delayNext(QStringLiteral("postback"), 1, 500);
    OrvMessagingSdk::postback(action, current(), [&](const std::optional<ORVError>& e) {
        error = e;
        answered = true;
    });
    // The state changes within the postback call itself, before any answer, so it is checked
    // without waiting.
    EXPECT_EQ(action->uiState(), ORVMessageActionUIStateProcessing);
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_FALSE(error.has_value());
    // A null state means that nothing is in progress; the action returns to it once the answer is
    // in.
    EXPECT_TRUE(action->uiState().isNull());
    // Reads back what the service recorded, so the postback is proved by its effect there and not
    // just by the client's callback.
    const QJsonObject live = service.control(
        "GET", QStringLiteral("/_control/apps/%1/conversations/%2/state").arg(appId, conversationId));
    ASSERT_EQ(live[QStringLiteral("postbacks")].toArray().size(), 1);
    EXPECT_EQ(live[QStringLiteral("postbacks")][0][QStringLiteral("actionId")].toString(), action->actionId());

    // An action the conversation does not hold is refused by the service, and the caller hears it.
    auto unknown = ORVMessage::initWithDictionary(
        QJsonObject{{QStringLiteral("actions"), QJsonArray{QJsonObject{{QStringLiteral("_id"), QStringLiteral("nope")},
                                                                        {QStringLiteral("type"), QStringLiteral("postback")}}}}},
        false)->actions().first();
    // Must be reset, or the next wait would end at once on the true left by the first postback.
    answered = false;
    OrvMessagingSdk::postback(unknown, current(), [&](const std::optional<ORVError>& e) {
        error = e;
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_TRUE(error.has_value());
    // A refused postback clears the processing state just as an accepted one does.
    EXPECT_TRUE(unknown->uiState().isNull());
}

TEST_F(ConversationService, AnOlderPageComesFromBeforeTheOldestHeldMessage) {
    const auto first = send(QStringLiteral("start"));
    const QString conversationId = current()->conversationId();
    int status = 0;
    // The received time of 1000.5 places this message far before "start", although it is created
    // later.
    service.control("POST", QStringLiteral("/_control/apps/%1/conversations/%2/messages").arg(appId, conversationId),
                    {{QStringLiteral("text"), QStringLiteral("long ago")}, {QStringLiteral("received"), 1000.5}},
                    &status);
    ASSERT_EQ(status, 201);

    bool paged = false;
    // Limited to notifications sent by the current conversation. One that carries an error leaves
    // paged false, so a failed fetch shows up as a wait that runs out. The token is held in a
    // local to keep the observer for the length of the wait.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        ORVConversationDidReceivePreviousMessagesNotification, current().get(),
        [&](const orv::platform::Notification& n) { paged = !n.userInfo.contains(QStringLiteral("error")); });
    // Set by hand to say that an older page exists. After the fetch the flag must be false again,
    // as nothing lies before "long ago".
    current()->setHasPreviousMessages(true);
    current()->loadPreviousMessages();
    ASSERT_TRUE(runUntil([&] { return paged; }));
    const QJsonArray pages = service.requests(QStringLiteral("message.history"));
    ASSERT_EQ(pages.size(), 1);
    // The expected value goes through the scheduler's own formatting of the first message's date,
    // so the check is that the page was asked for from the oldest held message and not from the
    // present time.
    EXPECT_EQ(pages.at(0)[QStringLiteral("query")][QStringLiteral("before")].toString(),
              ORVConversationFetchScheduler::beforeParameter(first->date()));
    // Held once and in front: the older message joins "start" at the head of the list instead of
    // being appended.
    ASSERT_EQ(current()->messageCount(), 2);
    EXPECT_EQ(current()->messages().first()->text(), QStringLiteral("long ago"));
    EXPECT_FALSE(current()->hasPreviousMessages());
}

TEST_F(ConversationService, TypingAndReadStateReachTheService) {
    send(QStringLiteral("start"));
    const QString path = QStringLiteral("/_control/apps/%1/conversations/%2").arg(appId, current()->conversationId());
    const auto typing = [&] {
        const QJsonObject live = service.control("GET", path + QStringLiteral("/state"));
        // Until the service has an entry for the user this is an undefined value, which does not
        // equal true, so it can be polled from the start.
        return live[QStringLiteral("typing")][ORVUser::currentUser()->userId()];
    };
    current()->startTyping();
    ASSERT_TRUE(runUntil([&] { return typing() == QJsonValue(true); }));

    // An agent message makes the user's unread count 1 on the service; reading clears it there.
    service.control("POST", path + QStringLiteral("/messages"), {{QStringLiteral("text"), QStringLiteral("hi")}});
    const auto unread = [&] {
        const QJsonObject live = service.control("GET", path + QStringLiteral("/state"));
        return live[QStringLiteral("participants")][0][QStringLiteral("unreadCount")].toInt();
    };
    // Makes sure that there is something to clear; without it the later wait for 0 could pass with
    // no read mark sent.
    ASSERT_EQ(unread(), 1);
    // As the realtime event would leave the user's own participant entry.
    ASSERT_FALSE(current()->participants().isEmpty());
    // Sets every entry instead of searching for the user's own, and does so directly so that the
    // test need not wait for the realtime event.
    for (const auto& participant : current()->participants()) {
        participant->setUnreadCount(1);
    }
    current()->markAllAsRead();
    EXPECT_TRUE(runUntil([&] { return unread() == 0; }));
    const QJsonArray activities = service.requests(QStringLiteral("activity"));
    QStringList types;
    for (const auto& request : activities) {
        types.append(request[QStringLiteral("body")][QStringLiteral("activity")][QStringLiteral("type")].toString());
    }
    // Checked by containment, so the order of the activity requests and any others among them do
    // not matter.
    EXPECT_TRUE(types.contains(QStringLiteral("typing:start")));
    EXPECT_TRUE(types.contains(QStringLiteral("conversation:read")));
}

TEST_F(ConversationService, AWholeConversationWithTheAgentHoldsEveryMessageOnceAndReadMarksGoBothWays) {
    // Replaces the silent script from the fixture: the agent now answers each text with "Thanks!
    // You wrote: " and the text itself, after a short delay and a spell of typing.
    service.scriptAgent({{QStringLiteral("autoReply"), true}, {QStringLiteral("delayMs"), 50}, {QStringLiteral("typingMs"), 100}},
                        appId);
    QStringList activities;
    observers.push_back(NotificationCenter::defaultCenter().addObserver(
        ORVConversationDidReceiveActivityNotification, [&](const orv::platform::Notification& n) {
            const auto activity = n.userInfo.value(ORVConversationActivityKey).value<std::shared_ptr<ORVConversationActivity>>();
            // A notification without an activity is recorded as "?" and so counts towards none of
            // the types checked below.
            activities.append(activity ? activity->type() : QStringLiteral("?"));
        }));
    // The first answer may come before the channel is open: the refresh after subscribing holds it.
    send(QStringLiteral("hello"));
    ASSERT_TRUE(runUntil(connected));
    // The refresh that follows the connection loads the conversation again; let it settle.
    orv::test::processEvents(500);
    // Sent with the channel open, so the typing activity around its answer can be heard.
    const auto second = send(QStringLiteral("how are you?"));
    ASSERT_EQ(second->uploadStatus(), ORVMessageUploadStatusSent);
    const QStringList expected{QStringLiteral("hello"), QStringLiteral("Thanks! You wrote: hello"),
                               QStringLiteral("how are you?"), QStringLiteral("Thanks! You wrote: how are you?")};
    // The list is compared whole, so a lost, doubled or misplaced message keeps the condition
    // false until the wait runs out, and the failure then prints the texts held. The second half
    // waits for the agent's read mark to reach the date of the user's last message.
    ASSERT_TRUE(runUntil([&] { return heldTexts() == expected && current()->businessLastRead() >= second->date(); }))
        << heldTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(storedTexts(), expected);
    // The second answer came over realtime: typing started and stopped before it.
    EXPECT_GE(activities.count(ORVConversationActivityTypeTypingStart), 1);
    // The counts are lower bounds, because activity around the first answer may or may not have
    // been heard, depending on when the channel opened.
    EXPECT_GE(activities.count(ORVConversationActivityTypeTypingStop), 1);
    EXPECT_GE(activities.count(ORVConversationActivityTypeConversationRead), 1);
    // The library marks the agent's messages delivered; the user's read clears the unread count there.
    const QString conversationId = current()->conversationId();
    const auto unread = [&] {
        return service.conversationState(conversationId, appId)[QStringLiteral("participants")][0][QStringLiteral("unreadCount")].toInt();
    };
    ASSERT_TRUE(runUntil([&] { return !service.conversationState(conversationId, appId)[QStringLiteral("deliveries")].toArray().isEmpty(); }));
    // A count above 0 is required first, so that the 0 awaited below can be put down to the read.
    ASSERT_GT(unread(), 0);
    current()->markAllAsRead();
    EXPECT_TRUE(runUntil([&] { return unread() == 0; }));
    // Delivery and read marks must leave the messages as they were.
    EXPECT_EQ(heldTexts(), expected);
}

TEST_F(ConversationService, TheAgentsQuickRepliesAndCarouselArriveAndACardsPostbackIsTaken) {
    send(QStringLiteral("start"));
    // Both agent messages are sent once the channel is open and the reload after it has settled,
    // so that reload does not overlap with their arrival.
    ASSERT_TRUE(runUntil(connected));
    orv::test::processEvents(500);
    const QString conversationId = current()->conversationId();
    // Gives one quick reply as a bare string and one as an object with its own payload, the two
    // forms told apart in the checks below.
    const QJsonObject replies = service.agentSends(
        conversationId, {{QStringLiteral("text"), QStringLiteral("Which size?")},
                         {QStringLiteral("quickReplies"), QJsonArray{QStringLiteral("Small"),
                                                                     QJsonObject{{QStringLiteral("text"), QStringLiteral("Large")},
                                                                                 {QStringLiteral("payload"), QStringLiteral("L")}}}}},
        appId);
    const QJsonObject card{{QStringLiteral("title"), QStringLiteral("Blue shirt")},
                           {QStringLiteral("actions"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("postback")},
                                                                              {QStringLiteral("text"), QStringLiteral("Buy")}}}}};
    // The same card is sent twice on purpose: with equal content, only the ids of their actions
    // can tell the two buttons apart.
    const QJsonObject carousel = service.agentSends(conversationId, {{QStringLiteral("carousel"), QJsonArray{card, card}}}, appId);
    ASSERT_FALSE(replies.isEmpty());
    ASSERT_FALSE(carousel.isEmpty());
    // Finds the client's copy of a sent message by the service's id. It gives null until the
    // message has arrived, which lets it serve as a wait condition.
    const auto held = [&](const QJsonObject& sent) -> std::shared_ptr<ORVMessage> {
        for (const auto& message : current()->messages()) {
            if (message->messageId() == sent[QStringLiteral("_id")].toString()) {
                return message;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return held(replies) && held(carousel); }));
    const auto quick = held(replies);
    ASSERT_EQ(quick->actions().size(), 2);
    EXPECT_EQ(quick->actions().at(0)->type(), QStringLiteral("reply"));
    // The bare string "Small" becomes its own payload, while "Large" keeps the "L" it was given.
    EXPECT_EQ(quick->actions().at(0)->payload(), QStringLiteral("Small"));
    EXPECT_EQ(quick->actions().at(1)->payload(), QStringLiteral("L"));
    const auto cards = held(carousel);
    EXPECT_EQ(cards->type(), QStringLiteral("carousel"));
    ASSERT_EQ(cards->items().size(), 2);
    ASSERT_EQ(cards->items().at(1)->actions().size(), 1);
    const auto buy = cards->items().at(1)->actions().first();
    // Were the ids equal, a postback could not say which card was chosen.
    EXPECT_NE(buy->actionId(), cards->items().at(0)->actions().first()->actionId());

    bool answered = false;
    std::optional<ORVError> error;
    OrvMessagingSdk::postback(buy, current(), [&](const std::optional<ORVError>& e) {
        error = e;
        answered = true;
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    EXPECT_FALSE(error.has_value());
    const QJsonArray postbacks = service.conversationState(conversationId, appId)[QStringLiteral("postbacks")].toArray();
    ASSERT_EQ(postbacks.size(), 1);
    // The id of the second card's action must arrive, which shows that the postback names the
    // button pressed and not the first one like it.
    EXPECT_EQ(postbacks.at(0)[QStringLiteral("actionId")].toString(), buy->actionId());
}

TEST_F(ConversationService, ADroppedSocketAndARestartedBayeuxServerLoseAndDoubleNoMessage) {
    send(QStringLiteral("start"));
    ASSERT_TRUE(runUntil(connected));
    orv::test::processEvents(500);
    const QString conversationId = current()->conversationId();
    // The first round drops the socket alone, the second restarts the Bayeux server as well, on
    // the same session.
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted" : "dropped");
        // Taken before the drop, so that the comparison below counts only refreshes made from here
        // on.
        const int refreshes = countOf(QStringLiteral("conversation.refresh"));
        service.dropRealtime(restart);
        // The client must have noticed the loss first; otherwise the next wait could take the old
        // connection for the new one.
        ASSERT_TRUE(runUntil([] { return !connected(); }));
        // Published while the user's socket is down: only the refresh after reconnecting brings it.
        const QString text = restart ? QStringLiteral("while restarting") : QStringLiteral("while dropped");
        ASSERT_FALSE(service.agentSends(conversationId, {{QStringLiteral("text"), text}}, appId).isEmpty());
        // The list is searched for the exact text, so "while dropped, after" would not pass for
        // "while dropped".
        ASSERT_TRUE(runUntil([&] { return connected() && heldTexts().contains(text); }));
        EXPECT_GT(countOf(QStringLiteral("conversation.refresh")), refreshes);
        // Still connected for what follows: the next message comes over realtime.
        const QString after = text + QStringLiteral(", after");
        service.agentSends(conversationId, {{QStringLiteral("text"), after}}, appId);
        ASSERT_TRUE(runUntil([&] { return heldTexts().contains(after); }));
    }
    // Leaves time for a late duplicate to arrive before the lists are compared.
    orv::test::processEvents(300);
    // Both sides should hold the same five texts in the same order: "start" and two from each
    // round.
    EXPECT_EQ(heldTexts(), storedTexts());
    // Kept in a local because heldTexts builds a new list on each call, and both iterators must
    // come from the same one.
    const auto texts = heldTexts();
    // The five texts all differ, so a set smaller than the list means a doubled message. This also
    // catches one doubled on both sides, which the comparison above would let through.
    EXPECT_EQ(int(QSet<QString>(texts.cbegin(), texts.cend()).size()), int(texts.size()));
}

} // namespace
