// The location cell's map, spinner and tap, and the typing row's dots.
#include "CellFixtures.h"

#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "platform/app/UrlOpener.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/StaticMapView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVLocationMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::TestRow;

namespace {

// The cell is made by a member initializer, so it exists before SetUp runs and a test starts with
// a fresh one. SetUp then gives it the 240 x 160 media size from which the expected frames follow.
class LocationCell : public CellFixture {
protected:
    // An own message is marked sent, one from the other side received. Without coordinates it is a
    // message whose place is not known yet.
    std::shared_ptr<ORVMessage> location(bool own, bool withCoordinates) {
        auto message = ORVMessage::init();
        message->setType(QStringLiteral("location"));
        message->setIsFromCurrentUser(own);
        message->setUploadStatus(own ? ORVMessageUploadStatusSent : ORVMessageUploadStatusReceived);
        message->setDate(now());
        if (withCoordinates) {
            message->setCoordinates(ORVCoordinates::initWithLatitude(52.520008, 13.404954));
        }
        return message;
    }
    void layOut(const std::shared_ptr<ORVMessage>& message) { place(*cell, message, 200); }

    std::shared_ptr<ORVMVLocationMessageCell> cell = make<ORVMVLocationMessageCell>();
    void SetUp() override {
        CellFixture::SetUp();
        cell->setMediaImageViewSize(QSizeF(240, 160));
    }
};

TEST_F(LocationCell, SpinsUntilThePlaceArrivesThenShowsItOnce) {
    auto message = location(true, false);
    layOut(message);
    EXPECT_TRUE(cell->activityIndicator()->isAnimating());
    EXPECT_FALSE(cell->activityIndicator()->isHidden());
    EXPECT_TRUE(cell->mapView()->isHidden());
    EXPECT_EQ(cell->bubbleView()->frame(), QRectF(0, 0, 240, 160));
    // The spinner is centred in the bubble: 240 / 2 = 120 and 160 / 2 = 80.
    EXPECT_EQ(cell->activityIndicator()->center(), QPointF(120, 80));
    // Without a place nothing is set, not even a region at (0, 0).
    EXPECT_FALSE(cell->locationSet());
    EXPECT_TRUE(cell->mapView()->pins().empty());

    // The same message object gains its place after the first layout, so laying it out again is
    // enough to swap the spinner for the map.
    message->setCoordinates(ORVCoordinates::initWithLatitude(52.520008, 13.404954));
    layOut(message);
    EXPECT_TRUE(cell->locationSet());
    EXPECT_FALSE(cell->activityIndicator()->isAnimating());
    EXPECT_TRUE(cell->activityIndicator()->isHidden());
    EXPECT_FALSE(cell->mapView()->isHidden());
    EXPECT_EQ(cell->mapView()->frame(), QRectF(0, 0, 240, 160));
    const MapCoordinate berlin{52.520008, 13.404954};
    EXPECT_EQ(cell->mapView()->center(), berlin);
    EXPECT_EQ(cell->mapView()->latitudeSpan(), 0.003);
    EXPECT_EQ(cell->mapView()->longitudeSpan(), 0.003);
    EXPECT_EQ(cell->mapView()->pins(), std::vector<MapCoordinate>{berlin});
    EXPECT_TRUE(cell->bubbleView()->clipsToBounds());
    EXPECT_FALSE(cell->mapView()->isZoomEnabled());

    // Later layouts of the same message leave the region alone.
    message->setCoordinates(ORVCoordinates::initWithLatitude(1, 2));
    layOut(message);
    EXPECT_EQ(cell->mapView()->center(), berlin);
    // Reuse sets it again.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->locationSet());
    layOut(message);
    EXPECT_EQ(cell->mapView()->center(), (MapCoordinate{1, 2}));
    // One pin, not two: the pin of the first place must not survive reuse beside the new one.
    EXPECT_EQ(cell->mapView()->pins().size(), 1u);
}

TEST_F(LocationCell, MovesBackToTheLeftForAnOwnMessage) {
    QImage avatar(4, 4, QImage::Format_ARGB32);
    // A new QImage starts with uninitialised pixels, so it is filled before it is used.
    avatar.fill(Qt::green);
    cell->setUserImage(avatar);
    layOut(location(false, true));
    EXPECT_EQ(cell->bubbleView()->frame(), QRectF(42, 0, 240, 160));
    cell->prepareForReuse();
    // The test does not clear the avatar itself, so reuse and the new layout together must drop
    // the 42 offset of the received message.
    layOut(location(true, true));
    EXPECT_EQ(cell->bubbleView()->frame(), QRectF(0, 0, 240, 160));
}

TEST_F(LocationCell, OpensTheMapsServiceInTheCLocaleForADeliveredMessage) {
    std::vector<QUrl> opened;
    // The recorder collects the URLs in a local vector, which it captures by reference.
    orv::platform::UrlOpener::setRecorderForTesting([&](const QUrl& url) { opened.push_back(url); });
    const QLocale previous;
    // German writes a decimal comma. Formatted that way, 52.520008 would become 52,520008 and its
    // comma would be confused with the one between latitude and longitude, so the expected URL
    // proves that the default locale is not used.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    auto message = location(true, true);
    layOut(message);
    EXPECT_TRUE(cell->mapTapGesture()->isEnabled());
    // An own bubble ends 9 before the right edge of the 375 wide row and is 240 wide, so its
    // middle is at 375 - 9 - 120 = 246.
    tap(QPointF(375 - 9 - 120, 80));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://maps.google.com/?q=52.520008,13.404954")));

    // Failed or still unsent: the map does not react.
    message->setUploadStatus(ORVMessageUploadStatusFailed);
    // The status is changed on the message already shown, so a layout must also be able to switch
    // the tap off again.
    layOut(message);
    EXPECT_FALSE(cell->mapTapGesture()->isEnabled());
    message->setUploadStatus(ORVMessageUploadStatusUnsent);
    layOut(message);
    EXPECT_FALSE(cell->mapTapGesture()->isEnabled());

    // The default locale and the recorder are global to the process. Both are put back so that
    // later tests format as before and nothing keeps a reference to the local vector.
    QLocale::setDefault(previous);
    orv::platform::UrlOpener::setRecorderForTesting({});
}

class TypingRow : public CellFixture {
protected:
    std::shared_ptr<TestRow> activity = std::make_shared<TestRow>();
    std::shared_ptr<ORVMVActivityMessageCell> cell = make<ORVMVActivityMessageCell>();
};

TEST_F(TypingRow, LaysItsDotsOutBesideTheAvatar) {
    QImage avatar(4, 4, QImage::Format_ARGB32);
    avatar.fill(Qt::green);
    cell->setUserImage(avatar);
    place(*cell, activity, 50);
    EXPECT_EQ(cell->bubbleView()->frame(), QRectF(42, 0, 49, 37));
    ASSERT_EQ(cell->circles().size(), 3u);
    // The dots start 10 inside the bubble, 42 + 10 = 52, and follow every 10: 8 of width and a gap
    // of 2. A corner radius of 4, half the width, makes them round.
    const double xs[] = {52, 62, 72};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cell->circles()[i]->frame(), QRectF(xs[i], 14, 8, 8)) << i;
        EXPECT_EQ(cell->circles()[i]->cornerRadius(), 4);
    }

    // A null image means no avatar: the bubble moves back to 0 and the first dot with it, from 52
    // to 10. The bubble's height also changes, from 37 to 34.
    cell->setUserImage(QImage());
    place(*cell, activity, 50);
    EXPECT_EQ(cell->bubbleView()->frame(), QRectF(0, 0, 49, 34));
    EXPECT_EQ(cell->circles()[0]->frame().x(), 10);
}

TEST_F(TypingRow, PulsesEachDotAQuarterSecondAfterTheOneBefore) {
    orv::platform::kit::testing::RealMotion motion;
    place(*cell, activity, 50);
    cell->animate();
    const auto alphas = [&] {
        std::vector<double> values;
        for (const auto& dot : cell->circles()) {
            values.push_back(dot->presentationAlpha());
        }
        return values;
    };
    // A dot rises from 0 to 1 in 500 ms and falls back in the next 500, with each following dot
    // 250 ms behind. At 750 ms the first is halfway down (0.5), the second is 500 ms into its
    // pulse (1) and the third 250 ms (0.5).
    const struct {
        qint64 atMs;
        double first, second, third;
    } samples[] = {
        {0, 0, 0, 0},
        {250, 0.5, 0, 0},
        {500, 1, 0.5, 0},
        {750, 0.5, 1, 0.5},
        {1000, 0, 0.5, 1},
    };
    qint64 at = 0;
    for (const auto& sample : samples) {
        // The table holds absolute times but the clock moves by steps, so the previous time is
        // subtracted: the sample at 500 advances 500 - 250 = 250 ms.
        orv::platform::kit::testing::advance(*clock, sample.atMs - at);
        at = sample.atMs;
        const auto values = alphas();
        EXPECT_NEAR(values[0], sample.first, 0.02) << sample.atMs;
        EXPECT_NEAR(values[1], sample.second, 0.02) << sample.atMs;
        EXPECT_NEAR(values[2], sample.third, 0.02) << sample.atMs;
    }
    // Shown again, the pulsing starts over from transparent.
    cell->animate();
    orv::platform::kit::testing::flush();
    for (double value : alphas()) {
        EXPECT_NEAR(value, 0, 0.02);
    }
}

} // namespace
