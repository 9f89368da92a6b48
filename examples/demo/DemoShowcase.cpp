/*
 * Builds a fixed conversation of nine messages, gives it to the library's messaging view, and
 * either shows that view in a desktop window or renders it and its pieces to PNG files. The free
 * functions at the top turn literals into messages; ShowcaseMessagingView keeps them in rows_ and
 * hands them to the view on request. showWindow and writePngs install the same controller, made
 * once in the constructor, as a root view controller. writePngs depends on its order: the window
 * is visible and flushed before the first render, and the composer is rendered empty before text
 * goes into it. The row positions it asks for follow from the dates of the messages.
 */
#include "DemoShowcase.h"

#include "engine/OrvMessagingSdk.h"
#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVMessagingViewController.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <cstdio>

using namespace orv::platform::kit;

namespace {

// The desktop window and the PNG window share this size, so that rows wrap at the same width in
// both.
constexpr double ScreenWidth = 375;
constexpr double ScreenHeight = 667;

// Fixed UTC times keep the conversation independent of the day of the run: at(4, 9, 5) is 4 March
// 2026, 09:05 UTC.
QDateTime at(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc());
}

// The text doubles as the id, so two actions with the same text in one message would share an id.
// Without a uri the key is left out of the JSON, so a postback carries no empty link.
ORVMessageActionPtr action(const QString& type, const QString& text, const QString& uri = {}) {
    QJsonObject json{{QStringLiteral("_id"), text}, {QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
    if (!uri.isEmpty()) {
        json.insert(QStringLiteral("uri"), uri);
    }
    return ORVMessageAction::initWithDictionary(json);
}

// The name and user id are the same as in fromJson, so that the team's text messages and its JSON
// messages carry one sender.
ORVMessagePtr fromTeam(const QString& id, const QString& text, const QDateTime& date) {
    auto message = ORVMessage::initWithText(text);
    message->setMessageId(id);
    message->setDisplayName(QStringLiteral("Mara from Support"));
    message->setUserId(QStringLiteral("agent-1"));
    message->setUploadStatus(ORVMessageUploadStatusReceived);
    message->setDate(date);
    return message;
}

// Nothing is really sent here, so the status that a finished send would leave is set by hand.
ORVMessagePtr fromUser(const QString& id, const QString& text, const QDateTime& date) {
    auto message = ORVMessage::initWithText(text);
    message->setMessageId(id);
    message->setIsFromCurrentUser(true);
    message->setUploadStatus(ORVMessageUploadStatusSent);
    message->setDate(date);
    return message;
}

//! A message of a kind the service sends as JSON (image, file, carousel, list), read as the
//! library reads the service's replies.
ORVMessagePtr fromJson(const QString& id, const QJsonObject& fields, bool own, const QDateTime& date) {
    // The dictionary is read first, so the id, sender, status and date set below replace whatever
    // it held or left out.
    auto message = ORVMessage::initWithDictionary(fields);
    message->setMessageId(id);
    message->setIsFromCurrentUser(own);
    if (!own) {
        message->setDisplayName(QStringLiteral("Mara from Support"));
        message->setUserId(QStringLiteral("agent-1"));
    }
    message->setUploadStatus(own ? ORVMessageUploadStatusSent : ORVMessageUploadStatusReceived);
    message->setDate(date);
    return message;
}

// The title is also the id of the card's action, so cards in one message need different titles.
QJsonObject card(const QString& title, const QString& description) {
    return QJsonObject{{QStringLiteral("title"), title},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("actions"),
                        QJsonArray{QJsonObject{{QStringLiteral("_id"), title},
                                               {QStringLiteral("type"), QStringLiteral("postback")},
                                               {QStringLiteral("text"), QStringLiteral("Choose")}}}}};
}

} // namespace

//! A messaging view over a fixed conversation; cells, grouping and heights are the view's own.
class ShowcaseMessagingView : public ORVMVMessagingViewController {
public:
    // Messages are listed in date order, and their days become the table sections that writePngs
    // addresses: t1, t2 and u1 on 4 March are section 0, u2 and t3 are section 1, and t4, u3, t5
    // and t6 are section 2. A message added, removed or moved to another day shifts those index
    // paths.
    ShowcaseMessagingView() {
        auto hours = fromTeam(QStringLiteral("t1"),
            QStringLiteral("Hi! Our opening hours are on https://example.com/hours, or call +1 555 010 0100."),
            at(4, 9, 5));
        auto table = fromTeam(QStringLiteral("t2"), QStringLiteral("Would you like to book a table?"), at(4, 9, 6));
        table->setActions({action(QStringLiteral("link"), QStringLiteral("Book a table"),
                               QStringLiteral("https://example.com/book")),
            action(QStringLiteral("postback"), QStringLiteral("Talk to someone"))});
        auto thanks = fromUser(QStringLiteral("u1"), QStringLiteral("Thanks, I'll book for tonight."), at(4, 9, 8));
        // A location has its own initializer, so the fields that fromUser would set are repeated
        // here.
        auto place = ORVMessage::initWithCoordinates(ORVCoordinates::initWithLatitude(52.520008, 13.404954), {}, {});
        place->setMessageId(QStringLiteral("u2"));
        place->setIsFromCurrentUser(true);
        place->setUploadStatus(ORVMessageUploadStatusSent);
        place->setDate(at(5, 18, 30));
        auto welcome = fromTeam(QStringLiteral("t3"), QStringLiteral("Found you. See you soon!"), at(5, 18, 31));
        // The third day shows the other kinds: a photo (no image loader runs here, so its
        // placeholder shows), a file, a carousel and a list of cards.
        auto photo = fromJson(QStringLiteral("t4"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                        {QStringLiteral("text"), QStringLiteral("Here is the menu")},
                        {QStringLiteral("mediaUrl"), QStringLiteral("https://example.com/menu.png")}},
            false, at(6, 12, 0));
        auto file = fromJson(QStringLiteral("u3"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("file")},
                        {QStringLiteral("text"), QStringLiteral("Our guest list")},
                        {QStringLiteral("mediaUrl"), QStringLiteral("https://example.com/files/guest-list.pdf")},
                        {QStringLiteral("mediaSize"), 1320000}},
            true, at(6, 12, 2));
        const QJsonArray cards{card(QStringLiteral("Tasting menu"), QStringLiteral("Seven courses")),
                               card(QStringLiteral("Classic menu"), QStringLiteral("Three courses"))};
        auto carousel = fromJson(QStringLiteral("t5"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("carousel")}, {QStringLiteral("items"), cards}},
            false, at(6, 12, 3));
        auto list = fromJson(QStringLiteral("t6"),
            QJsonObject{{QStringLiteral("type"), QStringLiteral("list")}, {QStringLiteral("items"), cards}}, false,
            at(6, 12, 4));
        rows_ = {hours, table, thanks, place, welcome, photo, file, carousel, list};

        // The typing entry stays out of rows_ and reaches the view through conversationActivity.
        // The view adds it after the last message, which makes it row 4 of section 2.
        typing_ = fromTeam(QStringLiteral("typing"), QString(), at(6, 12, 5));
    }

    ORVMVMessageList messages() const override { return rows_; }
    std::shared_ptr<ORVMVMessage> conversationActivity() const override { return typing_; }

    //! The team's avatar, as the conversation screen would load it.
    void configureMessageCell(ORVMVMessageCell& cell, int) override {
        const auto row = cell.message();
        // A cell may have no message yet, and the user's own messages get no avatar.
        if (row && !row->isFromCurrentUser()) {
            cell.setUserImage(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("defaultAvatar")));
        }
    }

private:
    ORVMVMessageList rows_;
    std::shared_ptr<ORVMVMessage> typing_;
};

DemoShowcase::DemoShowcase() : controller_(make<ShowcaseMessagingView>()) {}

// Defined here because the header only forward-declares HostWidget, and unique_ptr needs the
// complete type to delete it.
DemoShowcase::~DemoShowcase() = default;

// Returns at once; the window lives in host_ and needs the caller's event loop to be drawn and
// used.
void DemoShowcase::showWindow() {
    host_ = std::make_unique<HostWidget>();
    host_->setWindowTitle(QStringLiteral("OrvMessagingSdk: the message list"));
    host_->resize(int(ScreenWidth), int(ScreenHeight));
    host_->setRootViewController(controller_);
    host_->show();
}

// A directory that cannot be created ends the call. Later failures only clear the result, so that
// one bad file does not cost the remaining pictures.
bool DemoShowcase::writePngs(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "orv_demo: cannot create %s\n", qPrintable(directory));
        return false;
    }
    window_ = Window::make(QSizeF(ScreenWidth, ScreenHeight));
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    // The first layout has to be done before anything is rendered or looked up in the table.
    testing::flush();

    bool written = true;
    auto save = [&](const QImage& image, const QString& name) {
        const QString path = QDir(directory).filePath(name);
        // An empty render counts as a failure, just like a file that cannot be written.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "orv_demo: could not write %s\n", qPrintable(path));
            written = false;
            return;
        }
        std::printf("orv_demo: wrote %s\n", qPrintable(path));
    };
    save(testing::render(*window_), QStringLiteral("messaging-view.png"));

    TableView& table = *controller_->tableView();
    // Pairs of section and row with a file name. {1, 0} is the location, the first message of 5
    // March; {2, 4} lies one past the four messages of 6 March and is the typing row.
    const std::pair<IndexPath, QString> pieces[] = {
        {{0, 0}, QStringLiteral("text-cell-links.png")},
        {{0, 1}, QStringLiteral("text-cell-buttons.png")},
        {{0, 2}, QStringLiteral("text-cell-own.png")},
        {{1, 0}, QStringLiteral("location-cell.png")},
        {{2, 0}, QStringLiteral("photo-cell.png")},
        {{2, 1}, QStringLiteral("file-cell.png")},
        {{2, 2}, QStringLiteral("carousel-cell.png")},
        {{2, 3}, QStringLiteral("list-cell.png")},
        {{2, 4}, QStringLiteral("typing-row.png")},
    };
    for (const auto& [path, name] : pieces) {
        // Each piece whole on screen, as the image is what the window shows of it.
        table.scrollToRow(path, TableViewScrollPositionMiddle, false);
        // cellForRow gives null for a row that is not on screen, so the scroll has to take effect
        // before the lookup.
        testing::flush();
        if (TableViewCell* cell = table.cellForRow(path)) {
            save(testing::render(*cell), name);
        } else {
            std::fprintf(stderr, "orv_demo: row %d.%d is not on screen\n", path.section, path.row);
            written = false;
        }
    }

    // The loop leaves the table wherever its last scroll ended; the final window picture is meant
    // to show the newest rows above the composer.
    controller_->scrollToBottom();
    ORVMVMessageInputView& composer = *controller_->chatInputView();
    save(testing::render(composer), QStringLiteral("composer-empty.png"));
    composer.textView()->becomeFirstResponder();
    // Two line breaks make three lines, enough to make the composer grow. The flush below applies
    // the new height before both remaining pictures are taken.
    composer.textView()->insertText(QStringLiteral("A table for four, please.\nAt eight?\nWe'll bring a cake."));
    testing::flush();
    save(testing::render(composer), QStringLiteral("composer-growing.png"));
    save(testing::render(*window_), QStringLiteral("messaging-view-typing.png"));
    return written;
}
