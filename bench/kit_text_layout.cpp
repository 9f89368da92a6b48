// The kit's text layout beside a bare QTextLayout of the same strings at the same width: 1,000
// distinct message texts, wrapped at 240 points. The kit adds paragraph splitting, run formats,
// the line limit and truncation checks; the ratio printed at the end shows what that costs.

#include "platform/kit/AttributedString.h"
#include "platform/kit/Font.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TextLayout.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextLayout>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace orv::platform::kit;

constexpr double Width = 240;

QStringList messageTexts() {
    static const QStringList words = QStringLiteral(
        "hello thanks order delivery tomorrow morning please could you check the status of my "
        "parcel it was supposed to arrive yesterday but nothing came yet sorry for the trouble")
                                          .split(u' ');
    QStringList texts;
    for (int i = 0; i < 1000; ++i) {
        QString text = QStringLiteral("#%1 ").arg(i);
        const int count = 3 + (i * 7) % 40;
        for (int w = 0; w < count; ++w) {
            text += words[(i * 13 + w * 5) % words.size()] + u' ';
        }
        texts << text.trimmed();
    }
    return texts;
}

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
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (auto _ : state) {
        double height = 0;
        for (const QString& text : texts) {
            QTextLayout layout(text, font);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(Width);
                line.setPosition(QPointF(0, height));
                height += line.height();
            }
            layout.endLayout();
        }
        benchmark::DoNotOptimize(height);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

BENCHMARK(BM_KitTextLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQTextLayout)->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then the kit's time over the bare layout's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double kit = times_["BM_KitTextLayout"];
        const double bare = times_["BM_BareQTextLayout"];
        if (kit > 0 && bare > 0) {
            std::printf("kit text layout / bare QTextLayout: %.2fx\n", kit / bare);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    orv::platform::kit::testing::useDeterministicEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
