// The bubble's corner patch and the text-view factory's display text and measuring cache.
#include "CellFixtures.h"

#include "platform/kit/Make.h"
#include "platform/kit/TextView.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include <gtest/gtest.h>

using namespace orv::platform::kit;
using orv::test::TestRow;

namespace {

struct PatchCase {
    qint64 flags;
    QRectF patch;   // in a 100 x 50 bubble
    qint64 squared; // the corners drawn with the small radius
};

void PrintTo(const PatchCase& patchCase, std::ostream* os) {
    *os << "flags " << patchCase.flags;
}

class PatchRules : public ::testing::TestWithParam<PatchCase> {};

TEST_P(PatchRules, SquareTheFlaggedCornersByTheFirstMatchingRule) {
    auto bubble = make<ORVRoundedRectView>();
    bubble->setFrame(QRectF(0, 0, 100, 50));
    bubble->setFlatCorners(GetParam().flags);
    EXPECT_EQ(bubble->straightCornerView()->frame(), GetParam().patch) << "flags " << GetParam().flags;
    const auto radius = [&](qint64 corner) { return GetParam().squared & corner ? 4.0 : 14.0; };
    EXPECT_EQ(bubble->cornerRadii(), (CornerRadii{radius(ORVFlatCornerTopLeft), radius(ORVFlatCornerTopRight),
                                         radius(ORVFlatCornerBottomRight), radius(ORVFlatCornerBottomLeft)}));
}

INSTANTIATE_TEST_SUITE_P(Bubble, PatchRules,
    ::testing::Values(PatchCase{0, QRectF(), 0}, PatchCase{ORVFlatCornerNone, QRectF(), 0},
        PatchCase{30, QRectF(0, 0, 100, 50), 30},   // all four
        PatchCase{31, QRectF(0, 0, 100, 50), 30},   // all four, with the base value
        PatchCase{12, QRectF(0, 0, 14, 50), 12},    // the left edge
        PatchCase{4, QRectF(0, 0, 14, 14), 4},      // top left
        PatchCase{9, QRectF(0, 36, 14, 14), 8},     // bottom left
        PatchCase{18, QRectF(86, 0, 14, 50), 18},   // the right edge
        PatchCase{3, QRectF(86, 0, 14, 14), 2},     // top right
        PatchCase{16, QRectF(86, 36, 14, 14), 16},  // bottom right
        PatchCase{6, QRectF(0, 0, 14, 14), 4},      // left and right together: only the left counts
        PatchCase{26, QRectF(0, 36, 14, 14), 8}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return "flags" + std::to_string(info.param.flags); });

TEST(Bubble, PlacesThePatchAgainOnAChangeOfCornersOrOfSizeOnly) {
    auto bubble = make<ORVRoundedRectView>();
    bubble->setFrame(QRectF(0, 0, 100, 50));
    bubble->setFlatCorners(18);
    // A patch moved by hand stays where it is when the same corners are set again.
    bubble->straightCornerView()->setFrame(QRectF(1, 2, 3, 4));
    bubble->setFlatCorners(18);
    EXPECT_EQ(bubble->straightCornerView()->frame(), QRectF(1, 2, 3, 4));
    // A new size re-lays it out.
    bubble->setFrame(QRectF(0, 0, 120, 60));
    bubble->layoutIfNeeded();
    EXPECT_EQ(bubble->straightCornerView()->frame(), QRectF(106, 0, 14, 60));
}

// Two bubbles of one author joined at the squared corners: along the joined edges the fill
// runs straight up to the small rounding, without a dip where the 14-point curve would start,
// and a translucent bubble is one even tint over its squared corner.
TEST(Bubble, AJoinedCornerIsStraightAndEvenlyFilled) {
    auto window = Window::make(QSizeF(120, 70));
    window->setBackgroundColor(Color::white());
    auto bubble = make<ORVRoundedRectView>();
    bubble->setFrame(QRectF(10, 10, 100, 50));
    bubble->setBackgroundColor(Color(QColor(0, 122, 255)));
    bubble->setFlatCorners(ORVFlatCornerNone | ORVFlatCornerBottomRight);
    window->addSubview(bubble);
    const auto blue = [](QRgb pixel) { return qRed(pixel) < 8 && qGreen(pixel) < 130 && qBlue(pixel) > 247; };
    QImage image = orv::platform::kit::testing::render(*window);
    // At twice the size: the right edge's last column from y 14 to 46, the bottom's last row
    // from x 14 to 96 (bubble points).
    for (int y = 2 * (10 + 14); y < 2 * (10 + 46); ++y) {
        EXPECT_TRUE(blue(image.pixel(2 * 110 - 1, y))) << "right edge, y " << y;
    }
    for (int x = 2 * (10 + 14); x < 2 * (10 + 96); ++x) {
        EXPECT_TRUE(blue(image.pixel(x, 2 * 60 - 1))) << "bottom edge, x " << x;
    }

    bubble->setAlpha(0.5);
    image = orv::platform::kit::testing::render(*window);
    EXPECT_EQ(image.pixel(2 * (110 - 7), 2 * (60 - 7)), image.pixel(2 * 60, 2 * 35));
}

TEST(Bubble, ColoursItsPatchAlike) {
    auto bubble = make<ORVRoundedRectView>();
    bubble->setBackgroundColor(Color(QColor(1, 2, 3)));
    EXPECT_EQ(bubble->straightCornerView()->backgroundColor(), Color(QColor(1, 2, 3)));
}

TEST(TextFactory, ChoosesTheDisplayedTextByType) {
    struct Case {
        QString type, text, fallback, shown;
    };
    const Case cases[] = {
        {QStringLiteral("text"), QStringLiteral("hi"), QStringLiteral("fb"), QStringLiteral("hi")},
        {QStringLiteral("image"), QStringLiteral("caption"), {}, QStringLiteral("caption")},
        {QStringLiteral("list"), QStringLiteral("cards"), {}, QStringLiteral("cards")},
        {QStringLiteral("location"), QStringLiteral("ignored"), {}, QStringLiteral("Could not send location")},
        {QStringLiteral("form"), QStringLiteral("ignored"), QStringLiteral("Fill the form"), QStringLiteral("Fill the form")},
        {QStringLiteral("form"), QStringLiteral("ignored"), QString(), QStringLiteral("Unsupported message type")},
        {QStringLiteral("form"), QStringLiteral("ignored"), QStringLiteral(""), QStringLiteral("Unsupported message type")},
    };
    for (const Case& c : cases) {
        TestRow row;
        row.kind = c.type;
        row.body = c.text;
        row.fallback = c.fallback;
        EXPECT_EQ(ORVTextViewVendingMachine::textForMessage(&row), c.shown) << c.type.toStdString();
    }
    TestRow empty;
    empty.body = QString();
    EXPECT_TRUE(ORVTextViewVendingMachine::textForMessage(&empty).isNull());
    EXPECT_TRUE(ORVTextViewVendingMachine::textForMessage(nullptr).isNull());
}

TEST(TextFactory, FillsPlainTextWithLinksOnlyFromTheDetectors) {
    auto textView = ORVTextViewVendingMachine::newTextViewInternal();
    EXPECT_FALSE(textView->isEditable());
    EXPECT_FALSE(textView->isScrollEnabled());
    EXPECT_EQ(textView->dataDetectorTypes(), unsigned(DataDetectorTypeAll));
    TestRow row;
    row.body = QStringLiteral("<a href=\"file:///etc/passwd\">see https://example.com</a>");
    ORVTextViewVendingMachine::setTextForMessage(&row, *textView, Color(Qt::red), Color::white());
    // The markup stays text; the one link is the detected https address.
    EXPECT_EQ(textView->text(), row.body);
    const AttributedString shown = textView->displayedText();
    QList<QUrl> links;
    for (int i = 0; i < shown.length(); ++i) {
        const QUrl link = shown.attributesAt(i).link;
        if (!link.isEmpty() && !links.contains(link)) {
            links.append(link);
        }
    }
    EXPECT_EQ(links, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
    EXPECT_EQ(textView->linkTextAttributes().foregroundColor, Color(Qt::red));
    EXPECT_TRUE(textView->linkTextAttributes().underline);
    row.own = true;
    ORVTextViewVendingMachine::setTextForMessage(&row, *textView, Color(Qt::red), Color::white());
    EXPECT_EQ(textView->linkTextAttributes().foregroundColor, Color::white());
}

TEST(TextFactory, CachesMeasurementsByWidthThenByDisplayedText) {
    ORVTextViewVendingMachine factory;
    TestRow row;
    row.body = QStringLiteral("A message long enough to wrap at a narrow width");
    const QSizeF wide = factory.sizeForMessage(&row, 245);
    ASSERT_GT(wide.width(), 0);
    EXPECT_LE(wide.width(), 245);

    // A second request is a lookup: a view filled with another text is not measured.
    auto other = factory.newTextView();
    other->setText(QStringLiteral("x"));
    EXPECT_EQ(factory.sizeForMessage(&row, 245, other.get()), wide);
    // Another message with the same text shares the measurement.
    TestRow twin = row;
    twin.id = QStringLiteral("m2");
    EXPECT_EQ(factory.sizeForMessage(&twin, 245, other.get()), wide);

    // Another width measures again: taller when it wraps more.
    const QSizeF narrow = factory.sizeForMessage(&row, 120);
    EXPECT_GT(narrow.height(), wide.height());

    // A cached zero size is measured again.
    factory.cache()->object(245)->insert(row.body, QSizeF(0, 0));
    EXPECT_EQ(factory.sizeForMessage(&row, 245), wide);

    // A null text is zero and leaves nothing behind.
    TestRow none;
    none.body = QString();
    EXPECT_EQ(factory.sizeForMessage(&none, 300), QSizeF(0, 0));
    EXPECT_EQ(factory.cache()->object(300), nullptr);

    // Emptied, the cache measures again to the same result.
    factory.cache()->clear();
    EXPECT_EQ(factory.sizeForMessage(&row, 245), wide);
}

TEST(TextFactory, MeasuresWithAndWithoutAViewAlike) {
    TestRow row;
    row.body = QStringLiteral("Call +49 30 1234567 or write to ada@example.com\nSecond paragraph");
    ORVTextViewVendingMachine withoutView;
    ORVTextViewVendingMachine withView;
    auto textView = withView.newTextView();
    ORVTextViewVendingMachine::setTextForMessage(&row, *textView, Color(Qt::blue), Color::white());
    EXPECT_EQ(withoutView.sizeForMessage(&row, 245), withView.sizeForMessage(&row, 245, textView.get()));
}

} // namespace
