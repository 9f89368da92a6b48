/*
 * Gives a table row its content view once at setup and paints a grey backdrop while the row is
 * selected. Selecting only stores the flag and asks for a redraw, which reads it together with the
 * selection style.
 */
#include "platform/kit/TableViewCell.h"

#include "platform/kit/Make.h"

#include <QPainter>

namespace orv::platform::kit {

TableViewCell::TableViewCell(QString reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {}

void TableViewCell::setup() {
    View::setup();
    contentView_ = make<View>();
    contentView_->setFrame(bounds());
    contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

void TableViewCell::setSelected(bool selected, bool) {
    // An unchanged state asks for no repaint.
    if (selected_ == selected)
        return;
    selected_ = selected;
    setNeedsDisplay();
}

void TableViewCell::draw(QPainter& painter, const QRectF& rect) const {
    if (selected_ && selectionStyle_ != TableViewCellSelectionStyleNone)
        painter.fillRect(rect, QColor(209, 209, 214));
}

} // namespace orv::platform::kit
