// The kit's text layout beside a bare QTextLayout of the same strings at the same width, in the
// same run (see PairedBench.h): 1,000 distinct message texts, wrapped at 240 points. The kit adds
// paragraph splitting, run formats, the line limit and truncation checks; the ratio shows what
// that costs (no target of its own: the row heights' benchmarks hold the targets).

#include "BenchSupport.h"
#include "PairedBench.h"

#include "platform/kit/AttributedString.h"
#include "platform/kit/Font.h"
#include "platform/kit/TextLayout.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orv::platform::kit;
using orv::bench::Paired;

constexpr double Width = 240;

void BM_KitTextLayout(benchmark::State& state) {
    const QStringList texts = messageTexts();
    TextContainer container;
    container.size = QSizeF(Width, 0);
    TextDefaults defaults;
    defaults.font = Font::system(16);
    const QFont font = defaults.font.qfont();
    Paired paired(state);
    for (auto _ : state) {
        double height = 0;
        paired.library([&] {
            for (const QString& text : texts) {
                height += TextLayout::make(AttributedString(text), container, defaults).usedSize().height();
            }
        });
        double bareHeight = 0;
        paired.reference([&] {
            for (const QString& text : texts) {
                bareHeight += bareLayoutHeight(text, font, Width);
            }
        });
        benchmark::DoNotOptimize(height + bareHeight);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
    paired.report("bare QTextLayout of the same 1,000 texts at the same width", 0);
}

BENCHMARK(BM_KitTextLayout)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTextBenchmarks(argc, argv);
}
