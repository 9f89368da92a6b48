// The Bayeux client's cost over a bare QWebSocket reading the same frames from a local faye
// server: the round trip of one publish from the server's own faye client to delivery, and the
// events per second delivered from a burst. Starts faye itself (node from PATH).
#include "../tests/support/FayeServer.h"
#include "engine/realtime/ORVQVFayeClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QWebSocket>

#include <cstdio>

namespace {

using orv::test::FayeServer;

const QString ClientChannel = QStringLiteral("/bench/client");
const QString RawChannel = QStringLiteral("/bench/raw");
constexpr int BurstSize = 500;

FayeServer* server = nullptr;
std::shared_ptr<ORVQVFayeClient> client;
qint64 clientDelivered = 0;
QWebSocket* raw = nullptr;
qint64 rawDelivered = 0;

QString scriptPath() {
    const QString fromEnvironment = qEnvironmentVariable("ORV_FAYE_SERVER_SCRIPT");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() +
           QStringLiteral("/../testing/service/faye-server.js");
}

QString frame(const QJsonObject& message) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact));
}

bool connectClient() {
    client = ORVQVFayeClient::clientWithURL(server->url());
    bool subscribed = false;
    client->subscribeToChannel(
        ClientChannel, [&subscribed] { subscribed = true; }, {},
        [](const QJsonObject&) { ++clientDelivered; });
    client->connect();
    return FayeServer::spin([&] { return subscribed; });
}

// The least a raw socket must do to receive the channel: handshake, keep one connect
// outstanding, subscribe; every other frame is only counted.
bool connectRaw() {
    raw = new QWebSocket;
    auto clientId = std::make_shared<QString>();
    auto subscribed = std::make_shared<bool>(false);
    QObject::connect(raw, &QWebSocket::connected, raw, [] {
        raw->sendTextMessage(
            frame({{QStringLiteral("channel"), QStringLiteral("/meta/handshake")},
                   {QStringLiteral("version"), QStringLiteral("1.0")},
                   {QStringLiteral("supportedConnectionTypes"), QJsonArray{QStringLiteral("websocket")}}}));
    });
    QObject::connect(raw, &QWebSocket::textMessageReceived, raw, [clientId, subscribed](const QString& text) {
        if (!clientId->isEmpty() && !text.contains(QLatin1String("\"/meta/"))) {
            ++rawDelivered;
            return;
        }
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).array().first().toObject();
        const QString channel = reply.value(QStringLiteral("channel")).toString();
        if (channel == QLatin1String("/meta/handshake")) {
            *clientId = reply.value(QStringLiteral("clientId")).toString();
        }
        const auto sendConnect = [clientId] {
            raw->sendTextMessage(frame({{QStringLiteral("channel"), QStringLiteral("/meta/connect")},
                                        {QStringLiteral("clientId"), *clientId},
                                        {QStringLiteral("connectionType"), QStringLiteral("websocket")}}));
        };
        if (channel == QLatin1String("/meta/handshake")) {
            sendConnect();
            raw->sendTextMessage(frame({{QStringLiteral("channel"), QStringLiteral("/meta/subscribe")},
                                        {QStringLiteral("clientId"), *clientId},
                                        {QStringLiteral("subscription"), RawChannel}}));
        } else if (channel == QLatin1String("/meta/connect")) {
            sendConnect();
        } else if (channel == QLatin1String("/meta/subscribe")) {
            *subscribed = true;
        }
    });
    raw->open(server->url());
    return FayeServer::spin([subscribed] { return *subscribed; });
}

void roundTrip(benchmark::State& state, const QString& channel, qint64& delivered) {
    qint64 sequence = 0;
    for (auto _ : state) {
        const qint64 target = delivered + 1;
        if (!server->publish(channel, QJsonObject{{QStringLiteral("seq"), ++sequence}}) ||
            !FayeServer::spin([&] { return delivered >= target; })) {
            state.SkipWithError("publish was not delivered");
            return;
        }
    }
}

void burst(benchmark::State& state, const QString& channel, qint64& delivered) {
    const QJsonObject data{
        {QStringLiteral("events"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                {QStringLiteral("text"), QStringLiteral("a line of text")}}}}};
    for (auto _ : state) {
        const qint64 target = delivered + BurstSize;
        if (!server->publish(channel, data, BurstSize) ||
            !FayeServer::spin([&] { return delivered >= target; })) {
            state.SkipWithError("burst was not delivered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * BurstSize);
}

void BM_PublishRoundTrip_Client(benchmark::State& state) {
    roundTrip(state, ClientChannel, clientDelivered);
}
void BM_PublishRoundTrip_RawWebSocket(benchmark::State& state) {
    roundTrip(state, RawChannel, rawDelivered);
}
void BM_EventsPerSecond_Client(benchmark::State& state) {
    burst(state, ClientChannel, clientDelivered);
}
void BM_EventsPerSecond_RawWebSocket(benchmark::State& state) {
    burst(state, RawChannel, rawDelivered);
}

BENCHMARK(BM_PublishRoundTrip_Client)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PublishRoundTrip_RawWebSocket)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_EventsPerSecond_Client)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EventsPerSecond_RawWebSocket)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    FayeServer faye(scriptPath());
    if (!faye.start()) {
        std::fprintf(stderr, "cannot start faye: %s\n", qPrintable(faye.errorString()));
        return 1;
    }
    server = &faye;
    if (!connectClient() || !connectRaw()) {
        std::fprintf(stderr, "cannot subscribe to faye\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    client.reset();
    delete raw;
    server = nullptr;
    return 0;
}
