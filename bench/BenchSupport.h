#pragma once

// What the text benchmarks share: the message texts, the bare Qt layout they are measured
// against, and their main.

#include "platform/kit/Testing.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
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

//! The main of a text benchmark: an offscreen application with the fixed fonts and screen, then
//! the benchmarks, each a library path beside its reference (PairedBench.h).
inline int runTextBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    orv::platform::kit::testing::useDeterministicEnvironment();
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
