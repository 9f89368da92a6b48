#pragma once

#include "platform/core/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

//! A small host application: it initialises the library against a messaging service and tells,
//! in plain words on its console, each step the library takes and how it ends.
class DemoHost : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString serviceUrl;
        QString integrationId;
        int timeoutSeconds = 60;
    };

    explicit DemoHost(Options options, QObject* parent = nullptr);

    //! Starts; the application quits with 0 on success and a non-zero status otherwise.
    void start();

private:
    void say(const QString& text);
    void observeLibrary();
    void finish(int status);

    Options options_;
    QTimer deadline_;
    std::vector<orv::platform::ObserverToken> observers_;
    bool finished_ = false;
};
