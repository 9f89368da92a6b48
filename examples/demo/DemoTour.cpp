/*
 * Plays a scripted user session with the library against a running service and saves numbered
 * pictures of the host window along the way. start calls run, which installs the file chooser,
 * clock and window and then goes through a table of step methods, stopping at the first that
 * returns false. The steps build on each other through the open screens, the conversation and
 * firstConversationId_. Waiting is done by polling: waitUntil repeats settle, which pumps Qt
 * events, the library's main queue and the manual clock, until a condition holds. Screens and
 * cells are looked up again when needed, as they come and go between steps.
 */
#include "DemoTour.h"

#include "engine/ORVDependencyManager.h"
#include "engine/OrvMessagingSdk.h"
#include "engine/realtime/ORVConversationMonitor.h"
#include "foundation/ORVSettings.h"
#include "model/ORVConversation.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "model/ORVUser.h"
#include "platform/core/Clock.h"
#include "platform/core/MainQueue.h"
#include "platform/app/Bundle.h"
#include "platform/kit/AlertController.h"
#include "platform/kit/BrowserViewController.h"
#include "platform/kit/Button.h"
#include "platform/kit/FileChooser.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Testing.h"
#include "platform/kit/WebView.h"
#include "platform/kit/TestingInput.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVConversationViewController.h"
#include "ui/conversation/ORVErrorMessageOverlay.h"
#include "ui/conversation/ORVMVFileMessageCell.h"
#include "ui/conversation/ORVMVImageBrowserView.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVProgressButton.h"
#include "ui/conversation/ORVMVPhotoMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVPhotoConfirmationViewController.h"
#include "ui/screens/ORVBuyViewController.h"
#include "ui/screens/ORVConversationListViewController.h"
#include "ui/screens/ORVCreateConversationButton.h"
#include "ui/screens/ORVInAppNotificationView.h"
#include "ui/screens/ORVInAppNotificationViewController.h"
#include "ui/screens/ORVInAppNotificationWindow.h"
#include "ui/screens/ORVPaymentTextField.h"
#include "ui/screens/ORVWebviewViewController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

using namespace orv::platform;

namespace {

// Real time the clock may skip in one step while the tour waits (a stall is not replayed whole).
constexpr qint64 LargestClockStepMs = 250;

// Where an asynchronous answer lands: shared with its callback, so that an answer coming after a
// step has given up lands in a live place.
template <typename T>
std::shared_ptr<std::optional<T>> answer() {
    // Empty means that no answer has come yet, so has_value() ends a wait and the value itself
    // tells how the request went. Reading it takes two stars: one for the shared pointer, one for
    // the optional.
    return std::make_shared<std::optional<T>>();
}

} // namespace

// Depth first, a view before its subviews, and the first match wins. Unlike findButton this also
// looks into hidden views. The result is borrowed from the view tree and lasts no longer than the
// view does.
template <typename T>
T* DemoTour::findIn(kit::View& root) {
    if (auto* typed = dynamic_cast<T*>(&root)) {
        return typed;
    }
    for (const auto& child : root.subviews()) {
        if (T* found = findIn<T>(*child)) {
            return found;
        }
    }
    return nullptr;
}

// Follows the chain of presented controllers from the root and tests the controllers themselves. A
// screen inside a navigation controller is not found this way; conversationList and
// conversationScreen look there. With two of one type in the chain, the one nearer the root is
// returned.
template <typename T>
T* DemoTour::presented() const {
    for (kit::ViewController* controller = window_->content()->window().rootViewController(); controller;
         controller = controller->presentedViewController()) {
        if (auto* typed = dynamic_cast<T*>(controller)) {
            return typed;
        }
    }
    return nullptr;
}

// The service URL is read from the member login_, as the parameter has been moved from by then.
// Members are initialized in the order of their declaration, so login_ has to be declared before
// business_.
DemoTour::DemoTour(DemoHostWindow::Login login, QString directory, QObject* parent)
    : QObject(parent), login_(std::move(login)), directory_(std::move(directory)), business_(login_.serviceUrl),
      chooser_(std::make_shared<kit::ScriptedFileChooser>()) {}

DemoTour::~DemoTour() {
    // The window goes first, while the clock and file chooser it was used with are still
    // installed; then both process-wide settings are cleared.
    window_.reset();
    kit::FileChooser::setCurrent(nullptr);
    Clock::setCurrent(nullptr);
}

// The whole tour runs inside this call, with settle keeping events flowing. QCoreApplication::exit
// acts on a running event loop, so start has to be called from within one, for instance by a
// timer. The exit code is 0 for a finished tour and 1 for one that stopped.
void DemoTour::start() {
    const bool finished = run();
    demoSay(finished ? QStringLiteral("The tour reached its end: %1 pictures in %2.")
                           .arg(pictures_)
                           .arg(directory_.absolutePath())
                     : QStringLiteral("The tour stopped after %1 pictures.").arg(pictures_));
    // The library tears down only with its screens closed.
    if (conversationScreen()) {
        OrvMessagingSdk::close();
        // Closing takes several rounds of the event loop, so the screen has to be seen gone before
        // destroy is called.
        waitUntil(QStringLiteral("the conversation to close"), [this] { return !conversationScreen(); });
    }
    OrvMessagingSdk::destroy();
    // Whatever the library still has queued runs before the window goes.
    settle(100);
    QCoreApplication::exit(finished ? 0 : 1);
}

// The test environment, chooser and clock are installed before the window is created and the first
// step starts the library, so that both begin with them in place.
bool DemoTour::run() {
    if (!directory_.mkpath(QStringLiteral("."))) {
        demoSay(QStringLiteral("Cannot create %1.").arg(directory_.path()));
        return false;
    }
    // Pictures of an earlier tour would mix with this one's.
    for (const QString& old : directory_.entryList({QStringLiteral("[0-9][0-9]-*.png")}, QDir::Files)) {
        // The pattern matches names as picture() builds them, such as 07-sent.png; other files in
        // the directory stay.
        directory_.remove(old);
    }
    // Fixed fonts and screen, instant animations and a display link the tour ticks itself.
    if (!kit::testing::useDeterministicEnvironment()) {
        demoSay(QStringLiteral("The DejaVu fonts are missing; the pictures use other fonts."));
    }
    // The pickers take the files the tour scripts instead of asking in a dialog.
    kit::FileChooser::setCurrent(chooser_);
    // The clock starts at the present time, so that the library's times agree with the service's.
    // From then on it moves when settle or tap advances it, and real_ tells settle how much real
    // time has passed.
    clock_ = std::make_shared<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    Clock::setCurrent(clock_);
    real_.start();

    window_ = std::make_unique<DemoHostWindow>();
    window_->show();
    // Qt reports a focus widget only while a window of the application is active, and
    // bannerOverHostWindow checks that focus.
    QApplication::setActiveWindow(window_.get());

    // The order matters. openMessages stores the id that the next steps compare with,
    // createConversationFromList opens the conversation used for sending, agentSendsActions
    // supplies what the four steps after it tap, and bannerOverHostWindow leaves up the banner
    // that the last step taps.
    const std::pair<const char*, bool (DemoTour::*)()> steps[] = {
        {"logging in", &DemoTour::logIn},
        {"opening the messages", &DemoTour::openMessages},
        {"opening a conversation from the list", &DemoTour::openConversationFromList},
        {"going back to the list", &DemoTour::goBackToList},
        {"creating a conversation from the list", &DemoTour::createConversationFromList},
        {"typing and sending", &DemoTour::typeAndSendFirstMessage},
        {"the agent's typing and reply", &DemoTour::agentTypesAndReplies},
        {"a refused send and its retry", &DemoTour::refusedSendIsRetried},
        {"sending a photo", &DemoTour::pickAndSendPhoto},
        {"sending a file", &DemoTour::pickAndSendFile},
        {"the connection dropped", &DemoTour::reconnectingBanner},
        {"the agent's actions", &DemoTour::agentSendsActions},
        {"the web view", &DemoTour::openWebView},
        {"paying", &DemoTour::payWithTestCard},
        {"a file link", &DemoTour::openFileLink},
        {"the photo preview", &DemoTour::previewPhoto},
        {"closing the conversation", &DemoTour::closeConversation},
        {"the banner over the host's window", &DemoTour::bannerOverHostWindow},
        {"tapping the banner", &DemoTour::bannerTapOpensConversation},
    };
    for (const auto& [name, step] : steps) {
        if (!(this->*step)()) {
            demoSay(QStringLiteral("The tour failed at %1.").arg(QLatin1String(name)));
            // What the window showed then, for whoever looks into it.
            picture(QStringLiteral("failed"));
            return false;
        }
    }
    return true;
}

// MARK: Steps

bool DemoTour::logIn() {
    // The answer is a text: empty when the library started, otherwise the reason why it did not.
    // Hence the wait for an answer and a separate look at what it says.
    const auto failure = answer<QString>();
    DemoHostWindow::startLibrary(login_, [failure](const QString& text) { *failure = text; });
    if (!waitUntil(QStringLiteral("the login"), [failure] { return failure->has_value(); }, 20000)) {
        return false;
    }
    if (!(*failure)->isEmpty()) {
        demoSay(QStringLiteral("The library did not start (%1).").arg(**failure));
        return false;
    }
    // The app id is known once the library has started, and business_ needs it before its first
    // request.
    business_.setAppId(OrvMessagingSdk::settings()->appId());
    const auto scripted = answer<bool>();
    business_.scriptAgent([scripted](bool taken) { *scripted = taken; });
    if (!waitUntil(QStringLiteral("the agent's script"), [scripted] { return scripted->has_value(); }) || !**scripted) {
        demoSay(QStringLiteral("The stand-in did not take the agent's script."));
        return false;
    }
    // bannerOverHostWindow later types " at 8" and "pm" behind this text and checks how the field
    // ends.
    window_->notes()->setText(QStringLiteral("Table for 4, Sunday"));
    demoSay(QStringLiteral("Logged in: the host's window, before any of the library's screens."));
    return picture(QStringLiteral("host-window"));
}

bool DemoTour::openMessages() {
    // A conversation from before, so that the list has a row to open.
    demoSay(QStringLiteral("The user has asked a question before; then presses the host's Messages button."));
    const auto created = answer<bool>();
    OrvMessagingSdk::createConversation(QStringLiteral("Parking"), QString(), QString(), QString(), std::nullopt,
                                        QList<std::shared_ptr<ORVMessage>>{ORVMessage::initWithText(
                                            QStringLiteral("Is there parking near the restaurant?"))},
                                        [created](const std::optional<ORVError>& error, const QVariantMap&) {
                                            // The result is written from the main queue, which
                                            // settle drains, whatever thread the callback runs on.
                                            // The error is reduced to a bool beforehand, as the
                                            // reference may not outlive the callback.
                                            MainQueue::ensureAsync([created, failed = error.has_value()] { *created = !failed; });
                                        });
    if (!waitUntil(QStringLiteral("the earlier conversation"), [created] { return created->has_value(); }) || !**created) {
        demoSay(QStringLiteral("The earlier conversation was not created."));
        return false;
    }
    // Kept for the two steps that must tell conversations apart: the one opened from the list has
    // to have this id, the newly created one a different id.
    firstConversationId_ = OrvMessagingSdk::conversation()->conversationId();
    // The button is an ordinary Qt widget of the host, so it gets a Qt mouse click instead of the
    // tap used for the library's views.
    QTest::mouseClick(window_->messagesButton(), Qt::LeftButton);
    if (!waitUntil(QStringLiteral("the conversation list with its row"), [this] {
            // The list must be shown and hold exactly one row, so the login has to belong to a
            // user without other conversations. The cell must exist too, because the next step
            // taps it without another check.
            const auto* list = conversationList();
            return list && ORVConversationListViewController::isConversationListShown() && list->tableView() &&
                   list->tableView()->numberOfRows(0) == 1 && list->tableView()->cellForRow({0, 0});
        })) {
        return false;
    }
    // The condition can hold before the screen has finished loading and drawing; the extra time
    // lets it come to rest for the picture.
    settle(500);
    return picture(QStringLiteral("conversation-list"));
}

bool DemoTour::openConversationFromList() {
    demoSay(QStringLiteral("The user opens the conversation from the list."));
    tap(*conversationList()->tableView()->cellForRow({0, 0}));
    if (!waitUntil(QStringLiteral("the conversation from the list"), [this] {
            const auto* screen = conversationScreen();
            // The id is compared as well, since a screen that is merely open could still be
            // without its conversation.
            return screen && ORVConversationViewController::isConversationShown() &&
                   screen->shownConversationId() == firstConversationId_;
        })) {
        return false;
    }
    settle(700);
    return picture(QStringLiteral("conversation-from-list"));
}

bool DemoTour::goBackToList() {
    demoSay(QStringLiteral("The user goes back to the list."));
    if (!goBack()) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("back-to-list"));
}

// A conversation screen must be on top when this is called. The back button is the first of at
// least two items on the left; a single item means that there is no back button, and the call
// fails. Success means that the list is on top again, not just that the tap was delivered.
bool DemoTour::goBack() {
    const auto& left = conversationScreen()->navigationItem().leftBarButtonItems();
    if (left.size() < 2 || !left.front()->view()) {
        demoSay(QStringLiteral("The pushed conversation screen has no back button."));
        return false;
    }
    tap(*left.front()->view());
    return waitUntil(QStringLiteral("the list again"), [this] {
        return !conversationScreen() && ORVConversationListViewController::isConversationListShown();
    });
}

bool DemoTour::createConversationFromList() {
    demoSay(QStringLiteral("The user creates a new conversation from the list."));
    // Taken from the list on top of the navigation stack, which is why the step before has to end
    // there.
    ORVCreateConversationButton* create = conversationList()->conversationButton();
    if (!create) {
        demoSay(QStringLiteral("The list has no create button."));
        return false;
    }
    tap(*create);
    if (!waitUntil(QStringLiteral("the new conversation"), [this] {
            const auto* screen = conversationScreen();
            // The screen can be up before its conversation has an id. An empty id also differs
            // from the first one, so it is ruled out separately.
            return screen && ORVConversationViewController::isConversationShown() &&
                   !screen->shownConversationId().isEmpty() && screen->shownConversationId() != firstConversationId_;
        })) {
        return false;
    }
    settle(700);
    return picture(QStringLiteral("new-conversation"));
}

bool DemoTour::typeAndSendFirstMessage() {
    const QString text = QStringLiteral("Hello! Do you take bookings for Sunday?");
    demoSay(QStringLiteral("The user types \"%1\".").arg(text));
    ORVConversationViewController* screen = conversationScreen();
    tap(*screen->chatInputView()->textView());
    // The text is typed here and not by typeAndSend, so that a picture can show it in the composer
    // before it is sent.
    screen->chatInputView()->textView()->insertText(text);
    settle(100);
    if (!picture(QStringLiteral("typed"))) {
        return false;
    }
    // With an empty text typeAndSend types nothing and sends what the composer already holds.
    if (!typeAndSend(QString())) {
        return false;
    }
    // The first message starts the conversation on the service.
    if (!waitForOwn(text, ORVMessageUploadStatusSent)) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("sent"));
}

bool DemoTour::agentTypesAndReplies() {
    const QString text = QStringLiteral("Four people, around eight.");
    demoSay(QStringLiteral("The user sends \"%1\"; the agent types, then answers over realtime.").arg(text));
    if (!typeAndSend(text)) {
        return false;
    }
    // The typing state is passing, so it is caught by polling, and only a short settle follows
    // before the picture.
    if (!waitUntil(QStringLiteral("the agent's typing"), [this] { return conversationScreen()->conversationActivity() != nullptr; })) {
        return false;
    }
    settle(50);
    if (!picture(QStringLiteral("agent-typing"))) {
        return false;
    }
    // The reply is recognized by containing the user's own text. The typing row must be gone as
    // well, or the picture would show both.
    if (!waitUntil(QStringLiteral("the agent's reply"), [this, text] {
            return holdsAgentMessage(text) && !conversationScreen()->conversationActivity();
        })) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("agent-replied"));
}

bool DemoTour::refusedSendIsRetried() {
    const QString text = QStringLiteral("Can we bring a birthday cake?");
    demoSay(QStringLiteral("The service refuses the next send (503): \"%1\" ends failed.").arg(text));
    const auto refused = answer<int>();
    business_.refuseSends(1, [refused](int status, const QJsonObject&) { *refused = status; });
    // The conditions run from left to right: the fault is confirmed with status 200 before the
    // message is typed, and then the failure is awaited. Sending earlier could let the message
    // through.
    if (!waitUntil(QStringLiteral("the stand-in to take the fault"), [refused] { return refused->has_value(); }) ||
        **refused != 200 || !typeAndSend(text) || !waitForOwn(text, ORVMessageUploadStatusFailed)) {
        return false;
    }
    // The screen refreshes its rows a second after a send settles; until then the row still
    // reads "Sending...".
    const QString retryText = QStringLiteral("Message not delivered. Tap to retry.");
    ORVMVMessageCell* failed = nullptr;
    if (!waitUntil(QStringLiteral("the failed row to offer its retry"), [this, text, retryText, &failed] {
            // Both the stored state and the label are needed: the message may already count as
            // failed while its row has yet to be refreshed.
            failed = cellShowing([text](const ORVMVMessage& row) { return row.text() == text && row.failed(); });
            return failed && failed->bottomLabel()->text() == retryText;
        })) {
        return false;
    }
    settle(300);
    if (!picture(QStringLiteral("send-failed"))) {
        return false;
    }
    demoSay(QStringLiteral("The user taps the failed message to send it again."));
    // Looked up again because settling and taking the picture may have refreshed the table, and
    // the earlier pointer could then belong to another row or to no cell.
    failed = cellShowing([text](const ORVMVMessage& row) { return row.text() == text && row.failed(); });
    if (!failed) {
        demoSay(QStringLiteral("The failed message is not on screen."));
        return false;
    }
    tap(*failed->bottomLabel());
    // One refusal was asked for, so this attempt goes through. Waiting for the agent's answer too
    // keeps it from arriving in the middle of the next step.
    if (!waitUntil(QStringLiteral("the retry to be sent"), [this, text] {
            const auto message = ownMessage(text);
            return message && message->uploadStatus() == ORVMessageUploadStatusSent && holdsAgentMessage(text);
        })) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("send-retried"));
}

bool DemoTour::pickAndSendPhoto() {
    demoSay(QStringLiteral("The user sends a photo from the library (the scripted chooser picks it)."));
    const QString path = files_.filePath(QStringLiteral("cake.png"));
    // The picture is drawn on the spot, so the tour needs no image file of its own.
    QImage photo(480, 360, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 360);
        sky.setColorAt(0, QColor(0xff, 0xd2, 0x94));
        sky.setColorAt(1, QColor(0xe8, 0x6a, 0x5b));
        painter.fillRect(photo.rect(), sky);
        painter.setBrush(QColor(0xfa, 0xf3, 0xe8));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(120, 170, 240, 130), 18, 18);
        painter.setBrush(QColor(0xd9, 0x4f, 0x70));
        painter.drawRect(QRectF(120, 215, 240, 22));
        painter.setBrush(QColor(0xff, 0xf0, 0x80));
        // Four candles, 10 wide, at x = 160, 210, 260 and 310. They reach from y = 120 to 170,
        // where the cake begins.
        for (int candle = 0; candle < 4; ++candle) {
            painter.drawRect(QRectF(160 + candle * 50, 120, 10, 50));
        }
    }
    if (!photo.save(path)) {
        demoSay(QStringLiteral("Could not write %1.").arg(path));
        return false;
    }
    // The choice is scripted before the sheet opens, because the chooser is asked as soon as the
    // entry is tapped.
    chooser_->pick({QUrl::fromLocalFile(path)});
    if (!chooseFromMediaSheet(QStringLiteral("Photo & Video Library"))) {
        return false;
    }
    if (!waitUntil(QStringLiteral("the photo confirmation"), [this] { return presented<ORVPhotoConfirmationViewController>(); })) {
        return false;
    }
    settle(300);
    if (!picture(QStringLiteral("photo-confirmation"))) {
        return false;
    }
    // The tap is passed as a function, since the upload has to be delayed and the messages counted
    // before anything is sent.
    return sendAndWatchUpload([this] { tap(*presented<ORVPhotoConfirmationViewController>()->okButton()); },
                              QStringLiteral("image"), QStringLiteral("photo"));
}

bool DemoTour::pickAndSendFile() {
    demoSay(QStringLiteral("The user uploads a document (the scripted chooser picks it)."));
    const QString path = files_.filePath(QStringLiteral("guest-list.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        demoSay(QStringLiteral("Could not write %1.").arg(path));
        return false;
    }
    // A line of 45 bytes, 400 times, gives a file of 18,000 bytes.
    file.write(QByteArray("Guests for Sunday: Ada, Grace, Alan, Edsger.\n").repeated(400));
    file.close();
    chooser_->pick({QUrl::fromLocalFile(path)});
    // A document has no confirmation screen, so choosing the entry is already the send.
    return sendAndWatchUpload([this] { chooseFromMediaSheet(QStringLiteral("Upload Document")); }, QStringLiteral("file"),
                              QStringLiteral("file"));
}

// Opens the sheet from the composer and taps the entry with exactly this title. It returns once
// the entry has been tapped and leaves it to the caller to wait for what follows.
bool DemoTour::chooseFromMediaSheet(const QString& entry) {
    kit::Button* media = conversationScreen()->chatInputView()->mediaButton();
    if (!media) {
        demoSay(QStringLiteral("The composer has no media button."));
        return false;
    }
    tap(*media);
    if (!waitUntil(QStringLiteral("the media sheet"), [this] { return presented<kit::AlertController>(); })) {
        return false;
    }
    settle(200);
    // The photo and the file both come through this sheet, and one picture of it is enough.
    if (!pictureOnce(QStringLiteral("media-sheet"))) {
        return false;
    }
    kit::AlertController* sheet = presented<kit::AlertController>();
    for (int index = 0; index < int(sheet->actions().size()); ++index) {
        // An entry without a button cannot be tapped, so it is passed over and reported like a
        // missing one.
        if (sheet->actions()[size_t(index)]->title() == entry && sheet->buttonForAction(index)) {
            tap(*sheet->buttonForAction(index));
            return true;
        }
    }
    demoSay(QStringLiteral("The media sheet has no entry \"%1\".").arg(entry));
    return false;
}

// Expects send to lead to one upload by the user. type is the message type to look for in the
// conversation, name the word used in the console and in the picture names.
bool DemoTour::sendAndWatchUpload(const std::function<void()>& send, const QString& type, const QString& name) {
    // The service's echo of the upload comes a moment after its reply, so that the row's
    // progress veil shows in a picture.
    const auto planned = answer<int>();
    business_.control("PUT", QStringLiteral("/_control/uploads"), {{QStringLiteral("delayMs"), 600}},
                      [planned](int status, const QJsonObject&) { *planned = status; });
    if (!waitUntil(QStringLiteral("the upload plan"), [planned] { return planned->has_value(); }) || **planned != 200) {
        return false;
    }
    // Counts the user's own messages of this type that have been sent. Comparing with the count
    // from before the send keeps an earlier message of the same type from ending the wait: if one
    // was there, the wait ends at two.
    const auto held = [type] {
        int count = 0;
        for (const auto& message : OrvMessagingSdk::conversation()->messages()) {
            count += message->isFromCurrentUser() && message->type() == type && message->sent() ? 1 : 0;
        }
        return count;
    };
    const int before = held();
    send();
    // The sheet or confirmation must be gone and the message pending, so that the picture shows
    // the row itself with nothing over it.
    if (!waitUntil(QStringLiteral("the %1 uploading").arg(name), [this] {
            return !presented<kit::AlertController>() && !presented<ORVPhotoConfirmationViewController>() &&
                   !conversationScreen()->pendingMessages().isEmpty();
        })) {
        return false;
    }
    // Well below the 600 ms delay set above, so the upload is still open when the picture is
    // taken.
    settle(150);
    if (!picture(QStringLiteral("%1-uploading").arg(name))) {
        return false;
    }
    // The sent message has to be in the conversation and the pending list empty; with just one of
    // the two, the row could still be missing or shown in its pending form.
    if (!waitUntil(QStringLiteral("the %1 sent").arg(name), [this, held, before] {
            return held() > before && conversationScreen()->pendingMessages().isEmpty();
        }, 15000)) {
        return false;
    }
    settle(400);
    return picture(QStringLiteral("%1-sent").arg(name));
}

bool DemoTour::reconnectingBanner() {
    demoSay(QStringLiteral("The stand-in drops the WebSocket: the banner tells the user while it is down."));
    const auto monitor = OrvMessagingSdk::dependencyManager()->conversationMonitor();
    // An overlay that is missing, hidden or fully transparent gives an empty text, so empty stands
    // for no visible banner in the waits below.
    const auto bannerText = [this] {
        const ORVErrorMessageOverlay* overlay = conversationScreen()->errorMessageOverlay();
        return overlay && !overlay->isHidden() && overlay->alpha() > 0 ? overlay->textLabel()->text() : QString();
    };
    business_.dropRealtime();
    // The drop has to be seen first. Otherwise the later wait for a connection could be met by the
    // old one.
    if (!waitUntil(QStringLiteral("the connection to drop"), [&] { return !monitor->isConnected(); })) {
        return false;
    }
    // The picture shows the banner as soon as it says so, else the screen while the socket is down.
    QElapsedTimer down;
    down.start();
    // Ends at the first of three events: the banner text, a new connection or one second. A quick
    // reconnect is therefore no failure; the picture then shows what is there, and the console
    // says whether there was a banner.
    while (bannerText() != QStringLiteral("Reconnecting...") && !monitor->isConnected() && down.elapsed() < 1000) {
        settle(0);
    }
    const QString said = bannerText();
    demoSay(said.isEmpty() ? QStringLiteral("  The banner shows nothing while the socket is down.")
                           : QStringLiteral("  The banner says \"%1\".").arg(said));
    if (!picture(QStringLiteral("reconnecting"))) {
        return false;
    }
    // The connection and the banner are checked together, as the banner may stay a little longer
    // than the outage.
    if (!waitUntil(QStringLiteral("the connection to come back"), [&] { return monitor->isConnected() && bannerText().isEmpty(); },
                   20000)) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("reconnected"));
}

bool DemoTour::agentSendsActions() {
    demoSay(QStringLiteral("The agent sends a message with a web view, a buy action and a link, a file and a photo."));
    // The answer covers the whole batch: a single false stops the tour here, before later steps
    // look for content that did not come.
    const auto taken = answer<bool>();
    business_.agentSendsContentToTap(OrvMessagingSdk::conversation()->conversationId(),
                                     OrvMessagingSdk::dependencyManager()->user()->userId(),
                                     [taken](bool all) { *taken = all; });
    if (!waitUntil(QStringLiteral("the service to take the agent's messages"), [taken] { return taken->has_value(); }) ||
        !**taken) {
        demoSay(QStringLiteral("The service did not take the agent's messages."));
        return false;
    }
    if (!waitUntil(QStringLiteral("the agent's messages on screen"), [this] {
            const auto conversation = OrvMessagingSdk::conversation();
            const auto messages = conversation->messages();
            // An image in last place marks the end of the batch. The size comparison then waits
            // for the screen to catch up with the conversation, which may receive the messages
            // first.
            return !messages.isEmpty() && messages.last()->type() == QStringLiteral("image") &&
                   conversationScreen()->messages().size() >= messages.size();
        })) {
        return false;
    }
    // Time for the photo to load.
    settle(600);
    return picture(QStringLiteral("agent-content-to-tap"));
}

bool DemoTour::openWebView() {
    demoSay(QStringLiteral("The user taps \"See your booking\": the stand-in's page opens in the web-view sheet."));
    if (!tapActionButton(QStringLiteral("See your booking"))) {
        return false;
    }
    // The page names the sheet once it has loaded, then closes it 1.5 s later.
    if (!waitUntil(QStringLiteral("the page to name the sheet"), [this] {
            const auto* sheet = presented<ORVWebviewViewController>();
            return sheet && sheet->title() == QStringLiteral("Your booking");
        }, 20000)) {
        return false;
    }
    // Has to stay well below the 1.5 s after which the page closes the sheet, or there would be
    // nothing left to picture.
    settle(200);
    if (!picture(QStringLiteral("webview-sheet"))) {
        return false;
    }
    if (!waitUntil(QStringLiteral("the page to close the sheet"), [this] { return !presented<ORVWebviewViewController>(); })) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("webview-closed"));
}

bool DemoTour::payWithTestCard() {
    demoSay(QStringLiteral("The user pays the deposit with a test card against the stand-in's payment service."));
    if (!tapActionButton(QStringLiteral("Pay the deposit")) ||
        !waitUntil(QStringLiteral("the payment sheet"), [this] { return presented<ORVBuyViewController>(); })) {
        return false;
    }
    ORVBuyViewController* buy = presented<ORVBuyViewController>();
    ORVPaymentTextField& card = *buy->paymentTextField();
    // Only the number field is tapped; the other two fields get their text directly and need no
    // focus.
    tap(*card.numberField());
    card.numberField()->insertText(QStringLiteral("4242424242424242"));
    card.expirationField()->insertText(QStringLiteral("1230"));
    card.cvcField()->insertText(QStringLiteral("123"));
    settle(300);
    if (!picture(QStringLiteral("payment-sheet"))) {
        return false;
    }
    tap(*buy->buyButton());
    // The sheet also goes away when a payment is given up, so the button in the conversation has
    // to read "Payment Completed" as well. buy must not be used past this point, as its sheet is
    // being dismissed.
    if (!waitUntil(QStringLiteral("the payment"), [this] {
            return !presented<ORVBuyViewController>() && findButton(*conversationScreen()->view(), QStringLiteral("Payment Completed"));
        }, 20000)) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("payment-completed"));
}

bool DemoTour::openFileLink() {
    demoSay(QStringLiteral("The user taps the agent's file: it opens in the in-app browser."));
    // The user has sent a file too, so the sender is checked along with the type. The cast passes
    // a null result through, and the test below covers both a missing row and a cell of another
    // kind.
    auto* file = dynamic_cast<ORVMVFileMessageCell*>(
        cellShowing([](const ORVMVMessage& row) { return row.type() == QStringLiteral("file") && !row.isFromCurrentUser(); }));
    if (!file || !file->fileContainerView()) {
        demoSay(QStringLiteral("The agent's file is not on screen."));
        return false;
    }
    tap(*file->fileContainerView());
    if (!waitUntil(QStringLiteral("the in-app browser"), [this] { return presented<kit::BrowserViewController>(); })) {
        return false;
    }
    // A web view that has not begun to load is not loading either; the valid address tells a
    // finished page from one that has yet to start.
    if (!waitUntil(QStringLiteral("the file to load"), [this] {
            const kit::WebView* page = presented<kit::BrowserViewController>()->webView();
            return page && !page->isLoading() && page->url().isValid();
        })) {
        return false;
    }
    // The engine paints a moment after it has loaded.
    settle(400);
    if (!picture(QStringLiteral("file-in-browser"))) {
        return false;
    }
    kit::Button* done = findButton(*presented<kit::BrowserViewController>()->view(), QStringLiteral("Done"));
    if (!done) {
        demoSay(QStringLiteral("The in-app browser has no Done button."));
        return false;
    }
    tap(*done);
    return waitUntil(QStringLiteral("the in-app browser to close"), [this] { return !presented<kit::BrowserViewController>(); });
}

bool DemoTour::previewPhoto() {
    demoSay(QStringLiteral("The user taps the agent's photo: it grows into the preview."));
    auto* photo = dynamic_cast<ORVMVPhotoMessageCell*>(
        cellShowing([](const ORVMVMessage& row) { return row.type() == QStringLiteral("image") && !row.isFromCurrentUser(); }));
    if (!photo || !photo->mediaImageView()) {
        demoSay(QStringLiteral("The agent's photo is not on screen."));
        return false;
    }
    tap(*photo->mediaImageView());
    // The preview is a view inside the window and not a presented controller, so it is searched
    // for in the view tree. It is looked up anew on each call because it appears and disappears
    // during this step.
    const auto preview = [this] { return findIn<ORVMVImageBrowserView>(window_->content()->window()); };
    // The preview exists while it is still growing; isExpanded waits for its full size.
    if (!waitUntil(QStringLiteral("the photo preview"), [&] { return preview() && preview()->isExpanded(); })) {
        return false;
    }
    settle(300);
    if (!picture(QStringLiteral("photo-preview"))) {
        return false;
    }
    // A tap anywhere shrinks it back.
    tap(*preview());
    return waitUntil(QStringLiteral("the preview to close"), [&] { return !preview(); });
}

// Two screens have to go: the conversation is left for the list below it, then the list is closed
// by the item on its right. conversationList finds the list only when it is on top, so goBack has
// to come first.
bool DemoTour::closeConversation() {
    demoSay(QStringLiteral("The user goes back to the list and closes it: the host's own screen again."));
    if (!goBack()) {
        return false;
    }
    ORVConversationListViewController* list = conversationList();
    const auto& done = list ? list->navigationItem().rightBarButtonItem() : nullptr;
    if (!done || !done->view()) {
        demoSay(QStringLiteral("The presented list has no close button."));
        return false;
    }
    tap(*done->view());
    // The shown flag is checked along with the controllers, so that the library itself also
    // regards the list as closed before the host's window is pictured.
    if (!waitUntil(QStringLiteral("the list to close"), [this] {
            return !conversationList() && !ORVConversationListViewController::isConversationListShown() &&
                   !conversationScreen();
        })) {
        return false;
    }
    settle(300);
    return picture(QStringLiteral("host-window-again"));
}

bool DemoTour::bannerOverHostWindow() {
    QLineEdit* notes = window_->notes();
    demoSay(QStringLiteral("The user types in the host's own field when the agent writes: the banner slides in."));
    const QPoint inField = notes->rect().center();
    // The click gives the field the keyboard focus that the banner must leave alone. The field's
    // middle lies inside the widget, whatever its size.
    QTest::mouseClick(notes, Qt::LeftButton, {}, inField);
    QTest::keyClicks(notes, QStringLiteral(" at 8"));
    const auto conversation = OrvMessagingSdk::conversation();
    const QString text = QStringLiteral("See you on Sunday! We saved you the window table.");
    // No conversation is open at this point, so the message is announced by a banner over the
    // host's window.
    business_.agentSends(conversation->conversationId(), {{QStringLiteral("text"), text}});
    if (!waitUntil(QStringLiteral("the banner"), [this] { return bannerWindow() != nullptr; })) {
        return false;
    }
    settle(400);
    // Checked before the next click, which would give the focus back to the field and hide a loss.
    if (QApplication::focusWidget() != notes) {
        demoSay(QStringLiteral("The banner took the focus from the host's field."));
        return false;
    }
    if (!picture(QStringLiteral("banner-over-host"))) {
        return false;
    }
    // A click beside the banner, through the window as a real one comes, reaches the host's field.
    const QPoint beside = notes->mapTo(window_.get(), QPoint(notes->width() - 12, notes->height() / 2));
    // childAt returns the topmost child widget at that point, so a banner widget covering the
    // field would be found in its place.
    QWidget* hit = window_->childAt(beside);
    if (hit != notes) {
        demoSay(QStringLiteral("A click beside the banner does not reach the host's field."));
        return false;
    }
    // Sent to the native window, so Qt picks the receiving widget itself; a click sent to the
    // field directly would arrive even with something on top.
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, beside);
    QTest::keyClicks(notes, QStringLiteral("pm"));
    settle(100);
    // Shows that focus and cursor survived: " at 8" typed before the banner and "pm" typed after
    // it have to join up as "at 8pm" at the end of the text.
    if (QApplication::focusWidget() != notes || !notes->text().endsWith(QStringLiteral("at 8pm"))) {
        demoSay(QStringLiteral("The host's field lost the focus or the typing beside the banner."));
        return false;
    }
    return picture(QStringLiteral("host-field-beside-banner"));
}

bool DemoTour::bannerTapOpensConversation() {
    demoSay(QStringLiteral("The user taps the banner: its conversation opens."));
    // The banner is the one left by the step before. It is not waited for, because nothing here
    // would bring up another.
    kit::Window* banner = bannerWindow();
    if (!banner) {
        demoSay(QStringLiteral("The banner went before the tap."));
        return false;
    }
    auto* controller = dynamic_cast<ORVInAppNotificationViewController*>(banner->rootViewController());
    if (!controller || !controller->inAppNotif()) {
        return false;
    }
    tap(*controller->inAppNotif());
    // The banner must be gone too, so that the picture shows the conversation alone.
    if (!waitUntil(QStringLiteral("the conversation from the banner"), [this] {
            const auto* screen = conversationScreen();
            return screen && ORVConversationViewController::isConversationShown() && !bannerWindow();
        })) {
        return false;
    }
    settle(700);
    return picture(QStringLiteral("banner-opened-conversation"));
}

// MARK: Driving and looking

kit::Button* DemoTour::findButton(kit::View& root, const QString& title) {
    // Returns the first visible button with exactly this title, depth first. Hidden subviews are
    // skipped with all they contain, so a button in a hidden part of a screen cannot be tapped by
    // mistake.
    if (auto* button = dynamic_cast<kit::Button*>(&root); button && !button->isHidden() && button->currentTitle() == title) {
        return button;
    }
    for (const auto& child : root.subviews()) {
        if (!child->isHidden()) {
            if (kit::Button* found = findButton(*child, title)) {
                return found;
            }
        }
    }
    return nullptr;
}

bool DemoTour::tapActionButton(const QString& title) {
    // The row is found by its message's actions and the button by its title, so title has to match
    // both. cellShowing scrolls to the row when needed, which also brings the button on screen for
    // the tap.
    const ORVMVMessageCell* cell = cellShowing([title](const ORVMVMessage& row) {
        for (const auto& action : row.actions()) {
            if (action->text() == title) {
                return true;
            }
        }
        return false;
    });
    kit::Button* button = cell ? findButton(*const_cast<ORVMVMessageCell*>(cell), title) : nullptr;
    if (!button) {
        demoSay(QStringLiteral("No \"%1\" button on screen.").arg(title));
        return false;
    }
    tap(*button);
    return true;
}


bool DemoTour::pictureOnce(const QString& name) {
    if (pictured_.contains(name)) {
        return true;
    }
    // Noted before the picture is taken, so a name is tried once even when saving fails.
    pictured_.insert(name);
    return picture(name);
}

// File names count from 01, padded to two digits, as in 01-host-window.png. The counter moves on
// only after a successful save, so a failure leaves no gap and the total in start is the number of
// files written.
bool DemoTour::picture(const QString& name) {
    // Pending layout is carried out first, so that the grab shows the current state.
    kit::testing::flush();
    reportDoubles();
    const QString file = QStringLiteral("%1-%2.png").arg(pictures_ + 1, 2, 10, QLatin1Char('0')).arg(name);
    const QString path = directory_.filePath(file);
    if (!window_->grab().save(path)) {
        demoSay(QStringLiteral("Could not write %1.").arg(path));
        return false;
    }
    ++pictures_;
    demoSay(QStringLiteral("  wrote %1").arg(file));
    return true;
}

// Only reports: a message held twice is noted on the console and the tour goes on. The
// conversation and the screen are checked separately, which tells whether a double comes from the
// data or from the display.
void DemoTour::reportDoubles() const {
    const auto doubles = [](const auto& messages) {
        QStringList seen;
        QStringList twice;
        for (const auto& message : messages) {
            const QString id = message->messageId();
            // Messages without an id are not compared, or two of them would count as doubles. An
            // id held three times is still listed once.
            if (!id.isEmpty() && seen.contains(id) && !twice.contains(id)) {
                twice.append(id);
            }
            seen.append(id);
        }
        return twice;
    };
    if (const auto conversation = OrvMessagingSdk::conversation()) {
        for (const QString& id : doubles(conversation->messages())) {
            demoSay(QStringLiteral("  NOTE: the conversation holds message %1 twice.").arg(id));
        }
    }
    if (const ORVConversationViewController* screen = conversationScreen()) {
        for (const QString& id : doubles(screen->messages())) {
            demoSay(QStringLiteral("  NOTE: the screen shows message %1 twice.").arg(id));
        }
    }
}

// The condition is tested before the first round, so a state already reached costs no time. The
// limit is measured in real time, independent of the manual clock. Conditions run many times and
// should be cheap.
bool DemoTour::waitUntil(const QString& what, const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs) {
            demoSay(QStringLiteral("Gave up waiting for %1.").arg(what));
            return false;
        }
        settle(0);
    }
    return true;
}

// Keeps the application going for at least ms of real time. The body runs before the time is
// checked, so settle(0) makes exactly one round, which waitUntil relies on.
void DemoTour::settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Work queued by the library on its main queue is run here, after Qt's events have had
        // their turn.
        MainQueue::drain();
        const qint64 now = real_.elapsed();
        // Real time is carried over to the manual clock in steps of 16 to 250 ms. After 10 ms
        // nothing moves and the time adds up for the next round; after 40 ms the clock advances by
        // 40; after a stall of 900 ms it advances by 250 and the other 650 are dropped, since
        // realAtLastAdvance_ is set to now.
        const qint64 step = std::min(now - realAtLastAdvance_, LargestClockStepMs);
        if (step >= 16) {
            kit::testing::advance(*clock_, step);
            realAtLastAdvance_ = now;
        }
    } while (waited.elapsed() < ms);
}

// Taps the middle of the view. A view outside a window is left alone without a message; the wait
// that follows a tap then reports what did not happen.
void DemoTour::tap(kit::View& view) {
    kit::Window* window = view.window();
    if (!window) {
        return;
    }
    // The view's bounds are converted to window coordinates, as the tap is delivered to the window
    // and not to the view.
    kit::testing::tap(*window, view.convertRect(view.bounds(), nullptr).center(), *clock_);
    // The tap works with the manual clock itself, so real time spent up to here is not replayed by
    // the next settle.
    realAtLastAdvance_ = real_.elapsed();
}

// Waits for the user's newest message with this text to reach the status. The wording knows two
// outcomes, so a status other than sent is announced as failed.
bool DemoTour::waitForOwn(const QString& text, qint64 status) {
    const QString outcome = status == ORVMessageUploadStatusSent ? QStringLiteral("sent") : QStringLiteral("failed");
    return waitUntil(QStringLiteral("\"%1\" to end %2").arg(text, outcome), [this, text, status] {
                         const auto message = ownMessage(text);
                         return message && message->uploadStatus() == status;
                     });
}

// Returns as soon as the message is in the conversation, whether or not the service has taken it;
// waitForOwn tells how the send ended.
bool DemoTour::typeAndSend(const QString& text) {
    ORVConversationViewController* screen = conversationScreen();
    ORVMVMessageInputView* composer = screen->chatInputView();
    if (!text.isEmpty()) {
        tap(*composer->textView());
        composer->textView()->insertText(text);
        settle(50);
    }
    // Read before the tap, since sending may empty the composer. It also supplies the text to look
    // for when the caller passed none.
    const QString typed = composer->textView()->text();
    tap(*composer->sendButton());
    return waitUntil(QStringLiteral("\"%1\" on screen").arg(typed), [this, typed] { return ownMessage(typed) != nullptr; });
}

// Looks at the visible cells first, so that the table stays put when the row is already on screen;
// otherwise it scrolls row by row from the end and stops at the match. The table keeps its new
// position. The cell is borrowed and may be reused once the table scrolls or reloads.
ORVMVMessageCell* DemoTour::cellShowing(const std::function<bool(const ORVMVMessage&)>& wanted) const {
    ORVConversationViewController* screen = conversationScreen();
    if (!screen || !screen->tableView()) {
        return nullptr;
    }
    kit::TableView& table = *screen->tableView();
    for (kit::TableViewCell* visible : table.visibleCells()) {
        auto* cell = dynamic_cast<ORVMVMessageCell*>(visible);
        if (cell && cell->message() && wanted(*cell->message())) {
            return cell;
        }
    }
    // Newest first: the rows a tour step looks for are near the end.
    for (int section = table.numberOfSections() - 1; section >= 0; --section) {
        for (int row = table.numberOfRows(section) - 1; row >= 0; --row) {
            table.scrollToRow({section, row}, kit::TableViewScrollPositionNone, false);
            // The scroll has to take effect before the table can return a cell for the row.
            kit::testing::flush();
            auto* cell = dynamic_cast<ORVMVMessageCell*>(table.cellForRow({section, row}));
            if (cell && cell->message() && wanted(*cell->message())) {
                return cell;
            }
        }
    }
    return nullptr;
}

// Finds the list only as the top screen of a navigation controller. With a conversation pushed
// over it the result is null, although the list is still in the stack.
ORVConversationListViewController* DemoTour::conversationList() const {
    for (kit::ViewController* controller = window_->content()->window().rootViewController(); controller;
         controller = controller->presentedViewController()) {
        if (auto* navigation = dynamic_cast<kit::NavigationController*>(controller)) {
            if (auto* list = dynamic_cast<ORVConversationListViewController*>(navigation->topViewController())) {
                return list;
            }
        }
    }
    return nullptr;
}

// A conversation can be the top of a navigation stack, as when opened from the list, or a
// controller in the presented chain itself, so both are tried at each level. The one nearest the
// root wins, and null means that no conversation is open.
ORVConversationViewController* DemoTour::conversationScreen() const {
    kit::ViewController* controller = window_->content()->window().rootViewController();
    while (controller) {
        if (auto* navigation = dynamic_cast<kit::NavigationController*>(controller)) {
            if (auto* top = dynamic_cast<ORVConversationViewController*>(navigation->topViewController())) {
                return top;
            }
        }
        if (auto* screen = dynamic_cast<ORVConversationViewController*>(controller)) {
            return screen;
        }
        controller = controller->presentedViewController();
    }
    return nullptr;
}

std::shared_ptr<ORVMessage> DemoTour::ownMessage(const QString& text) const {
    const auto conversation = OrvMessagingSdk::conversation();
    if (!conversation) {
        return nullptr;
    }
    // Kept in one local list, because both iterators of the loop have to come from the same
    // container.
    const auto messages = conversation->messages();
    // Newest first, so a text sent more than once leads to the latest message. The text has to
    // match exactly.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if ((*it)->isFromCurrentUser() && (*it)->text() == text) {
            return *it;
        }
    }
    return nullptr;
}

// The agent's replies carry the user's text inside a longer one, so containing it is enough. The
// user's own messages are left out, or the question would count as its own answer.
bool DemoTour::holdsAgentMessage(const QString& text) const {
    const auto conversation = OrvMessagingSdk::conversation();
    if (!conversation) {
        return false;
    }
    for (const auto& message : conversation->messages()) {
        if (!message->isFromCurrentUser() && message->text().contains(text)) {
            return true;
        }
    }
    return false;
}

// The banner has a window of its own, so it is looked for among the kit's windows and not in the
// host's content. A hidden one counts as gone.
kit::Window* DemoTour::bannerWindow() const {
    for (kit::Window* window : kit::Window::windowsByLevel()) {
        if (dynamic_cast<ORVInAppNotificationWindow*>(window) && !window->isHidden()) {
            return window;
        }
    }
    return nullptr;
}
