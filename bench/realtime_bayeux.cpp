// The Bayeux client's cost over a bare QWebSocket client reading the same frames from a local
// faye server. A second bare Bayeux client on its own thread publishes; both receivers run on
// the main thread, one after the other in every iteration:
// - the time from a publish leaving the publisher to the receiver's handler holding its data;
// - a burst of 500 publishes: wall time from the first publish to the last delivery, and the
//   main thread's CPU time per delivered event (the receiving work itself).
// Waiting sleeps in the event loop. Starts faye itself (node from PATH).
#include "../tests/support/FayeServer.h"
#include "BareBayeuxClient.h"
#include "EventLoopWait.h"
#include "PairedBench.h"
#include "engine/realtime/ORVQVFayeClient.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

using orv::bench::Paired;
using orv::test::FayeServer;
using BareClient = orv::bench::BareBayeuxClient;

const QString ClientChannel = QStringLiteral("/bench/client");
const QString RawChannel = QStringLiteral("/bench/raw");
constexpr int BurstSize = 500;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

using orv::bench::waitFor;

// The publisher: a bare client on its own thread, so its work stays off the main thread.
class Publisher {
public:
    explicit Publisher(const QUrl& url) {
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(&context_, [this, url] { client_ = new BareClient(url, QString(), {}); },
                                  Qt::BlockingQueuedConnection);
    }
    ~Publisher() {
        QMetaObject::invokeMethod(&context_, [this] { delete client_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool ready() const { return client_->ready(); }

    //! Starts publishing on the publisher's thread; firstSent() then tells when the first left.
    void publish(const QString& channel, const QJsonObject& data, int count) {
        firstSent_ = 0;
        QMetaObject::invokeMethod(&context_, [this, channel, data, count] {
            firstSent_ = client_->publish(channel, data, count);
        });
    }
    qint64 firstSent() const { return firstSent_.load(); }

private:
    QThread thread_;
    QObject context_;
    BareClient* client_ = nullptr;
    std::atomic<qint64> firstSent_{0};
};

struct Receiver {
    QString channel;
    qint64 delivered = 0;
    qint64 lastDeliveryNs = 0;

    void take(const QJsonObject& data) {
        benchmark::DoNotOptimize(data.size());
        lastDeliveryNs = nowNs();
        ++delivered;
    }
};

FayeServer* server = nullptr;
Publisher* publisher = nullptr;
std::shared_ptr<ORVQVFayeClient> client;
BareClient* bare = nullptr;
Receiver clientReceiver{ClientChannel};
Receiver bareReceiver{RawChannel};

QString scriptPath() {
    const QString fromEnvironment = qEnvironmentVariable("ORV_FAYE_SERVER_SCRIPT");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStringLiteral(ORV_SOURCE_DIR "/testing/service/faye-server.js");
}

bool connectAll() {
    publisher = new Publisher(server->url());
    client = ORVQVFayeClient::clientWithURL(server->url());
    bool subscribed = false;
    client->subscribeToChannel(
        ClientChannel, [&subscribed] { subscribed = true; }, {},
        [](const QJsonObject& data) { clientReceiver.take(data); });
    client->connect();
    bare = new BareClient(server->url(), RawChannel, [](const QJsonObject& data) { bareReceiver.take(data); });
    return waitFor([&] { return subscribed && bare->ready() && publisher->ready(); });
}

struct Delivery {
    bool ok = false;
    double wallSeconds = 0;  // first publish to last delivery
    double cpuSeconds = 0;   // the main thread's, meanwhile
};

Delivery deliver(Receiver& receiver, const QJsonObject& data, int count) {
    const qint64 target = receiver.delivered + count;
    const double cpuBefore = threadCpuSeconds();
    publisher->publish(receiver.channel, data, count);
    Delivery result;
    result.ok = waitFor([&] { return receiver.delivered >= target; });
    result.cpuSeconds = threadCpuSeconds() - cpuBefore;
    result.wallSeconds = static_cast<double>(receiver.lastDeliveryNs - publisher->firstSent()) / 1e9;
    return result;
}

void BM_PublishToHandler(benchmark::State& state) {
    Paired paired(state);
    qint64 sequence = 0;
    for (auto _ : state) {
        const QJsonObject data{{QStringLiteral("seq"), ++sequence}};
        const Delivery library = deliver(clientReceiver, data, 1);
        const Delivery reference = deliver(bareReceiver, data, 1);
        if (!library.ok || !reference.ok) {
            state.SkipWithError("a publish was not delivered");
            return;
        }
        state.SetIterationTime(library.wallSeconds);
        paired.add(library.wallSeconds, reference.wallSeconds);
    }
    paired.report("a bare QWebSocket Bayeux client parsing each frame and handing over its data", 1.1);
}

void BM_EventsPerSecond(benchmark::State& state) {
    const QJsonObject data{
        {QStringLiteral("events"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                {QStringLiteral("text"), QStringLiteral("a line of text")}}}}};
    Paired paired(state);
    double libraryWall = 0;
    double referenceWall = 0;
    for (auto _ : state) {
        const Delivery library = deliver(clientReceiver, data, BurstSize);
        const Delivery reference = deliver(bareReceiver, data, BurstSize);
        if (!library.ok || !reference.ok) {
            state.SkipWithError("a burst was not delivered");
            return;
        }
        state.SetIterationTime(library.wallSeconds);
        libraryWall += library.wallSeconds;
        referenceWall += reference.wallSeconds;
        // The ratio compares the main thread's CPU time per event.
        paired.add(library.cpuSeconds / BurstSize, reference.cpuSeconds / BurstSize);
    }
    state.SetItemsProcessed(state.iterations() * BurstSize);
    const auto events = static_cast<double>(state.iterations()) * BurstSize;
    state.counters["wall_ratio"] = referenceWall > 0 ? libraryWall / referenceWall : 0;
    state.counters["reference_events_per_s"] = referenceWall > 0 ? events / referenceWall : 0;
    paired.report("main-thread CPU per event of a bare QWebSocket Bayeux client parsing each frame", 1.1);
}

BENCHMARK(BM_PublishToHandler)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_EventsPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FayeServer faye(scriptPath());
    if (!faye.start()) {
        std::fprintf(stderr, "cannot start faye: %s\n", qPrintable(faye.errorString()));
        return 1;
    }
    server = &faye;
    if (!connectAll()) {
        std::fprintf(stderr, "cannot subscribe to faye\n");
        return 1;
    }
    std::printf("BM_PublishToHandler: time from a publish to the handler (library_us) beside the bare client's.\n"
                "BM_EventsPerSecond: wall time of a burst of %d, first publish to last delivery; library_us and\n"
                "reference_us are the main thread's CPU time per event, and ratio compares them.\n",
                BurstSize);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    client.reset();
    delete bare;
    delete publisher;
    server = nullptr;
    return 0;
}
