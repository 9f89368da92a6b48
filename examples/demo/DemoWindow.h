#pragma once

#include "DemoBusiness.h"
#include "DemoHostWindow.h"

#include <QObject>
#include <QTimer>

#include <memory>

class DemoConversationWatcher;

//! The demo with a window, for a person to use: the host's window opens, the library starts and
//! logs the user in, and the host's Messages button presents the library's conversation list in
//! it. The stand-in's agent answers each message; after its first reply it sends content to tap
//! (a web view, a payment, a link, a file, a photo), and once the user has closed the library's
//! screens it writes once more a moment later, so that its banner shows over the host's window.
class DemoWindow : public QObject {
    Q_OBJECT

public:
    explicit DemoWindow(DemoHostWindow::Login login, QObject* parent = nullptr);
    ~DemoWindow() override;

    void start();

private:
    void agentRepliedFirst();
    void screensClosed();

    DemoHostWindow::Login login_;
    DemoHostWindow window_;
    DemoBusiness business_;
    std::shared_ptr<DemoConversationWatcher> watcher_;
    QTimer screensWatch_;
    bool screensShown_ = false;
};
