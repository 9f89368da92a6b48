// The kit's text layout beside a bare QTextLayout of the same strings at the same width: 1,000
// distinct message texts, wrapped at 240 points. The kit adds paragraph splitting, run formats,
// the line limit and truncation checks; the ratio printed at the end shows what that costs.

#include "BenchSupport.h"

#include "platform/kit/AttributedString.h"
#include "platform/kit/Font.h"
#include "platform/kit/TextLayout.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orv::platform::kit;

constexpr double Width = 240;

void BM_KitTextLayout(benchmark::State& state) {
    const QStringList texts = messageTexts();
    TextContainer container;
    container.size = QSizeF(Width, 0);
    TextDefaults defaults;
    defaults.font = Font::system(16);
    for (auto _ : state) {
        double height = 0;
        for (const QString& text : texts) {
            height += TextLayout::make(AttributedString(text), container, defaults).usedSize().height();
        }
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_BareQTextLayout(benchmark::State& state) {
    const QStringList texts = messageTexts();
    const QFont font = Font::system(16).qfont();
    for (auto _ : state) {
        double height = 0;
        for (const QString& text : texts) {
            height += bareLayoutHeight(text, font, Width);
        }
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

BENCHMARK(BM_KitTextLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQTextLayout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runTextBenchmarks(argc, argv, {{"kit text layout / bare QTextLayout", "BM_KitTextLayout", "BM_BareQTextLayout"}});
}
