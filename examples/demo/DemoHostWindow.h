#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace orv::platform::kit {
class HostWidget;
}

//! The host application's own window, as an app maker would write it: a widget window with a
//! screen of the host's own (in a kit HostWidget, where the library presents its screens), and
//! below it a text field and a button of plain Qt widgets. The button opens the library's
//! messages; the text field stands for whatever the host's users type meanwhile.
class DemoHostWindow : public QWidget {
    Q_OBJECT

public:
    struct Login {
        QString serviceUrl;
        QString integrationId;
        QString externalId;
        //! The user's token, as the app maker's backend mints it; never printed.
        QString jwt;
    };

    explicit DemoHostWindow(QWidget* parent = nullptr);
    ~DemoHostWindow() override;

    QLineEdit* notes() const { return notes_; }
    QPushButton* messagesButton() const { return messages_; }
    orv::platform::kit::HostWidget* content() const { return content_; }

    //! Initialises the library and logs the user in; `done` gets an empty text on success, else
    //! what failed (main thread, once).
    static void startLibrary(const Login& login, std::function<void(const QString& failure)> done);
    //! Presents the library's conversation list in this window.
    static void presentMessages();

private:
    QLineEdit* notes_ = nullptr;
    QPushButton* messages_ = nullptr;
    orv::platform::kit::HostWidget* content_ = nullptr;
};

//! Prints a line of the demo on its console.
void demoSay(const QString& text);
