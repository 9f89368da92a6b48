// The photo message cell: the thumbnail and bubble geometry with and without text or buttons,
// the automatic download limit, the placeholder texts, a late download after reuse, and the
// upload veil following an upload's progress notifications.
#include "CellFixtures.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "model/ORVFileUploadMessage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextView.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVActionButton.h"
#include "ui/conversation/ORVMVPhotoMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <gtest/gtest.h>

#include <map>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::makeAction;
using orv::test::MediaRow;

namespace {

// 48 by 32 has the same 3:2 proportions as the 240 by 160 thumbnail the cells are given. The tests
// use different colours only to tell their images apart.
QImage solid(QColor color) {
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Gives each test one configured cell and a loader whose downloads stay pending until the test
// answers them through the strategy. Tests can therefore look at the cell before, during and after
// a download without any network.
class PhotoCell : public CellFixture {
protected:
    void SetUp() override {
        CellFixture::SetUp();
        loader = ORVImageLoader::initWithStrategy(strategy);
        // The loader is installed on the SDK as a whole, not on the cell, so it has to be in place
        // before a row is placed.
        OrvMessagingSdk::setImageLoader(loader);
        cell->setMessageMaxWidth(245);
        cell->setMediaImageViewSize(QSizeF(240, 160));
        cell->setAccentColor(Color(QColor(0, 125, 255)));
        cell->setUserMessageTextColor(Color::white());
        cell->setBubbleColor(Color(QColor(237, 237, 237)));
    }
    void TearDown() override {
        // The SDK-wide loader would otherwise outlast this fixture and carry its held strategy
        // into later tests.
        OrvMessagingSdk::setImageLoader(nullptr);
        CellFixture::TearDown();
    }
    // Builds a row that downloads by default, since 1000 bytes is far below the automatic limit.
    // Tests that want the placeholder raise the size afterwards, before placing the row.
    std::shared_ptr<MediaRow> row(const QString& text = {}, QList<ORVMessageActionPtr> actions = {}) {
        auto made = std::make_shared<MediaRow>(QStringLiteral("image"));
        made->size = 1000;
        made->body = text;
        made->rowActions = std::move(actions);
        made->sentAt = now();
        // The counter is raised here and read again for the address, so both carry the same
        // number: the first row is m1 with 1.jpg. Distinct addresses keep cached images and
        // pending downloads of different rows apart.
        made->id = QStringLiteral("m%1").arg(++rows);
        made->url = QStringLiteral("https://cdn.example.com/%1.jpg").arg(rows);
        return made;
    }
    QRectF inContainer(View& view) const { return view.convertRect(view.bounds(), cell->containerView()); }

    std::shared_ptr<orv::test::HeldStrategy> strategy = std::make_shared<orv::test::HeldStrategy>();
    std::shared_ptr<ORVImageLoader> loader;
    // Declared before the cell because members are initialised in declaration order and the cell's
    // initialiser takes the factory. The geometry test measures text with this same factory, so
    // its expected heights match what the cell was given to work with.
    std::shared_ptr<ORVTextViewVendingMachine> factory = std::make_shared<ORVTextViewVendingMachine>();
    std::shared_ptr<ORVMVPhotoMessageCell> cell =
        make<ORVMVPhotoMessageCell>(ORVMVPhotoMessageCell::ReuseIdentifier, factory);
    int rows = 0;
};

TEST_F(PhotoCell, BubbleAndThumbnailGeometry) {
    struct Case {
        const char* name;
        QString text;
        QList<ORVMessageActionPtr> actions;
        double bubbleWidth;
        bool onlyImage;
    };
    // A bubble showing only the image is as wide as the thumbnail, 240. With content below it the
    // bubble is 240 + 2 x 10 = 260. Replies and location requests do not count as content, and
    // neither does blank text, but a postback does.
    const Case cases[] = {
        {"image alone", {}, {}, 240, true},
        {"blank text and a reply", QStringLiteral("  "), {makeAction(QStringLiteral("reply"), QStringLiteral("Yes"))}, 240,
            true},
        {"blank text and a location request", {}, {makeAction(QStringLiteral("locationRequest"), QStringLiteral("Share"))},
            240, true},
        {"one-line text", QStringLiteral("Look at this"), {}, 260, false},
        {"blank text and a postback", {}, {makeAction(QStringLiteral("postback"), QStringLiteral("Buy now"))}, 260, false},
    };
    // One cell serves all the cases in turn, so the geometry of one row must not leak into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = row(c.text, c.actions);
        place(*cell, message, 400);
        const QRectF bubble = cell->bubbleView()->frame();
        const QRectF image = cell->mediaImageView()->frame();
        // The thumbnail follows the bubble's width, so it grows to 260 when there is content,
        // while its height stays 160.
        EXPECT_EQ(image, QRectF(bubble.x(), bubble.y(), bubble.width(), 160));
        EXPECT_DOUBLE_EQ(bubble.width(), c.bubbleWidth);
        if (c.onlyImage) {
            EXPECT_EQ(bubble.size(), QSizeF(240, 160));
            // The loop also passes when the cell has no buttons; any that it does have must be out
            // of sight.
            for (const auto& button : cell->actionButtons()) {
                EXPECT_TRUE(button->isHidden());
            }
            continue;
        }
        // Cases with blank text and no postback have already left the loop, so the other branch is
        // reached only by the postback case.
        if (!c.text.isEmpty()) {
            const QSizeF text = factory->sizeForMessage(message.get(), 240);
            const QRectF textFrame = cell->textView()->frame();
            EXPECT_DOUBLE_EQ(textFrame.x(), bubble.x() + 10);
            // The text starts 9 points below the thumbnail, at 169. The x check is relative to the
            // bubble but this one counts from 0, so it relies on the bubble sitting at the top.
            EXPECT_DOUBLE_EQ(textFrame.y(), 160 + 9);
            EXPECT_DOUBLE_EQ(textFrame.width(), 240);
            // The 18 is the 9-point gap above the text plus another 9 below it.
            EXPECT_DOUBLE_EQ(bubble.height(), 160 + text.height() + 18);
        } else {
            ASSERT_FALSE(cell->actionButtons().empty());
            const QRectF button = cell->actionButtons().front()->frame();
            EXPECT_DOUBLE_EQ(button.width(), 240);
            EXPECT_DOUBLE_EQ(button.y(), 160 + 13);
        }
    }
}

TEST_F(PhotoCell, DownloadsOnlyWithinTheAutomaticLimit) {
    auto within = row();
    // The limit is inclusive: exactly this many bytes still downloads, and one byte more, the
    // first case below, does not.
    within->size = ORVAutomaticDownloadLimit; // 2,097,152
    place(*cell, within);
    EXPECT_EQ(strategy->asked, std::vector<QString>{within->url});
    EXPECT_TRUE(cell->activityIndicator()->isAnimating());
    EXPECT_TRUE(cell->imagePlaceholderLabel()->isHidden());

    struct Case {
        std::optional<qint64> size;
        QString lastLine;
    };
    // Sizes are shown in decimal megabytes with at most one digit here: 2,097,153 bytes reads 2.1
    // MB and 3,000,000 reads 3 MB. A size of 0 is treated like a missing one: no download, and no
    // figure in the text.
    const Case beyond[] = {
        {ORVAutomaticDownloadLimit + 1, QStringLiteral("Tap to view 2.1 MB image")},
        {3000000, QStringLiteral("Tap to view 3 MB image")},
        {0, QStringLiteral("Tap to view image")},
        {std::nullopt, QStringLiteral("Tap to view image")},
    };
    for (const Case& c : beyond) {
        auto large = row();
        large->size = c.size;
        // The earlier rows' requests are forgotten first, so an empty list speaks for this row
        // alone.
        strategy->asked.clear();
        place(*cell, large);
        EXPECT_TRUE(strategy->asked.empty());
        EXPECT_FALSE(cell->imagePlaceholderLabel()->isHidden());
        const QStringList lines = cell->imagePlaceholderLabel()->text().split(QLatin1Char('\n'));
        // Asserted rather than expected, because the lines are indexed right after.
        ASSERT_EQ(lines.size(), 3);
        // This code point is in Unicode's private use area, so it only has a shape in a font that
        // defines one.
        EXPECT_EQ(lines[0], QString(QChar(0xF145)));
        EXPECT_EQ(lines[1], QStringLiteral("Preview not available"));
        EXPECT_EQ(lines[2], c.lastLine);
    }

    // A cached image shows at once, without spinner, whatever the size.
    auto cached = row();
    cached->size = 50000000;
    // The cache is keyed by the row's address, so this must be the same address the row carries.
    // The cell last showed a placeholder, which placing the cached row has to hide again.
    loader->cacheImage(solid(Qt::red), cached->url);
    cell->prepareForReuse();
    place(*cell, cached);
    EXPECT_FALSE(cell->mediaImageView()->image().isNull());
    EXPECT_FALSE(cell->activityIndicator()->isAnimating());
    EXPECT_TRUE(cell->imagePlaceholderLabel()->isHidden());
}

TEST_F(PhotoCell, AFailedDownloadOffersARetryAndATapReportsTheCell) {
    auto message = row();
    place(*cell, message);
    // A null image is how the strategy reports a failed download.
    strategy->answer(message->url, QImage());
    EXPECT_FALSE(cell->activityIndicator()->isAnimating());
    EXPECT_TRUE(cell->mediaImageView()->image().isNull());
    EXPECT_TRUE(cell->imagePlaceholderLabel()->text().endsWith(QStringLiteral("Tap to reload image")));

    struct TapDelegate : orv::test::RecordingCellDelegate {
        void messageCellDidTapMedia(ORVMVMessageCell& tapped) override { taps.push_back(&tapped); }
        std::vector<ORVMVMessageCell*> taps;
    };
    auto delegate = std::make_shared<TapDelegate>();
    cell->setDelegate(delegate);
    // The tap takes a window point, so the middle of the thumbnail is converted from the image
    // view's own bounds.
    tap(cell->mediaImageView()->convertPoint(cell->mediaImageView()->bounds().center(), nullptr));
    EXPECT_EQ(delegate->taps, std::vector<ORVMVMessageCell*>{cell.get()});
}

TEST_F(PhotoCell, ALateDownloadAfterReuseIsDropped) {
    auto first = row();
    place(*cell, first);
    // Without a request still pending at this point, the late answer below would prove nothing.
    ASSERT_EQ(strategy->pending.count(first->url), 1U);
    cell->prepareForReuse();
    auto second = row();
    second->size = 10000000; // not downloaded: the placeholder stays
    place(*cell, second);
    // The first row's answer arrives while the second row is shown. Neither the image, the
    // placeholder nor the spinner may react to it.
    strategy->answer(first->url, solid(Qt::green));
    EXPECT_TRUE(cell->mediaImageView()->image().isNull());
    EXPECT_FALSE(cell->imagePlaceholderLabel()->isHidden());
    EXPECT_FALSE(cell->activityIndicator()->isAnimating());

    // The row it shows still gets its own answer.
    auto third = row();
    place(*cell, third);
    strategy->answer(third->url, solid(Qt::blue));
    EXPECT_FALSE(cell->mediaImageView()->image().isNull());
}

TEST_F(PhotoCell, TheUploadVeilFollowsProgress) {
    // An upload carries its own image, so the loader's strategy is never asked for anything.
    auto upload = ORVFileUploadMessage::initWithImage(solid(Qt::darkGreen));
    upload->setProgress(0.25);
    place(*cell, upload);
    EXPECT_FALSE(cell->progressOverlay()->isHidden());
    EXPECT_TRUE(cell->isWatchingProgress());
    EXPECT_EQ(cell->progressOverlay()->frame(), cell->mediaImageView()->bounds());
    // The left quarter is clear.
    EXPECT_EQ(cell->progressOverlayMask()->frame(), QRectF(60, 0, 240, 160));
    EXPECT_TRUE(strategy->asked.empty());

    {
        // Within this block animations take their time on the test clock, so what is drawn can lag
        // behind the model value.
        orv::platform::kit::testing::RealMotion motion;
        // The cell is not placed again, so the mask can only move because the cell reacts to the
        // upload's change.
        upload->setProgress(0.75);
        // Another row's notice is not this cell's.
        orv::platform::NotificationCenter::defaultCenter().post(ORVFileUploadMessageProgressDidChangeNotification, this);
        // The centre here equals the mask's left edge: 60 at a quarter and 0.75 x 240 = 180 now. A
        // centre in the middle of the frame would already have been 180 at a quarter, so the mask
        // is anchored on its left side.
        EXPECT_DOUBLE_EQ(cell->progressOverlayMask()->center().x(), 180);
        // After 1.5 s the drawn mask is still between the two values, and by 3.1 s it has arrived.
        orv::platform::kit::testing::advance(*clock, 1500);
        const double halfway = cell->progressOverlayMask()->presentationCenter().x();
        EXPECT_GT(halfway, 60);
        EXPECT_LT(halfway, 180);
        orv::platform::kit::testing::advance(*clock, 1600);
        EXPECT_DOUBLE_EQ(cell->progressOverlayMask()->presentationCenter().x(), 180);
    }

    cell->prepareForReuse();
    EXPECT_FALSE(cell->isWatchingProgress());
    // A failed upload is placed like any other row, but gets no veil and is not watched, while its
    // image stays visible.
    upload->setFailed(true);
    place(*cell, upload);
    EXPECT_TRUE(cell->progressOverlay()->isHidden());
    EXPECT_FALSE(cell->isWatchingProgress());
    EXPECT_FALSE(cell->mediaImageView()->image().isNull());
}

TEST_F(PhotoCell, LooksPerAuthor) {
    auto other = row();
    // Too large to download, so the placeholder is what each author's row shows.
    other->size = 10000000;
    place(*cell, other);
    EXPECT_EQ(cell->activityIndicator()->style(), ActivityIndicatorViewStyleGray);
    auto own = row();
    own->own = true;
    own->size = 10000000;
    place(*cell, own);
    EXPECT_EQ(cell->activityIndicator()->style(), ActivityIndicatorViewStyleWhite);
    // White is the user message text colour given to the cell in SetUp.
    EXPECT_EQ(cell->imagePlaceholderLabel()->textColor(), Color::white());
}

TEST_F(PhotoCell, Screenshot) {
    // The window is replaced before either cell is placed, since this is the one rendered at the
    // end.
    window = Window::make(QSizeF(375, 420));
    window->setBackgroundColor(Color::white());
    auto image = row(QStringLiteral("The view from the top"));
    image->own = true;
    // Cached beforehand so the picture shows the image rather than a spinner.
    loader->cacheImage(solid(QColor(255, 149, 0)), image->url);
    cell->setBubbleColor(Color(QColor(0, 125, 255)));
    place(*cell, image, 210);

    // SetUp configures only the fixture's own cell, so this second one needs its sizes and colours
    // set here.
    auto uploadCell = make<ORVMVPhotoMessageCell>(ORVMVPhotoMessageCell::ReuseIdentifier, factory);
    uploadCell->setMessageMaxWidth(245);
    uploadCell->setMediaImageViewSize(QSizeF(240, 160));
    uploadCell->setAccentColor(Color(QColor(0, 125, 255)));
    uploadCell->setBubbleColor(Color(QColor(0, 125, 255)));
    auto upload = ORVFileUploadMessage::initWithImage(solid(QColor(52, 199, 89)));
    upload->setProgress(0.25);
    place(*uploadCell, upload, 200, 220);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/photo-cells.png");
}

} // namespace
