#pragma once

#include <QObject>
#include <QString>

//! The demo host with screens: it initialises the library against a messaging service, logs a
//! user in and asks the library to show its conversation screen. The demo has no window of its
//! own, so the library opens its own top-level window for the screen; the application ends when
//! the user closes it.
//!
//! With a snapshot path, the screen is also written to that PNG file once it is shown (which is
//! how it can be looked at without a display, on the offscreen platform).
class DemoWindow : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString serviceUrl;
        QString integrationId;
        QString externalId;
        //! The user's token, as the app maker's backend mints it; never printed.
        QString jwt;
        QString snapshotPath;
    };

    explicit DemoWindow(Options options, QObject* parent = nullptr);

    void start();

private:
    void say(const QString& text);
    void showConversation();
    void writeSnapshot();

    Options options_;
};
