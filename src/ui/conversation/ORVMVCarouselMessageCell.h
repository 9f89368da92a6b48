#pragma once

#include "platform/kit/HorizontalStripView.h"
#include "ui/conversation/ORVCarouselCaches.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVMessageItemView.h"

#include <QSizeF>

#include <memory>

class ORVMVMessage;

//! One card's cell in the strip.
class ORVMVCarouselCollectionViewCell : public orv::platform::kit::StripCell {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("carouselCollectionViewCell");
    ORVMVCarouselCollectionViewCell() : StripCell(ReuseIdentifier) {}
    void setup() override;
    ORVMessageItemView* messageItemView() const { return messageItemView_.get(); }

private:
    std::shared_ptr<ORVMessageItemView> messageItemView_;
};

//! A carousel or list message: its items as a horizontal strip of equal cards that the user
//! swipes sideways, always coming to rest with a card at the left. The card the user left a
//! message at is remembered, so a row that scrolls away and back shows it again; the avatar
//! shows only while the first card is at the left. Card actions and image taps go to the
//! delegate. Main thread only.
class ORVMVCarouselMessageCell : public ORVMVMessageCell,
                                 public orv::platform::kit::HorizontalStripDataSource,
                                 public orv::platform::kit::ScrollViewDelegate,
                                 public ORVMessageItemViewDelegate {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("carouselCell");
    static constexpr double CardSpacing = 6;
    static constexpr double RightInset = 9;

    ORVMVCarouselMessageCell(QString reuseIdentifier, std::shared_ptr<ORVCarouselSizeCache> sizeCache,
        std::shared_ptr<ORVCarouselScrollCache> scrollCache);
    void setup() override;

    orv::platform::kit::HorizontalStripView* collectionView() const { return collectionView_.get(); }
    QSizeF cellSize() const { return cellSize_; }
    bool shouldOffsetForTimeReveal() const { return shouldOffsetForTimeReveal_; }

    //! The common card size of a message: the largest width and height of its cards laid out
    //! naturally, as wide as the image when any item has one; (0, 0) without items.
    static QSizeF calculateSizeForMessage(const ORVMVMessage* message, QSizeF imageSize, double maxWidth);
    //! A card view model with the carousel's style.
    static ORVMessageItemViewModel newMessageItemViewModel();
    //! The corners a card squares by its position among n.
    static qint64 flatCornersForCard(int index, int count);

    void layoutContent() override;
    void adjustCell() override;
    bool shouldOffsetFrameForTimeReveal() const override { return shouldOffsetForTimeReveal_; }
    //! Where the first card starts, relative to the container's former position.
    double viewOriginX() const;

    int numberOfItems(orv::platform::kit::HorizontalStripView&) override;
    std::shared_ptr<orv::platform::kit::StripCell> cellForItem(orv::platform::kit::HorizontalStripView&, int index) override;
    void willEndDragging(orv::platform::kit::ScrollView&, QPointF velocity, QPointF& targetOffset) override;

    void messageItemViewDidSelectAction(ORVMessageItemView&, const ORVMessageActionPtr& action) override;
    void messageItemViewDidTapImage(ORVMessageItemView&, const QImage& image) override;

private:
    void updateAvatarVisibility(int index);

    std::shared_ptr<ORVCarouselSizeCache> sizeCache_;
    std::shared_ptr<ORVCarouselScrollCache> scrollCache_;
    std::shared_ptr<orv::platform::kit::HorizontalStripView> collectionView_;
    QSizeF cellSize_;
    bool shouldOffsetForTimeReveal_ = false;
};
