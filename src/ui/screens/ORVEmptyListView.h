#pragma once

#include "platform/kit/View.h"

#include <QString>

#include <memory>

namespace orv::platform::kit {
class Label;
}

//! Shown instead of the conversation list while it is empty: one gray line of text, centred.
class ORVEmptyListView : public orv::platform::kit::View {
public:
    static std::shared_ptr<ORVEmptyListView> initWithText(const QString& text);
    void setup() override;
    void layoutSubviews() override;

    orv::platform::kit::Label* label() const { return label_.get(); }

private:
    std::shared_ptr<orv::platform::kit::Label> label_;
};
