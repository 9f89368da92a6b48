/*
 * Shows the rows of a data source while keeping cells just for the visible range. reloadData
 * collects counts and heights into sections_, rebuildGeometry turns them into positions and a
 * content size, and layoutSubviews replaces estimates with exact heights, recycles cells that left
 * the range and asks for the ones that entered it. Touches and scrolling to a row use the same
 * geometry. Delegate and data source can call back into the table, so generation_ lets a running
 * layout notice a reload.
 */
#include "platform/kit/TableView.h"

#include "platform/core/MainQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace orv::platform::kit {

void TableView::setup() {
    ScrollView::setup();
    setAlwaysBounceVertical(true);
}

// Stored twice: here for the table's own calls and in the base class for the scroll calls. Both
// are weak, so the table does not keep the delegate alive.
void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    tableDelegate_ = delegate;
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
}

// An empty factory unregisters the identifier.
void TableView::registerCell(const QString& reuseIdentifier, CellFactory factory) {
    if (factory)
        factories_.insert(reuseIdentifier, std::move(factory));
    else
        factories_.remove(reuseIdentifier);
}

// Looks in the pool alone and returns null when it has no cell; the overload with a path then
// falls back to the factory.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const QString& reuseIdentifier) {
    auto cell = pool_.take(reuseIdentifier);
    if (cell)
        cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const QString& reuseIdentifier, IndexPath) {
    if (auto cell = dequeueReusableCell(reuseIdentifier))
        return cell;
    auto it = factories_.constFind(reuseIdentifier);
    // A cell fresh from the factory skips prepareForReuse. With no factory registered the result
    // is null.
    return it == factories_.constEnd() ? nullptr : (*it)();
}

// Asks for every count and height anew and drops the cells, headers, selection and current touch.
// New cells are not created here but in the next layout.
void TableView::reloadData() {
    Q_ASSERT(MainQueue::isMainThread());
    const auto dataSource = dataSource_.lock();
    const auto delegate = tableDelegate();
    sections_.clear();
    estimated_.clear();
    hasEstimates_ = false;
    const int sectionCount = dataSource ? std::max(0, dataSource->numberOfSections(*this)) : 0;
    for (int s = 0; s < sectionCount; ++s) {
        TableGeometry::Section section;
        const int rows = std::max(0, dataSource->numberOfRows(*this, s));
        section.headerHeight = delegate ? delegate->heightForHeader(*this, s) : 0;
        section.rowHeights.reserve(rows);
        // estimated_ mirrors sections_ row by row: true means the stored height is still an
        // estimate, which measureRow may replace.
        std::vector<bool> estimated(std::size_t(rows), false);
        for (int r = 0; r < rows; ++r) {
            // A negative estimate means there is none, so the exact height is asked for at once.
            // Without a delegate rows are 44 high.
            const double estimate = delegate ? delegate->estimatedHeightForRow(*this, {s, r}) : -1;
            if (estimate >= 0) {
                section.rowHeights.push_back(estimate);
                estimated[std::size_t(r)] = true;
                hasEstimates_ = true;
            } else {
                section.rowHeights.push_back(delegate ? delegate->heightForRow(*this, {s, r}) : 44);
            }
        }
        section.footerHeight = delegate ? delegate->heightForFooter(*this, s) : 0;
        sections_.push_back(std::move(section));
        estimated_.push_back(std::move(estimated));
    }
    // The exchange empties the map before the loop runs, so the table no longer lists these cells
    // while they are taken down.
    for (auto& [path, cell] : std::exchange(visible_, {}))
        recycle(cell);
    for (auto& [section, header] : std::exchange(headers_, {}))
        header->removeFromSuperview();
    selected_.reset();
    touchedRow_.reset();
    // Tells a layoutSubviews pass that is still running further up the call stack to stop adding
    // cells.
    ++generation_;
    rebuildGeometry();
    setNeedsLayout();
}

// Must follow each change to sections_ or to an edge view's height. The edge heights come from the
// views' current frames, and the views are placed last because their positions come from the new
// geometry.
void TableView::rebuildGeometry() {
    const double headerHeight = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    const double footerHeight = tableFooterView_ ? tableFooterView_->frame().height() : 0;
    geometry_ = TableGeometry(headerHeight, sections_, footerHeight);
    setContentSize({bounds().width(), geometry_.contentHeight()});
    placeHeaderAndFooterViews();
}

// Swaps an estimate for the exact height, and returns true only if the height changed, in which
// case the caller has to rebuild the geometry. Invalid paths and rows already measured return
// false.
bool TableView::measureRow(IndexPath path, TableViewDelegate& delegate) {
    if (path.section < 0 || path.section >= int(estimated_.size()) || path.row < 0
        || path.row >= int(estimated_[std::size_t(path.section)].size())
        || !estimated_[std::size_t(path.section)][std::size_t(path.row)])
        return false;
    // Clearing the flag makes the delegate's exact height a one-time question per row until the
    // next reload, even when it equals the estimate.
    estimated_[std::size_t(path.section)][std::size_t(path.row)] = false;
    double& height = sections_[std::size_t(path.section)].rowHeights[std::size_t(path.row)];
    const double exact = delegate.heightForRow(*this, path);
    if (exact == height)
        return false;
    height = exact;
    return true;
}

// Replaces estimates in the visible range while keeping the content still on screen. It repeats
// because new heights change which rows are visible, and stops when a pass changes nothing or
// after 16 passes.
void TableView::measureVisibleRows() {
    if (!hasEstimates_)
        return;
    const auto delegate = tableDelegate();
    if (!delegate)
        return;
    constexpr double Bottom = std::numeric_limits<double>::max();
    // Each pass measures what the range shows; a row that turned out shorter lets more in.
    for (int pass = 0; pass < 16; ++pass) {
        const QPointF offset = contentOffset();
        const std::vector<IndexPath> rows = geometry_.rowsIn(offset.y(), offset.y() + bounds().height());
        // What stays in place: the lowest row already measured, or the bottom when the table is there.
        const double maxY = clampedOffset({offset.x(), Bottom}).y();
        // The second condition excludes content too short to scroll, where top and bottom are the
        // same offset.
        const bool atBottom = offset.y() >= maxY - 0.5 && maxY > clampedOffset({offset.x(), -Bottom}).y();
        std::optional<IndexPath> anchor;
        for (auto it = rows.rbegin(); it != rows.rend() && !anchor; ++it) {
            if (!estimated_[std::size_t(it->section)][std::size_t(it->row)])
                anchor = *it;
        }
        // If the anchor lies at 300 and a row above it grows from 44 to 60, the anchor moves to
        // 316 and the offset grows by the same 16.
        const double anchorY = anchor ? geometry_.row(*anchor)->y : 0;
        bool changed = false;
        // measureRow stands on the left so that it runs for every row; the other way round, the
        // first change would skip the rest.
        for (const IndexPath& path : rows)
            changed = measureRow(path, *delegate) || changed;
        if (!changed)
            return;
        rebuildGeometry();
        if (atBottom)
            setContentOffset(clampedOffset({offset.x(), Bottom}));
        else if (anchor)
            setContentOffset({offset.x(), offset.y() + geometry_.row(*anchor)->y - anchorY});
    }
}

// The cell leaves the view tree first, then waits in the pool under its own identifier for
// dequeueReusableCell.
void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    pool_.put(cell->reuseIdentifier(), cell);
}

void TableView::placeHeaderAndFooterViews() {
    const double width = bounds().width();
    if (tableHeaderView_) {
        const auto span = geometry_.tableHeader();
        const QRectF frame(0, span.y, width, span.height);
        if (tableHeaderView_->frame() != frame)
            tableHeaderView_->setFrame(frame);
    }
    if (tableFooterView_) {
        const auto span = geometry_.tableFooter();
        const QRectF frame(0, span.y, width, span.height);
        if (tableFooterView_->frame() != frame)
            tableFooterView_->setFrame(frame);
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    replaceEdgeView(tableHeaderView_, std::move(view), geometry_.tableHeader().height);
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    replaceEdgeView(tableFooterView_, std::move(view), geometry_.tableFooter().height);
}

// The slot is a reference to the member, so both edge views share this code. For the same view,
// laidOutHeight tells whether its height changed since the last geometry; if not, nothing is
// rebuilt. A null view empties the slot.
void TableView::replaceEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> view, double laidOutHeight) {
    // Setting the same view again (screens do it on every layout) only re-reads its height.
    if (view == slot) {
        if (view && view->frame().height() != laidOutHeight)
            rebuildGeometry();
        return;
    }
    if (slot)
        slot->removeFromSuperview();
    slot = std::move(view);
    if (slot)
        addSubview(slot);
    rebuildGeometry();
    setNeedsLayout();
}

QRectF TableView::rectForRow(IndexPath path) const {
    const auto span = geometry_.row(path);
    return span ? QRectF(0, span->y, bounds().width(), span->height) : QRectF();
}

QRectF TableView::rectForHeader(int section) const {
    const auto span = geometry_.header(section);
    return span ? QRectF(0, span->y, bounds().width(), span->height) : QRectF();
}

std::optional<IndexPath> TableView::indexPathForRow(QPointF point) const {
    if (point.x() < 0 || point.x() > bounds().width())
        return std::nullopt;
    // rowsIn treats spans as closed, so a point on a shared edge meets both rows. The half-open
    // test picks the lower one: with two rows of 44, y = 44 belongs to the second. A row of height
    // 0 cannot be hit.
    for (const IndexPath& path : geometry_.rowsIn(point.y(), point.y())) {
        const auto span = geometry_.row(path);
        if (span && span->y <= point.y() && point.y() < span->maxY())
            return path;
    }
    return std::nullopt;
}

// Lays out first so the answer fits the current offset. The result is null for a row without a
// cell, and the table keeps its ownership of the cell.
TableViewCell* TableView::cellForRow(IndexPath path) {
    layoutIfNeeded();
    auto it = visible_.find(path);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<TableViewCell*> cells;
    cells.reserve(visible_.size());
    for (const auto& [path, cell] : visible_)
        cells.push_back(cell.get());
    return cells;
}

// Searches the current cells without a layout first, unlike cellForRow, so the answer reflects the
// last pass.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (const auto& [path, visible] : visible_) {
        if (visible.get() == cell)
            return path;
    }
    return std::nullopt;
}

View* TableView::headerView(int section) const {
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second.get();
}

// The order matters: the width is settled first, then estimates are measured, and only then is the
// visible range read. Existing cells are moved or recycled before new ones are requested.
void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const double width = bounds().width();
    // A new width adjusts the content size and edge views, but row heights are not asked for
    // again.
    if (width != laidOutWidth_) {
        laidOutWidth_ = width;
        setContentSize({width, geometry_.contentHeight()});
        placeHeaderAndFooterViews();
    }
    measureVisibleRows();
    // Read after measuring, which may have moved the offset.
    const double top = contentOffset().y();
    const double bottom = top + bounds().height();
    const std::vector<IndexPath> rows = geometry_.rowsIn(top, bottom);
    const std::set<IndexPath> wanted(rows.begin(), rows.end());

    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            const QRectF frame = rectForRow(it->first);
            if (it->second->frame() != frame)
                it->second->setFrame(frame);
            ++it;
        } else {
            // Recycling before the requests below lets a cell that just scrolled out serve a row
            // that scrolls in during the same pass.
            recycle(it->second);
            it = visible_.erase(it);
        }
    }

    const auto dataSource = dataSource_.lock();
    if (dataSource) {
        const quint64 generation = generation_;
        for (const IndexPath& path : rows) {
            if (visible_.count(path))
                continue;
            auto cell = dataSource->cellForRow(*this, path);
            // A data source or delegate may reload from here; this pass then stops and the next
            // one starts from the new state.
            if (generation != generation_)
                break;
            // A row without a cell stays empty and is asked for again in the next layout.
            if (!cell)
                continue;
            cell->setFrame(rectForRow(path));
            // Set from selected_ because selection belongs to the path; the cell may have shown
            // another row before.
            cell->setSelected(selected_ == path, false);
            // Recorded before the delegate hears of it, so indexPathForCell already finds the
            // cell, and a reload from that call recycles it. The check that follows then keeps it
            // from being added again.
            visible_[path] = cell;
            if (auto delegate = tableDelegate())
                delegate->willDisplayCell(*this, *cell, path);
            if (generation != generation_)
                break;
            if (cell->superview() != this)
                addSubview(cell);
        }
    }

    std::set<int> headerSections;
    for (int section : geometry_.headersIn(top, bottom))
        headerSections.insert(section);
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (headerSections.count(it->first)) {
            const QRectF frame = rectForHeader(it->first);
            if (it->second->frame() != frame)
                it->second->setFrame(frame);
            ++it;
        } else {
            // Headers are dropped rather than pooled, so the delegate supplies one again when the
            // section returns.
            it->second->removeFromSuperview();
            it = headers_.erase(it);
        }
    }
    if (auto delegate = tableDelegate()) {
        for (int section : headerSections) {
            if (headers_.count(section))
                continue;
            auto header = delegate->viewForHeader(*this, section);
            if (!header)
                continue;
            header->setFrame(rectForHeader(section));
            headers_[section] = header;
            addSubview(header);
        }
    }
}

// The target row is measured first, since an estimated height would misplace the bottom and middle
// positions. For a row from 440 to 484, a height of 400 and no insets, Bottom gives an offset of
// 84.
void TableView::scrollToRow(IndexPath path, TableViewScrollPosition position, bool animated) {
    if (const auto delegate = tableDelegate(); delegate && measureRow(path, *delegate))
        rebuildGeometry();
    const auto span = geometry_.row(path);
    if (!span)
        return;
    const double height = bounds().height();
    const EdgeInsets insets = contentInset();
    double y = contentOffset().y();
    switch (position) {
    case TableViewScrollPositionTop: y = span->y - insets.top; break;
    case TableViewScrollPositionBottom: y = span->maxY() - (height - insets.bottom); break;
    case TableViewScrollPositionMiddle: y = span->y + span->height / 2 - height / 2; break;
    case TableViewScrollPositionNone:
        scrollRectToVisible(rectForRow(path), animated);
        return;
    }
    // Clamping lets rows near either end stop at the scroll limit instead of reaching the
    // requested position.
    const QPointF target = clampedOffset({contentOffset().x(), y});
    if (target != contentOffset())
        setContentOffset(target, animated);
}

// Selection is kept as a path, so a row without a cell can be selected too, and layoutSubviews
// applies it once the cell appears. The delegate is not told from here.
void TableView::selectRow(IndexPath path) {
    if (!geometry_.contains(path))
        return;
    if (selected_ && *selected_ != path) {
        if (auto it = visible_.find(*selected_); it != visible_.end())
            it->second->setSelected(false, false);
    }
    selected_ = path;
    if (auto it = visible_.find(path); it != visible_.end())
        it->second->setSelected(true, false);
}

// Does nothing unless this very row is selected.
void TableView::deselectRow(IndexPath path, bool animated) {
    if (selected_ != path)
        return;
    selected_.reset();
    if (auto it = visible_.find(path); it != visible_.end())
        it->second->setSelected(false, animated);
}

void TableView::touchesBegan(const Touch& touch) {
    touchedRow_ = indexPathForRow(convertPointFrom(touch.location, nullptr));
}

void TableView::touchesEnded(const Touch& touch) {
    // Taken and cleared in one step, so no touch state remains when the delegate is called. The
    // touch must end on the row where it began.
    const auto began = std::exchange(touchedRow_, std::nullopt);
    if (!began || indexPathForRow(convertPointFrom(touch.location, nullptr)) != began)
        return;
    // Selecting before the delegate call lets didSelectRow deselect the row again with effect.
    selectRow(*began);
    if (auto delegate = tableDelegate())
        delegate->didSelectRow(*this, *began);
}

void TableView::touchesCancelled(const Touch&) {
    // Forgetting the row keeps a later touch end from selecting it.
    touchedRow_.reset();
}

} // namespace orv::platform::kit
