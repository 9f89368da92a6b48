#pragma once

#include "platform/core/Clock.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TestingInput.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::test {

//! A text of a length in UTF-16 code units: the alphabet, repeated.
inline QString filler(int length) {
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    return text;
}

//! A plain coloured view added to a parent.
inline std::shared_ptr<platform::kit::View> box(QRectF frame, QColor color, platform::kit::View& parent) {
    auto view = platform::kit::make<platform::kit::View>();
    view->setFrame(frame);
    view->setBackgroundColor(platform::kit::Color(color));
    parent.addSubview(view);
    return view;
}

//! A 375 x 667 window on a manual clock, for tests that drive touches through the kit.
class KitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setCurrent(clock);
        window = platform::kit::Window::make(QSizeF(375, 667));
    }
    void TearDown() override {
        window.reset();
        platform::kit::testing::flush();
        platform::Clock::setCurrent(nullptr);
    }

    void tap(QPointF point, qint64 holdMs = 50) { platform::kit::testing::tap(*window, point, *clock, holdMs); }
    void drag(QPointF from, QPointF to, qint64 durationMs = 200, int steps = 10, bool lift = true) {
        platform::kit::testing::drag(*window, from, to, *clock, durationMs, steps, lift);
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::shared_ptr<platform::kit::Window> window;
};

//! A shown 375 x 667 host widget on a manual clock, for tests that send Qt events.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setCurrent(clock);
        host = std::make_unique<platform::kit::HostWidget>();
        host->resize(375, 667);
        host->show();
    }
    void TearDown() override {
        host.reset();
        platform::Clock::setCurrent(nullptr);
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::unique_ptr<platform::kit::HostWidget> host;
};

} // namespace orv::test
