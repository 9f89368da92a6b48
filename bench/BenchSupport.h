#pragma once

// What the text benchmarks share: the message texts, the bare Qt layout they are measured
// against, and a reporter that prints the ratios of the runs at the end.

#include "platform/kit/Testing.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

//! 1,000 distinct message texts of 3 to 42 words, as a conversation holds them.
inline QStringList messageTexts() {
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

//! The bare Qt way of measuring a text: one QTextLayout wrapped at a width, lines advancing by
//! their height plus the line spacing. Returns the text's height.
inline double bareLayoutHeight(const QString& text, const QFont& font, double width, double lineSpacing = 0) {
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height() + lineSpacing;
    }
    layout.endLayout();
    return height;
}

//! Prints the runs as usual, then each named ratio of two runs' times.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string label;
        std::string numerator;
        std::string denominator;
    };

    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& ratio : ratios_) {
            const double top = times_[ratio.numerator];
            const double bottom = times_[ratio.denominator];
            if (top > 0 && bottom > 0) {
                std::printf("%s: %.3fx\n", ratio.label.c_str(), top / bottom);
            }
        }
    }

private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
};

//! The main of a text benchmark: an offscreen application with the fixed fonts and screen, the
//! benchmarks, then the ratios.
inline int runTextBenchmarks(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    orv::platform::kit::testing::useDeterministicEnvironment();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
