#include "ui/conversation/ORVMVMessagingViewController.h"

#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Animator.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/udat.h>

#include <atomic>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

std::atomic<bool> inputDisplayed{true};

const QString MessageCellIdentifier = QStringLiteral("messageCell");
constexpr double SectionHeaderHeight = 40;
// A grouped table's minimum: no footer space shows.
constexpr double SectionFooterHeight = 0.01;
constexpr double TableHeaderHeight = 10;
constexpr double ComposerHeight = 45;

//! The header pattern in Unicode's date pattern letters, formatted in the current locale and the
//! system time zone. Made once per process, on the main thread.
class HeaderDateFormatter {
public:
    HeaderDateFormatter() {
        const QString pattern = ORVLocalization::localizedStringForKey(QStringLiteral("MMMM d, h:mm a"));
        const QByteArray locale = QLocale().name().toUtf8();
        const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        UErrorCode status = U_ZERO_ERROR;
        format_ = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(), utf16(zone), int32_t(zone.size()),
            utf16(pattern), int32_t(pattern.size()), &status);
        if (U_FAILURE(status)) {
            format_ = nullptr;
        }
    }
    ~HeaderDateFormatter() {
        if (format_) {
            udat_close(format_);
        }
    }
    HeaderDateFormatter(const HeaderDateFormatter&) = delete;
    HeaderDateFormatter& operator=(const HeaderDateFormatter&) = delete;

    QString format(const QDateTime& date) const {
        if (!format_ || !date.isValid()) {
            return {};
        }
        char16_t buffer[256];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(format_, UDate(date.toMSecsSinceEpoch()), buffer, 256, nullptr, &status);
        if (U_FAILURE(status) || length > 256) {
            return {};
        }
        return QString::fromUtf16(buffer, length);
    }

private:
    static const UChar* utf16(const QString& text) { return reinterpret_cast<const UChar*>(text.utf16()); }

    UDateFormat* format_ = nullptr;
};

bool isSameDay(const QDateTime& a, const QDateTime& b) {
    return a.isValid() && b.isValid() && a.toLocalTime().date() == b.toLocalTime().date();
}

} // namespace

ORVMVMessagingViewController::ORVMVMessagingViewController()
    : ORVMVMessagingViewController(ORVDefaultAccentColor(), ORVDefaultUserMessageTextColor(), std::nullopt) {}

ORVMVMessagingViewController::ORVMVMessagingViewController(Color accentColor, Color userMessageTextColor,
    std::optional<Color> carouselTextColor)
    : accentColor_(std::move(accentColor)),
      userMessageTextColor_(std::move(userMessageTextColor)),
      carouselTextColor_(std::move(carouselTextColor)),
      vendingMachine_(std::make_shared<ORVTextViewVendingMachine>()) {}

ORVMVMessagingViewController::~ORVMVMessagingViewController() = default;

void ORVMVMessagingViewController::setInputDisplayed(bool displayed) {
    inputDisplayed.store(displayed);
    NotificationCenter::defaultCenter().post(ORVInputDisplayedDidChangeNotification);
}

bool ORVMVMessagingViewController::isInputDisplayed() {
    return inputDisplayed.load();
}

void ORVMVMessagingViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupMessagingView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    inputDisplayedObserver_ = NotificationCenter::defaultCenter().addObserver(ORVInputDisplayedDidChangeNotification,
        [weak](const Notification&) {
            ORVEnsureMainThreadAsync([weak] {
                auto self = std::static_pointer_cast<ORVMVMessagingViewController>(weak.lock());
                if (self && self->chatInputView_) {
                    self->chatInputView_->setDisplayed(isInputDisplayed());
                }
            });
        });
}

void ORVMVMessagingViewController::setupMessagingView() {
    View* root = view();
    const QRectF bounds = root->bounds();
    // Null for a controller not held by a shared pointer: the views then have no delegate.
    auto self = std::static_pointer_cast<ORVMVMessagingViewController>(weak_from_this().lock());

    tableView_ = make<TableView>();
    tableView_->setFrame(bounds);
    tableView_->setBackgroundColor(ORVSystemBackgroundColor());
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setUserInteractionEnabled(false);
    tableViewHeaderView_ = make<View>();
    tableViewHeaderView_->setFrame(QRectF(0, 0, bounds.width(), TableHeaderHeight));
    tableViewHeaderView_->setBackgroundColor(Color::clear());
    tableView_->setTableHeaderView(tableViewHeaderView_);
    tableView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight
        | ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin
        | ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin);
    root->addSubview(tableView_);

    chatInputView_ = ORVMVMessageInputView::initWithFrame(QRectF(0, 0, bounds.width(), ComposerHeight), self,
        std::static_pointer_cast<ORVMVMessageCellDelegate>(self));
    if (!startingText_.trimmed().isEmpty()) {
        // Put in silently: neither a typing notice nor the Send button's pop.
        chatInputView_->textView()->setText(startingText_);
        chatInputView_->sendButton()->setEnabled(true);
    }
    chatInputView_->setTableView(tableView_);
    chatInputView_->setUserInteractionEnabled(false);
    chatInputView_->setInputDelegate(std::static_pointer_cast<ORVMVMessageInputViewDelegate>(self));
    chatInputView_->setDisplayed(isInputDisplayed());
    root->addSubview(chatInputView_);

    loadingSpinner_ = make<ActivityIndicatorView>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    loadingSpinner_->sizeToFit();
    root->addSubview(loadingSpinner_);
}

void ORVMVMessagingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    conversation_ = grouppedMessages();
    if (loadStatus_ != ORVMVLoadStatusNotLoaded) {
        reloadTable();
        tableViewDidLoad();
        scrollToBottom();
    } else if (!messages().isEmpty()) {
        loadingSpinner_->startAnimating();
        // On the next turn, so that the spinner shows first.
        std::weak_ptr<ViewController> weak = weak_from_this();
        MainQueue::async([weak] {
            auto self = std::static_pointer_cast<ORVMVMessagingViewController>(weak.lock());
            if (!self) {
                return;
            }
            self->loadStatus_ = ORVMVLoadStatusLoading;
            self->reloadTable();
            self->tableViewDidLoad();
        });
    } else {
        loadStatus_ = ORVMVLoadStatusLoaded;
        loadingSpinner_->stopAnimating();
        activateTableView();
        tableViewDidLoad();
    }
}

void ORVMVMessagingViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (chatInputView_) {
        chatInputView_->reframeAnimated(false);
    }
    if (loadingSpinner_) {
        loadingSpinner_->setCenter(view()->bounds().center());
    }
}

void ORVMVMessagingViewController::viewWillTransitionToSize(QSizeF size, TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    refreshMessagesAndKeepOffset(true);
}

void ORVMVMessagingViewController::didReceiveMemoryWarning() {
    if (vendingMachine_ && vendingMachine_->cache()) {
        vendingMachine_->cache()->clear();
    }
    ViewController::didReceiveMemoryWarning();
}

void ORVMVMessagingViewController::reloadTable() {
    if (!tableView_) {
        return;
    }
    tableView_->reloadData();
    // The first row's display ends the first load; when the reload shows no row at all, none
    // will be displayed, so the load ends now instead of leaving the screen inert.
    const bool nothingShown = tableView_->visibleCells().empty();
    if (loadStatus_ == ORVMVLoadStatusLoading && nothingShown) {
        finishFirstLoad();
    }
}

void ORVMVMessagingViewController::finishFirstLoad() {
    loadStatus_ = ORVMVLoadStatusLoaded;
    scrollToBottomOnce();
    activateTableView();
    tableViewDidLoad();
    loadingSpinner_->stopAnimating();
}

void ORVMVMessagingViewController::scrollToBottomWithAnimation(bool animated) {
    if (!tableView_) {
        return;
    }
    if (View* footer = tableView_->tableFooterView()) {
        tableView_->scrollRectToVisible(footer->convertRect(footer->bounds(), tableView_.get()), animated);
        return;
    }
    if (conversation_.isEmpty() || tableView_->numberOfSections() == 0) {
        return;
    }
    const int section = tableView_->numberOfSections() - 1;
    const int rows = tableView_->numberOfRows(section);
    if (rows == 0) {
        return;
    }
    tableView_->scrollToRow(IndexPath{section, rows - 1}, TableViewScrollPositionBottom, animated);
}

void ORVMVMessagingViewController::scrollToBottomOnce() {
    if (scrolledToBottomOnce_) {
        return;
    }
    scrolledToBottomOnce_ = true;
    scrollToBottom();
}

void ORVMVMessagingViewController::activateTableView() {
    if (tableView_) {
        tableView_->setUserInteractionEnabled(true);
    }
    if (chatInputView_) {
        chatInputView_->setUserInteractionEnabled(true);
    }
}

void ORVMVMessagingViewController::refreshMessagesAndKeepOffset(bool keep, bool animateScrollToBottom) {
    if (!tableView_) {
        return;
    }
    Animator::begin();
    Animator::setDuration(0.5);
    Animator::setCurve(AnimationCurveEaseOut);
    const double oldHeight = tableView_->contentSize().height();
    const double oldOffset = tableView_->contentOffset().y();
    conversation_ = grouppedMessages();
    reloadTable();
    Animator::commit();
    if (!keep) {
        scrollToBottomWithAnimation(animateScrollToBottom);
        return;
    }
    const double newHeight = tableView_->contentSize().height();
    if (newHeight > view()->bounds().height()) {
        // Rows added above move down by what they added, so the rows on screen stay in place.
        tableView_->setContentOffset(QPointF(0, oldOffset + newHeight - oldHeight));
    }
}

QList<ORVMVMessageList> ORVMVMessagingViewController::grouppedMessages() const {
    QList<ORVMVMessageList> sections;
    QDateTime previous;
    for (const auto& message : messages()) {
        if (!message) {
            continue;
        }
        const QDateTime date = message->date();
        if (sections.isEmpty() || !isSameDay(date, previous)) {
            sections.append(ORVMVMessageList());
        }
        sections.last().append(message);
        previous = date;
    }
    return sections;
}

bool ORVMVMessagingViewController::isIndexPathForActivityCell(IndexPath path) const {
    if (conversation_.isEmpty() || path.section != conversation_.size() - 1) {
        return false;
    }
    return path.row == conversation_.at(path.section).size() && conversationActivity() != nullptr;
}

bool ORVMVMessagingViewController::isIndexPathForLastSection(IndexPath path) const {
    return !conversation_.isEmpty() && path.section == conversation_.size() - 1;
}

bool ORVMVMessagingViewController::isIndexPathForLastRow(IndexPath path) const {
    if (path.section < 0 || path.section >= conversation_.size()) {
        return false;
    }
    return path.row == conversation_.at(path.section).size() - 1;
}

std::shared_ptr<ORVMVMessage> ORVMVMessagingViewController::messageAtIndexPath(IndexPath path) const {
    if (path.section < 0 || path.section >= conversation_.size()) {
        return {};
    }
    const ORVMVMessageList& section = conversation_.at(path.section);
    if (path.row < 0 || path.row >= section.size()) {
        return {};
    }
    return section.at(path.row);
}

int ORVMVMessagingViewController::messageIndexForIndexPath(IndexPath path) const {
    const auto message = messageAtIndexPath(path);
    if (!message) {
        return -1;
    }
    const ORVMVMessageList list = messages();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).get() == message.get()) {
            return i;
        }
    }
    return -1;
}

QString ORVMVMessagingViewController::headerTextForDate(const QDateTime& date) {
    static const HeaderDateFormatter formatter;
    return QLocale().toUpper(formatter.format(date));
}

int ORVMVMessagingViewController::numberOfSections(TableView&) {
    return loadStatus_ == ORVMVLoadStatusNotLoaded ? 0 : int(conversation_.size());
}

int ORVMVMessagingViewController::numberOfRows(TableView&, int section) {
    if (loadStatus_ == ORVMVLoadStatusNotLoaded || section < 0 || section >= conversation_.size()) {
        return 0;
    }
    const bool typing = section == conversation_.size() - 1 && conversationActivity() != nullptr;
    return int(conversation_.at(section).size()) + (typing ? 1 : 0);
}

std::shared_ptr<TableViewCell> ORVMVMessagingViewController::cellForRow(TableView& table, IndexPath) {
    // A plain row until the message cells take their kinds.
    auto cell = table.dequeueReusableCell(MessageCellIdentifier);
    if (!cell) {
        cell = make<TableViewCell>(MessageCellIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyleNone);
    }
    return cell;
}

double ORVMVMessagingViewController::heightForRow(TableView&, IndexPath path) {
    if (isIndexPathForActivityCell(path)) {
        return heightForTypingActivityRow();
    }
    return heightForMessageForIndex(messageIndexForIndexPath(path)).value_or(0);
}

double ORVMVMessagingViewController::heightForHeader(TableView&, int) {
    return SectionHeaderHeight;
}

double ORVMVMessagingViewController::heightForFooter(TableView&, int) {
    return SectionFooterHeight;
}

std::shared_ptr<View> ORVMVMessagingViewController::viewForHeader(TableView& table, int section) {
    auto label = make<Label>();
    if (section >= 0 && section < conversation_.size() && !conversation_.at(section).isEmpty()) {
        // Plain text: the date is the library's own, but a label never reads markup anyway.
        label->setText(headerTextForDate(conversation_.at(section).first()->date()));
    }
    label->setTextColor(ORVMediumGrayColor());
    label->setFont(Font::system(12));
    label->setTextAlignment(TextAlignmentCenter);
    label->setFrame(QRectF(0, 0, std::max(0.0, table.bounds().width()), SectionHeaderHeight));
    label->setAutoresizingMask(ViewAutoresizingFlexibleWidth);
    label->setBackgroundColor(Color::clear());
    return label;
}

void ORVMVMessagingViewController::willDisplayCell(TableView& table, TableViewCell& cell, IndexPath path) {
    if (auto* typing = dynamic_cast<ORVMVActivityMessageCell*>(&cell)) {
        typing->animate();
    }
    if (path != IndexPath{0, 0}) {
        return;
    }
    if (loadStatus_ == ORVMVLoadStatusLoaded) {
        // A list that fits on the screen never pages.
        if (table.contentSize().height() > view()->bounds().height()) {
            didReachTopOfMessages();
        }
    } else if (loadStatus_ == ORVMVLoadStatusLoading) {
        finishFirstLoad();
    }
}
