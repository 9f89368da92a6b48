// Row heights come from the text-view factory's measurements: 1,000 distinct message texts
// measured at 240 points with the cache emptied before each run (every text laid out), and
// again with the cache filled (every text a lookup), each beside a bare QTextLayout of the same
// strings in the same font, line spacing and width, in the same run (see PairedBench.h).
// Targets: cold within 1.5x of the bare layout, warm at most 0.05x of it.

#include "BenchSupport.h"
#include "PairedBench.h"

#include "model/ORVMessage.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <benchmark/benchmark.h>

namespace {

using orv::bench::Paired;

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

double bareAll(const QStringList& texts, const QFont& font) {
    double height = 0;
    for (const QString& text : texts) {
        height += bareLayoutHeight(text, font, Width, LineSpacing);
    }
    return height;
}

const std::string BareReference = "bare QTextLayout of the same 1,000 texts in the same font, spacing and width";

// Measures the texts through the factory beside the bare layout; a cold run empties the
// factory's cache before each run (not timed), a warm one fills it once beforehand.
void measureBesideBare(benchmark::State& state, bool cold) {
    const auto list = messages();
    const QStringList texts = messageTexts();
    const QFont font = ORVTextViewVendingMachine::messageFont().qfont();
    ORVTextViewVendingMachine machine;
    measureAll(machine, list);
    Paired paired(state);
    for (auto _ : state) {
        if (cold) {
            machine.cache()->clear();
        }
        double height = 0;
        paired.library([&] { height = measureAll(machine, list); });
        double bare = 0;
        paired.reference([&] { bare = bareAll(texts, font); });
        benchmark::DoNotOptimize(height + bare);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
    paired.report("bare QTextLayout of the same 1,000 texts in the same font, spacing and width", cold ? 1.5 : 0.05,
                  cold ? "the cache emptied before each run" : "every text in the cache already");
}

void BM_FactoryMeasuringCold(benchmark::State& state) {
    measureBesideBare(state, true);
}

void BM_FactoryMeasuringWarm(benchmark::State& state) {
    measureBesideBare(state, false);
}

// The warm run is far shorter than its reference: a fixed count keeps the run short.
BENCHMARK(BM_FactoryMeasuringCold)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactoryMeasuringWarm)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTextBenchmarks(argc, argv);
}
