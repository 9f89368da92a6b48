// Row heights come from the text-view factory's measurements: 1,000 distinct message texts
// measured at 240 points with the cache emptied before each run (every text laid out), and
// again with the cache filled (every text a lookup), each beside a bare QTextLayout of the same
// strings in the same font, line spacing and width. Goals: cold within 1.5x of the bare layout,
// warm at most 0.05x of it.

#include "BenchSupport.h"

#include "model/ORVMessage.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double Width = 240;
// The factory's paragraph style.
constexpr double LineSpacing = 1.05;

QList<ORVMessagePtr> messages() {
    QList<ORVMessagePtr> list;
    for (const QString& text : messageTexts()) {
        list << ORVMessage::initWithText(text);
    }
    return list;
}

double measureAll(ORVTextViewVendingMachine& machine, const QList<ORVMessagePtr>& list) {
    double height = 0;
    for (const auto& message : list) {
        height += machine.sizeForMessage(message.get(), Width).height();
    }
    return height;
}

void BM_FactoryMeasuringCold(benchmark::State& state) {
    const auto list = messages();
    ORVTextViewVendingMachine machine;
    for (auto _ : state) {
        state.PauseTiming();
        machine.cache()->clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(measureAll(machine, list));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

void BM_FactoryMeasuringWarm(benchmark::State& state) {
    const auto list = messages();
    ORVTextViewVendingMachine machine;
    measureAll(machine, list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(measureAll(machine, list));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

void BM_BareQTextLayout(benchmark::State& state) {
    const QStringList texts = messageTexts();
    const QFont font = ORVTextViewVendingMachine::messageFont().qfont();
    for (auto _ : state) {
        double height = 0;
        for (const QString& text : texts) {
            height += bareLayoutHeight(text, font, Width, LineSpacing);
        }
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

BENCHMARK(BM_FactoryMeasuringCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactoryMeasuringWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQTextLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTextBenchmarks(argc, argv,
        {
            {"cold factory measuring / bare QTextLayout (goal <= 1.5)", "BM_FactoryMeasuringCold", "BM_BareQTextLayout"},
            {"warm factory measuring / bare QTextLayout (goal <= 0.05)", "BM_FactoryMeasuringWarm", "BM_BareQTextLayout"},
        });
}
