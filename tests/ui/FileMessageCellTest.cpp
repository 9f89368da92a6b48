// The file message cell: the file row with and without text against the height the list
// computes, names cut in the middle and percent-decoded, sizes in decimal units, taps only on
// sent files, and the upload veil over an upload in progress.
#include "CellFixtures.h"

#include "foundation/ORVByteCount.h"
#include "model/ORVFileUploadMessage.h"
#include "platform/core/NotificationCenter.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/TextView.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVMVFileMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::CellFixture;
using orv::test::MediaRow;

namespace {

// Holds one cell that the tests fill again and again, as a list reuses its cells, so state left by
// an earlier message must not show in the next.
class FileCell : public CellFixture {
protected:
    void SetUp() override {
        CellFixture::SetUp();
        // The same 245 has to go to heightForMessage and sizeForMessage in the tests, or the
        // computed sizes would not match the placed cell.
        cell->setMessageMaxWidth(245);
        cell->setAccentColor(Color(QColor(0, 125, 255)));
        cell->setUserMessageTextColor(Color::white());
        cell->setBubbleColor(Color(QColor(237, 237, 237)));
    }
    // Builds a fresh file message whose name, report.pdf, is the last part of its url and whose
    // size reads as 1.2 MB. Tests change single fields afterwards, before placing it.
    std::shared_ptr<MediaRow> row(const QString& text = {}) {
        auto made = std::make_shared<MediaRow>(QStringLiteral("file"));
        made->url = QStringLiteral("https://cdn.example.com/files/report.pdf");
        made->size = 1200000;
        made->body = text;
        made->sentAt = now();
        return made;
    }

    // Must stay declared above the cell: members are initialised in declaration order, and the
    // cell's initialiser takes this factory.
    std::shared_ptr<ORVTextViewVendingMachine> factory = std::make_shared<ORVTextViewVendingMachine>();
    std::shared_ptr<ORVMVFileMessageCell> cell = make<ORVMVFileMessageCell>(ORVMVFileMessageCell::ReuseIdentifier, factory);
};

TEST(ByteCount, WritesDecimalUnits) {
    // Steps are 1000, not 1024, so 2097152 reads 2.1 MB. KB shows no decimals, MB at most one and
    // GB at most two, with trailing zeros dropped. 999999 would round to 1000 KB and so moves up
    // to 1 MB. Zero and one byte have wordings of their own.
    const std::pair<qint64, const char*> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {12345, "12 KB"},
        {999999, "1 MB"},
        {1200000, "1.2 MB"},
        {2097152, "2.1 MB"},
        {3000000, "3 MB"},
        {25000000, "25 MB"},
        {1500000000, "1.5 GB"},
        {1234567890, "1.23 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ORVByteCountString(bytes), QString::fromLatin1(text)) << bytes;
    }
}

TEST_F(FileCell, FileRowGeometryWithAndWithoutText) {
    auto plain = row();
    place(*cell, plain);
    const QRectF bubble = cell->bubbleView()->frame();
    EXPECT_DOUBLE_EQ(bubble.height(), 60);
    // The static height is computed without a cell, so it is checked against the placed bubble; if
    // the two drifted apart, rows would be clipped or leave gaps.
    EXPECT_DOUBLE_EQ(ORVMVFileMessageCell::heightForMessage(plain.get(), *factory, 245), 60);
    EXPECT_EQ(cell->fileContainerView()->frame(), QRectF(bubble.x(), 0, bubble.width(), 60));
    // The icon is centred in the 60-point row, (60 - 26) / 2 = 17, and ends at 41, which leaves 9
    // points before the name at 50.
    EXPECT_EQ(cell->fileIcon()->frame(), QRectF(15, 17, 26, 26));
    const QRectF name = cell->filenameLabel()->frame();
    const QRectF size = cell->sizeLabel()->frame();
    EXPECT_EQ(cell->filenameLabel()->text(), QStringLiteral("report.pdf"));
    EXPECT_EQ(cell->sizeLabel()->text(), QStringLiteral("1.2 MB"));
    EXPECT_DOUBLE_EQ(name.x(), 50);
    // The name ends and the size begins at 30, the middle of the row.
    EXPECT_DOUBLE_EQ(name.bottom(), 30);
    EXPECT_DOUBLE_EQ(size.y(), 30);
    // 59 is the 50 points before the labels plus 9 after them; the wider label decides the
    // bubble's width.
    EXPECT_DOUBLE_EQ(bubble.width(), 59 + std::max(name.width(), size.width()));
    EXPECT_TRUE(cell->messageTextLabel()->isHidden());
    EXPECT_TRUE(cell->separatorView()->isHidden());

    // With a one-line text: text on top, the hairline under it, the file row under that.
    auto captioned = row(QStringLiteral("Here it is"));
    place(*cell, captioned);
    const QSizeF text = factory->sizeForMessage(captioned.get(), 245);
    const QRectF textFrame = cell->messageTextLabel()->frame();
    EXPECT_EQ(textFrame.topLeft(), QPointF(10, 9));
    // The label is 9 points taller than its measured text. For a text 20 high it runs from 9 to
    // 38, the hairline takes 38 to 39, and the 60-point row ends at 99, which is 20 + 79.
    EXPECT_DOUBLE_EQ(textFrame.height(), text.height() + 9);
    EXPECT_EQ(cell->separatorView()->frame(), QRectF(10, textFrame.bottom(), cell->bubbleView()->frame().width() - 20, 1));
    EXPECT_DOUBLE_EQ(cell->fileContainerView()->frame().y(), textFrame.bottom() + 1);
    EXPECT_DOUBLE_EQ(cell->bubbleView()->frame().height(), text.height() + 79);
    EXPECT_DOUBLE_EQ(ORVMVFileMessageCell::heightForMessage(captioned.get(), *factory, 245), text.height() + 79);

    // A text wider than the file row widens the bubble, and the row stretches with it.
    auto wide = row(QStringLiteral("A caption that runs far past the file row"));
    // A short name and no size keep the file row narrow, so the caption decides the width, with 10
    // points added on each side.
    wide->url = QStringLiteral("https://cdn.example.com/a.txt");
    wide->size = std::nullopt;
    place(*cell, wide);
    const double textWidth = factory->sizeForMessage(wide.get(), 245).width();
    EXPECT_DOUBLE_EQ(cell->bubbleView()->frame().width(), textWidth + 20);
    EXPECT_DOUBLE_EQ(cell->fileContainerView()->frame().width(), textWidth + 20);
    // Without a size, the name is centred on the row's middle.
    EXPECT_DOUBLE_EQ(cell->filenameLabel()->frame().center().y(), 30);
}

TEST_F(FileCell, NamesAreDecodedAndCutInTheMiddle) {
    auto spaced = row();
    spaced->url = QStringLiteral("https://cdn.example.com/files/annual%20report.pdf");
    place(*cell, spaced);
    EXPECT_EQ(cell->filenameLabel()->text(), QStringLiteral("annual report.pdf"));

    auto longName = row();
    longName->url = QStringLiteral("https://cdn.example.com/") + QString(60, QLatin1Char('x')) + QStringLiteral(".pdf");
    place(*cell, longName);
    // The name starts at 50 and may use what is left of 245, at most 195 points. The 9 points
    // after it come on top, so the bubble may reach 50 + 195 + 9 = 254.
    EXPECT_LE(cell->filenameLabel()->frame().width(), 245 - 50);
    EXPECT_EQ(cell->filenameLabel()->lineBreakMode(), LineBreakByTruncatingMiddle);
    EXPECT_EQ(cell->filenameLabel()->maximumNumberOfLines(), 1);
    EXPECT_LE(cell->bubbleView()->frame().width(), 245 + 9);
}

TEST_F(FileCell, OnlySentFilesTakeTaps) {
    struct UrlDelegate : orv::test::RecordingCellDelegate {
        void didSelectMediaUrl(ORVMVMessageCell&, const QString& url) override { urls.push_back(url); }
        std::vector<QString> urls;
    };
    auto delegate = std::make_shared<UrlDelegate>();
    cell->setDelegate(delegate);
    auto pending = row();
    pending->own = true;
    pending->isSent = false;
    place(*cell, pending);
    // Taken once and used for both taps: the message keeps its content and its author, so the row
    // does not move when it is placed again.
    const QPointF middle = cell->fileContainerView()->convertPoint(cell->fileContainerView()->bounds().center(), nullptr);
    tap(middle);
    EXPECT_TRUE(delegate->urls.empty());

    // Only this flag changes on the same message, so it alone explains why the second tap is
    // delivered.
    pending->isSent = true;
    place(*cell, pending);
    tap(middle);
    // Comparing the whole list also proves that the url was reported once and that the first tap
    // did not arrive late.
    EXPECT_EQ(delegate->urls, std::vector<QString>{pending->url});
}

TEST_F(FileCell, TheUploadVeilCoversWhatIsNotSent) {
    auto upload = ORVFileUploadMessage::initWithMediaUrl(QStringLiteral("file:///tmp/report.pdf"));
    upload->setType(QStringLiteral("file"));
    upload->setMediaSize(1200000);
    upload->setProgress(0.5);
    place(*cell, upload);
    const QRectF bubble = cell->bubbleView()->frame();
    // The overlay must match the bubble exactly, since the veil is positioned as a share of the
    // bubble's width.
    EXPECT_EQ(cell->progressOverlay()->frame(), bubble);
    EXPECT_FALSE(cell->progressOverlayMask()->isHidden());
    EXPECT_TRUE(cell->isWatchingProgress());
    // The right half is veiled.
    EXPECT_DOUBLE_EQ(cell->progressOverlayMask()->frame().x(), bubble.width() / 2);
    {
        // Limited to this block, so that the mask moves over time only here; the placement above
        // put it at its half-way position at once.
        orv::platform::kit::testing::RealMotion motion;
        // The cell is not placed again: it watches the upload, so the new progress has to reach
        // the mask by itself.
        upload->setProgress(1);
        orv::platform::kit::testing::advance(*clock, 1500);
        // The presentation value is the position during the animation. After 1500 it must lie
        // strictly between the start and the end, and after 3100 in total it must rest at the
        // bubble's full width.
        const double halfway = cell->progressOverlayMask()->presentationCenter().x();
        EXPECT_GT(halfway, bubble.width() / 2);
        EXPECT_LT(halfway, bubble.width());
        orv::platform::kit::testing::advance(*clock, 1600);
        EXPECT_DOUBLE_EQ(cell->progressOverlayMask()->presentationCenter().x(), bubble.width());
    }

    // Failed, or a sent file: no veil and no watching.
    upload->setFailed(true);
    place(*cell, upload);
    auto sent = row();
    // The list uses the base type because an upload and a plain row are different classes. The
    // upload goes first, so the cell has to let go of a message it was watching.
    for (const std::shared_ptr<ORVMVMessage>& done : std::vector<std::shared_ptr<ORVMVMessage>>{upload, sent}) {
        place(*cell, done);
        // An empty frame shows that the overlay was reset, not just left in place with its mask
        // hidden.
        EXPECT_EQ(cell->progressOverlay()->frame(), QRectF());
        EXPECT_TRUE(cell->progressOverlayMask()->isHidden());
        EXPECT_FALSE(cell->isWatchingProgress());
    }
}

TEST_F(FileCell, ColoursPerAuthor) {
    auto other = row(QStringLiteral("For you"));
    place(*cell, other);
    // The shade itself is not fixed: it is read from the name label, must not be white, and the
    // size, text and icon must share it.
    const Color dark = cell->filenameLabel()->textColor();
    EXPECT_NE(dark, Color::white());
    EXPECT_EQ(cell->sizeLabel()->textColor(), dark);
    EXPECT_EQ(cell->messageTextLabel()->textColor(), dark);
    EXPECT_EQ(cell->fileIcon()->tintColor(), dark);
    auto own = row(QStringLiteral("For you"));
    own->own = true;
    place(*cell, own);
    EXPECT_EQ(cell->filenameLabel()->textColor(), Color::white());
    // The hairline follows the text colour of an own message, white here, at 30 percent opacity.
    EXPECT_EQ(cell->separatorView()->backgroundColor(), Color::white().withAlpha(0.3));
}

TEST_F(FileCell, Screenshot) {
    // Replaces the fixture's window before anything is placed, so that both cells fit into one
    // picture.
    window = Window::make(QSizeF(375, 230));
    window->setBackgroundColor(Color::white());
    auto other = row(QStringLiteral("The minutes"));
    place(*cell, other, 110);

    auto uploadCell = make<ORVMVFileMessageCell>(ORVMVFileMessageCell::ReuseIdentifier, factory);
    // SetUp configures only the fixture's cell, so this one needs the same settings. Its bubble is
    // blue, not grey, so the white text of an own message stays readable.
    uploadCell->setMessageMaxWidth(245);
    uploadCell->setAccentColor(Color(QColor(0, 125, 255)));
    uploadCell->setUserMessageTextColor(Color::white());
    uploadCell->setBubbleColor(Color(QColor(0, 125, 255)));
    // The long, percent-encoded name puts decoding, the cut in the middle and the half-way veil
    // into one picture.
    auto upload = ORVFileUploadMessage::initWithMediaUrl(
        QStringLiteral("file:///tmp/holiday%20photos%20from%20the%20long%20summer%20trip.zip"));
    upload->setType(QStringLiteral("file"));
    upload->setMediaSize(48200000);
    upload->setProgress(0.5);
    place(*uploadCell, upload, 110, 120);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/file-cells.png");
}

} // namespace
