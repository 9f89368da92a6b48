// A live conversation's costs, each beside the bare Qt way of doing the same job:
// - send to echo: sendMessage until the realtime echo of the message is applied in the
//   conversation, against the stand-in service; beside a bare client (QNetworkAccessManager POST
//   of the same request, a QWebSocket Bayeux subscriber on the same user channel) that waits for
//   the same reply and the same event;
// - event application: 1,000 realtime message events, from their frames' text to their
//   application in a conversation of 100 or 10,000 messages (the conversation's saves included,
//   which are coalesced onto the writer thread); beside parsing the same frames with
//   QJsonDocument. The cost per event must not grow with the conversation: one more pair
//   compares the 10,000-message run with the 100-message one.
// Starts the stand-in (node from PATH) for the first.
#include "../tests/support/StandInService.h"
#include "BareBayeuxClient.h"
#include "EventLoopWait.h"
#include "PairedBench.h"
#include "engine/ORVConversationController.h"
#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "engine/realtime/ORVConversationMonitorListener.h"
#include "engine/realtime/ORVQVFayeClient.h"
#include "foundation/ORVApiClient.h"
#include "foundation/ORVConfig.h"
#include "foundation/ORVConversationListStorage.h"
#include "foundation/ORVConversationStorage.h"
#include "foundation/ORVConversationStorageManager.h"
#include "foundation/ORVOrvMessagingSdkFileIO.h"
#include "foundation/ORVOrvMessagingSdkSerializer.h"
#include "foundation/ORVOrvMessagingSdkStorage.h"
#include "foundation/ORVPersistence.h"
#include "foundation/ORVRemoteObjectSynchronizer.h"
#include "foundation/ORVScopeURLFactory.h"
#include "foundation/ORVSettings.h"
#include "foundation/ORVUtilitySettings.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationList.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/store/FileWriteQueue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <cstdio>

namespace {

using orv::bench::Paired;
using orv::test::StandInService;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using orv::bench::waitFor;

QByteArray compact(const QJsonValue& value) {
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// MARK: Send to echo

StandInService* service = nullptr;
QString appId;

std::shared_ptr<ORVConversation> current() {
    const auto manager = OrvMessagingSdk::dependencyManager();
    return manager ? manager->conversation() : nullptr;
}

std::shared_ptr<ORVConversationMonitor> monitor() {
    const auto manager = OrvMessagingSdk::dependencyManager();
    return manager ? manager->conversationMonitor() : nullptr;
}

//! Stands between the monitor and the conversation's controller: each event goes on to the
//! controller (the library's own application), then the applied message's time is noted.
//! Muted, it applies nothing (the bare client's traffic is not the library's work).
class ApplyingListener : public ORVConversationMonitorListener {
public:
    void onMessageReceived(const QJsonObject& data, const QString& channel) override {
        if (muted) {
            return;
        }
        if (const auto controller = inner.lock()) {
            controller->onMessageReceived(data, channel);
        }
        for (const QJsonValue& event : data.value(QStringLiteral("events")).toArray()) {
            const QString id = event[QStringLiteral("message")][QStringLiteral("_id")].toString();
            if (!id.isEmpty()) {
                applied.insert(id, Clock::now());
            }
        }
    }
    void onConnectionRefresh() override {
        if (const auto controller = inner.lock()) {
            controller->onConnectionRefresh();
        }
    }

    std::weak_ptr<ORVConversationMonitorListener> inner;
    QHash<QString, Clock::time_point> applied;
    bool muted = false;
};

std::shared_ptr<ApplyingListener> applying = std::make_shared<ApplyingListener>();

//! Puts the applying listener in front of the monitor's listener of the moment (a reload of
//! the conversation gives the monitor a new controller).
void interpose() {
    const auto m = monitor();
    const auto listener = m ? m->listener() : nullptr;
    if (listener && listener != applying) {
        applying->inner = listener;
        m->setListener(applying);
    }
}

//! The bare client's half: the library's own message request replayed with a new text.
struct BareSender {
    QNetworkAccessManager network;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QJsonObject body;
    std::unique_ptr<orv::bench::BareBayeuxClient> subscriber;
    QSet<QString> heard; // texts of the events received

    bool ready() const { return subscriber && subscriber->ready(); }

    //! Posts the text and waits for the reply and the event; the time taken, or a negative one.
    double sendAndHear(const QString& text) {
        QJsonObject message = body.value(QStringLiteral("message")).toObject();
        message.insert(QStringLiteral("text"), text);
        QJsonObject request = body;
        request.insert(QStringLiteral("message"), message);
        const QByteArray bytes = compact(request);
        const auto start = Clock::now();
        QNetworkRequest post(url);
        for (const auto& [name, value] : headers) {
            post.setRawHeader(name, value);
        }
        QNetworkReply* reply = network.post(post, bytes);
        bool answered = false;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&answered, reply] {
            benchmark::DoNotOptimize(QJsonDocument::fromJson(reply->readAll()).object().size());
            answered = reply->error() == QNetworkReply::NoError;
            reply->deleteLater();
        });
        const bool ok = waitFor([&] { return answered && heard.contains(text); });
        const double seconds = secondsSince(start);
        return ok ? seconds : -1;
    }
};

BareSender* bare = nullptr;

bool setUpConversation() {
    const QString integrationId = QStringLiteral("benchint");
    appId = QStringLiteral("benchapp");
    service->putIntegration(integrationId, {{QStringLiteral("appId"), appId}});
    service->scriptAgent({{QStringLiteral("autoReply"), false}}, appId);
    OrvMessagingSdk::setDidBecomeActiveOnce(true);
    ORVGetOrGenerateUniqueDeviceIdentifier();
    auto settings = ORVSettings::settingsWithIntegrationId(integrationId);
    settings->setConfigBaseUrl(service->baseUrl());
    bool initialised = false;
    OrvMessagingSdk::initWithSettings(settings, [&](const auto&, const auto&) { initialised = true; });
    if (!waitFor([&] { return initialised; })) {
        return false;
    }
    bool loggedIn = false;
    OrvMessagingSdk::login(QStringLiteral("bencher"), service->mintJwt(QStringLiteral("bencher"), 3600, appId),
                           [&](const auto&, const auto&) { loggedIn = true; });
    if (!waitFor([&] { return loggedIn; })) {
        return false;
    }
    // The first message starts the conversation; the monitor then connects after its delay.
    auto first = ORVMessage::init();
    first->setType(ORVMessageTypeText);
    first->setText(QStringLiteral("hello"));
    current()->sendMessage(first);
    if (!waitFor([&] { return first->uploadStatus() == ORVMessageUploadStatusSent && monitor()->isConnected(); },
                 20000)) {
        return false;
    }
    // The refresh after the connection loads the conversation again; let it settle.
    waitFor([] { return false; }, 1000);
    interpose();

    const QJsonArray sends = service->requests(QStringLiteral("message.send"));
    if (sends.isEmpty()) {
        return false;
    }
    const QJsonObject recorded = sends.last().toObject();
    bare = new BareSender;
    bare->url = QUrl(service->baseUrl() + recorded.value(QStringLiteral("path")).toString());
    const QJsonObject headers = recorded.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        static const QSet<QString> own{QStringLiteral("host"), QStringLiteral("content-length"),
                                       QStringLiteral("connection"), QStringLiteral("accept-encoding")};
        if (!own.contains(it.key())) {
            bare->headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
        }
    }
    bare->body = recorded.value(QStringLiteral("body")).toObject();
    const auto m = monitor();
    const QUrl endpoint = m->fayeClient()->url();
    bare->subscriber = std::make_unique<orv::bench::BareBayeuxClient>(
        endpoint, m->userChannel(),
        [](const QJsonObject& data) {
            for (const QJsonValue& event : data.value(QStringLiteral("events")).toArray()) {
                bare->heard.insert(event[QStringLiteral("message")][QStringLiteral("text")].toString());
            }
        },
        m->subscriptionExtension(endpoint));
    return waitFor([] { return bare->ready(); });
}

void BM_SendToEcho(benchmark::State& state) {
    // The facade's graph comes up only here, after the event benchmarks: its scheduler would
    // otherwise send a delivery mark for each of their events.
    static const bool ready = setUpConversation();
    if (!ready) {
        state.SkipWithError("cannot hold a conversation with the stand-in service");
        return;
    }
    Paired paired(state);
    int sequence = 0;
    for (auto _ : state) {
        interpose();
        applying->muted = false;
        auto message = ORVMessage::init();
        message->setType(ORVMessageTypeText);
        message->setText(QStringLiteral("library %1").arg(++sequence));
        const auto start = Clock::now();
        current()->sendMessage(message);
        const bool echoed = waitFor([&] {
            return message->uploadStatus() == ORVMessageUploadStatusSent && applying->applied.contains(message->messageId());
        });
        if (!echoed) {
            state.SkipWithError("the echo was not applied");
            return;
        }
        const double library =
            std::chrono::duration<double>(std::max(applying->applied.value(message->messageId()), Clock::now()) - start)
                .count();
        applying->muted = true;
        const double reference = bare->sendAndHear(QStringLiteral("bare %1").arg(sequence));
        if (reference < 0) {
            state.SkipWithError("the bare client's event did not arrive");
            return;
        }
        state.SetIterationTime(library);
        paired.add(library, reference);
    }
    applying->muted = false;
    paired.report("a bare QNetworkAccessManager POST of the same request and a QWebSocket Bayeux subscriber "
                  "waiting for its event",
                  1.2);
}

// MARK: Event application

constexpr int EventCount = 1000;
constexpr double T0 = 1'600'000'000.0;
const QString Channel = QStringLiteral("/sdk/apps/app/appusers/me");

class BenchUtilitySettings : public ORVUtilitySettings {
public:
    bool isNetworkAvailable() override { return true; }
    qint64 sizeForFile(const QUrl&) override { return 0; }
    qint64 messageFileSizeLimit() override { return ORVMessageFileSizeLimit; }
    QString getUniqueDeviceIdentifier() override { return QStringLiteral("device-1"); }
    QJsonObject serializedClientInfo() override { return {}; }
};

QJsonObject messageJson(const QString& id, double seconds) {
    return {{QStringLiteral("_id"), id},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("text"), QStringLiteral("Thanks for waiting, your parcel %1 leaves the depot today").arg(id)},
            {QStringLiteral("authorId"), QStringLiteral("agent")},
            {QStringLiteral("role"), QStringLiteral("appMaker")},
            {QStringLiteral("name"), QStringLiteral("Support")},
            {QStringLiteral("received"), T0 + seconds},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("id"), QStringLiteral("device-2")},
                                                   {QStringLiteral("type"), QStringLiteral("api")}}}};
}

QJsonObject participantJson(const QString& userId) {
    return {{QStringLiteral("_id"), userId + QStringLiteral("-p")},
            {QStringLiteral("appUserId"), userId},
            {QStringLiteral("unreadCount"), 0},
            {QStringLiteral("lastRead"), T0}};
}

//! One conversation of `held` messages, stored and listed, and its controller.
struct LiveConversation {
    explicit LiveConversation(int held) {
        user->setUserId(QStringLiteral("me"));
        settings->setAppId(QStringLiteral("app"));
        config->setValidityStatus(ORVConfigValidityStatusValid);
        QJsonArray messages;
        for (int i = 0; i < held; ++i) {
            messages.append(messageJson(QStringLiteral("held%1").arg(i), i));
        }
        conversation->deserialize({{QStringLiteral("_id"), QStringLiteral("c1")},
                                   {QStringLiteral("messages"), messages},
                                   {QStringLiteral("participants"),
                                    QJsonArray{participantJson(QStringLiteral("me")), participantJson(QStringLiteral("agent"))}}});
        base = conversation->messages();
        // As the library's graph sets its stores up.
        storage->setDefersListEntries(true);
        conversation->setPersistence(storage);
        auto list = ORVConversationList::initWithAppId(QStringLiteral("app"), user);
        list->setConversations({conversation->copy()});
        list->setUsers({});
        storage->storeConversationList(list, QString());
        storage->storeConversation(conversation);
        controller = ORVConversationController::initWithFetchScheduler(nullptr, synchronizer, config, settings, utility,
                                                                       storage, conversation, user);
        reset();
    }

    //! Back to the held messages, outside the measure. Replacing the messages wholesale drops
    //! the conversation's index of them; one message added builds it again, as the first event
    //! after a load does in a live conversation.
    void reset() {
        conversation->setMessages(base);
        conversation->addMessage(ORVMessage::initWithDictionary(messageJson(QStringLiteral("warm"), 99999), false));
        storage->storeConversation(conversation);
        QCoreApplication::processEvents();
        orv::platform::FileWriteQueue::shared().flush();
    }

    static std::shared_ptr<ORVStorage> store(const QString& className) {
        return std::make_shared<ORVOrvMessagingSdkStorage>(
            className, std::make_shared<ORVOrvMessagingSdkSerializer>(), std::make_shared<ORVOrvMessagingSdkFileIO>(),
            ORVScopeURLFactory().urlProviderFor(ORVStorageScopeUser), &orv::platform::FileWriteQueue::shared());
    }

    std::shared_ptr<ORVUser> user = std::make_shared<ORVUser>();
    std::shared_ptr<ORVSettings> settings = ORVSettings::settingsWithIntegrationId(QStringLiteral("int1"));
    std::shared_ptr<ORVConfig> config = std::make_shared<ORVConfig>(QStringLiteral("int1"));
    std::shared_ptr<BenchUtilitySettings> utility = std::make_shared<BenchUtilitySettings>();
    std::shared_ptr<ORVConversationStorageManager> storage = ORVConversationStorageManager::initWithStorage(
        ORVConversationStorage::initWithStorage(store(ORVConversation::ArchiveClassName)),
        ORVConversationListStorage::initWithStorage(store(ORVConversationList::ArchiveClassName)));
    // Never asked: every event applies to a conversation in step with its store.
    std::shared_ptr<ORVRemoteObjectSynchronizer> synchronizer =
        std::make_shared<ORVRemoteObjectSynchronizer>(std::make_shared<ORVApiClient>(QStringLiteral("http://127.0.0.1:9")));
    std::shared_ptr<ORVConversation> conversation = ORVConversation::initWithAppId(QStringLiteral("app"), user);
    std::shared_ptr<ORVConversationController> controller;
    ORVConversation::MessageList base;
};

//! The frames of `count` message events of the agent, as the Bayeux server sends them.
QList<QByteArray> frames(int count, int round) {
    QList<QByteArray> result;
    for (int i = 0; i < count; ++i) {
        const QJsonObject event{{QStringLiteral("type"), QStringLiteral("message")},
                                {QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}}},
                                {QStringLiteral("message"), messageJson(QStringLiteral("r%1e%2").arg(round).arg(i), 100000 + i)}};
        result.append(compact(QJsonArray{QJsonObject{{QStringLiteral("channel"), Channel},
                                                     {QStringLiteral("id"), QString::number(i)},
                                                     {QStringLiteral("data"), QJsonObject{{QStringLiteral("events"), QJsonArray{event}}}}}}));
    }
    return result;
}

//! The library's run: each frame parsed as the Bayeux client parses it and handed to the
//! controller as the monitor hands it; what the events posted to the main thread runs too.
double applyFrames(LiveConversation& live, const QList<QByteArray>& batch) {
    const auto start = Clock::now();
    for (const QByteArray& frame : batch) {
        const QJsonArray messages = QJsonDocument::fromJson(frame).array();
        for (const QJsonValue& message : messages) {
            live.controller->onMessageReceived(message[QStringLiteral("data")].toObject(),
                                               message[QStringLiteral("channel")].toString());
        }
    }
    QCoreApplication::processEvents();
    return secondsSince(start);
}

//! The reference: the same frames parsed with QJsonDocument, down to each event's message.
double parseFrames(const QList<QByteArray>& batch) {
    const auto start = Clock::now();
    for (const QByteArray& frame : batch) {
        const QJsonArray messages = QJsonDocument::fromJson(frame).array();
        for (const QJsonValue& message : messages) {
            const QJsonArray events = message[QStringLiteral("data")][QStringLiteral("events")].toArray();
            for (const QJsonValue& event : events) {
                benchmark::DoNotOptimize(event[QStringLiteral("message")][QStringLiteral("_id")].toString().size());
            }
        }
    }
    return secondsSince(start);
}

void BM_EventApplication(benchmark::State& state) {
    const int held = static_cast<int>(state.range(0));
    LiveConversation live(held);
    Paired paired(state);
    int round = 0;
    for (auto _ : state) {
        const QList<QByteArray> batch = frames(EventCount, ++round);
        const double library = applyFrames(live, batch);
        const double reference = parseFrames(batch);
        if (live.conversation->messageCount() != held + 1 + EventCount) {
            state.SkipWithError("an event was not applied");
            return;
        }
        state.SetIterationTime(library);
        paired.add(library, reference);
        live.reset();
    }
    state.SetItemsProcessed(state.iterations() * EventCount);
    paired.report("parsing the same 1,000 frames with QJsonDocument", 3.0);
}

//! The same application in both conversations, one after the other in every iteration: the
//! 10,000-message conversation's time beside the 100-message one's.
void BM_EventApplicationLength(benchmark::State& state) {
    LiveConversation longer(10000);
    LiveConversation shorter(100);
    Paired paired(state);
    int round = 0;
    for (auto _ : state) {
        const QList<QByteArray> batch = frames(EventCount, ++round);
        const double library = applyFrames(longer, batch);
        const double reference = applyFrames(shorter, batch);
        state.SetIterationTime(library);
        paired.add(library, reference);
        longer.reset();
        shorter.reset();
    }
    paired.report("the same 1,000 events applied in a 100-message conversation", 1.3);
}

BENCHMARK(BM_EventApplication)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EventApplicationLength)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SendToEcho)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The library's files go to a home of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    StandInService standIn;
    QString reason;
    if (!standIn.start(&reason)) {
        std::fprintf(stderr, "cannot start the stand-in service: %s\n", qPrintable(reason));
        return 1;
    }
    service = &standIn;
    std::printf("BM_SendToEcho: sendMessage to its realtime echo applied in the conversation (library_us), beside\n"
                "a bare QNetworkAccessManager POST of the same request and a QWebSocket subscriber hearing its event.\n"
                "BM_EventApplication/N: 1,000 message events from their frames to the N-message conversation, the\n"
                "main thread's time (saves coalesce onto the writer thread), beside QJsonDocument parsing the frames.\n"
                "BM_EventApplicationLength: the same in 10,000 messages beside 100 messages.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete bare;
    bare = nullptr;
    OrvMessagingSdk::destroy();
    orv::platform::FileWriteQueue::shared().flush();
    service = nullptr;
    return 0;
}
