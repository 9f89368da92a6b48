/*
 * Turns a list of actions into tappable pills and flows them into rows. setReplies() builds the
 * buttons and runs the layout, which counts the rows that sizeThatFits() then turns into a height.
 * Taps travel from the button's action through replyTapped() to the weakly held delegate.
 */
#include "ui/conversation/ORVRepliesView.h"

#include "ui/conversation/ORVReplyButton.h"

using namespace orv::platform::kit;

void ORVRepliesView::setReplies(const std::vector<ORVMessageActionPtr>& replies) {
    for (const auto& button : replyButtons_) {
        button->removeFromSuperview();
    }
    replyButtons_.clear();
    for (const auto& action : replies) {
        auto button = createReplyViewWithAction(action);
        replyButtons_.push_back(button);
        addSubview(button);
    }
    // Called directly rather than left to a later layout pass, so that a size asked for right
    // afterwards uses the new row count.
    layoutSubviews();
}

QSizeF ORVRepliesView::sizeThatFits(QSizeF size) const {
    return QSizeF(size.width(), rows_ * ORVReplyButton::Height + rows_ * Margin);
}

void ORVRepliesView::layoutSubviews() {
    const double width = frame().width();
    std::vector<ORVReplyButton*> row;
    int rowCount = 0;
    int offset = 0;
    const auto layRow = [&] {
        layoutButtons(row, int(width), int(rowCount * ORVReplyButton::Height + rowCount * Margin), Margin, Margin);
    };
    for (const auto& button : replyButtons_) {
        // With a width of 320, buttons of 150, 140 and 100 take steps of 157, 147 and 107. Two fit
        // at 304; the third would reach 411 and starts a new row.
        const int step = int(button->frame().width() + Margin);
        // An oversize button on an empty row starts that row instead of leaving a blank band.
        if (offset + step > width && !row.empty()) {
            layRow();
            row.clear();
            ++rowCount;
            offset = 0;
        }
        row.push_back(button.get());
        offset += step;
    }
    if (!row.empty()) {
        layRow();
    }
    // rowCount is the index of the last row, hence the one added. An empty list therefore still
    // counts as one row.
    rows_ = rowCount + 1;
}

void ORVRepliesView::layoutButtons(const std::vector<ORVReplyButton*>& buttons, int xOrigin, int yOrigin,
    double horizontalMargin, double verticalMargin) {
    const double y = yOrigin + verticalMargin;
    double x = xOrigin;
    // Walking backwards from the right edge keeps the reading order. From x 320, widths 150 and
    // 140 put the last button at 173 and the first at 16.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        ORVReplyButton* button = *it;
        const QSizeF size = button->frame().size();
        x -= size.width() + horizontalMargin;
        button->setFrame(QRectF(QPointF(x, y), size));
        x = int(x);
    }
}

std::shared_ptr<ORVReplyButton> ORVRepliesView::createReplyViewWithAction(const ORVMessageActionPtr& action) {
    // The view needs its width before this call: the limit is fixed here, and later layouts move
    // buttons without resizing them.
    auto button = ORVReplyButton::replyButtonWithAction(action, color_.value_or(tintColor()), frame().width());
    const std::weak_ptr<View> weakSelf = weak_from_this();
    button->setAction(ControlEventTouchUpInside, [weakSelf](Control& control) {
        if (auto self = std::static_pointer_cast<ORVRepliesView>(weakSelf.lock())) {
            self->replyTapped(static_cast<const ORVReplyButton&>(control));
        }
    });
    return button;
}

void ORVRepliesView::replyTapped(const ORVReplyButton& button) {
    if (auto delegate = delegate_.lock()) {
        delegate->repliesViewDidSelectReply(*this, button.action());
    }
}
