// Costs of the conversation's data path: merging a page of the service into held conversations of
// growing size, archiving and reading back a large conversation, and decoding a page from JSON.
// Merges report their growth (the fit of benchmark's complexity estimate): it must stay within
// n log n of the held conversation's size.

#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/store/KeyedArchive.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr double BaseSeconds = 1'600'000'000.0;

QJsonObject messageJson(qint64 index) {
    return QJsonObject{
        {QStringLiteral("_id"), QStringLiteral("m%1").arg(index, 8, 10, QLatin1Char('0'))},
        {QStringLiteral("type"), QStringLiteral("text")},
        {QStringLiteral("text"), QStringLiteral("Message number %1 of the conversation").arg(index)},
        {QStringLiteral("authorId"), index % 3 == 0 ? QStringLiteral("me") : QStringLiteral("agent")},
        {QStringLiteral("role"), index % 3 == 0 ? QStringLiteral("appUser") : QStringLiteral("appMaker")},
        {QStringLiteral("name"), QStringLiteral("Agent")},
        {QStringLiteral("received"), BaseSeconds + static_cast<double>(index)},
    };
}

// Messages [first, first + count) as a reply; an older page carries the "next" flag.
QJsonObject page(qint64 first, qint64 count, bool older) {
    QJsonArray messages;
    for (qint64 i = first; i < first + count; ++i) {
        messages.append(messageJson(i));
    }
    QJsonObject reply{{QStringLiteral("messages"), messages}, {QStringLiteral("previous"), true}};
    if (older) {
        reply.insert(QStringLiteral("next"), true);
    } else {
        reply.insert(QStringLiteral("conversation"), QJsonObject{{QStringLiteral("_id"), QStringLiteral("c1")}});
    }
    return reply;
}

std::shared_ptr<ORVUser> benchUser() {
    auto user = std::make_shared<ORVUser>();
    user->setUserId(QStringLiteral("me"));
    return user;
}

// A conversation holding messages [100, 100 + size): an older page of 100 fits before them.
std::shared_ptr<ORVConversation> heldConversation(qint64 size) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), benchUser());
    conversation->deserialize(page(100, size, false));
    return conversation;
}

void BM_MergeOlderPage(benchmark::State& state) {
    const qint64 size = state.range(0);
    auto conversation = heldConversation(size);
    const auto held = conversation->messages();
    const QJsonObject older = page(0, 100, true);
    for (auto _ : state) {
        state.PauseTiming();
        conversation->setMessages(held);
        state.ResumeTiming();
        conversation->deserialize(older);
        benchmark::DoNotOptimize(conversation->messageCount());
    }
    state.SetComplexityN(size);
}

void BM_MergeFreshPage(benchmark::State& state) {
    // A refresh naming the newest 100 messages rebuilds the list around the user's pending ones.
    const qint64 size = state.range(0);
    auto conversation = heldConversation(size);
    const auto held = conversation->messages();
    const QJsonObject fresh = page(size, 100, false);
    for (auto _ : state) {
        state.PauseTiming();
        conversation->setMessages(held);
        state.ResumeTiming();
        conversation->deserialize(fresh);
        benchmark::DoNotOptimize(conversation->messageCount());
    }
    state.SetComplexityN(size);
}

void BM_ArchiveConversation(benchmark::State& state) {
    auto conversation = heldConversation(state.range(0));
    for (auto _ : state) {
        const QByteArray data = orv::platform::KeyedArchive::archivedData(*conversation);
        benchmark::DoNotOptimize(data.size());
    }
    state.SetComplexityN(state.range(0));
}

void BM_UnarchiveConversation(benchmark::State& state) {
    auto conversation = heldConversation(state.range(0));
    const QByteArray data = orv::platform::KeyedArchive::archivedData(*conversation);
    const QStringList allowed{ORVConversation::ArchiveClassName};
    for (auto _ : state) {
        auto read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversation>(data, allowed);
        benchmark::DoNotOptimize(read.get());
    }
    state.SetComplexityN(state.range(0));
}

void BM_DecodePageFromJson(benchmark::State& state) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), benchUser());
    const QByteArray bytes = QJsonDocument(page(0, 100, true)).toJson(QJsonDocument::Compact);
    for (auto _ : state) {
        const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
        const auto messages = conversation->createMessagesFromObject(reply, conversation);
        benchmark::DoNotOptimize(messages.size());
    }
}

} // namespace

BENCHMARK(BM_MergeOlderPage)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeFreshPage)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchiveConversation)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnarchiveConversation)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePageFromJson)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
