// Row heights as the messaging view computes them, every cache emptied before each run (not
// timed), in the same run as their references (see PairedBench.h):
//   - 10,000 text messages beside a bare QTextLayout of the same texts at the same width
//     (goal within 1.5x);
//   - 10,000 messages of every kind, cost per message beside 1,000 of them (goal within 1.1x:
//     a row's height must not depend on the conversation's length);
//   - with the table loaded (not timed), laying out and drawing a screenful and scrolling it
//     frame by frame through 10,000 grouped messages beside 100 of them (goal within 1.1x:
//     cell reuse keeps a frame's cost independent of the length).

#include "BenchSupport.h"
#include "PairedBench.h"

#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVMessageItem.h"
#include "platform/core/Clock.h"
#include "platform/kit/Make.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVMVMessagingViewController.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>

using orv::bench::Paired;
namespace kit = orv::platform::kit;

namespace {

//! A messaging view over a fixed list, computing its own heights.
class ListMessagingView : public ORVMVMessagingViewController {
public:
    ORVMVMessageList rows;
    ORVMVMessageList messages() const override { return rows; }
};

QDateTime at(int i) {
    return QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC).addSecs(60 * i);
}

//! Distinct texts, so that no message is measured from another's cache entry.
QString textFor(int i) {
    static const QStringList texts = messageTexts();
    return QStringLiteral("%1 %2").arg(i).arg(texts[i % texts.size()]);
}

ORVMessagePtr textMessage(int i) {
    auto message = ORVMessage::initWithText(textFor(i));
    message->setMessageId(QStringLiteral("m%1").arg(i));
    message->setDate(at(i));
    message->setIsFromCurrentUser(i % 3 == 0);
    message->setUploadStatus(ORVMessageUploadStatusSent);
    return message;
}

ORVMessageItemPtr card(int i) {
    auto item = ORVMessageItem::initWithDictionary(QJsonObject{{QStringLiteral("title"), QStringLiteral("Card %1").arg(i)}});
    item->setItemDescription(QStringLiteral("A short description"));
    item->setActions({ORVMessageAction::initWithDictionary(QJsonObject{{QStringLiteral("_id"), QStringLiteral("a%1").arg(i)},
        {QStringLiteral("type"), QStringLiteral("postback")}, {QStringLiteral("text"), QStringLiteral("Choose")}})});
    return item;
}

//! Every kind in turn: text, image, location, carousel, list, file.
ORVMessagePtr mixedMessage(int i) {
    auto message = textMessage(i);
    switch (i % 6) {
    case 1:
        message->setType(ORVMessageTypeImage);
        break;
    case 2:
        message->setType(ORVMessageTypeLocation);
        message->setText(QString());
        message->setCoordinates(ORVCoordinates::initWithLatitude(52.52, 13.40));
        break;
    case 3:
    case 4:
        message->setType(i % 6 == 3 ? ORVMessageTypeCarousel : ORVMessageTypeList);
        message->setText(QString());
        message->setItems({card(i), card(i + 1)});
        break;
    case 5:
        message->setType(ORVMessageTypeFile);
        message->setText(QStringLiteral("report-%1.pdf").arg(i));
        message->setMediaSize(1000 + i);
        break;
    default:
        break;
    }
    return message;
}

//! A messaging view shown in its own window and loaded, as an app holds it.
struct Shown {
    std::shared_ptr<kit::Window> window = kit::Window::make(QSizeF(375, 667));
    std::shared_ptr<ListMessagingView> view = kit::make<ListMessagingView>();

    explicit Shown(ORVMVMessageList rows) {
        view->rows = std::move(rows);
        window->setRootViewController(view);
        window->makeKeyAndVisible();
        kit::testing::flush();
    }
    void emptyCaches() {
        view->vendingMachine()->cache()->clear();
        view->carouselSizeCache()->clear();
    }
    double heights() {
        double total = 0;
        for (int i = 0; i < view->rows.size(); ++i) {
            total += view->heightForMessageForIndex(i).value_or(0);
        }
        return total;
    }
};

ORVMVMessageList listOf(int count, ORVMessagePtr (*make)(int)) {
    ORVMVMessageList list;
    for (int i = 0; i < count; ++i) {
        list.append(make(i));
    }
    return list;
}

void BM_TextHeightsCold(benchmark::State& state) {
    Shown shown(listOf(10000, textMessage));
    QStringList texts;
    for (const auto& message : shown.view->rows) {
        texts << message->text();
    }
    // The factory's font, paragraph spacing and the bubble's text width.
    const QFont font = ORVTextViewVendingMachine::messageFont().qfont();
    const double width = shown.view->messageMaxWidthForMessage(shown.view->rows.first().get());
    Paired paired(state);
    for (auto _ : state) {
        shown.emptyCaches();
        paired.library([&] { benchmark::DoNotOptimize(shown.heights()); });
        paired.reference([&] {
            double total = 0;
            for (const QString& text : texts) {
                total += bareLayoutHeight(text, font, width, 1.05);
            }
            benchmark::DoNotOptimize(total);
        });
    }
    paired.report("bare QTextLayout of the same 10,000 texts", 1.5);
    state.SetItemsProcessed(state.iterations() * 10000);
}

double timedHeights(Shown& shown) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(shown.heights());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MixedHeightsCold(benchmark::State& state) {
    Shown large(listOf(10000, mixedMessage));
    Shown small(listOf(1000, mixedMessage));
    Paired paired(state);
    for (auto _ : state) {
        large.emptyCaches();
        small.emptyCaches();
        // Alternating which goes first keeps warm-up from favouring either.
        const bool largeFirst = state.iterations() % 2 == 0;
        const double first = timedHeights(largeFirst ? large : small);
        const double second = timedHeights(largeFirst ? small : large);
        const double perLarge = (largeFirst ? first : second) / 10000;
        const double perSmall = (largeFirst ? second : first) / 1000;
        state.SetIterationTime(perLarge * 10000);
        paired.add(perLarge, perSmall);
    }
    paired.report("cost per message of 1,000 mixed messages (times are per message)", 1.1);
    state.SetItemsProcessed(state.iterations() * 10000);
}

//! A conversation of authors taking turns in runs of three, a minute apart across days.
ORVMessagePtr groupedMessage(int i) {
    auto message = textMessage(i);
    message->setIsFromCurrentUser((i / 3) % 2 == 0);
    message->setDisplayName(message->isFromCurrentUser() ? QStringLiteral("Me") : QStringLiteral("Ada"));
    message->setUserId(message->isFromCurrentUser() ? QStringLiteral("me") : QStringLiteral("u1"));
    message->setDate(at(i * 7));
    return message;
}

constexpr int Frames = 60;
constexpr double FrameStep = 40; // points per frame, a brisk scroll

//! Lays out and draws the screen at the bottom, then frame by frame upwards. Returns the
//! seconds per frame.
double scrollThrough(Shown& shown) {
    kit::TableView& table = *shown.view->tableView();
    const double bottom = std::max(0.0, table.contentSize().height() - table.bounds().height());
    double drawn = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame <= Frames; ++frame) {
        table.setContentOffset(QPointF(0, std::max(0.0, bottom - frame * FrameStep)));
        drawn += kit::testing::render(*shown.window).width();
    }
    benchmark::DoNotOptimize(drawn);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / (Frames + 1);
}

void BM_ScrollFrames(benchmark::State& state) {
    // Both loaded (the reload not timed) before the first frame.
    Shown large(listOf(10000, groupedMessage));
    Shown small(listOf(100, groupedMessage));
    Paired paired(state);
    for (auto _ : state) {
        const double perLarge = scrollThrough(large);
        const double perSmall = scrollThrough(small);
        state.SetIterationTime(perLarge * (Frames + 1));
        paired.add(perLarge, perSmall);
    }
    paired.report("the same frames of a 100-message conversation (times are per frame)", 1.1);
}

BENCHMARK(BM_TextHeightsCold)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedHeightsCold)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runViewBenchmarks(argc, argv);
}
