#pragma once

#include "DemoBusiness.h"
#include "DemoHostWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace orv::platform {
class ManualClock;
}
namespace orv::platform::kit {
class Button;
class ScriptedFileChooser;
class View;
class Window;
}
class ORVConversationListViewController;
class ORVConversationViewController;
class ORVMessage;
class ORVMVMessage;
class ORVMVMessageCell;

//! The scripted tour of the demo's window: the same host window and library screens as the
//! window a person uses, driven by the kit's touch drivers and the business's side of the
//! stand-in, writing a picture of the whole window after each step ("NN-step.png" in the
//! directory). Runs on the offscreen platform; the application quits with 0 once the tour has
//! reached its end, else 1.
//!
//! The library's clock is a manual one that the tour moves on with real time while it waits,
//! so that touches are stamped as the drivers expect and the library's timers still run.
class DemoTour : public QObject {
    Q_OBJECT

public:
    DemoTour(DemoHostWindow::Login login, QString directory, QObject* parent = nullptr);
    ~DemoTour() override;

    void start();

private:
    bool run();

    // The steps, in their order. Each answers whether the tour may go on.
    bool logIn();
    bool openMessages();
    // The conversation list's steps.
    bool openConversationFromList();
    bool goBackToList();
    bool createConversationFromList();
    // The conversation.
    bool typeAndSendFirstMessage();
    bool agentTypesAndReplies();
    bool refusedSendIsRetried();
    // Photos and files from the media sheet.
    bool pickAndSendPhoto();
    bool pickAndSendFile();
    //! Opens the composer's media sheet (its picture the first time) and taps the entry.
    bool chooseFromMediaSheet(const QString& entry);
    //! Sends through the block and pictures the upload's row under its veil, then sent.
    bool sendAndWatchUpload(const std::function<void()>& send, const QString& type, const QString& name);
    bool reconnectingBanner();
    // Taps on content: web views, payment, the in-app browser, the photo preview.
    bool agentSendsActions();
    bool openWebView();
    bool payWithTestCard();
    bool openFileLink();
    bool previewPhoto();
    // The banner over the host's window.
    bool closeConversation();
    bool bannerOverHostWindow();
    bool bannerTapOpensConversation();

    //! Writes the window's picture as the next numbered file.
    bool picture(const QString& name);
    //! The same, only the first time a name is asked for.
    bool pictureOnce(const QString& name);
    //! The first shown button with that title under the view.
    static orv::platform::kit::Button* findButton(orv::platform::kit::View& root, const QString& title);
    //! Taps the action button of that title in the conversation's cells.
    bool tapActionButton(const QString& title);
    //! The first view of that type under the view.
    template <typename T>
    static T* findIn(orv::platform::kit::View& root);
    //! The controller of that type presented over the host's window, or null.
    template <typename T>
    T* presented() const;
    //! Tells on the console of a message that the conversation holds, or the screen shows, twice.
    void reportDoubles() const;
    //! Processes events and moves the library's clock on with real time until the condition
    //! holds; false (and a line on the console) when it still does not after the time given.
    bool waitUntil(const QString& what, const std::function<bool()>& condition, int timeoutMs = 10000);
    //! Lets the screens settle for that long.
    void settle(int ms);
    void tap(orv::platform::kit::View& view);
    //! Taps the pushed conversation screen's back button and waits for the list.
    bool goBack();
    //! Waits until the user's own message with that text has the upload status.
    bool waitForOwn(const QString& text, qint64 status);
    //! Types into the composer and taps its Send button.
    bool typeAndSend(const QString& text);
    //! The message cell of the conversation screen whose row is wanted, scrolled on screen.
    ORVMVMessageCell* cellShowing(const std::function<bool(const ORVMVMessage&)>& wanted) const;
    //! The list while it is the top of a presented navigation controller.
    ORVConversationListViewController* conversationList() const;
    ORVConversationViewController* conversationScreen() const;
    std::shared_ptr<ORVMessage> ownMessage(const QString& text) const;
    bool holdsAgentMessage(const QString& text) const;
    //! The window of the in-app banner while one is on screen.
    orv::platform::kit::Window* bannerWindow() const;

    DemoHostWindow::Login login_;
    QDir directory_;
    std::shared_ptr<orv::platform::ManualClock> clock_;
    QElapsedTimer real_;
    qint64 realAtLastAdvance_ = 0;
    std::unique_ptr<DemoHostWindow> window_;
    DemoBusiness business_;
    std::shared_ptr<orv::platform::kit::ScriptedFileChooser> chooser_;
    QTemporaryDir files_;
    QSet<QString> pictured_;
    int pictures_ = 0;
    QString firstConversationId_;
};
