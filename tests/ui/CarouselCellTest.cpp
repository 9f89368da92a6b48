// Carousel cards and the carousel cell: a card's parts and its stretching, action pairs reused
// from the front, late images dropped, taps and the default action, equal card sizes per
// message, corners by position, snapping and the remembered card through real drags, and a
// screenshot.
#include "CellFixtures.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextView.h"
#include "platform/kit/TouchDispatcher.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVMVCarouselMessageCell.h"
#include "ui/conversation/ORVMessageItemView.h"
#include "ui/conversation/ORVRoundedRectView.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::makeAction;
using orv::test::TestRow;

namespace {

// Lays out real views from small invented content and checks the resulting frames, scroll offsets
// and delegate calls. Cards tested alone take their content from cardModel; the cell tests go
// through carousel, which fills a row with items, gives it a new id and stores its computed card
// size under that id before the row is placed. The fixtures own what the views share: the image
// strategy and loader for single cards, the size and page caches for the cell. Since those caches
// live outside the cell, a row can be placed again after a reuse and its remembered card checked.
ORVMessageItemPtr makeItem(const QString& title, const QString& description, QList<ORVMessageActionPtr> actions = {},
    const QString& mediaUrl = {}) {
    auto item = ORVMessageItem::initWithDictionary(QJsonObject{{QStringLiteral("title"), title}});
    item->setItemDescription(description);
    item->setActions(actions);
    // Without a URL the setter is not called at all, so the item keeps whatever initWithDictionary
    // gave it.
    if (!mediaUrl.isEmpty()) {
        item->setMediaUrl(mediaUrl);
    }
    return item;
}

// A row whose items are read from cards at the time of the call, so cards may be added after
// construction, as carousel does. Left unfilled, it is the empty message whose size must come out
// as 0 by 0.
class CarouselRow : public TestRow {
public:
    CarouselRow() { kind = QStringLiteral("carousel"); body = QString(); }
    QList<ORVMessageItemPtr> items() const override { return cards; }
    QList<ORVMessageItemPtr> cards;
};

// Starts from the cell's own model factory, so a card tested alone gets the same base settings as
// one in the strip. An image size is set but no media URL, which shows that the size alone must
// not open an image area; withImage adds the URL.
std::shared_ptr<ORVMessageItemViewModel> cardModel(const QString& title, const QString& description,
    QList<ORVMessageActionPtr> actions = {}) {
    auto model = std::make_shared<ORVMessageItemViewModel>(ORVMVCarouselMessageCell::newMessageItemViewModel());
    model->text = title;
    model->itemDescription = description;
    model->actions = std::move(actions);
    model->imageViewSize = QSizeF(240, 160);
    model->messageMaxWidth = 240;
    return model;
}

QList<ORVMessageActionPtr> buttons(int count) {
    QList<ORVMessageActionPtr> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(makeAction(QStringLiteral("postback"), QStringLiteral("Choice %1").arg(i)));
    }
    return list;
}

TEST(CarouselCard, PartsAndStretching) {
    auto card = make<ORVMessageItemView>();
    // No image: a hidden, zero image area; the title's own inset puts its text 15 below the face.
    card->setContent(cardModel(QStringLiteral("  Title  "), QStringLiteral("Words")));
    EXPECT_TRUE(card->imageView()->isHidden());
    EXPECT_EQ(card->imageView()->frame(), QRectF());
    EXPECT_DOUBLE_EQ(card->titleLabelView()->frame().y(), 0);
    EXPECT_EQ(card->titleLabelView()->textContainerInset().top, 15);
    EXPECT_EQ(card->titleLabelView()->text(), QStringLiteral("Title"));
    EXPECT_DOUBLE_EQ(card->descriptionLabelView()->frame().y(), card->titleLabelView()->frame().bottom());
    // No actions: a hidden 11-point area; the face ends there; the outline adds 2.
    EXPECT_TRUE(card->actionsContainer()->isHidden());
    EXPECT_DOUBLE_EQ(card->actionsContainer()->frame().height(), 11);
    // Text heights depend on the font, so the natural height is measured from the laid-out card
    // rather than written as a number. The face must then be exactly that high, and the whole card
    // 2 higher.
    const double natural = card->actionsContainer()->frame().bottom();
    EXPECT_EQ(card->containerView()->frame(), QRectF(1, 1, 240, natural));
    EXPECT_EQ(card->frame(), QRectF(0, 0, 242, natural + 2));

    // A title of spaces counts as empty: the description starts right under the (absent) image.
    card->setContent(cardModel(QStringLiteral("   "), QStringLiteral("Words")));
    EXPECT_DOUBLE_EQ(card->descriptionLabelView()->frame().y(), 0);

    // Three actions: 15 + 3 × 46.
    card->setContent(cardModel(QStringLiteral("Title"), QStringLiteral("Words"), buttons(3)));
    EXPECT_DOUBLE_EQ(card->actionsContainer()->frame().height(), 153);
    const double content = card->actionsContainer()->frame().bottom();

    // Stretched to 300: the spare height goes above the actions.
    auto stretched = cardModel(QStringLiteral("Title"), QStringLiteral("Words"), buttons(3));
    // The preferred height counts the outline, hence the 2 on top of content. The remaining 98 is
    // spare: the actions move down by 98, the face grows to content + 98 and the card to content +
    // 100.
    stretched->preferredContentHeight = content + 2 + 98;
    // Must be read before the next setContent, because the same card is laid out again and the old
    // position is lost.
    const double actionsTop = card->actionsContainer()->frame().y();
    card->setContent(stretched);
    EXPECT_DOUBLE_EQ(card->actionsContainer()->frame().y(), actionsTop + 98);
    EXPECT_DOUBLE_EQ(card->containerView()->frame().height(), content + 98);
    EXPECT_DOUBLE_EQ(card->frame().height(), content + 100);
}

TEST(CarouselCard, ActionPairsAreReusedFromTheFront) {
    auto card = make<ORVMessageItemView>();
    card->setContent(cardModel(QStringLiteral("T"), {}, buttons(4)));
    // Each action owns two neighbouring subviews, with the button second, so index 1 is the first
    // action's button. Four actions make 8 subviews and two make 4. The pointer is kept only to
    // compare identity after the count shrinks.
    auto* firstButton = card->actionsContainer()->subviews()[1].get();
    card->setContent(cardModel(QStringLiteral("T"), {}, buttons(2)));
    ASSERT_EQ(card->actionsContainer()->subviews().size(), 4U);
    EXPECT_EQ(card->actionsContainer()->subviews()[1].get(), firstButton);
    card->setContent(cardModel(QStringLiteral("T"), {}, buttons(4)));
    EXPECT_EQ(card->actionsContainer()->subviews().size(), 8U);

    // A paid buy action shows "Payment Completed" on a disabled button.
    card->setContent(cardModel(QStringLiteral("T"), {}, {makeAction(QStringLiteral("buy"), QStringLiteral("Buy"), QStringLiteral("paid"))}));
    auto* button = dynamic_cast<ORVActionButton*>(card->actionsContainer()->subviews()[1].get());
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->title(), QStringLiteral("Payment Completed"));
}

// Puts one card in the window with a loader whose answers the test releases by hand, so the order
// of replies can be chosen.
class CardImages : public CellFixture {
protected:
    void SetUp() override {
        CellFixture::SetUp();
        OrvMessagingSdk::setImageLoader(loader);
        card->setDelegate(delegate);
        window->addSubview(card);
    }
    void TearDown() override {
        // The loader is set on the SDK class, not on this fixture, so it would stay in place for
        // later tests unless cleared here.
        OrvMessagingSdk::setImageLoader(nullptr);
        CellFixture::TearDown();
    }
    std::shared_ptr<ORVMessageItemViewModel> withImage(const QString& url, QList<ORVMessageActionPtr> actions = {}) {
        auto model = cardModel(QStringLiteral("Title"), QStringLiteral("Words"), std::move(actions));
        model->mediaUrl = url;
        return model;
    }
    // Worked out from the current layout on each call, so call it after setContent; a point kept
    // from earlier content could miss the image.
    QPointF imageCentre() { return card->imageView()->convertPoint(card->imageView()->bounds().center(), nullptr); }

    struct Delegate : ORVMessageItemViewDelegate {
        void messageItemViewDidSelectAction(ORVMessageItemView&, const ORVMessageActionPtr& action) override {
            actions.push_back(action);
        }
        void messageItemViewDidTapImage(ORVMessageItemView&, const QImage&) override { ++imageTaps; }
        std::vector<ORVMessageActionPtr> actions;
        int imageTaps = 0;
    };
    // Members are initialised in the order they are declared, and the loader's initialiser reads
    // strategy, so strategy has to stay above loader.
    std::shared_ptr<orv::test::HeldStrategy> strategy = std::make_shared<orv::test::HeldStrategy>();
    std::shared_ptr<ORVImageLoader> loader = ORVImageLoader::initWithStrategy(strategy);
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<ORVMessageItemView> card = make<ORVMessageItemView>();
};

TEST_F(CardImages, ALateImageForAnEarlierContentIsDropped) {
    card->setContent(withImage(QStringLiteral("https://cdn.example.com/a.jpg")));
    card->loadImage();
    card->setContent(withImage(QStringLiteral("https://cdn.example.com/b.jpg")));
    card->loadImage();
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    // The first URL is answered only after the card has moved on to the second. The red image must
    // not appear, since it belongs to content the card no longer shows.
    strategy->answer(QStringLiteral("https://cdn.example.com/a.jpg"), image);
    EXPECT_TRUE(card->imageView()->image().isNull());
    // A null image stands for a failed load, and the card answers with its failure label over a
    // dimmed image area.
    strategy->answer(QStringLiteral("https://cdn.example.com/b.jpg"), QImage());
    EXPECT_FALSE(card->failureLabel()->isHidden());
    EXPECT_FALSE(card->dimOverlay()->isHidden());
    // A tap on the failed image loads it again.
    tap(imageCentre());
    EXPECT_EQ(strategy->asked.back(), QStringLiteral("https://cdn.example.com/b.jpg"));
    EXPECT_EQ(strategy->pending.count(QStringLiteral("https://cdn.example.com/b.jpg")), 1U);
}

TEST_F(CardImages, TapsFollowTheDefaultAction) {
    const QString url = QStringLiteral("https://cdn.example.com/c.jpg");
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    // Cached up front, so the image is at hand for loadImage and the test never has to answer
    // through the strategy.
    loader->cacheImage(image, url);
    // No default action: the image tap is reported as such.
    card->setContent(withImage(url));
    card->loadImage();
    tap(imageCentre());
    EXPECT_EQ(delegate->imageTaps, 1);

    auto link = ORVMessageAction::initWithDictionary(QJsonObject{{QStringLiteral("_id"), QStringLiteral("d")},
        {QStringLiteral("type"), QStringLiteral("link")}, {QStringLiteral("text"), QStringLiteral("Open")},
        {QStringLiteral("default"), true}, {QStringLiteral("uri"), QStringLiteral("https://example.com")}});
    ASSERT_TRUE(link->isDefault());
    card->setContent(withImage(url, {link}));
    card->loadImage();
    tap(imageCentre());
    // With a default action the same tap is reported as an action instead, so the image count
    // stays at 1. The title then triggers that action too, bringing the action count to 2.
    EXPECT_EQ(delegate->imageTaps, 1);
    ASSERT_EQ(delegate->actions.size(), 1U);
    tap(card->titleLabelView()->convertPoint(card->titleLabelView()->bounds().center(), nullptr));
    EXPECT_EQ(delegate->actions.size(), 2U);
}

TEST(CarouselCard, CornersByPosition) {
    EXPECT_EQ(ORVMVCarouselMessageCell::flatCornersForCard(0, 1), 1);
    EXPECT_EQ(ORVMVCarouselMessageCell::flatCornersForCard(0, 3), 18);
    // The middle value combines the bits of the two ends: 18 | 12 = 30. A lone card's 1 shares no
    // bit with any of them.
    EXPECT_EQ(ORVMVCarouselMessageCell::flatCornersForCard(1, 3), 30);
    EXPECT_EQ(ORVMVCarouselMessageCell::flatCornersForCard(2, 3), 12);
}

class CarouselCell : public CellFixture {
protected:
    void SetUp() override {
        CellFixture::SetUp();
        // The widths and image size here must match those carousel passes to
        // calculateSizeForMessage; otherwise the cached size would describe different cards from
        // the ones the cell lays out.
        cell->setMessageMaxWidth(240);
        cell->setMediaImageViewSize(QSizeF(240, 160));
        cell->setAccentColor(Color(QColor(0, 125, 255)));
        cell->setShowUserImage(true);
        QImage avatar(74, 74, QImage::Format_ARGB32_Premultiplied);
        avatar.fill(QColor(255, 149, 0));
        cell->setUserImage(avatar);
    }
    std::shared_ptr<CarouselRow> carousel(int count, bool images) {
        auto row = std::make_shared<CarouselRow>();
        row->sentAt = now();
        // The id is the key in both caches, so a new number per row keeps one row's size and
        // remembered card from being taken for another's.
        row->id = QStringLiteral("carousel%1").arg(++rows);
        for (int i = 0; i < count; ++i) {
            // Card 1 differs on purpose: it has the longer description and no image even when
            // images are asked for. With carousel(3, true), cards 0 and 2 have images, so equal
            // sizes can't come from equal content.
            row->cards.push_back(makeItem(QStringLiteral("Card %1").arg(i),
                i == 1 ? QStringLiteral("A longer description that takes a second line") : QStringLiteral("Short"),
                buttons(1), images && i != 1 ? QStringLiteral("https://cdn.example.com/%1.jpg").arg(i) : QString()));
        }
        sizes->insert(row->id, ORVMVCarouselMessageCell::calculateSizeForMessage(row.get(), QSizeF(240, 160), 240));
        return row;
    }
    // Gives null when the strip has no cell for that index, so tests assert the result before
    // using it.
    ORVMessageItemView* card(int index) {
        auto* stripCell = cell->collectionView()->cellForItem(index);
        return stripCell ? static_cast<ORVMVCarouselCollectionViewCell*>(stripCell)->messageItemView() : nullptr;
    }
    void dragStrip(double dx, bool hold) {
        const QPointF from(250, 100);
        const QPointF to = from + QPointF(dx, 0);
        drag(from, to, 200, 10, !hold);
        if (hold) {
            auto& dispatcher = TouchDispatcher::shared();
            for (int i = 0; i < 4; ++i) {
                clock->advance(100);
                dispatcher.moved(to);
            }
            dispatcher.ended(to);
        }
        // Lets a second of clock time pass so the strip comes to rest before offsets and pages are
        // read.
        orv::platform::kit::testing::advance(*clock, 1000);
    }

    int rows = 0;
    // Both caches are declared before cell because its initialiser passes them in. The fixture
    // keeps its own references, so tests can read and alter what the cell uses.
    std::shared_ptr<ORVCarouselSizeCache> sizes = std::make_shared<ORVCarouselSizeCache>();
    std::shared_ptr<ORVCarouselScrollCache> pages = std::make_shared<ORVCarouselScrollCache>();
    std::shared_ptr<ORVMVCarouselMessageCell> cell =
        make<ORVMVCarouselMessageCell>(ORVMVCarouselMessageCell::ReuseIdentifier, sizes, pages);
};

TEST_F(CarouselCell, CardsShareOneSizeAndStartBesideTheAvatar) {
    auto row = carousel(3, true);
    place(*cell, row, 400);
    const QSizeF size = sizes->value(row->id);
    EXPECT_DOUBLE_EQ(size.width(), 242); // as wide as the image, plus the outline
    ASSERT_NE(card(0), nullptr);
    ASSERT_NE(card(1), nullptr);
    EXPECT_EQ(card(0)->frame().size(), size);
    EXPECT_EQ(card(1)->frame().size(), size);
    EXPECT_EQ(card(0)->containerView()->flatCorners(), 18);
    EXPECT_EQ(card(1)->containerView()->flatCorners(), 30);
    // The first card starts 51 from the row's left edge, 5 right of the avatar.
    const QRectF first = card(0)->convertRect(card(0)->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(first.x(), 51);
    EXPECT_DOUBLE_EQ(cell->userImageView()->convertRect(cell->userImageView()->bounds(), nullptr).right(), 46);
    EXPECT_FALSE(cell->userImageView()->isHidden());

    // Without any image the cards' content is as wide as the maximum width.
    auto plain = carousel(2, false);
    EXPECT_DOUBLE_EQ(sizes->value(plain->id).width(), 242);
    auto none = std::make_shared<CarouselRow>();
    // A message without cards gets no outline either: the size is zero, not 2 by 2.
    EXPECT_EQ(ORVMVCarouselMessageCell::calculateSizeForMessage(none.get(), QSizeF(240, 160), 240), QSizeF(0, 0));
}

TEST_F(CarouselCell, SnapsAndRemembersTheCard) {
    auto row = carousel(4, true);
    place(*cell, row, 400);
    // A flick left moves one card on; the avatar hides away from the first card.
    dragStrip(-40, false);
    // Cards are 242 wide and step by 248, leaving a gap of 6, and the strip rests at -51 for card
    // 0. Card 1 therefore rests at 248 - 51 = 197. The drag covers only 40, well under half a
    // step, so it is the flick that turns the page, not the distance.
    EXPECT_DOUBLE_EQ(cell->collectionView()->contentOffset().x(), 197);
    EXPECT_EQ(pages->value(row->id), 1);
    EXPECT_TRUE(cell->userImageView()->isHidden());
    dragStrip(-40, false);
    EXPECT_EQ(pages->value(row->id), 2);

    // The row goes away and comes back in a reused cell: card 2 again, avatar still hidden.
    cell->prepareForReuse();
    // Another row takes over the cell in between, with its own id and no remembered card, so it
    // has to start at -51 and not inherit the previous offset.
    place(*cell, carousel(2, false), 400);
    EXPECT_DOUBLE_EQ(cell->collectionView()->contentOffset().x(), -51);
    cell->prepareForReuse();
    place(*cell, row, 400);
    EXPECT_DOUBLE_EQ(cell->collectionView()->contentOffset().x(), 2 * 248 - 51);
    EXPECT_TRUE(cell->userImageView()->isHidden());

    // A flick right on the way back, then a held drag of less than half a card stays put.
    dragStrip(40, false);
    dragStrip(40, false);
    EXPECT_EQ(pages->value(row->id), 0);
    EXPECT_FALSE(cell->userImageView()->isHidden());
    // Already at card 0, so a further flick right has nowhere to go and the remembered index must
    // not drop below 0.
    dragStrip(40, false);
    EXPECT_EQ(pages->value(row->id), 0);

    // A remembered index that is not one of the message's cards causes no scroll.
    pages->insert(row->id, 9);
    cell->prepareForReuse();
    // Set after prepareForReuse and before place, so only placing the row could change it. The
    // value 100 lies between the resting offsets -51 and 197, so a scroll to any card would show.
    cell->collectionView()->setContentOffset(QPointF(100, 0));
    place(*cell, row, 400);
    EXPECT_DOUBLE_EQ(cell->collectionView()->contentOffset().x(), 100);
}

TEST_F(CarouselCell, CardTapsReachTheDelegate) {
    auto delegate = std::make_shared<orv::test::RecordingCellDelegate>();
    cell->setDelegate(delegate);
    auto row = carousel(2, false);
    place(*cell, row, 400);
    ASSERT_NE(card(0), nullptr);
    auto* button = dynamic_cast<ORVActionButton*>(card(0)->actionsContainer()->subviews()[1].get());
    ASSERT_NE(button, nullptr);
    // The touch lands on a button inside a card, yet the cell's delegate must hear of it, so the
    // cell has to pass on what its cards report.
    tap(button->convertPoint(button->bounds().center(), nullptr));
    ASSERT_EQ(delegate->actions.size(), 1U);
    EXPECT_EQ(delegate->actions[0]->text(), QStringLiteral("Choice 0"));
}

TEST_F(CarouselCell, Screenshot) {
    // Replaces the fixture's window before the row is placed, fixing the picture at 375 by 300.
    // The cards have no images, so the result doesn't wait on any load.
    window = Window::make(QSizeF(375, 300));
    window->setBackgroundColor(Color::white());
    auto row = carousel(3, false);
    place(*cell, row, 300);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/carousel-cell.png");
}

} // namespace
