// Costs of the conversation's data path, each beside the bare Qt way of doing the same job in
// the same run (see PairedBench.h): merging a page of the service into held conversations of
// 1k, 10k and 100k messages (beside a stable sort of the held messages by date), archiving and
// reading back a large conversation (beside QCborValue's own writing and reading of the same
// values) and decoding a page from JSON (beside QJsonDocument and a walk of the same bytes).
// The merges time the merge alone: the page's records are built before the clock starts. The
// older-page merge and its sort each start with cold caches, so that its growth from 10k to
// 100k held messages compares the work, not which size happens to stay in the caches.

#include "PairedBench.h"

#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"
#include "platform/store/KeyedArchive.h"

#include <benchmark/benchmark.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

using orv::bench::Paired;

constexpr double BaseSeconds = 1'600'000'000.0;
constexpr qint64 PageSize = 100;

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

// A conversation holding messages [PageSize, PageSize + size): an older page fits before them.
std::shared_ptr<ORVConversation> heldConversation(qint64 size) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), benchUser());
    conversation->deserialize(page(PageSize, size, false));
    return conversation;
}

// The reference of the merges: what the held messages cost to order by date, each date read
// once (as a careful sort would), the order kept for equal dates.
void sortHeld(const ORVConversation::MessageList& held) {
    std::vector<std::pair<qint64, const ORVConversation::MessagePtr*>> keyed;
    keyed.reserve(static_cast<size_t>(held.size()));
    for (const auto& message : held) {
        keyed.emplace_back(message->date().toMSecsSinceEpoch(), &message);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ORVConversation::MessageList sorted;
    sorted.reserve(held.size());
    for (const auto& entry : keyed) {
        sorted.append(*entry.second);
    }
    benchmark::DoNotOptimize(sorted.constData());
}

const std::string SortReference = "std::stable_sort of the held messages by date (each read once) into a new list";

// Writes over more memory than the machine's caches hold, so the next timed run starts cold,
// whatever the held conversation's size: the merge's growth then compares like with like.
void evictCaches() {
    static std::vector<char> buffer(48 << 20);
    static char round = 0;
    std::fill(buffer.begin(), buffer.end(), ++round);
    benchmark::DoNotOptimize(buffer.data());
}

void BM_MergeOlderPage(benchmark::State& state) {
    // 100 messages older than every held one, merged in front of them. The page's records are
    // built afresh before the clock starts, as a reply's are right before its merge, and the
    // page is taken out of the list again after it stops. Both timed runs start cold.
    const qint64 size = state.range(0);
    auto conversation = heldConversation(size);
    const auto held = conversation->messages();
    const QJsonObject older = page(0, PageSize, true);
    QList<qsizetype> pagePositions(PageSize);
    std::iota(pagePositions.begin(), pagePositions.end(), 0);
    Paired paired(state);
    for (auto _ : state) {
        evictCaches();
        paired.reference([&] { sortHeld(held); });
        evictCaches();
        const auto built = conversation->createMessagesFromObject(older, conversation);
        paired.library([&] { conversation->mergeMessages(older, built); });
        if (conversation->messageCount() != size + PageSize) {
            state.SkipWithError("the older page was not merged");
            return;
        }
        conversation->removeMessagesAtIndexes(pagePositions);
    }
    state.SetComplexityN(size);
    // The ratio's target is set at 10k held messages; the other sizes show the growth.
    paired.report(SortReference, size == 10000 ? 0.5 : 0);
}

void BM_MergeFreshPage(benchmark::State& state) {
    // A refresh naming the newest 100 messages replaces the held list with them (and the user's
    // pending messages); the held list is put back after the clock stops.
    const qint64 size = state.range(0);
    auto conversation = heldConversation(size);
    const auto held = conversation->messages();
    const QJsonObject fresh = page(size, PageSize, false);
    Paired paired(state);
    for (auto _ : state) {
        paired.reference([&] { sortHeld(held); });
        const auto built = conversation->createMessagesFromObject(fresh, conversation);
        paired.library([&] { conversation->mergeMessages(fresh, built); });
        if (conversation->messageCount() != PageSize) {
            state.SkipWithError("the fresh page did not replace the held list");
            return;
        }
        conversation->setMessages(held);
    }
    state.SetComplexityN(size);
    paired.report(SortReference, 0, "a refresh: the page of the newest 100 replaces the held list");
}

// Visits every value of a CBOR tree, reading each as its type's accessor gives it.
void walk(const QCborValue& value, qint64& sink) {
    switch (value.type()) {
    case QCborValue::Array:
        for (const QCborValue& item : value.toArray()) {
            walk(item, sink);
        }
        break;
    case QCborValue::Map: {
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            sink += it.key().toString().size();
            walk(it.value(), sink);
        }
        break;
    }
    case QCborValue::Tag:
        sink += static_cast<qint64>(value.tag());
        walk(value.taggedValue(), sink);
        break;
    case QCborValue::String:
        sink += value.toString().size();
        break;
    case QCborValue::Integer:
        sink += value.toInteger();
        break;
    case QCborValue::Double:
        sink += static_cast<qint64>(value.toDouble());
        break;
    case QCborValue::DateTime:
        sink += value.toDateTime().toMSecsSinceEpoch();
        break;
    default:
        sink += value.isTrue() ? 1 : 0;
        break;
    }
}

void BM_ArchiveConversation(benchmark::State& state) {
    auto conversation = heldConversation(state.range(0));
    // The reference writes a tree of the same values (the archive read back as CBOR).
    const QCborValue tree = QCborValue::fromCbor(orv::platform::KeyedArchive::archivedData(*conversation));
    Paired paired(state);
    for (auto _ : state) {
        QByteArray data;
        paired.library([&] { data = orv::platform::KeyedArchive::archivedData(*conversation); });
        benchmark::DoNotOptimize(data.size());
        QByteArray written;
        paired.reference([&] { written = tree.toCbor(); });
        benchmark::DoNotOptimize(written.size());
    }
    paired.report("QCborValue::toCbor of an existing tree of the same values", 1.5);
}

// Whether the read conversation holds the same messages as the written one, in the same order.
bool sameMessages(const ORVConversation& read, const ORVConversation& written) {
    const auto a = read.messages();
    const auto b = written.messages();
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin(), [](const auto& x, const auto& y) {
               return x->isEqual(*y) && x->text() == y->text() && x->date() == y->date() && x->role() == y->role() &&
                      x->type() == y->type() && x->uploadStatus() == y->uploadStatus();
           });
}

void BM_UnarchiveConversation(benchmark::State& state) {
    const qint64 size = state.range(0);
    auto conversation = heldConversation(size);
    const QByteArray data = orv::platform::KeyedArchive::archivedData(*conversation);
    const QStringList allowed{ORVConversation::ArchiveClassName};
    Paired paired(state);
    for (auto _ : state) {
        // Both results are destroyed after the clock stops, and the library's is checked then.
        std::shared_ptr<ORVConversation> read;
        paired.library([&] { read = orv::platform::KeyedArchive::unarchivedObjectOfClass<ORVConversation>(data, allowed); });
        if (!read || !sameMessages(*read, *conversation)) {
            state.SkipWithError("the archive did not read back");
            return;
        }
        QCborValue tree;
        qint64 sink = 0;
        paired.reference([&] {
            tree = QCborValue::fromCbor(data);
            walk(tree, sink);
        });
        benchmark::DoNotOptimize(sink);
    }
    paired.report("QCborValue::fromCbor of the same bytes plus a walk reading every value", 1.15);
}

// Visits every message of a page, reading each value as its type's accessor gives it.
qint64 walkPage(const QJsonObject& reply) {
    qint64 sink = 0;
    for (const QJsonValue& element : reply.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject message = element.toObject();
        for (auto it = message.constBegin(); it != message.constEnd(); ++it) {
            const QJsonValue value = it.value();
            sink += it.key().size();
            if (value.isString()) {
                sink += value.toString().size();
            } else if (value.isDouble()) {
                sink += static_cast<qint64>(value.toDouble());
            } else {
                sink += value.isBool() ? 1 : 0;
            }
        }
    }
    return sink;
}

void BM_DecodePageFromJson(benchmark::State& state) {
    auto conversation = ORVConversation::initWithAppId(QStringLiteral("app"), benchUser());
    const QByteArray bytes = QJsonDocument(page(0, PageSize, true)).toJson(QJsonDocument::Compact);
    Paired paired(state);
    for (auto _ : state) {
        ORVConversation::MessageList messages;
        paired.library([&] {
            const QJsonObject reply = QJsonDocument::fromJson(bytes).object();
            messages = conversation->createMessagesFromObject(reply, conversation);
        });
        if (messages.size() != PageSize) {
            state.SkipWithError("the page did not decode");
            return;
        }
        qint64 sink = 0;
        paired.reference([&] { sink = walkPage(QJsonDocument::fromJson(bytes).object()); });
        benchmark::DoNotOptimize(sink);
    }
    paired.report("QJsonDocument::fromJson of the same bytes plus a walk reading every value", 1.5);
}

} // namespace

BENCHMARK(BM_MergeOlderPage)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(300)->Complexity()->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeFreshPage)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity()->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchiveConversation)->Arg(10000)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnarchiveConversation)->Arg(10000)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePageFromJson)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("Each figure is the library's time; reference_us is the reference's time in the same iterations,\n"
                "ratio = library / reference, target = the highest ratio allowed.\n"
                "The merges must also grow less than 2x from 10k to 100k held messages.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
