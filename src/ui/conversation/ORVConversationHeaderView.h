#pragma once

#include "platform/kit/Color.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/TextAttributes.h"
#include "platform/kit/View.h"

#include <memory>

namespace orv::platform::kit {
class Label;
}

//! The form of the conversation's table header.
enum ORVConversationHeaderType {
    ORVConversationHeaderTypeConversationStart = 0,
    ORVConversationHeaderTypeLoading = 1,
    ORVConversationHeaderTypeLoadMore = 2,
};

//! The table header of the conversation: one multi-line label with the start-of-conversation
//! text, the "Show more..." link or "Retrieving history...". It takes no touches of its own;
//! the screen puts its tap on it. Main thread.
class ORVConversationHeaderView : public orv::platform::kit::View {
public:
    //! Top, left, bottom, right around the label; the two history forms use a top of 32.
    static constexpr orv::platform::kit::EdgeInsets kLabelInsets{12, 10, 0, 12};
    static constexpr double HistoryTopInset = 32;

    //! The default accent colour.
    ORVConversationHeaderView();
    explicit ORVConversationHeaderView(orv::platform::kit::Color accentColor) : accentColor_(std::move(accentColor)) {}
    void setup() override;

    ORVConversationHeaderType type() const { return type_; }
    orv::platform::kit::Label* textLabel() const { return textLabel_.get(); }
    orv::platform::kit::Color accentColor() const { return accentColor_; }
    void setAccentColor(orv::platform::kit::Color color) { accentColor_ = std::move(color); }

    //! Any value other than loading or load-more shows the start text.
    void updateHeaderWithType(int type);
    void updateHeaderWithTypeLoadMore();
    void updateHeaderWithTypeLoading();
    void updateHeaderWithTypeConversationStart();

    orv::platform::kit::EdgeInsets insets() const;
    //! Keeps the origin and width; the height wraps the label with the current form's insets,
    //! and the label is centred in the header.
    void sizeToFit() { sizeToFitWithInsets(insets()); }
    void sizeToFitWithInsets(orv::platform::kit::EdgeInsets insets);

    static orv::platform::kit::ParagraphStyle paragraphStyleWithLineSpacing(double lineSpacing, double paragraphSpacing);
    static bool isIpad();

private:
    void updateHistoryForm(ORVConversationHeaderType type, const QString& key, const orv::platform::kit::Color& color);

    ORVConversationHeaderType type_ = ORVConversationHeaderTypeConversationStart;
    std::shared_ptr<orv::platform::kit::Label> textLabel_;
    orv::platform::kit::Color accentColor_;
};
