#pragma once

// What the text benchmarks share: the message texts, the bare Qt layout they are measured
// against, and their main.

#include "platform/core/Clock.h"
#include "platform/kit/Testing.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <cstdio>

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

namespace orv::bench {

//! Runs the benchmarks given on the command line, after the legend every paired figure shares.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("Each figure is the library's time; reference_us is the reference's time in the same iterations,\n"
                "ratio = library / reference, target = the highest ratio allowed.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace orv::bench

//! The main of a text benchmark: an offscreen application with the fixed fonts and screen, then
//! the benchmarks, each a library path beside its reference (PairedBench.h).
inline int runTextBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    orv::platform::kit::testing::useDeterministicEnvironment();
    return orv::bench::runBenchmarks(argc, argv);
}

//! The main of a benchmark of the library's views: they are widgets underneath, so a widget
//! application, offscreen, with the fixed fonts and screen and a manual clock; test mode keeps
//! anything stored away from the user's files.
inline int runViewBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    orv::platform::kit::testing::useDeterministicEnvironment();
    orv::platform::Clock::setCurrent(std::make_shared<orv::platform::ManualClock>());
    const int result = orv::bench::runBenchmarks(argc, argv);
    orv::platform::Clock::setCurrent(nullptr);
    return result;
}
