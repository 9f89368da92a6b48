/*
 * Shows a message's items as equal cards in a strip and settles a swipe on one of them. The card
 * size goes from the size cache, or from calculateSizeForMessage, into cellSize_; layoutContent
 * sets it, and adjustCell, cellForItem and willEndDragging read it, so layoutContent has to come
 * first. adjustCell reloads the strip, which gets its cards from numberOfItems and cellForItem,
 * and then restores the stored card index. willEndDragging writes that index back under the
 * message identifier. The size cache is only read here, while the scroll cache is read and
 * written.
 */
#include "ui/conversation/ORVMVCarouselMessageCell.h"

#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMVMessage.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "ui/conversation/ORVCarouselPaging.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVRoundedRectView.h"

using namespace orv::platform::kit;

namespace {

constexpr double AvatarGap = 5;
constexpr double FastDecelerationRate = 0.99;

// Copies just the item's own content; the style comes from newMessageItemViewModel. Measuring and
// display both go through here, so a field added here counts in the card size too. The item must
// not be null, which both callers test first.
void fillItem(ORVMessageItemViewModel& model, const ORVMessageItemPtr& item) {
    model.text = item->title();
    model.itemDescription = item->itemDescription();
    model.actions = item->actions();
    model.mediaUrl = item->mediaUrl();
}

} // namespace

void ORVMVCarouselCollectionViewCell::setup() {
    StripCell::setup();
    messageItemView_ = make<ORVMessageItemView>();
    messageItemView_->setFrame(contentView()->frame());
    contentView()->addSubview(messageItemView_);
}

// A null cache is replaced by one private to this cell, so the other methods use both pointers
// without a test. Only a cache passed in can carry sizes or card positions from one cell to
// another.
ORVMVCarouselMessageCell::ORVMVCarouselMessageCell(QString reuseIdentifier, std::shared_ptr<ORVCarouselSizeCache> sizeCache,
    std::shared_ptr<ORVCarouselScrollCache> scrollCache)
    : ORVMVMessageCell(std::move(reuseIdentifier)),
      sizeCache_(sizeCache ? std::move(sizeCache) : std::make_shared<ORVCarouselSizeCache>()),
      scrollCache_(scrollCache ? std::move(scrollCache) : std::make_shared<ORVCarouselScrollCache>()) {}

void ORVMVCarouselMessageCell::setup() {
    ORVMVMessageCell::setup();
    collectionView_ = make<HorizontalStripView>();
    collectionView_->setFrame(frame());
    collectionView_->setLineSpacing(CardSpacing);
    collectionView_->registerCell(ORVMVCarouselCollectionViewCell::ReuseIdentifier,
        [] { return make<ORVMVCarouselCollectionViewCell>(); });
    // Both pointers share ownership with the cell while pointing at its data source and delegate
    // bases. shared_from_this needs the cell to be held by a shared_ptr already, so setup cannot
    // run from a constructor.
    collectionView_->setDataSource(std::shared_ptr<HorizontalStripDataSource>(shared_from_this(), this));
    collectionView_->setDelegate(std::shared_ptr<ScrollViewDelegate>(shared_from_this(), this));
    collectionView_->setBounces(true);
    collectionView_->setDecelerationRate(FastDecelerationRate);
    collectionView_->setBackgroundColor(Color::clear());
    containerView()->addSubview(collectionView_);
}

// The common start for measuring and for display. Fonts, spacings and paddings have to be the same
// in both, or the cards would not fit the size measured for them; cellForItem adds its own colors,
// corners and sizes on top.
ORVMessageItemViewModel ORVMVCarouselMessageCell::newMessageItemViewModel() {
    ORVMessageItemViewModel model;
    model.accentColor = Color::clear();
    model.actionButtonEnabledColor = Color::clear();
    model.backgroundColor = ORVSystemBackgroundColor();
    model.actionsSeparatorColor = ORVExtraLightGrayColor(true);
    model.actionButtonFont = Font::boldSystem(17);
    model.actionButtonDisabledColor = ORVMediumGrayColor();
    model.actionButtonHighlightedColor = Color::white().withAlpha(0.6);
    model.actionsContainerTopPadding = 15;
    model.actionsButtonHeight = 45;
    model.actionButtonSeparatorHeight = 1;
    model.actionButtonSeparatorPadding = 11;
    model.actionButtonDisabledText = ORVLocalization::localizedStringForKey(QStringLiteral("Payment Completed"));
    model.actionButtonBackgroundColor = Color::clear();
    model.titleTextColor = ORVExtraDarkGrayColor(true);
    model.descriptionTextColor = Color(QColor::fromRgbF(0.75, 0.75, 0.75));
    model.titleFontSize = 17;
    model.descriptionFontSize = 14;
    model.textLineSpacing = 1.05;
    model.borderWith = 1;
    model.borderArea = 2;
    return model;
}

qint64 ORVMVCarouselMessageCell::flatCornersForCard(int index, int count) {
    // Tested first because a lone card is both first and last: index 0 would otherwise get squared
    // right corners. With 3 cards, index 0 squares its right side, index 1 all four corners and
    // index 2 its left side.
    if (count <= 1) {
        return ORVFlatCornerNone;
    }
    if (index == 0) {
        return ORVFlatCornerTopRight | ORVFlatCornerBottomRight;
    }
    if (index == count - 1) {
        return ORVFlatCornerTopLeft | ORVFlatCornerBottomLeft;
    }
    return ORVFlatCornerTopRight | ORVFlatCornerTopLeft | ORVFlatCornerBottomLeft | ORVFlatCornerBottomRight;
}

QSizeF ORVMVCarouselMessageCell::calculateSizeForMessage(const ORVMVMessage* message, QSizeF imageSize, double maxWidth) {
    if (!message) {
        return QSizeF(0, 0);
    }
    const QList<ORVMessageItemPtr> items = message->items();
    // One item with a media address is enough to lay out all the cards at the image width,
    // text-only ones too. The test is for a null string, so an empty but non-null address counts
    // as an image.
    const bool anyImage = std::any_of(items.begin(), items.end(),
        [](const ORVMessageItemPtr& item) { return item && !item->mediaUrl().isNull(); });
    const double textWidth = anyImage ? imageSize.width() : maxWidth;
    // One view is refilled for each item and its frame read after setContent. No preferred size is
    // set on the model, so the content alone decides the frame.
    auto card = make<ORVMessageItemView>();
    QSizeF largest(0, 0);
    for (const auto& item : items) {
        if (!item) {
            continue;
        }
        auto model = std::make_shared<ORVMessageItemViewModel>(newMessageItemViewModel());
        fillItem(*model, item);
        model->imageViewSize = imageSize;
        model->messageMaxWidth = textWidth;
        card->setContent(model);
        // Width and height grow separately: cards of 200 by 150 and 180 by 220 give 200 by 220, a
        // size that neither has.
        largest = largest.expandedTo(card->frame().size());
    }
    return largest;
}

// An avatar 30 wide with insets of 10 left and 4 right gives 30 + 5 + 10 - 4 = 41.
double ORVMVCarouselMessageCell::viewOriginX() const {
    return userImageViewSize().width() + AvatarGap + contentInsets().left - contentInsets().right;
}

void ORVMVCarouselMessageCell::layoutContent() {
    const auto row = message();
    const QString id = row ? row->messageId() : QString();
    // A message without an identifier has no cache entry: its cards are measured each time.
    if (!id.isEmpty() && sizeCache_->contains(id)) {
        cellSize_ = sizeCache_->value(id);
    } else if (row && id.isEmpty()) {
        cellSize_ = calculateSizeForMessage(row.get(), mediaImageViewSize(), messageMaxWidth());
    } else {
        // Reached without a message, or with an identifier that the size cache lacks. Nothing is
        // measured on this path, so the size has to be in the cache before layout.
        cellSize_ = QSizeF(0, 0);
    }
    // The cards take the bubble's place. It stays hidden and zero wide, but its frame still gets
    // the first card's start and the card height.
    bubbleView()->setHidden(true);
    bubbleView()->setFrame(QRectF(viewOriginX(), contentView()->frame().y(), 0, cellSize_.height()));
}

void ORVMVCarouselMessageCell::adjustCell() {
    ORVMVMessageCell::adjustCell();
    const auto row = message();
    // Read before the container moves to 0, because the avatar and the first card are placed from
    // this old position below.
    const double x = containerView()->frame().x();
    QRectF container = containerView()->frame();
    // setX moves only the left edge and so changes the width; setWidth has to follow it to give
    // the full content width.
    container.setX(0);
    container.setWidth(contentView()->bounds().width());
    containerView()->setFrame(container);
    if (showUserImage()) {
        QRectF avatar = userImageView()->frame();
        avatar.moveLeft(x);
        userImageView()->setFrame(avatar);
    }
    collectionView_->setFrame(QRectF(QPointF(0, 0), containerView()->frame().size()));
    // The room for the avatar is an inset and not part of the strip's frame, so swiped cards can
    // pass through it to the edge of the row.
    collectionView_->setContentInset(EdgeInsets{0, x + viewOriginX(), 0, RightInset});
    collectionView_->setItemSize(cellSize_);
    collectionView_->reloadData();

    const int count = row ? static_cast<int>(row->items().size()) : 0;
    // Compares the time label with the room the cards leave, gaps and insets not counted. In a
    // container 320 wide, two cards of 100 leave 120, so a label of 50 gives false; three leave 20
    // and give true.
    shouldOffsetForTimeReveal_ = timeLabel()->frame().width() > containerView()->frame().width() - count * cellSize_.width();

    const QString id = row ? row->messageId() : QString();
    // Card 0 is the start for a message without an identifier or a stored position. Scrolling
    // comes after reloadData, so that the strip works with this message's cards.
    const int index = id.isEmpty() ? 0 : scrollCache_->value(id, 0);
    if (index >= 0 && index < count) {
        collectionView_->scrollToItem(index, false);
    }
    updateAvatarVisibility(index);
}

void ORVMVCarouselMessageCell::updateAvatarVisibility(int index) {
    userImageView()->setHidden(index != 0 || !showUserImage());
}

int ORVMVCarouselMessageCell::numberOfItems(HorizontalStripView&) {
    const auto row = message();
    return row ? static_cast<int>(row->items().size()) : 0;
}

std::shared_ptr<StripCell> ORVMVCarouselMessageCell::cellForItem(HorizontalStripView& strip, int index) {
    auto cell = std::static_pointer_cast<ORVMVCarouselCollectionViewCell>(
        strip.dequeueReusableCell(ORVMVCarouselCollectionViewCell::ReuseIdentifier, index));
    const auto row = message();
    if (!cell || !row) {
        return cell;
    }
    const QList<ORVMessageItemPtr> items = row->items();
    if (index < 0 || index >= items.size() || !items[index]) {
        return cell;
    }
    auto model = std::make_shared<ORVMessageItemViewModel>(newMessageItemViewModel());
    model->flatCorners = flatCornersForCard(index, static_cast<int>(items.size()));
    // A fully transparent carousel text color counts as not set and keeps the gray of the common
    // style.
    if (carouselTextColor().resolved().alpha() > 0) {
        model->descriptionTextColor = carouselTextColor();
    }
    fillItem(*model, items[index]);
    model->imageViewSize = mediaImageViewSize();
    model->messageMaxWidth = messageMaxWidth();
    // Gives shorter cards the common size, so that they match the largest one measured for the
    // message.
    model->preferredContentWidth = cellSize_.width();
    model->preferredContentHeight = cellSize_.height();
    model->accentColor = accentColor();
    model->actionButtonEnabledColor = accentColor();
    ORVMessageItemView* card = cell->messageItemView();
    card->setDelegate(std::shared_ptr<ORVMessageItemViewDelegate>(shared_from_this(), this));
    card->setContent(model);
    card->loadImage();
    return cell;
}

// Writing targetOffset redirects the coming glide to the chosen card. The same card width, spacing
// and left inset serve to pick the index and to turn it into an offset, so the two agree. Avatar
// and stored index change now, before the strip has come to rest.
void ORVMVCarouselMessageCell::willEndDragging(ScrollView& view, QPointF velocity, QPointF& targetOffset) {
    const auto row = message();
    const int count = row ? static_cast<int>(row->items().size()) : 0;
    const double left = view.contentInset().left;
    const int index = ORVCarouselClosestItem(view.contentOffset().x(), velocity.x(), cellSize_.width(), CardSpacing, left, count);
    targetOffset.setX(ORVCarouselOffsetForItem(index, cellSize_.width(), CardSpacing, left));
    updateAvatarVisibility(index);
    const QString id = row ? row->messageId() : QString();
    if (!id.isEmpty()) {
        scrollCache_->insert(id, index);
    }
}

void ORVMVCarouselMessageCell::messageItemViewDidSelectAction(ORVMessageItemView&, const ORVMessageActionPtr& action) {
    // The delegate is held weakly; once it is gone, the action is dropped.
    if (auto delegate = this->delegate().lock()) {
        delegate->didSelectAction(*this, action);
    }
}

void ORVMVCarouselMessageCell::messageItemViewDidTapImage(ORVMessageItemView& card, const QImage& image) {
    if (auto delegate = this->delegate().lock()) {
        delegate->didTapImage(*this, image, &card);
    }
}
