#pragma once

#include "platform/core/NotificationCenter.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

//! A small host application: it initialises the library against a messaging service, logs a
//! user in, lists and starts conversations and logs out, and tells in plain words on its
//! console each step the library takes and how it ends.
//!
//! The first run logs in and starts a conversation; the second run, on the same device, finds
//! the stored user, lists the conversation and logs out.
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
    void tellWhatIsStored();
    void logOut();
    //! Runs the block on the main thread (library answers may come from a worker thread).
    void onMain(std::function<void()> block);
    void fail(const QString& what, const QVariantMap& userInfo);
    void finish(int status);

    Options options_;
    QTimer deadline_;
    std::vector<orv::platform::ObserverToken> observers_;
    bool finished_ = false;
};
