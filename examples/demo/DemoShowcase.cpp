#include "DemoShowcase.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVCoordinates.h"
#include "model/ORVMessage.h"
#include "model/ORVMessageAction.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/Testing.h"
#include "platform/kit/Window.h"
#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVLocationMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVMessagingViewController.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVMVTextMessageCell.h"

#include <QDir>
#include <QJsonObject>
#include <QTimeZone>

#include <cstdio>
#include <map>

using namespace orv::platform::kit;

namespace {

constexpr double ScreenWidth = 375;
constexpr double ScreenHeight = 667;
// The widest bubble on a 375-point screen.
constexpr double MessageMaxWidth = 245;
constexpr double RowBottomMargin = 2;

QDateTime at(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::utc());
}

ORVMessageActionPtr action(const QString& type, const QString& text, const QString& uri = {}) {
    QJsonObject json{{QStringLiteral("_id"), text}, {QStringLiteral("type"), type}, {QStringLiteral("text"), text}};
    if (!uri.isEmpty()) {
        json.insert(QStringLiteral("uri"), uri);
    }
    return ORVMessageAction::initWithDictionary(json);
}

ORVMessagePtr fromTeam(const QString& id, const QString& text, const QDateTime& date) {
    auto message = ORVMessage::initWithText(text);
    message->setMessageId(id);
    message->setDisplayName(QStringLiteral("Mara from Support"));
    message->setUserId(QStringLiteral("agent-1"));
    message->setDate(date);
    return message;
}

ORVMessagePtr fromUser(const QString& id, const QString& text, const QDateTime& date) {
    auto message = ORVMessage::initWithText(text);
    message->setMessageId(id);
    message->setIsFromCurrentUser(true);
    message->setUploadStatus(ORVMessageUploadStatusSent);
    message->setDate(date);
    return message;
}

} // namespace

//! A messaging view over a fixed conversation, with one cell made per row and each row as tall
//! as its laid-out cell.
class ShowcaseMessagingView : public ORVMVMessagingViewController {
public:
    ShowcaseMessagingView() {
        auto hours = fromTeam(QStringLiteral("t1"),
            QStringLiteral("Hi! Our opening hours are on https://example.com/hours, or call +1 555 010 0100."),
            at(4, 9, 5));
        auto table = fromTeam(QStringLiteral("t2"), QStringLiteral("Would you like to book a table?"), at(4, 9, 6));
        table->setActions({action(QStringLiteral("link"), QStringLiteral("Book a table"),
                               QStringLiteral("https://example.com/book")),
            action(QStringLiteral("postback"), QStringLiteral("Talk to someone"))});
        auto thanks = fromUser(QStringLiteral("u1"), QStringLiteral("Thanks, I'll book for tonight."), at(4, 9, 8));
        auto place = ORVMessage::initWithCoordinates(ORVCoordinates::initWithLatitude(52.520008, 13.404954), {}, {});
        place->setMessageId(QStringLiteral("u2"));
        place->setIsFromCurrentUser(true);
        place->setUploadStatus(ORVMessageUploadStatusSent);
        place->setDate(at(5, 18, 30));
        auto welcome = fromTeam(QStringLiteral("t3"), QStringLiteral("Found you. See you soon!"), at(5, 18, 31));
        rows_ = {hours, table, thanks, place, welcome};

        typing_ = fromTeam(QStringLiteral("typing"), QString(), at(5, 18, 32));
    }

    ORVMVMessageList messages() const override { return rows_; }
    std::shared_ptr<ORVMVMessage> conversationActivity() const override { return typing_; }

    std::optional<double> heightForMessageForIndex(int index) override {
        if (index < 0 || index >= rows_.size()) {
            return 0.0;
        }
        return heightOf(*cellFor(index));
    }
    double heightForTypingActivityRow() override { return heightOf(*typingCell()); }

    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath path) override {
        if (isIndexPathForActivityCell(path)) {
            return typingCell();
        }
        const int index = messageIndexForIndexPath(path);
        if (index < 0) {
            return make<TableViewCell>();
        }
        return cellFor(index);
    }

private:
    //! The bottom of what the cell shows, plus the row's bottom margin.
    static double heightOf(ORVMVMessageCell& cell) {
        cell.setFrame(QRectF(0, 0, ScreenWidth, 1000));
        cell.setNeedsLayout();
        cell.layoutIfNeeded();
        double bottom = cell.containerView()->frame().bottom();
        if (!cell.bottomLabel()->isHidden() && !cell.bottomLabel()->text().isEmpty()) {
            bottom = std::max(bottom, cell.bottomLabel()->frame().bottom());
        }
        return bottom + RowBottomMargin;
    }

    //! The look the conversation screen gives a row: who wrote it, whether it opens a group.
    void configure(ORVMVMessageCell& cell, const std::shared_ptr<ORVMVMessage>& row, const ORVMVMessage* previous,
        bool lastOfGroup) {
        const bool own = row->isFromCurrentUser();
        const bool opensGroup = !previous || previous->isFromCurrentUser() != own || previous->userId() != row->userId();
        cell.setTableView(std::static_pointer_cast<TableView>(tableView()->shared_from_this()));
        cell.setDelegate(std::static_pointer_cast<ORVMVMessageCellDelegate>(
            std::static_pointer_cast<ORVMVMessagingViewController>(shared_from_this())));
        cell.setAccentColor(accentColor());
        cell.setUserMessageTextColor(userMessageTextColor());
        cell.setMessage(row);
        cell.setBubbleColor(own ? accentColor() : ORVExtraLightGrayColor(true));
        cell.setMessageMaxWidth(MessageMaxWidth);
        cell.setShowName(!own && opensGroup);
        cell.setShowUserImage(!own && lastOfGroup);
        cell.setBubbleTopMargin(opensGroup ? (own ? 17 : 23) : 0);
        if (!own) {
            cell.setUserImage(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("defaultAvatar")));
        }
    }

    std::shared_ptr<ORVMVMessageCell> cellFor(int index) {
        auto found = cells_.find(index);
        if (found != cells_.end()) {
            return found->second;
        }
        const auto& row = rows_.at(index);
        std::shared_ptr<ORVMVMessageCell> cell;
        if (row->type() == QStringLiteral("location")) {
            cell = make<ORVMVLocationMessageCell>();
            cell->setMediaImageViewSize(QSizeF(240, 160));
        } else {
            cell = make<ORVMVTextMessageCell>(ORVMVTextMessageCell::ReuseIdentifier, vendingMachine());
        }
        const ORVMVMessage* previous = index > 0 ? rows_.at(index - 1).get() : nullptr;
        const ORVMVMessage* next = index + 1 < rows_.size() ? rows_.at(index + 1).get() : nullptr;
        const bool lastOfGroup = !next || next->isFromCurrentUser() != row->isFromCurrentUser()
            || next->userId() != row->userId();
        // The typing row continues the last message's group when the same author types.
        const bool typingFollows = !next && typing_->userId() == row->userId();
        configure(*cell, row, previous, lastOfGroup && !typingFollows);
        cells_[index] = cell;
        return cell;
    }

    std::shared_ptr<ORVMVActivityMessageCell> typingCell() {
        if (!typingCell_) {
            typingCell_ = make<ORVMVActivityMessageCell>();
            configure(*typingCell_, typing_, rows_.last().get(), true);
        }
        return typingCell_;
    }

    ORVMVMessageList rows_;
    std::shared_ptr<ORVMVMessage> typing_;
    std::map<int, std::shared_ptr<ORVMVMessageCell>> cells_;
    std::shared_ptr<ORVMVActivityMessageCell> typingCell_;
};

DemoShowcase::DemoShowcase() : controller_(make<ShowcaseMessagingView>()) {}

DemoShowcase::~DemoShowcase() = default;

void DemoShowcase::showWindow() {
    host_ = std::make_unique<HostWidget>();
    host_->setWindowTitle(QStringLiteral("OrvMessagingSdk: the message list"));
    host_->resize(int(ScreenWidth), int(ScreenHeight));
    host_->setRootViewController(controller_);
    host_->show();
}

bool DemoShowcase::writePngs(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "orv_demo: cannot create %s\n", qPrintable(directory));
        return false;
    }
    window_ = Window::make(QSizeF(ScreenWidth, ScreenHeight));
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    testing::flush();

    bool written = true;
    auto save = [&](const QImage& image, const QString& name) {
        const QString path = QDir(directory).filePath(name);
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "orv_demo: could not write %s\n", qPrintable(path));
            written = false;
            return;
        }
        std::printf("orv_demo: wrote %s\n", qPrintable(path));
    };
    save(testing::render(*window_), QStringLiteral("messaging-view.png"));

    TableView& table = *controller_->tableView();
    const std::pair<IndexPath, QString> pieces[] = {
        {{0, 0}, QStringLiteral("text-cell-links.png")},
        {{0, 1}, QStringLiteral("text-cell-buttons.png")},
        {{0, 2}, QStringLiteral("text-cell-own.png")},
        {{1, 0}, QStringLiteral("location-cell.png")},
        {{1, 2}, QStringLiteral("typing-row.png")},
    };
    for (const auto& [path, name] : pieces) {
        // Each piece whole on screen, as the image is what the window shows of it.
        table.scrollToRow(path, TableViewScrollPositionMiddle, false);
        testing::flush();
        if (TableViewCell* cell = table.cellForRow(path)) {
            save(testing::render(*cell), name);
        } else {
            std::fprintf(stderr, "orv_demo: row %d.%d is not on screen\n", path.section, path.row);
            written = false;
        }
    }

    controller_->scrollToBottom();
    ORVMVMessageInputView& composer = *controller_->chatInputView();
    save(testing::render(composer), QStringLiteral("composer-empty.png"));
    composer.textView()->becomeFirstResponder();
    composer.textView()->insertText(QStringLiteral("A table for four, please.\nAt eight?\nWe'll bring a cake."));
    testing::flush();
    save(testing::render(composer), QStringLiteral("composer-growing.png"));
    save(testing::render(*window_), QStringLiteral("messaging-view-typing.png"));
    return written;
}
