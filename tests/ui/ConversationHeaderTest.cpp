// The conversation's table header: its three forms, the inset arithmetic of its sizing, the
// app's name in the start text, and the pad's centring.
#include "CellFixtures.h"

#include "foundation/ORVLookHelpers.h"
#include "platform/kit/Font.h"
#include "platform/kit/Label.h"
#include "platform/kit/Screen.h"
#include "support/Screenshot.h"
#include "ui/conversation/ORVConversationHeaderView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <limits>

using namespace orv::platform::kit;

namespace {

// Builds the header view on its own, without a conversation screen, and checks the text, colours,
// fonts and geometry of its forms. header() returns a view already sized in its start form; a test
// that switches the form or the frame has to call sizeToFit() again before it reads the geometry.
// The start text takes the app's name from the process-wide Qt names, so AppNames must be in place
// before the header is built.
const Color Accent = Color(QColor(0, 125, 255));

//! Sets the application's names for a test and restores them.
class AppNames {
public:
    // Both old names are read in the initialiser list, before the body changes either. In Qt an
    // unset display name follows the application name, so reading it later would give the new
    // value.
    AppNames(const QString& displayName, const QString& name)
        : displayName_(QGuiApplication::applicationDisplayName()), name_(QCoreApplication::applicationName()) {
        QCoreApplication::setApplicationName(name);
        QGuiApplication::setApplicationDisplayName(displayName);
    }
    ~AppNames() {
        QCoreApplication::setApplicationName(name_);
        QGuiApplication::setApplicationDisplayName(displayName_);
    }

private:
    QString displayName_;
    QString name_;
};

std::shared_ptr<ORVConversationHeaderView> header(double width = 375) {
    // The accent colour is given once, here, and returns as the text colour of the load-more form.
    auto view = make<ORVConversationHeaderView>(Accent);
    // The height is practically unlimited, so it cannot cut the text short; sizeToFit() then
    // brings it down to what the label needs.
    view->setFrame(QRectF(0, 0, width, std::numeric_limits<double>::max()));
    view->sizeToFit();
    return view;
}

} // namespace

TEST(ConversationHeader, FormsSetTextColourAndInsets) {
    AppNames names(QStringLiteral("Orbit"), QStringLiteral("orbit"));
    auto view = header();
    // One view runs through all the rows, so each form must also undo what the one before left
    // behind. Type 7 is unknown and falls back to the start form. An empty text skips the checks
    // on text and attributes.
    struct Case {
        int type;
        ORVConversationHeaderType expected;
        QString text;
        Color color;
        double labelY;
    } cases[] = {
        {2, ORVConversationHeaderTypeLoadMore, QStringLiteral("Show more..."), Accent, 16},
        {1, ORVConversationHeaderTypeLoading, QStringLiteral("Retrieving history..."), ORVLightGrayColor(), 16},
        {0, ORVConversationHeaderTypeConversationStart, QString(), ORVDarkGrayColor(false), 6},
        {7, ORVConversationHeaderTypeConversationStart, QString(), ORVDarkGrayColor(false), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        view->updateHeaderWithType(c.type);
        view->sizeToFit();
        EXPECT_EQ(view->type(), c.expected);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(view->textLabel()->text(), c.text);
            const TextAttributes attributes = view->textLabel()->attributedText().attributesAt(0);
            EXPECT_EQ(attributes.font, Font::italicSystem(12));
            EXPECT_EQ(attributes.paragraphStyle->lineSpacing, 2);
            EXPECT_EQ(attributes.paragraphStyle->alignment, TextAlignmentCenter);
        }
        EXPECT_EQ(view->textLabel()->textColor(), c.color);
        // Sized around the label with 10 and 12 at the sides, then centred in the header.
        const QRectF label = view->textLabel()->frame();
        // With a width of 375 the side insets take 10 + 12 = 22 and leave 353 for the label;
        // centring puts it at (375 - 353) / 2 = 11, not at 10.
        EXPECT_DOUBLE_EQ(label.x(), 11);
        EXPECT_DOUBLE_EQ(label.width(), 375 - 22);
        EXPECT_DOUBLE_EQ(label.y(), c.labelY);
        // The vertical inset counts twice: 32 on top of the label's height for the history forms,
        // 12 for the start form.
        EXPECT_DOUBLE_EQ(view->frame().height(), label.height() + 2 * c.labelY);
    }
}

TEST(ConversationHeader, StartTextNamesTheApp) {
    {
        AppNames names(QStringLiteral("Orbit"), QStringLiteral("orbit"));
        auto view = header();
        const QString text = view->textLabel()->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral(
            "This is the start of your conversation with the Orbit team. We'll stay in touch")));
        EXPECT_TRUE(text.contains(QStringLiteral("app.\nFeel free")));
        EXPECT_TRUE(text.contains(QStringLiteral("that\u2019s on your mind. We\u2019ll get back")));
        EXPECT_EQ(view->textLabel()->font(), Font::system(12));
        // The start form sets its font on the label and leaves the attributes without one, unlike
        // the history forms, whose attributes carry the italic font.
        EXPECT_FALSE(view->textLabel()->attributedText().attributesAt(0).font);
        EXPECT_EQ(view->textLabel()->attributedText().attributesAt(0).paragraphStyle->paragraphSpacing, 7);
    }
    {
        // A name that looks like a format stays as it is.
        AppNames names(QStringLiteral("%1 %@"), QStringLiteral("x"));
        EXPECT_TRUE(header()->textLabel()->text().contains(QStringLiteral("with the %1 %@ team.")));
    }
}

TEST(ConversationHeader, HistoryFormsShareAHeightAndTheStartFormDropsTheExtraInset) {
    auto view = header();
    view->updateHeaderWithType(ORVConversationHeaderTypeLoading);
    view->sizeToFit();
    const double loading = view->frame().height();
    view->updateHeaderWithType(ORVConversationHeaderTypeLoadMore);
    view->sizeToFit();
    EXPECT_DOUBLE_EQ(view->frame().height(), loading);
    // The 32 is the inset of 16 above and below.
    EXPECT_DOUBLE_EQ(loading, view->textLabel()->frame().height() + 32);

    // The origin and width stay when the screen sizes it again in place.
    view->setFrame(QRectF(0, 40, 300, 10));
    view->sizeToFit();
    EXPECT_EQ(view->frame().topLeft(), QPointF(0, 40));
    EXPECT_DOUBLE_EQ(view->frame().width(), 300);
    EXPECT_DOUBLE_EQ(view->textLabel()->frame().y(), 16);
}

TEST(ConversationHeader, StartTextIsCentredOnlyOnAPad) {
    // The idiom is process-wide and is read while the header is built, so the pad header stays
    // centred after the switch to phone. The switch also leaves the phone idiom for the tests that
    // follow.
    Screen::main().setIdiom(UserInterfaceIdiomPad);
    auto pad = header();
    Screen::main().setIdiom(UserInterfaceIdiomPhone);
    auto phone = header();
    EXPECT_EQ(pad->textLabel()->attributedText().attributesAt(0).paragraphStyle->alignment, TextAlignmentCenter);
    EXPECT_EQ(phone->textLabel()->attributedText().attributesAt(0).paragraphStyle->alignment, TextAlignmentNatural);
}

TEST(ConversationHeaderScreenshot, StartAndLoadMoreForms) {
    AppNames names(QStringLiteral("Orbit"), QStringLiteral("orbit"));
    auto window = Window::make(QSizeF(375, 190));
    window->setBackgroundColor(Color::white());
    auto start = header();
    window->addSubview(start);
    auto more = header();
    more->updateHeaderWithType(ORVConversationHeaderTypeLoadMore);
    // Starts at the bottom of the first header with no height; sizeToFit() keeps the origin and
    // lets it grow downwards, so the two forms do not overlap.
    more->setFrame(QRectF(0, start->frame().bottom(), 375, 0));
    more->sizeToFit();
    window->addSubview(more);
    EXPECT_SCREENSHOT(orv::platform::kit::testing::render(*window), "tests/ui/screenshots/conversation-header.png");
}
