// The horizontal paging strip: item geometry and reuse, scrolling to an item, and the carousel's
// snap rule applied through real drags and a settled wheel scroll.
#include "KitFixture.h"

#include "platform/kit/HorizontalStripView.h"
#include "platform/kit/TouchDispatcher.h"
#include "ui/conversation/ORVCarouselPaging.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::KitFixture;

namespace {

constexpr double CardWidth = 242;
constexpr double Spacing = 6;
constexpr double LeftInset = 51;

class Cards : public HorizontalStripDataSource, public ScrollViewDelegate {
public:
    int numberOfItems(HorizontalStripView&) override { return count; }
    std::shared_ptr<StripCell> cellForItem(HorizontalStripView& strip, int index) override {
        auto cell = strip.dequeueReusableCell(QStringLiteral("card"), index);
        cell->setTag(index);
        ++made;
        return cell;
    }
    void willEndDragging(ScrollView& view, QPointF velocity, QPointF& target) override {
        releasedAt = view.contentOffset().x();
        releaseVelocity = velocity.x();
        const int index = ORVCarouselClosestItem(releasedAt, releaseVelocity, CardWidth, Spacing, LeftInset, count);
        target.setX(ORVCarouselOffsetForItem(index, CardWidth, Spacing, LeftInset));
        snappedTo = index;
    }

    int count = 5;
    int made = 0;
    double releasedAt = 0;
    double releaseVelocity = 0;
    int snappedTo = -1;
};

class Strip : public KitFixture {
protected:
    void SetUp() override {
        KitFixture::SetUp();
        strip = make<HorizontalStripView>();
        strip->setFrame(QRectF(0, 100, 375, 200));
        strip->setItemSize(QSizeF(CardWidth, 200));
        strip->setLineSpacing(Spacing);
        strip->setContentInset(EdgeInsets{0, LeftInset, 0, 9});
        strip->registerCell(QStringLiteral("card"), [] { return make<StripCell>(QStringLiteral("card")); });
        strip->setDataSource(cards);
        strip->setDelegate(cards);
        window->addSubview(strip);
        strip->reloadData();
        strip->setContentOffset(QPointF(-LeftInset, 0));
        orv::platform::kit::testing::flush();
    }
    //! A drag of the finger by dx that stops and holds still before lifting (zero velocity).
    void dragAndHold(double dx) {
        const QPointF from(200, 200);
        const QPointF to = from + QPointF(dx, 0);
        drag(from, to, 200, 10, false);
        auto& dispatcher = TouchDispatcher::shared();
        for (int i = 0; i < 4; ++i) {
            clock->advance(100);
            dispatcher.moved(to);
        }
        dispatcher.ended(to);
        orv::platform::kit::testing::flush();
    }
    //! Offset change of a finger movement (the pan takes its slop first).
    double fingerFor(double offsetChange) {
        return -(offsetChange + (offsetChange >= 0 ? slop() : -slop()));
    }
    double slop() {
        // Measured once: the offset a 100-point held drag moves by.
        static double measured = -1;
        if (measured < 0) {
            const QPointF start = strip->contentOffset();
            dragAndHold(-100);
            measured = 100 - (cards->releasedAt - start.x());
            strip->setContentOffset(start);
            orv::platform::kit::testing::flush();
        }
        return measured;
    }

    std::shared_ptr<Cards> cards = std::make_shared<Cards>();
    std::shared_ptr<HorizontalStripView> strip;
};

TEST_F(Strip, PlacesItemsAndReusesTheirCells) {
    EXPECT_EQ(strip->contentSize(), QSizeF(5 * CardWidth + 4 * Spacing, 200));
    ASSERT_NE(strip->cellForItem(0), nullptr);
    ASSERT_NE(strip->cellForItem(1), nullptr);
    EXPECT_EQ(strip->cellForItem(2), nullptr);
    EXPECT_EQ(strip->cellForItem(1)->frame(), QRectF(248, 0, CardWidth, 200));
    // The first card starts at the left inset.
    EXPECT_DOUBLE_EQ(strip->cellForItem(0)->convertRect(strip->cellForItem(0)->bounds(), nullptr).x(), LeftInset);

    strip->scrollToItem(3, false);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 3 * 248 - LeftInset);
    EXPECT_EQ(strip->cellForItem(0), nullptr);
    ASSERT_NE(strip->cellForItem(3), nullptr);
    EXPECT_EQ(strip->cellForItem(3)->tag(), 3);
    const int made = cards->made;
    strip->scrollToItem(0, false);
    ASSERT_NE(strip->cellForItem(0), nullptr);
    EXPECT_EQ(cards->made, made + 2); // cards 0 and 1 again, from the pool

    // Indexes outside the cards do not scroll.
    const QPointF offset = strip->contentOffset();
    strip->scrollToItem(5, false);
    strip->scrollToItem(-1, false);
    EXPECT_EQ(strip->contentOffset(), offset);
}

TEST(CarouselSnap, ClosestItemTable) {
    struct Case {
        double offset;
        double velocity;
        int count;
        int index;
    };
    const Case cases[] = {
        {60, 0, 5, 0},   // less than half a card past: back to the first
        {80, 0, 5, 1},   // more than half: the second
        {-51, 1, 5, 1},  // a flick moves one card on
        {-51, -1, 5, 0}, // a flick left on the first card stays
        {3 * 248 - 51, 1, 4, 3}, // a flick right on the last card stays
        {10000, 0, 3, 2},
        {500, 0, 0, 2}, // no cards: not clamped to -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ORVCarouselClosestItem(c.offset, c.velocity, CardWidth, Spacing, LeftInset, c.count), c.index)
            << c.offset << " " << c.velocity;
    }
    EXPECT_DOUBLE_EQ(ORVCarouselOffsetForItem(0, CardWidth, Spacing, LeftInset), -51);
    EXPECT_DOUBLE_EQ(ORVCarouselOffsetForItem(1, CardWidth, Spacing, LeftInset), 197);
}

TEST_F(Strip, SnapsThroughRealDrags) {
    struct Case {
        double releaseOffset; // where the offset is when the finger lifts
        bool flick;
        int card;
        double target;
    };
    const Case cases[] = {
        {60, false, 0, -51},
        {80, false, 1, 197},
    };
    for (const Case& c : cases) {
        strip->setContentOffset(QPointF(-LeftInset, 0));
        orv::platform::kit::testing::flush();
        dragAndHold(fingerFor(c.releaseOffset + LeftInset));
        EXPECT_NEAR(cards->releasedAt, c.releaseOffset, 0.5);
        EXPECT_DOUBLE_EQ(cards->releaseVelocity, 0);
        EXPECT_EQ(cards->snappedTo, c.card);
        EXPECT_DOUBLE_EQ(strip->contentOffset().x(), c.target);
    }

    // A short flick to the left of the finger (the offset grows) goes one card on.
    strip->setContentOffset(QPointF(-LeftInset, 0));
    orv::platform::kit::testing::flush();
    drag(QPointF(200, 200), QPointF(170, 200), 60, 3);
    orv::platform::kit::testing::advance(*clock, 1000);
    EXPECT_GT(cards->releaseVelocity, 0);
    EXPECT_EQ(cards->snappedTo, 1);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 197);

    // A flick back on the first card keeps it.
    strip->setContentOffset(QPointF(-LeftInset, 0));
    orv::platform::kit::testing::flush();
    drag(QPointF(200, 200), QPointF(230, 200), 60, 3);
    orv::platform::kit::testing::advance(*clock, 1000);
    EXPECT_LT(cards->releaseVelocity, 0);
    EXPECT_EQ(cards->snappedTo, 0);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), -51);
}

TEST_F(Strip, AHorizontalWheelScrollSettlesOnACard) {
    EXPECT_TRUE(orv::platform::kit::testing::wheel(*window, QPointF(200, 200), QPointF(140, 0)));
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 89);
    orv::platform::kit::testing::advance(*clock, 100);
    EXPECT_EQ(cards->snappedTo, -1); // still scrolling
    orv::platform::kit::testing::advance(*clock, 600);
    EXPECT_EQ(cards->snappedTo, 1);
    EXPECT_DOUBLE_EQ(cards->releaseVelocity, 0);
    EXPECT_DOUBLE_EQ(strip->contentOffset().x(), 197);
}

} // namespace
