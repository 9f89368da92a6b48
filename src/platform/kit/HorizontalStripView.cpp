/*
 * Lays out a row of equal-sized items, keeping cells just for those that overlap the viewport.
 * Setters and reloadData update the content size and request layout; the layout pass then returns
 * cells that left the view to the pool and asks the data source for the missing ones. The data
 * source can draw on that pool through dequeueReusableCell, which falls back to a registered
 * factory. Wheel scrolling adds a timer that lets the delegate pick a resting offset.
 */
#include "platform/kit/HorizontalStripView.h"

#include "platform/kit/Make.h"

#include <cmath>

namespace orv::platform::kit {

namespace {
constexpr double FastDecelerationRate = 0.99;
}

// contentView() is null until this has run. The flexible width and height make the content view
// follow the cell when layout later gives it an item's frame.
void StripCell::setup() {
    View::setup();
    contentView_ = make<View>();
    contentView_->setFrame(bounds());
    contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    addSubview(contentView_);
}

void HorizontalStripView::setup() {
    ScrollView::setup();
    setDecelerationRate(FastDecelerationRate);
    setAlwaysBounceHorizontal(true);
}

void HorizontalStripView::setItemSize(QSizeF size) {
    if (size == itemSize_) {
        return;
    }
    itemSize_ = size;
    itemGeometryDidChange();
}

void HorizontalStripView::setLineSpacing(double spacing) {
    if (spacing == lineSpacing_) {
        return;
    }
    lineSpacing_ = spacing;
    itemGeometryDidChange();
}

// Cells already on screen move at once; the requested layout then recycles those the new geometry
// pushed out of view and fills any gaps.
void HorizontalStripView::itemGeometryDidChange() {
    updateContentSize();
    for (const auto& [index, cell] : visible_) {
        cell->setFrame(rectForItem(index));
    }
    setNeedsLayout();
}

// An empty factory removes the registration, and a second one for the same identifier replaces the
// first.
void HorizontalStripView::registerCell(const QString& reuseIdentifier, CellFactory factory) {
    if (factory) {
        factories_.insert(reuseIdentifier, std::move(factory));
    } else {
        factories_.remove(reuseIdentifier);
    }
}

// A cell fresh from the factory does not get prepareForReuse. The result is null when the pool has
// no match and no factory is registered for the identifier.
std::shared_ptr<StripCell> HorizontalStripView::dequeueReusableCell(const QString& reuseIdentifier, int) {
    if (auto cell = pool_.take(reuseIdentifier)) {
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.constFind(reuseIdentifier);
    return it == factories_.constEnd() ? nullptr : (*it)();
}

void HorizontalStripView::reloadData() {
    const auto dataSource = dataSource_.lock();
    count_ = dataSource ? std::max(0, dataSource->numberOfItems(*this)) : 0;
    // The map is emptied before the loop, so code reached while a cell is being removed finds no
    // outdated entries in it.
    for (auto& [index, cell] : std::exchange(visible_, {})) {
        cell->removeFromSuperview();
        pool_.put(cell->reuseIdentifier(), cell);
    }
    // Tells a layout pass that is waiting on the data source that its count and index range are
    // out of date.
    ++generation_;
    updateContentSize();
    setNeedsLayout();
}

void HorizontalStripView::updateContentSize() {
    // Spacing lies between items, not after the last: three items 100 wide with spacing 10 give
    // 320.
    const double width = count_ > 0 ? count_ * itemSize_.width() + (count_ - 1) * lineSpacing_ : 0;
    setContentSize(QSizeF(width, itemSize_.height()));
}

QRectF HorizontalStripView::rectForItem(int index) const {
    return QRectF(index * (itemSize_.width() + lineSpacing_), 0, itemSize_.width(), itemSize_.height());
}

StripCell* HorizontalStripView::cellForItem(int index) {
    // Pending layout runs first, so the lookup reflects the latest offset, count and item size.
    layoutIfNeeded();
    auto it = visible_.find(index);
    return it == visible_.end() ? nullptr : it->second.get();
}

void HorizontalStripView::scrollToItem(int index, bool animated) {
    if (index < 0 || index >= count_) {
        return;
    }
    setContentOffset(QPointF(rectForItem(index).x() - contentInset().left, contentOffset().y()), animated);
}

void HorizontalStripView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const double pitch = itemSize_.width() + lineSpacing_;
    const double left = contentOffset().x();
    const double right = left + bounds().width();
    // The range starts out empty, so with no items or no usable width each remaining cell is
    // recycled below.
    int first = 0;
    int last = -1;
    if (count_ > 0 && pitch > 0 && itemSize_.width() > 0) {
        // With width 100, spacing 10, offset 105 and a viewport 300 wide, the range is items 0 to
        // 3. Item 0 ends at 100, inside the gap, so the frame tests below drop it. A negative
        // offset while bouncing is clamped to item 0.
        first = std::max(0, static_cast<int>(std::floor(left / pitch)));
        last = std::min(count_ - 1, static_cast<int>(std::floor(right / pitch)));
    }
    // Recycling comes before the data source is asked, so cells released here can be dequeued
    // again in the same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        const QRectF frame = rectForItem(it->first);
        if (it->first >= first && it->first <= last && frame.right() >= left && frame.left() <= right) {
            if (it->second->frame() != frame) {
                it->second->setFrame(frame);
            }
            ++it;
        } else {
            it->second->removeFromSuperview();
            pool_.put(it->second->reuseIdentifier(), it->second);
            it = visible_.erase(it);
        }
    }
    const auto dataSource = dataSource_.lock();
    if (!dataSource) {
        return;
    }
    const quint64 generation = generation_;
    for (int index = first; index <= last; ++index) {
        const QRectF frame = rectForItem(index);
        if (visible_.count(index) || frame.right() < left || frame.left() > right) {
            continue;
        }
        auto cell = dataSource->cellForItem(*this, index);
        // A data source may reload from here; the next pass starts from the new state.
        if (generation != generation_) {
            break;
        }
        if (!cell) {
            continue;
        }
        cell->setFrame(frame);
        visible_[index] = cell;
        if (cell->superview() != this) {
            addSubview(cell);
        }
    }
}

bool HorizontalStripView::scrollByWheel(QPointF delta) {
    const bool moved = ScrollView::scrollByWheel(delta);
    if (moved && delta.x() != 0) {
        // The weak pointer keeps the timer from extending the view's life or settling a view that
        // is gone.
        const std::weak_ptr<View> weakSelf = weak_from_this();
        wheelTimer_.start(WheelSettleMs, [weakSelf] {
            if (auto self = std::static_pointer_cast<HorizontalStripView>(weakSelf.lock())) {
                self->settleAfterWheel();
            }
        });
    }
    return moved;
}

void HorizontalStripView::settleAfterWheel() {
    const auto delegate = scrollDelegate();
    if (!delegate || isDragging()) {
        return;
    }
    // The delegate may rewrite target in place; if it leaves the offset as it is, no scroll
    // starts.
    QPointF target = contentOffset();
    delegate->willEndDragging(*this, QPointF(0, 0), target);
    if (target != contentOffset()) {
        setContentOffset(target, true);
    }
}

} // namespace orv::platform::kit
