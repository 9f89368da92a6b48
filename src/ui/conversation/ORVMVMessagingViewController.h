#pragma once

#include <QString>

//! Posted (object nil) when the process-wide composer switch changes; every messaging view shows
//! or hides its composer bar on it.
inline const QString ORVInputDisplayedDidChangeNotification =
    QStringLiteral("ORVInputDisplayedDidChangeNotification");

//! The base of the library's messaging views. For now only its process-wide composer switch;
//! the view itself arrives with the conversation screen.
class ORVMVMessagingViewController {
public:
    virtual ~ORVMVMessagingViewController() = default;

    //! Stores whether messaging views show their composer bar (YES until first changed) and posts
    //! ORVInputDisplayedDidChangeNotification on the calling thread. Any thread.
    static void setInputDisplayed(bool displayed);
    static bool isInputDisplayed();

    //! A copied property: the text put into the composer when the screen opens; null for none.
    void setStartingText(const QString& text) { startingText_ = text; }
    QString startingText() const { return startingText_; }

private:
    QString startingText_;
};
