/*
 * Keeps one line of text in the middle of the view, measuring and centring it again on every
 * layout pass.
 */
#include "ui/screens/ORVEmptyListView.h"

#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Font.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <algorithm>

std::shared_ptr<ORVEmptyListView> ORVEmptyListView::initWithText(const QString& text) {
    auto view = orv::platform::kit::make<ORVEmptyListView>();
    // setup has already run inside make, so the label exists here.
    view->label_->setText(text);
    view->label_->sizeToFit();
    return view;
}

void ORVEmptyListView::setup() {
    View::setup();
    label_ = orv::platform::kit::make<orv::platform::kit::Label>();
    // The plain gray, not the named colour, on every system.
    label_->setTextColor(ORVDarkGrayColor(false));
    label_->setFont(orv::platform::kit::Font::system(16));
    label_->setNumberOfLines(1);
    addSubview(label_);
}

void ORVEmptyListView::layoutSubviews() {
    View::layoutSubviews();
    const QSizeF size = label_->sizeThatFits(bounds().size());
    // Text wider than the view is held to its width: 400 points measured in a 320-point view
    // become 320, starting at the left edge.
    const double width = std::min(size.width(), bounds().width());
    label_->setFrame(QRectF(bounds().center().x() - width / 2, bounds().center().y() - size.height() / 2, width,
                            size.height()));
}
