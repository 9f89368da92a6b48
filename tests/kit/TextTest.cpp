/*
 * Checks how text is measured, cut, aligned, searched for links and drawn, from the layout itself
 * up to the two views that show text. Attributed strings and a container go into TextLayout::make,
 * and the tests compare the resulting lines, rectangles and pixels with what the modes and
 * spacings call for. The detector tests check ranges and URLs on plain strings, and the text view
 * test then follows such a link from a tap through the delegate to the opener. During that test a
 * recorder stands in for the opener's last step, so it must be installed before the first tap and
 * removed afterwards.
 */
#include "platform/app/UrlOpener.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/DataDetector.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/TextLayout.h"
#include "platform/kit/TextView.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// One character long, so a truncated line with a size above 1 still shows some of its text.
const QString Ellipsis = QStringLiteral("\u2026");
const QString Fox = QStringLiteral("The quick brown fox jumps over the lazy dog");

// Lays out plain text with the height left at 0, which sets no limit: at width 100 and no line
// limit the fox sentence gets all of its five lines. Zero for `lines` or `width` likewise means
// unlimited.
TextLayout layoutOf(const QString& text, double width, int lines, LineBreakMode mode) {
    TextContainer container;
    container.size = QSizeF(width, 0);
    container.maximumNumberOfLines = lines;
    container.lineBreakMode = mode;
    return TextLayout::make(AttributedString(text), container);
}

// Records URLs that the opener would hand on, for the life of the object.
struct OpenedUrls {
    std::vector<QUrl> urls;
    OpenedUrls() {
        // The recorder captures this object, so the destructor has to take it out again; otherwise
        // the opener would keep a callback into a destroyed vector.
        UrlOpener::setRecorderForTesting([this](const QUrl& url) { urls.push_back(url); });
    }
    ~OpenedUrls() { UrlOpener::setRecorderForTesting({}); }
};

} // namespace

TEST(TextLayout, TruncationByModeLinesAndWidth) {
    // One row of the table: the input to layoutOf, then what the layout must report. `truncated`
    // means that text was left out, with or without an ellipsis, so clipping and word wrapping
    // with a line limit set it too while their `ellipsis` stays empty.
    struct Case {
        const char* name;
        QString text;
        LineBreakMode mode;
        int lines;
        double width;
        bool truncated;
        int lineCount;
        // What the last line shows: "" = no ellipsis anywhere, else where the ellipsis sits.
        const char* ellipsis;
    };
    const QString twoParagraphs = QStringLiteral("First line\nSecond line");
    const Case cases[] = {
        {"tail, one line", Fox, LineBreakByTruncatingTail, 1, 100, true, 1, "end"},
        {"head, one line", Fox, LineBreakByTruncatingHead, 1, 100, true, 1, "start"},
        {"middle, one line", Fox, LineBreakByTruncatingMiddle, 1, 100, true, 1, "inside"},
        {"clip, one line", Fox, LineBreakByClipping, 1, 100, true, 1, ""},
        {"tail, two lines", Fox, LineBreakByTruncatingTail, 2, 100, true, 2, "end"},
        {"word wrap, two lines", Fox, LineBreakByWordWrapping, 2, 100, true, 2, ""},
        {"tail, no limit", Fox, LineBreakByTruncatingTail, 0, 100, false, 5, ""},
        {"tail, wide enough", Fox, LineBreakByTruncatingTail, 1, 1000, false, 1, ""},
        {"no width counts as unlimited", Fox, LineBreakByTruncatingTail, 1, 0, false, 1, ""},
        {"a following paragraph is cut", twoParagraphs, LineBreakByTruncatingTail, 1, 1000, true, 1, "end"},
        {"both paragraphs fit", twoParagraphs, LineBreakByTruncatingTail, 2, 1000, false, 2, ""},
        {"narrower than the ellipsis", Fox, LineBreakByTruncatingTail, 1, 5, true, 1, "alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout = layoutOf(c.text, c.width, c.lines, c.mode);
        EXPECT_EQ(layout.isTruncated(), c.truncated);
        // Stops here on a wrong count, because the checks that follow take the last line and would
        // fail on an empty list.
        ASSERT_EQ(layout.lineCount(), c.lineCount);
        const auto texts = layout.lineTexts();
        ASSERT_EQ(static_cast<int>(texts.size()), c.lineCount);
        const QString last = texts.back();
        const std::string where = c.ellipsis;
        // An ellipsis may stand on the last line alone. The bound is written as i + 1 < size so
        // that it can't wrap around for an unsigned size of zero.
        for (size_t i = 0; i + 1 < texts.size(); ++i) {
            EXPECT_FALSE(texts[i].contains(Ellipsis)) << texts[i].toStdString();
        }
        if (where.empty()) {
            EXPECT_FALSE(last.contains(Ellipsis)) << last.toStdString();
        } else if (where == "end") {
            EXPECT_TRUE(last.endsWith(Ellipsis)) << last.toStdString();
            // The ellipsis must follow some text; a line that is nothing but an ellipsis belongs
            // to the "alone" case.
            EXPECT_GT(last.size(), 1);
        } else if (where == "start") {
            EXPECT_TRUE(last.startsWith(Ellipsis)) << last.toStdString();
            EXPECT_TRUE(last.endsWith(QStringLiteral("dog"))) << last.toStdString();
        } else if (where == "inside") {
            // Cutting in the middle keeps both ends of the sentence, so "The" and "dog" survive
            // around the ellipsis.
            EXPECT_TRUE(last.startsWith(QStringLiteral("The"))) << last.toStdString();
            EXPECT_TRUE(last.endsWith(QStringLiteral("dog"))) << last.toStdString();
            EXPECT_TRUE(last.contains(Ellipsis)) << last.toStdString();
        } else {
            // At a width of 5 not even the ellipsis fits, yet it is still shown by itself rather
            // than an empty line.
            EXPECT_EQ(last, Ellipsis);
        }
        // Leaves out the rows where the used width may exceed the given one: width 0 is no limit,
        // at width 5 the lone ellipsis sticks out, and a clipped line is not shortened to fit.
        if (c.width >= 20 && c.mode != LineBreakByClipping) {
            EXPECT_LE(layout.usedSize().width(), c.width + 1e-9);
        }
        // Without truncation the lines put together give back the whole sentence, so the spaces at
        // which it wraps stay part of their lines and no character is lost or doubled.
        if (!c.truncated && c.text == Fox) {
            QString joined;
            for (const auto& t : texts) {
                joined += t;
            }
            EXPECT_EQ(joined, Fox);
        }
    }
}

// Draws each text at double scale with blank space around it and looks for pixels outside the
// rectangle that usedSize promises. A view sized from that value would cut off such pixels.
TEST(TextLayout, InkStaysWithinTheUsedSize) {
    const Font bold = Font::boldSystem(15);
    const Font italic = Font::italicSystem(16);
    struct Case {
        const char* name;
        AttributedString text;
        double width;
    };
    AttributedString underlined(QStringLiteral("Underlined link text"));
    // The range covers the ten letters of "Underlined". An attribute given as nullopt is left
    // unset; the `true` is the underline flag.
    underlined.addAttributes({0, 10}, TextAttributes{std::nullopt, std::nullopt, std::nullopt, true, QUrl(), 0});
    AttributedString mixed(QStringLiteral("Mixed BOLD and italic runs"));
    // Offset 6 with length 4 is "BOLD", and offset 15 with length 6 below is "italic", so one line
    // mixes three faces with different extents.
    mixed.addAttributes({6, 4}, TextAttributes{bold, std::nullopt, std::nullopt, false, QUrl(), 0});
    mixed.addAttributes({15, 6}, TextAttributes{italic, std::nullopt, std::nullopt, false, QUrl(), 0});
    const Case cases[] = {
        {"one line", AttributedString(QStringLiteral("Hello, world")), 0},
        {"wrapped with descenders", AttributedString(QStringLiteral("Jumpy quartz glyphs, gjpqy Ågå")), 90},
        {"paragraphs", AttributedString(QStringLiteral("One\n\nThree lines WWW")), 0},
        {"underlined", underlined, 0},
        {"mixed runs", mixed, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextContainer container;
        container.size = QSizeF(c.width, 0);
        // Padding is added on both sides of a line and is part of the used width, so the drawn
        // text starts inside the rectangle and not at its edge.
        container.lineFragmentPadding = 5;
        const TextLayout layout = TextLayout::make(c.text, container);
        const QSizeF used = layout.usedSize();
        ASSERT_GT(used.width(), 0);
        // Empty space in points on all four sides. Without it, ink beyond the used size would fall
        // off the image and go unnoticed.
        const double margin = 20;
        QImage image(QSize(int((used.width() + 2 * margin) * 2), int((used.height() + 2 * margin) * 2)),
            QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(2, 2);
            layout.draw(painter, QPointF(margin, margin));
        }
        // Half a point of anti-aliasing is allowed around the used rectangle.
        const QRectF allowed = QRectF(QPointF(margin, margin), used).adjusted(-0.5, -0.5, 0.5, 0.5);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Skips pixels that are almost transparent, which are faint anti-aliasing and not
                // ink.
                if (qAlpha(image.pixel(x, y)) > 16) {
                    ++inked;
                    // Takes the centre of the pixel and halves it to get back to points: pixel 41
                    // lies at 41.5 / 2 = 20.75, inside the margin of 20 by 0.75.
                    ASSERT_TRUE(allowed.contains(QPointF((x + 0.5) / 2, (y + 0.5) / 2)))
                        << "ink at (" << x / 2.0 << ", " << y / 2.0 << ") outside " << used.width() << " x "
                        << used.height();
                }
            }
        }
        // If nothing were drawn, the loop above would pass without having checked a single pixel.
        EXPECT_GT(inked, 0);
    }
}

TEST(TextLayout, LinesAndParagraphsAdvanceByHeightAndSpacing) {
    AttributedString text(QStringLiteral("One\nTwo"));
    // Seven characters cover both words and the line break, so both paragraphs get the style with
    // the spacings 2 and 10.
    text.addAttributes({0, 7}, TextAttributes{std::nullopt, std::nullopt, ParagraphStyle{2, 10}, false, QUrl(), 0});
    const TextLayout layout = TextLayout::make(text, TextContainer{});
    const auto rects = layout.lineRects();
    ASSERT_EQ(rects.size(), 2u);
    // A line advances by its height, which Qt rounds up to a whole pixel, plus the spacing.
    const double lineHeight = std::ceil(rects[0].height());
    // Both spacings apply between the two paragraphs. With a height of 17.5, rounded up to 18, the
    // second line starts at 18 + 2 + 10 = 30 and the total below is 36 + 12 = 48.
    EXPECT_DOUBLE_EQ(rects[1].top(), lineHeight + 2 + 10);
    // Nothing follows the last line.
    EXPECT_DOUBLE_EQ(layout.usedSize().height(), 2 * lineHeight + 12);
    // A constraint of zero or of the largest double counts as unlimited, and the bounding
    // rectangle stays exact (unrounded).
    const AttributedString fox(Fox);
    const QRectF unlimited = fox.boundingRect(QSizeF(std::numeric_limits<double>::max(), 0));
    EXPECT_EQ(fox.boundingRect(QSizeF(0, 0)), unlimited);
    // A negative width is treated like zero, as no limit, and not as an empty box.
    EXPECT_EQ(fox.boundingRect(QSizeF(-5, 0)), unlimited);
    // The width differs from its own rounded-up value, which shows that the bounding rectangle was
    // not rounded.
    EXPECT_NE(unlimited.width(), std::ceil(unlimited.width()));
}

TEST(TextLayout, NaturalAlignmentFollowsTheFirstStrongCharacter) {
    // Returns the whole rectangle of the first line in a box 200 wide; the callers pick the edge
    // they need.
    auto rightEdge = [](const QString& text) {
        TextContainer container;
        container.size = QSizeF(200, 0);
        return TextLayout::make(AttributedString(text), container).lineRects().at(0);
    };
    // Hebrew letters come first here, so the line ends at the right edge.
    EXPECT_NEAR(rightEdge(QStringLiteral("\u05E9\u05DC\u05D5\u05DD 123")).right(), 200, 0.5);
    // Digits have no strong direction, so "hello" decides although it comes later, and the line
    // starts at the left.
    EXPECT_NEAR(rightEdge(QStringLiteral("123 hello")).left(), 0, 0.5);
}

TEST(DataDetector, FindsOnlyWebMailAndPhoneLinks) {
    struct Case {
        QString text;
        std::vector<DetectedLink> expected;
    };
    auto link = [](int at, int length, const char* url) { return DetectedLink{{at, length}, QUrl(QString::fromLatin1(url))}; };
    const Case cases[] = {
        {QStringLiteral("visit https://example.com/path?q=1."), {link(6, 28, "https://example.com/path?q=1")}},
        {QStringLiteral("www.example.org"), {link(0, 15, "http://www.example.org")}},
        {QStringLiteral("HTTP://EXAMPLE.COM/A"), {link(0, 20, "HTTP://EXAMPLE.COM/A")}},
        {QStringLiteral("(see http://a.com/x_(y))"), {link(5, 18, "http://a.com/x_(y)")}},
        {QStringLiteral("mail ann.lee+x@example.co.uk!"), {link(5, 23, "mailto:ann.lee+x@example.co.uk")}},
        {QStringLiteral("call +1 (555) 123-4567 now"), {link(5, 17, "tel:+15551234567")}},
        {QStringLiteral("ring 5551234"), {link(5, 7, "tel:5551234")}},
        {QStringLiteral("a https://x.org and b@c.io"), {link(2, 13, "https://x.org"), link(20, 6, "mailto:b@c.io")}},
        // Not links.
        {QStringLiteral("code 123456"), {}},
        {QStringLiteral("in 2024 at 10:30"), {}},
        {QStringLiteral("1234567890123456"), {}},
        {QStringLiteral("abc1234567"), {}},
        {QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("javascript:alert(1)"), {}},
        {QStringLiteral("ftp://example.com/file"), {}},
        {QStringLiteral("myapp://open?x=1"), {}},
        {QStringLiteral("https:// nothing"), {}},
        {QStringLiteral("<a href=\"x\">y</a>"), {}},
        {QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto found = DataDetector::detect(c.text, DataDetectorTypeAll);
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(found.size(), c.expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].range, c.expected[i].range);
            EXPECT_EQ(found[i].url, c.expected[i].url) << found[i].url.toString().toStdString();
            // Ties the detector to the opener: whatever is found here must also be a URL that the
            // opener accepts.
            EXPECT_TRUE(UrlOpener::isAllowed(found[i].url));
        }
    }
    // The types select what is looked for.
    EXPECT_TRUE(DataDetector::detect(QStringLiteral("5551234"), DataDetectorTypeLink).empty());
    EXPECT_TRUE(DataDetector::detect(QStringLiteral("https://x.org"), DataDetectorTypePhoneNumber).empty());
}

TEST(TextView, ALinkTapAsksTheDelegateAndOpensOnlyAllowedSchemes) {
    // Notes each URL it is asked about and gives the answer the test has set, so a tap can be
    // followed with both a refusal and a consent.
    struct Delegate : TextViewDelegate {
        bool answer = true;
        std::vector<QUrl> asked;
        bool shouldInteractWithUrl(TextView&, const QUrl& url, TextRange) override {
            asked.push_back(url);
            return answer;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = make<TextView>();
    view->setDelegate(delegate);
    view->setDataDetectorTypes(DataDetectorTypeAll);
    view->setText(QStringLiteral("Open https://example.com now"));
    // The view takes exactly its measured size, which puts its single line at half the height; the
    // point search relies on that.
    view->setFrame(QRectF(QPointF(0, 0), view->sizeThatFits(QSizeF(400, 1e6))));
    // Points along the line, in the middle of its height.
    auto firstLinkPoint = [&]() -> std::optional<QPointF> {
        // Walks in steps of one point and returns the first hit. It reads the current layout, so
        // it has to be called again after the text changes.
        for (double x = 0; x < view->bounds().width(); x += 1) {
            const QPointF point(x, view->bounds().height() / 2);
            if (view->linkAt(point)) {
                return point;
            }
        }
        return std::nullopt;
    };
    const auto onLink = firstLinkPoint();
    ASSERT_TRUE(onLink);
    // "Open " takes five characters and the address nineteen.
    EXPECT_EQ(view->linkAt(*onLink)->second, (TextRange{5, 19}));

    OpenedUrls opened;
    // Two points from the left edge lies before the link, so the tap is not taken and the delegate
    // is not asked.
    EXPECT_FALSE(view->tapLinkAt(QPointF(2, view->bounds().height() / 2)));
    EXPECT_TRUE(delegate->asked.empty());

    delegate->answer = false;
    // The tap still counts as handled when the delegate says no; the result tells that a link was
    // hit, not that it was opened.
    EXPECT_TRUE(view->tapLinkAt(*onLink));
    EXPECT_TRUE(opened.urls.empty());

    delegate->answer = true;
    EXPECT_TRUE(view->tapLinkAt(*onLink));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl(QStringLiteral("https://example.com")));

    // A link of another scheme, set explicitly, is offered to the delegate but never opened.
    AttributedString custom(QStringLiteral("Open this now"));
    custom.addAttributes({5, 4}, TextAttributes{std::nullopt, std::nullopt, std::nullopt, false,
                                     QUrl(QStringLiteral("javascript:alert(1)")), 0});
    // Part of it bold: still one link over its whole range.
    custom.addAttributes({5, 2}, TextAttributes{Font::boldSystem(12), {}, {}, false, {}, 0});
    // The new text is shorter than the one the frame was measured for, so it still stands on one
    // line at half the height.
    view->setAttributedText(custom);
    const auto onCustom = firstLinkPoint();
    ASSERT_TRUE(onCustom);
    EXPECT_EQ(view->linkAt(*onCustom)->second, (TextRange{5, 4}));
    EXPECT_TRUE(view->tapLinkAt(*onCustom));
    // The delegate still answers true, so it is the scheme that keeps the count at 1, although the
    // tap was handled.
    EXPECT_EQ(opened.urls.size(), 1u);
}

TEST(TextView, MeasuresTheUsedWidthPlusInsetsAndOneLineWhenEmpty) {
    auto view = make<TextView>();
    EXPECT_EQ(view->textContainerInset(), (EdgeInsets{8, 0, 8, 0}));
    EXPECT_EQ(view->lineFragmentPadding(), 5);
    EXPECT_EQ(view->font().pointSize(), 12);
    const QSizeF empty = view->sizeThatFits(QSizeF(240, 1e6));
    view->setText(QStringLiteral("Hi"));
    const QSizeF shortText = view->sizeThatFits(QSizeF(240, 1e6));
    // An empty view measures one line high, so typing the first characters doesn't change its
    // height.
    EXPECT_EQ(shortText.height(), empty.height());
    EXPECT_LT(shortText.width(), 60); // a short message gets a narrow bubble
    // Measures the bare text without a limit, in the font the view uses by default, to derive the
    // expected width independently of the view.
    const double textWidth = AttributedString(QStringLiteral("Hi"), TextAttributes{Font::system(12), {}, {}, false, {}, 0})
                                 .boundingRect(QSizeF(0, 0))
                                 .width();
    // The side insets are zero, so the padding of 5 on each side is all that is added. A text 13.2
    // wide gives 23.2, rounded up to 24.
    EXPECT_EQ(shortText.width(), std::ceil(textWidth + 10));
    view->setText(Fox + QStringLiteral(" ") + Fox);
    const QSizeF wrapped = view->sizeThatFits(QSizeF(240, 1e6));
    EXPECT_LE(wrapped.width(), 240);
    EXPECT_GT(wrapped.height(), shortText.height());
    // Measuring equals drawing: at the measured width the text wraps the same way.
    EXPECT_EQ(view->sizeThatFits(wrapped), wrapped);
    // Text is laid out as given, never read as markup.
    view->setText(QStringLiteral("<b>bold</b> &amp;"));
    EXPECT_EQ(view->displayedText().string(), QStringLiteral("<b>bold</b> &amp;"));
}

TEST(Label, MeasuresWholePointsAndDropsAttributesWithPlainText) {
    auto label = make<Label>();
    EXPECT_FALSE(label->isUserInteractionEnabled());
    // An empty label takes no room at all, unlike an empty text view, which keeps one line.
    EXPECT_EQ(label->sizeThatFits(QSizeF(100, 100)), QSizeF(0, 0));
    label->setText(Fox);
    const QSizeF one = label->sizeThatFits(QSizeF(100, 1e6));
    EXPECT_EQ(one.width(), std::ceil(one.width()));
    EXPECT_EQ(one.height(), std::ceil(one.height()));
    EXPECT_LE(one.width(), 100);
    label->setNumberOfLines(0);
    const QSizeF many = label->sizeThatFits(QSizeF(100, 1e6));
    // The same width now gives more than two lines, since zero lifts the label's one-line limit.
    EXPECT_GT(many.height(), 2 * one.height());
    // With no line limit left, it is the height of the frame that cuts the text: one line's height
    // truncates it, the height measured for all lines doesn't.
    label->setFrame(QRectF(QPointF(0, 0), one));
    EXPECT_TRUE(label->isTruncated());
    label->setFrame(QRectF(QPointF(0, 0), many));
    EXPECT_FALSE(label->isTruncated());

    AttributedString bold(QStringLiteral("bold"), TextAttributes{Font::boldSystem(17), {}, {}, false, {}, 0});
    label->setAttributedText(bold);
    label->setText(QStringLiteral("bold"));
    // The string is the same as before, so this shows that setText replaces the attributes even
    // when the characters don't change.
    EXPECT_EQ(label->attributedText().attributesAt(0), TextAttributes{});
}
