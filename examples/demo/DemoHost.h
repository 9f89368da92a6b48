#pragma once

#include "DemoBusiness.h"

#include "model/ORVConversation.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ORVError.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ORVMessage;

//! A small host application: it initialises the library against a messaging service, logs a
//! user in, lists and starts conversations, uses the started one and logs out, and tells in
//! plain words on its console each step the library takes and how it ends.
//!
//! The first run logs in, starts a conversation, sends two messages and follows the agent's
//! typing and replies over realtime, marks the conversation read and sees the mark come back,
//! survives a dropped WebSocket, taps a postback action of an agent's message, registers a push
//! token, uploads an image and a file and answers in a notification; the second run, on the same
//! device, finds the stored user, lists the conversation and logs out.
class DemoHost : public QObject {
    Q_OBJECT

public:
    enum class Run { First, Second };
    struct Options {
        QString serviceUrl;
        QString integrationId;
        int timeoutSeconds = 60;
        Run run = Run::First;
        QString externalId;
        //! The user's token, as the app maker's backend mints it; never printed.
        QString jwt;
    };

    explicit DemoHost(Options options, QObject* parent = nullptr);

    //! Starts; the application quits with 0 on success and a non-zero status otherwise.
    void start();

private:
    void say(const QString& text);
    void observeLibrary();
    void initialised();
    void logIn(std::function<void()> next);
    void listConversations(std::function<void(int count)> next);
    void startConversation();
    // The first run's tour of the started conversation, one step after the other.
    void watchArrivals();
    //! Sends the text, waits for the service to take it, then for the agent's typing and reply.
    void sendAndAwaitReply(const QString& text, std::function<void()> next);
    void markRead();
    void surviveDroppedConnection();
    void askAgentForChoice();
    void tapPostback(const std::shared_ptr<ORVMessage>& message);
    void registerPushToken();
    void checkPushTokenUpload(int triesLeft);
    void uploadImage();
    void uploadFile();
    void replyInNotification();
    void endTour();
    //! Prints an upload's progress in quarter steps, so that the console stays readable.
    std::function<void(double)> progressPrinter(const QString& what);
    //! Prints the uploaded message as it came back, then goes on with the next step.
    ORVUploadCompletion uploadEcho(const QString& what, std::function<void()> next);
    void tellWhatIsStored();
    void logOut();
    //! Runs the block on the main thread (library answers may come from a worker thread).
    void onMain(std::function<void()> block);
    //! Checks the condition every 50 ms; once it holds, goes on with next; fails the run when it
    //! still does not after the seconds given.
    void waitFor(const QString& what, std::function<bool()> condition, std::function<void()> next,
                 int seconds = 15);
    void waitForTicks(const QString& what, std::function<bool()> condition, std::function<void()> next,
                      int ticksLeft);
    void fail(const QString& what, const QVariantMap& userInfo);
    void failWith(const QString& what, const std::optional<ORVError>& error);
    void finish(int status);

    Options options_;
    QTimer deadline_;
    std::vector<orv::platform::ObserverToken> observers_;
    bool finished_ = false;
    std::shared_ptr<ORVConversation> conversation_;
    //! Told of each message arriving in the conversation while a step waits for one.
    std::function<void(const std::shared_ptr<ORVMessage>&)> arrival_;
    //! Told of each activity (typing, read marks) of the conversation while a step waits for one.
    std::function<void(const QString& type, const QString& role)> activity_;
    DemoBusiness business_;
    QTemporaryDir files_;
};
