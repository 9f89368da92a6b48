#pragma once

#include "kit/KitFixture.h"
#include "model/ORVMVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/core/Clock.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/TestingInput.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>
#include <vector>

namespace orv::test {

//! A row with plain fields, for the states the real records derive from their conversation.
class TestRow : public ORVMVMessage {
public:
    QString messageId() const override { return id; }
    QString displayName() const override { return name; }
    QString text() const override { return body; }
    QString textFallback() const override { return fallback; }
    QDateTime date() const override { return sentAt; }
    bool isFromCurrentUser() const override { return own; }
    bool failed() const override { return hasFailed; }
    QString avatarUrl() const override { return {}; }
    bool sent() const override { return isSent; }
    QList<ORVMessageActionPtr> actions() const override { return rowActions; }
    QList<ORVMessageItemPtr> items() const override { return {}; }
    QString imageAspectRatio() const override { return {}; }
    QString mediaUrl() const override { return {}; }
    QImage image() const override { return localImage; }
    std::optional<qint64> mediaSize() const override { return std::nullopt; }
    QString type() const override { return kind; }
    double progress() const override { return 0; }
    bool isRead() const override { return read; }
    QDateTime lastRead() const override { return readAt; }
    QString userId() const override { return author; }

    // The defaults describe a sent text message from another author, so a test sets just the
    // fields its case is about. Rows that must be told apart by id need their own, since each
    // TestRow starts as "m1".
    QString id = QStringLiteral("m1");
    QString name = QStringLiteral("Ada");
    QString body = QStringLiteral("Hello");
    QString fallback;
    QDateTime sentAt;
    bool own = false;
    bool hasFailed = false;
    bool isSent = true;
    QList<ORVMessageActionPtr> rowActions;
    QImage localImage;
    QString kind = QStringLiteral("text");
    bool read = false;
    QDateTime readAt;
    QString author = QStringLiteral("u1");
};

// The text doubles as the "_id", so two actions made with the same text also share an identifier.
inline ORVMessageActionPtr makeAction(const QString& type, const QString& text, const QString& state = {}) {
    QJsonObject json{{QStringLiteral("_id"), text}, {QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
    // An empty state leaves the key out of the dictionary altogether instead of storing an empty
    // string.
    if (!state.isEmpty()) {
        json.insert(QStringLiteral("state"), state);
    }
    return ORVMessageAction::initWithDictionary(json);
}

//! Records what cells tell their delegate.
class RecordingCellDelegate : public ORVMVMessageCellDelegate {
public:
    void retryMessage(const std::shared_ptr<ORVMVMessage>& message, ORVMVMessageCell&) override {
        retried.push_back(message);
    }
    bool didSelectLink(ORVMVMessageCell&, const QUrl& url) override {
        links.push_back(url);
        // The answer comes from takesLinks, so a test can play a delegate that handles the link or
        // one that declines it; the link is recorded either way.
        return takesLinks;
    }
    void didSelectAction(ORVMVMessageCell&, const ORVMessageActionPtr& action) override { actions.push_back(action); }

    bool takesLinks = true;
    std::vector<std::shared_ptr<ORVMVMessage>> retried;
    std::vector<QUrl> links;
    std::vector<ORVMessageActionPtr> actions;
};

//! A 375-point-wide window on a manual clock, with a cell laid out in it as a row.
class CellFixture : public KitFixture {
protected:
    QDateTime now() const { return clock->now(); }
    //! Puts the cell into the window as a 375-wide row of a height and lays it out.
    template <typename Cell>
    void place(Cell& cell, const std::shared_ptr<ORVMVMessage>& row, double height = 200, double y = 0) {
        cell.setMessage(row);
        cell.setFrame(QRectF(0, y, 375, height));
        // A cell that already has a parent is not added again, so place() can be called repeatedly
        // on one cell to change its row, height or position.
        if (!cell.superview()) {
            window->addSubview(cell.shared_from_this());
        }
        // Marks the cell as needing layout even if the frame is the same as before, so that the
        // new row's content is laid out before place() returns.
        cell.setNeedsLayout();
        cell.layoutIfNeeded();
    }
};

} // namespace orv::test
