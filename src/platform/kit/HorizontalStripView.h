#pragma once

#include "platform/core/Clock.h"
#include "platform/kit/ReusePool.h"
#include "platform/kit/ScrollView.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace orv::platform::kit {

class HorizontalStripView;

//! One item's view in a strip; reused like a table's cells.
class StripCell : public View {
public:
    explicit StripCell(QString reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {}
    void setup() override;

    const QString& reuseIdentifier() const { return reuseIdentifier_; }
    View* contentView() const { return contentView_.get(); }
    virtual void prepareForReuse() {}

private:
    QString reuseIdentifier_;
    std::shared_ptr<View> contentView_;
};

class HorizontalStripDataSource {
public:
    virtual ~HorizontalStripDataSource() = default;
    virtual int numberOfItems(HorizontalStripView&) = 0;
    virtual std::shared_ptr<StripCell> cellForItem(HorizontalStripView&, int index) = 0;
};

//! A horizontal row of items of one size, item i at x = i · (width + spacing), scrolled by drags
//! and the wheel. Only the items in view have cells. Where a drag comes to rest is the
//! delegate's willEndDragging (at the fast deceleration rate); a horizontal wheel scroll that
//! stops for 150 ms asks it too, with zero velocity, so desktop scrolling settles the same way.
//! Main thread only.
class HorizontalStripView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<StripCell>()>;
    static constexpr qint64 WheelSettleMs = 150;

    void setup() override;

    QSizeF itemSize() const { return itemSize_; }
    void setItemSize(QSizeF size);
    double lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(double spacing);
    void setDataSource(std::weak_ptr<HorizontalStripDataSource> dataSource) { dataSource_ = std::move(dataSource); }

    void registerCell(const QString& reuseIdentifier, CellFactory factory);
    //! A pooled cell (after prepareForReuse), else a new one from the registered factory.
    std::shared_ptr<StripCell> dequeueReusableCell(const QString& reuseIdentifier, int index);
    //! Asks the count again and drops every cell into the pool; the offset stays.
    void reloadData();
    int numberOfItems() const { return count_; }
    //! Puts item i at the left inset; nothing for an index outside the items.
    void scrollToItem(int index, bool animated);
    QRectF rectForItem(int index) const;
    //! The cell shown for an item, or null.
    StripCell* cellForItem(int index);

    void layoutSubviews() override;
    bool scrollByWheel(QPointF delta) override;

private:
    void updateContentSize();
    void itemGeometryDidChange();
    void settleAfterWheel();

    std::weak_ptr<HorizontalStripDataSource> dataSource_;
    QSizeF itemSize_;
    double lineSpacing_ = 0;
    int count_ = 0;
    quint64 generation_ = 0;
    std::map<int, std::shared_ptr<StripCell>> visible_;
    ReusePool<StripCell> pool_;
    QHash<QString, CellFactory> factories_;
    orv::platform::Timer wheelTimer_;
};

} // namespace orv::platform::kit
