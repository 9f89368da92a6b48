#pragma once

#include "platform/kit/IndexPath.h"
#include "platform/kit/ReusePool.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TableGeometry.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/TouchHandler.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orv::platform::kit {

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRow(TableView&, IndexPath) { return 44; }
    //! A stand-in height for a row, asked by reloadData instead of heightForRow; the table asks
    //! the exact height only once the row comes into the visible range. Negative (the default):
    //! no estimate, reloadData asks heightForRow.
    virtual double estimatedHeightForRow(TableView&, IndexPath) { return -1; }
    virtual double heightForHeader(TableView&, int /*section*/) { return 0; }
    virtual double heightForFooter(TableView&, int /*section*/) { return 0; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return {}; }
    //! After the cell got its frame, before it is added.
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual void didSelectRow(TableView&, IndexPath) {}
};

enum TableViewScrollPosition { TableViewScrollPositionNone = 0, TableViewScrollPositionTop = 1,
    TableViewScrollPositionMiddle = 2, TableViewScrollPositionBottom = 3 };

//! A vertical list of sections of rows with exact heights.
//!
//! reloadData asks for every count and height at once, so the content size is known when it
//! returns; it never moves the offset. A row the delegate estimates is measured exactly when it
//! first enters the visible range; the rows already on screen then stay in place (or the table
//! stays at its bottom when it was there). Rows show when their closed span [y, maxY] meets the
//! visible range, so a row of height 0 at the top is displayed. Only newly visible rows are
//! asked for: the cell gets its frame, then willDisplayCell, then it is added. After a reload
//! every visible row is new again. Cells that leave are pooled by reuse identifier; dequeuing
//! calls prepareForReuse. Section headers scroll with the rows. A tap on a row selects it until
//! deselectRow. Every index path is bounds-checked. Main thread only.
class TableView : public ScrollView, public TouchHandler {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

    void setup() override;

    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    void reloadData();
    void registerCell(const QString& reuseIdentifier, CellFactory factory);
    //! A pooled cell (prepared for reuse), or null when none waits.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const QString& reuseIdentifier);
    //! A pooled cell, else one made by the registered factory; null without either.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const QString& reuseIdentifier, IndexPath path);

    //! Its height is read from its frame when set; its width follows the table's.
    void setTableHeaderView(std::shared_ptr<View> view);
    View* tableHeaderView() const { return tableHeaderView_.get(); }
    void setTableFooterView(std::shared_ptr<View> view);
    View* tableFooterView() const { return tableFooterView_.get(); }

    int numberOfSections() const { return geometry_.numberOfSections(); }
    int numberOfRows(int section) const { return geometry_.numberOfRows(section); }
    //! In the table's bounds coordinates; null rectangles for paths that do not exist.
    QRectF rectForRow(IndexPath path) const;
    QRectF rectForHeader(int section) const;
    std::optional<IndexPath> indexPathForRow(QPointF point) const;
    //! Both lay the table out first, so they are right after a reload or a scroll.
    TableViewCell* cellForRow(IndexPath path);
    std::vector<TableViewCell*> visibleCells();
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    View* headerView(int section) const;

    //! Bottom: offset = row maxY − (height − bottom inset); Top: y − top inset; Middle centres;
    //! None moves the least. Clamped into the offset range.
    void scrollToRow(IndexPath path, TableViewScrollPosition position, bool animated);
    void selectRow(IndexPath path);
    void deselectRow(IndexPath path, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

    void layoutSubviews() override;

    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    void rebuildGeometry();
    //! Measures the estimated rows in the visible range until none is left there.
    void measureVisibleRows();
    //! Measures one estimated row; whether its height changed (the geometry is then stale).
    bool measureRow(IndexPath path, TableViewDelegate& delegate);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void placeHeaderAndFooterViews();
    void replaceEdgeView(std::shared_ptr<View>& slot, std::shared_ptr<View> view, double laidOutHeight);

    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    QHash<QString, CellFactory> factories_;
    ReusePool<TableViewCell> pool_;
    std::vector<TableGeometry::Section> sections_;
    //! Per section, the rows whose height still is the delegate's estimate.
    std::vector<std::vector<bool>> estimated_;
    bool hasEstimates_ = false;
    TableGeometry geometry_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> touchedRow_;
    double laidOutWidth_ = -1;
    quint64 generation_ = 0; //!< counts reloads
};

} // namespace orv::platform::kit
