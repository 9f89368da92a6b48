#pragma once

#include "kit/KitFixture.h"

#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVMessagingViewController.h"

#include "model/ORVMessage.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace orv::test {

//! A messaging view over a list the test sets, recording what it tells its subclass.
class RecordingMessagingView : public ORVMVMessagingViewController {
public:
    ORVMVMessageList rows;
    std::shared_ptr<ORVMVMessage> activity;
    std::vector<double> heights; //!< by message index; rowHeight beyond
    double rowHeight = 50;
    std::optional<bool> allowSend;
    std::optional<bool> mediaButton;
    bool tintedRows = false; //!< paint each row, so that screenshots show the geometry
    int reachedTop = 0;
    int didLoad = 0;
    QStringList log;

    ORVMVMessageList messages() const override { return rows; }
    std::shared_ptr<ORVMVMessage> conversationActivity() const override { return activity; }
    bool computedHeights = false; //!< the messaging view's own heights instead of the ones above
    std::optional<double> heightForMessageForIndex(int index) override {
        if (computedHeights)
            return ORVMVMessagingViewController::heightForMessageForIndex(index);
        return index >= 0 && index < int(heights.size()) ? heights[size_t(index)] : rowHeight;
    }
    double heightForTypingActivityRow() override {
        return computedHeights ? ORVMVMessagingViewController::heightForTypingActivityRow() : 30;
    }
    std::shared_ptr<platform::kit::TableViewCell> cellForRow(platform::kit::TableView& table,
        platform::kit::IndexPath path) override {
        auto cell = ORVMVMessagingViewController::cellForRow(table, path);
        if (tintedRows) {
            const int index = messageIndexForIndexPath(path);
            cell->contentView()->setBackgroundColor(
                platform::kit::Color(index % 2 ? QColor(205, 225, 250) : QColor(235, 235, 235)));
        }
        return cell;
    }
    void didReachTopOfMessages() override { ++reachedTop; }
    void tableViewDidLoad() override { ++didLoad; }
    std::optional<bool> shouldSendMessage(ORVMVMessageInputView&, const QString& text) override {
        log << QStringLiteral("should send %1").arg(text);
        return allowSend;
    }
    void didSendMessage(ORVMVMessageInputView&, const QString& text) override { log << QStringLiteral("sent %1").arg(text); }
    std::optional<bool> shouldDisplayMediaButton() override { return mediaButton; }
    void inputViewDidBeginTyping(ORVMVMessageInputView&) override { log << QStringLiteral("typing"); }
    void inputViewDidFinishTyping(ORVMVMessageInputView&) override { log << QStringLiteral("finished"); }
};

//! A text message at a time (UTC, which is the tests' local zone).
inline std::shared_ptr<ORVMVMessage> messageAt(const QString& text, const QDateTime& date) {
    auto message = ORVMessage::initWithText(text);
    message->setDate(date);
    return message;
}

inline QDateTime utc(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

//! `count` messages a minute apart from a start.
inline ORVMVMessageList messagesFrom(const QDateTime& start, int count, const QString& prefix = QStringLiteral("m")) {
    ORVMVMessageList list;
    for (int i = 0; i < count; ++i)
        list.append(messageAt(QStringLiteral("%1%2").arg(prefix).arg(i), start.addSecs(60 * i)));
    return list;
}

//! A 375 x 667 window whose root is a recording messaging view, shown and settled.
class MessagingFixture : public KitFixture {
protected:
    void TearDown() override {
        controller.reset();
        ORVMVMessagingViewController::setInputDisplayed(true);
        KitFixture::TearDown();
    }

    //! Makes the controller (the hook prepares it before its view loads), shows it and flushes.
    void show(const std::function<void(RecordingMessagingView&)>& prepare = {}) {
        controller = platform::kit::make<RecordingMessagingView>();
        if (prepare)
            prepare(*controller);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        platform::kit::testing::flush();
    }

    platform::kit::TableView& table() { return *controller->tableView(); }
    ORVMVMessageInputView& composer() { return *controller->chatInputView(); }

    std::shared_ptr<RecordingMessagingView> controller;
};

} // namespace orv::test
