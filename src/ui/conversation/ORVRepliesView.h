#pragma once

#include "model/ORVMessageAction.h"
#include "platform/kit/Color.h"
#include "platform/kit/View.h"
#include "ui/conversation/ORVRepliesViewDelegate.h"

#include <memory>
#include <optional>
#include <vector>

class ORVReplyButton;

//! The quick replies under the last message: one pill per action, flowed into rows that hang
//! from the right edge with 7-point margins and gaps, 47 points per row. Buttons keep the order
//! of the actions, left to right. A button too wide for any row starts a row of its own and
//! may overhang the left edge; no empty row is ever counted. Main thread.
class ORVRepliesView : public orv::platform::kit::View {
public:
    static constexpr double Margin = 7;
    static constexpr double RowPitch = 47;

    ORVRepliesView() = default;
    explicit ORVRepliesView(std::optional<orv::platform::kit::Color> color) : color_(std::move(color)) {}

    void setDelegate(std::weak_ptr<ORVRepliesViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ORVRepliesViewDelegate> delegate() const { return delegate_.lock(); }
    std::optional<orv::platform::kit::Color> color() const { return color_; }
    const std::vector<std::shared_ptr<ORVReplyButton>>& replyButtons() const { return replyButtons_; }
    //! Rows of the last layout: 0 before the first, at least 1 after it.
    int rows() const { return rows_; }

    //! Rebuilds every button for the actions and lays them out at once, so rows() is current.
    void setReplies(const std::vector<ORVMessageActionPtr>& replies);

    //! The width asked, and 47 points per row.
    QSizeF sizeThatFits(QSizeF size) const override;
    void layoutSubviews() override;

    //! Places one row's buttons right to left, ending `horizontalMargin` left of `xOrigin`, at
    //! `yOrigin` + `verticalMargin`.
    void layoutButtons(const std::vector<ORVReplyButton*>& buttons, int xOrigin, int yOrigin,
        double horizontalMargin, double verticalMargin);

    //! A button for the action in the view's colour, no wider than the view, reporting its tap.
    std::shared_ptr<ORVReplyButton> createReplyViewWithAction(const ORVMessageActionPtr& action);

private:
    void replyTapped(const ORVReplyButton& button);

    std::optional<orv::platform::kit::Color> color_;
    std::weak_ptr<ORVRepliesViewDelegate> delegate_;
    std::vector<std::shared_ptr<ORVReplyButton>> replyButtons_;
    int rows_ = 0;
};
