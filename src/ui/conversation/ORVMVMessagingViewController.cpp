/*
 * Runs a conversation's message table: it groups the flat list from messages() into sections of
 * consecutive messages of one local day, picks and fills a cell for each row, and measures the
 * rows. regroup() turns the list into conversation_, sectionStarts_ and groupedFrom_, which the
 * table's callbacks read, so it has to run before a reload when the list has changed. loadStatus_
 * goes from not loaded through loading to loaded; until loading starts the table is told of no
 * sections. Names, avatars, margins and flat corners are decided per row by comparing it with its
 * neighbours.
 */
#include "ui/conversation/ORVMVMessagingViewController.h"

#include "ui/conversation/ORVMVActivityMessageCell.h"
#include "ui/conversation/ORVMVCarouselMessageCell.h"
#include "ui/conversation/ORVMVFileMessageCell.h"
#include "ui/conversation/ORVMVLocationMessageCell.h"
#include "ui/conversation/ORVMVMessageInputView.h"
#include "ui/conversation/ORVMVPhotoMessageCell.h"
#include "ui/conversation/ORVMVPlaceholderedTextView.h"
#include "ui/conversation/ORVMVTextMessageCell.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

#include "model/ORVMessage.h"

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

#include <algorithm>
#include <atomic>

using namespace orv::platform;
using namespace orv::platform::kit;

namespace {

// One flag for the whole process, shared by the messaging views. It is atomic because the observer
// in viewDidLoad() allows for changes made off the main thread.
std::atomic<bool> inputDisplayed{true};

constexpr double SectionHeaderHeight = 40;
// A grouped table's minimum: no footer space shows.
constexpr double SectionFooterHeight = 0.01;
constexpr double TableHeaderHeight = 10;
constexpr double ComposerHeight = 45;

constexpr QSizeF ThumbnailSize(240, 160);
constexpr QSizeF SquareThumbnailSize(240, 240);
constexpr double PhoneWidthInset = 130;
constexpr double PadWidthFactor = 0.6;
constexpr double FirstNameTopMargin = 17;
constexpr double NameTopMargin = 23;
constexpr double SideChangeTopMargin = 10;
constexpr double StatusLineHeight = 20;
constexpr double TextPadding = 18;
constexpr double SaturationCap = 0.4;

//! Trimmed of white space, line breaks kept: a text of line breaks alone still takes a bubble.
bool isBlankKeepingLineBreaks(const QString& text) {
    for (const QChar c : text) {
        // Tested before isSpace(), which is true for these characters as well. A lone line feed is
        // therefore not blank, while an empty text or one of spaces and tabs is.
        const bool lineBreak = c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == QChar(0x85);
        if (lineBreak || !c.isSpace()) {
            return false;
        }
    }
    return true;
}

bool hasCoordinates(const ORVMVMessage* message) {
    const auto* record = dynamic_cast<const ORVMessage*>(message);
    return record && record->hasCoordinates();
}

//! The header pattern in Unicode's date pattern letters, formatted in the current locale and the
//! system time zone. Made once per process, on the main thread.
class HeaderDateFormatter {
public:
    // The pattern itself is the localisation key, so a translation can reorder its parts. Locale
    // and time zone are read here only, so a later change of either does not reach the formatter.
    // If ICU refuses the arguments, format_ stays null and format() answers an empty text.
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
        // The length is passed on because a result of exactly 256 units fills the buffer without a
        // terminating zero, which ICU reports as a warning and not as a failure.
        return QString::fromUtf16(buffer, length);
    }

private:
    static const UChar* utf16(const QString& text) { return reinterpret_cast<const UChar*>(text.utf16()); }

    UDateFormat* format_ = nullptr;
};

//! The local calendar day of a date, as an interval of UTC instants, so that the dates of one
//! day are told apart by comparison instead of a time-zone conversion each.
struct LocalDay {
    qint64 start = 0;
    qint64 end = 0;
    bool valid = false;

    static LocalDay of(const QDateTime& date) {
        LocalDay day;
        if (!date.isValid()) {
            return day;
        }
        const QDate local = date.toLocalTime().date();
        day.start = local.startOfDay().toMSecsSinceEpoch();
        // The start of the next day and not 24 hours later, since a day on which the clocks change
        // can have 23 or 25 hours. The end is exclusive: the first instant of the next day is
        // outside.
        day.end = local.addDays(1).startOfDay().toMSecsSinceEpoch();
        day.valid = true;
        return day;
    }
    bool contains(const QDateTime& date) const {
        // An undated message is in no day, which makes appendGrouped() give it a section of its
        // own.
        if (!valid || !date.isValid()) {
            return false;
        }
        const qint64 ms = date.toMSecsSinceEpoch();
        return ms >= start && ms < end;
    }
};

//! Rows a reload measures exactly at the end of the list (what a screen opens on); rows above
//! them are estimated until they come into view.
constexpr int ExactTailRows = 50;
//! The stand-in height of a row never measured.
constexpr double EstimatedRowHeight = 60;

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
    // Stored before the post, because the observer reads the flag and not the notification.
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
            // This may run some time after the post, so both the controller and the flag are
            // looked up inside the block. After quick changes the last value wins.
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
    // Table and composer ignore touches until activateTableView(), which is called when the first
    // load ends or when there is nothing to load.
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
        // didChange() enables the button for user edits; text set from code does not pass through
        // it.
        chatInputView_->sendButton()->setEnabled(true);
    }
    chatInputView_->setTableView(tableView_);
    chatInputView_->setUserInteractionEnabled(false);
    chatInputView_->setInputDelegate(std::static_pointer_cast<ORVMVMessageInputViewDelegate>(self));
    // The bar has no superview yet, so reframe() returns at once and the real placement waits
    // until the bar is in the view.
    chatInputView_->setDisplayed(isInputDisplayed());
    root->addSubview(chatInputView_);

    loadingSpinner_ = make<ActivityIndicatorView>(ActivityIndicatorViewStyle(ORVActivityIndicatorViewStyleGray()));
    loadingSpinner_->sizeToFit();
    root->addSubview(loadingSpinner_);
}

// Takes one of three ways. A table loaded before is reloaded and scrolled to its end. A first
// appearance with messages shows the spinner and loads on the next turn. With no messages there is
// no row whose display could end the load, so the state goes to loaded at once.
void ORVMVMessagingViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    regroup();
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
            // Set before the reload, as the table is told of no sections while the state is not
            // loaded.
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
    // Nothing is lost but time: these heights only supply estimates, and heightForRow() fills the
    // map again as rows are measured.
    measuredHeights_.clear();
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

// The state changes first: scrolling can display the first row, and willDisplayCell() would enter
// here again while the state is still loading. The block in viewWillAppear() also calls
// tableViewDidLoad() after its reload, so an override has to cope with more than one call.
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
    // A footer lies below the last row, so when there is one it is the end to scroll to.
    if (View* footer = tableView_->tableFooterView()) {
        tableView_->scrollRectToVisible(footer->convertRect(footer->bounds(), tableView_.get()), animated);
        return;
    }
    if (conversation_.isEmpty() || tableView_->numberOfSections() == 0) {
        return;
    }
    const int section = tableView_->numberOfSections() - 1;
    // Taken from the table, so the typing row is counted and is the one scrolled to.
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
    regroup();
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
    appendGrouped(sections, messages(), 0);
    return sections;
}

// Quick path for a list in ascending date order. It answers false, with the sections unchanged,
// when a row it reads is null or undated; regroup() then takes appendGrouped(), which checks each
// row.
bool ORVMVMessagingViewController::appendGroupedInDateOrder(QList<ORVMVMessageList>& sections,
                                                            const ORVMVMessageList& list, qsizetype from) {
    // In date order a day is one run: its end is found by bisection, so that only a few dates per
    // day are read. Nothing is changed until the whole list proved to have dates.
    const auto msecsAt = [&](qsizetype i) -> std::optional<qint64> {
        const auto& row = list.at(i);
        if (!row) {
            return std::nullopt;
        }
        const QDateTime date = row->date();
        return date.isValid() ? std::optional<qint64>(date.toMSecsSinceEpoch()) : std::nullopt;
    };
    LocalDay day;
    if (from > 0 && !sections.isEmpty()) {
        if (!list.at(from - 1) || !(day = LocalDay::of(list.at(from - 1)->date())).valid) {
            return false;
        }
    }
    // Rows that continue the last existing section are kept apart from new sections, and both are
    // added only at the end, so that an early false leaves no half-done grouping.
    ORVMVMessageList joined;
    QList<ORVMVMessageList> added;
    for (qsizetype i = from; i < list.size();) {
        const auto first = msecsAt(i);
        if (!first) {
            return false;
        }
        const bool joins = day.valid && *first >= day.start && *first < day.end;
        if (!joins) {
            day = LocalDay::of(list.at(i)->date());
        }
        // Finds the first row at or past the end of the day. For the days Mon Mon Mon Tue Tue and
        // i = 0, low is 1 and high 5; middle 3 is Tue, so high becomes 3; middle 2 is Mon, so low
        // becomes 3. The run is rows 0 to 2, and the next one starts at 3.
        qsizetype low = i + 1;
        qsizetype high = list.size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            const auto at = msecsAt(middle);
            if (!at) {
                return false;
            }
            if (*at < day.end) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        const ORVMVMessageList run = list.mid(i, low - i);
        if (!joins) {
            added.append(run);
        } else if (added.isEmpty()) {
            joined.append(run);
        } else {
            added.last().append(run);
        }
        i = low;
    }
    if (!joined.isEmpty()) {
        sections.last().append(joined);
    }
    sections.append(added);
    return true;
}

// Looks at each row and opens a section whenever the day changes, so it needs no date order: Mon
// Tue Mon gives three sections. Null rows are left out, which shifts the rows after them against
// the list; messageIndexForIndexPath() allows for that.
void ORVMVMessagingViewController::appendGrouped(QList<ORVMVMessageList>& sections, const ORVMVMessageList& list,
                                                 qsizetype from) {
    // The day of the row before `from`, which the next row joins when it falls on the same day.
    LocalDay day;
    for (qsizetype i = from - 1; i >= 0; --i) {
        if (list.at(i)) {
            day = LocalDay::of(list.at(i)->date());
            break;
        }
    }
    for (qsizetype i = from; i < list.size(); ++i) {
        const auto& message = list.at(i);
        if (!message) {
            continue;
        }
        const QDateTime date = message->date();
        // The day of an invalid date contains nothing, so after an undated message the next row
        // opens a section too.
        if (sections.isEmpty() || !day.contains(date)) {
            sections.append(ORVMVMessageList());
            day = LocalDay::of(date);
        }
        sections.last().append(message);
    }
}

void ORVMVMessagingViewController::regroup() {
    const ORVMVMessageList list = messages();
    // New rows after the ones grouped last (the usual change) only extend the last sections.
    const qsizetype old = qsizetype(groupedFrom_.size());
    bool extends = old > 0 && list.size() >= old;
    // The old rows must be the same objects in the same places. With 100 rows grouped and 103 in
    // the list, only the last 3 are grouped if the first 100 match; an insertion above or a
    // removal starts again from nothing. conversation_ still holds the old messages, so none of
    // the compared addresses can have been reused.
    for (qsizetype i = 0; extends && i < old; ++i) {
        extends = list.at(i).get() == groupedFrom_[std::size_t(i)];
    }
    if (!extends) {
        conversation_.clear();
    }
    const qsizetype from = extends ? old : 0;
    if (!messagesAreInDateOrder() || !appendGroupedInDateOrder(conversation_, list, from)) {
        appendGrouped(conversation_, list, from);
    }
    // Identities only: holding the list would make the data source's next change copy it.
    groupedFrom_.resize(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        groupedFrom_[std::size_t(i)] = list.at(i).get();
    }
    sectionStarts_.clear();
    sectionStarts_.reserve(conversation_.size());
    int start = 0;
    for (const auto& section : conversation_) {
        // Index in the list of each section's first row: sections of 3, 2 and 4 rows start at 0, 3
        // and 5.
        sectionStarts_.push_back(start);
        start += int(section.size());
    }
}

bool ORVMVMessagingViewController::isIndexPathForActivityCell(IndexPath path) const {
    if (conversation_.isEmpty() || path.section != conversation_.size() - 1) {
        return false;
    }
    // The typing row sits one past the last message of the last section. With no messages there is
    // no section, and so no typing row.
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
    // Sections are runs of the list, so the row's place follows from where its section starts
    // (unless the list changed since it was grouped).
    if (path.section < int(sectionStarts_.size())) {
        const int index = sectionStarts_[std::size_t(path.section)] + path.row;
        // Checked by identity, since null rows left out of the sections or a list changed in the
        // meantime would make the sum point elsewhere. The search below is then the slower answer.
        if (index < list.size() && list.at(index).get() == message.get()) {
            return index;
        }
    }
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
    // The last section has one extra row while there is a typing activity. This test has to agree
    // with isIndexPathForActivityCell(), or the table would ask for a row without a message.
    const bool typing = section == conversation_.size() - 1 && conversationActivity() != nullptr;
    return int(conversation_.at(section).size()) + (typing ? 1 : 0);
}

std::shared_ptr<TableViewCell> ORVMVMessagingViewController::cellForRow(TableView& table, IndexPath path) {
    const bool typingRow = isIndexPathForActivityCell(path);
    const std::shared_ptr<ORVMVMessage> row = typingRow ? conversationActivity() : messageAtIndexPath(path);
    const QString identifier = reuseIdentifierForMessage(row.get(), typingRow);
    auto cell = std::dynamic_pointer_cast<ORVMVMessageCell>(table.dequeueReusableCell(identifier));
    if (!cell) {
        // Settings made in this block stay with the cell through reuse; what depends on the row is
        // set below for each use.
        cell = newCellForReuseIdentifier(identifier);
        cell->setTableView(std::static_pointer_cast<TableView>(table.shared_from_this()));
        cell->setDelegate(std::static_pointer_cast<ORVMVMessageCellDelegate>(
            std::static_pointer_cast<ORVMVMessagingViewController>(weak_from_this().lock())));
        cell->setSelectionStyle(TableViewCellSelectionStyleNone);
        cell->setAccentColor(accentColor_);
        cell->setUserMessageTextColor(userMessageTextColor_);
        if (carouselTextColor_) {
            cell->setCarouselTextColor(*carouselTextColor_);
        }
    }
    cell->setMediaImageViewSize(mediaThumbnailSizeForMessage(row.get()));
    cell->setMessageMaxWidth(messageMaxWidthForMessage(row.get()));
    cell->setBubbleColor(bubbleColorForMessage(row.get()));
    cell->setMessage(row);
    cell->setHidden(shouldHideCellForMessage(row.get()));
    const int index = typingRow ? -1 : messageIndexForIndexPath(path);
    // Both branches set the same four properties, because a reused cell still carries those of the
    // row it showed before.
    if (typingRow) {
        cell->setShowName(shouldShowNameForTypingActivity());
        cell->setShowUserImage(true);
        cell->setBubbleTopMargin(topMarginForTypingActivity());
        cell->setShowStatus(false);
    } else {
        cell->setShowName(shouldIndexShowName(index));
        cell->setShowUserImage(shouldIndexShowUserImage(index));
        cell->setBubbleTopMargin(topMarginForIndex(index));
        cell->setShowStatus(shouldShowStatus(index));
    }
    configureMessageCell(*cell, index);
    cell->bubbleView()->setFlatCorners(cornersForMessage(row, path));
    cell->setNeedsLayout();
    return cell;
}

double ORVMVMessagingViewController::heightForRow(TableView&, IndexPath path) {
    if (isIndexPathForActivityCell(path)) {
        return heightForTypingActivityRow();
    }
    const double height = heightForMessageForIndex(messageIndexForIndexPath(path)).value_or(0);
    if (const auto message = messageAtIndexPath(path)) {
        // Kept as the estimate for later reloads, keyed by the message's address and so
        // independent of its place in the list.
        measuredHeights_[message.get()] = height;
    }
    return height;
}

double ORVMVMessagingViewController::estimatedHeightForRow(TableView&, IndexPath path) {
    if (isIndexPathForActivityCell(path)) {
        return -1;
    }
    // The newest rows are measured at once: the screen opens on them.
    const int index =
        path.section >= 0 && path.section < int(sectionStarts_.size()) ? sectionStarts_[std::size_t(path.section)] + path.row : -1;
    // In a list of 200 rows, index 150 has 199 - 150 = 49 rows after it and is measured, while 149
    // has 50 and is estimated. An index past the end gives a negative count and leaves here as
    // well, so the access below stays in range.
    if (index < 0 || int(groupedFrom_.size()) - 1 - index < ExactTailRows) {
        return -1;
    }
    // Read without taking a reference: a reload asks this of every row.
    const ORVMVMessage* message = groupedFrom_[std::size_t(index)];
    // Confirms that the row's place holds this very message; when the two lists are out of step,
    // the message is taken from the section instead.
    if (path.section >= conversation_.size() || path.row >= conversation_.at(path.section).size()
        || conversation_.at(path.section).at(path.row).get() != message) {
        const auto found = messageAtIndexPath(path);
        message = found.get();
    }
    const auto known = message ? measuredHeights_.find(message) : measuredHeights_.end();
    return known != measuredHeights_.end() ? known->second : EstimatedRowHeight;
}

// Chooses the kind of cell by type; a null message or a type not listed gets a text cell.
// heightForMessageForIndex() makes the same choices, above all for a failed location without
// coordinates, and the two have to change together, or a cell would be given the height of another
// kind.
QString ORVMVMessagingViewController::reuseIdentifierForMessage(const ORVMVMessage* message, bool typingRow) {
    if (typingRow) {
        return ORVMVActivityMessageCell::ReuseIdentifier;
    }
    const QString type = message ? message->type() : QString();
    if (type == ORVMessageTypeImage) {
        return ORVMVPhotoMessageCell::ReuseIdentifier;
    }
    if (type == ORVMessageTypeLocation) {
        // A failed share without coordinates has no map to show: its text says so.
        return !message->failed() || hasCoordinates(message) ? ORVMVLocationMessageCell::ReuseIdentifier
                                                             : ORVMVTextMessageCell::ReuseIdentifier;
    }
    if (isCarouselMessage(message)) {
        return ORVMVCarouselMessageCell::ReuseIdentifier;
    }
    if (type == ORVMessageTypeFile) {
        return ORVMVFileMessageCell::ReuseIdentifier;
    }
    return ORVMVTextMessageCell::ReuseIdentifier;
}

std::shared_ptr<ORVMVMessageCell> ORVMVMessagingViewController::newCellForReuseIdentifier(
    const QString& identifier) const {
    if (identifier == ORVMVActivityMessageCell::ReuseIdentifier) {
        return make<ORVMVActivityMessageCell>(identifier);
    }
    if (identifier == ORVMVPhotoMessageCell::ReuseIdentifier) {
        return make<ORVMVPhotoMessageCell>(identifier, vendingMachine_);
    }
    if (identifier == ORVMVLocationMessageCell::ReuseIdentifier) {
        return make<ORVMVLocationMessageCell>(identifier);
    }
    if (identifier == ORVMVCarouselMessageCell::ReuseIdentifier) {
        return make<ORVMVCarouselMessageCell>(identifier, carouselSizeCache_, carouselScrollCache_);
    }
    if (identifier == ORVMVFileMessageCell::ReuseIdentifier) {
        return make<ORVMVFileMessageCell>(identifier, vendingMachine_);
    }
    return make<ORVMVTextMessageCell>(ORVMVTextMessageCell::ReuseIdentifier, vendingMachine_);
}

bool ORVMVMessagingViewController::isTypingRow(const ORVMVMessage* message) const {
    return message && message == conversationActivity().get();
}

std::shared_ptr<ORVMVMessage> ORVMVMessagingViewController::messageAtIndex(int index) const {
    const ORVMVMessageList list = messages();
    return index >= 0 && index < list.size() ? list.at(index) : nullptr;
}

// True for a text message with blank text and at least one reply or location request action. The
// row stays in the table with a height of 0, so row numbers keep matching the messages; the
// neighbours' corner and avatar tests treat it as a break in the run.
bool ORVMVMessagingViewController::shouldHideCellForMessage(const ORVMVMessage* message) const {
    if (!message || isTypingRow(message) || message->type() != ORVMessageTypeText
        || !message->text().trimmed().isEmpty()) {
        return false;
    }
    const QList<ORVMessageActionPtr> actions = message->actions();
    return std::any_of(actions.begin(), actions.end(), [](const ORVMessageActionPtr& action) {
        return action
            && (action->type() == ORVMessageActionTypeReply || action->type() == ORVMessageActionTypeLocationRequest);
    });
}

bool ORVMVMessagingViewController::isCarouselMessage(const ORVMVMessage* message) {
    if (!message) {
        return false;
    }
    const QString type = message->type();
    return type == ORVMessageTypeCarousel || type == ORVMessageTypeList;
}

// The comparison kind has no effect. Name and user identifier must be present and equal, so two
// messages that both lack a user identifier count as different senders; an avatar address missing
// from both counts as equal.
bool ORVMVMessagingViewController::isSameUserInFirstMVMessage(const ORVMVMessage* first, const ORVMVMessage* second,
    ORVMVSameUserComparison) {
    if (!first || !second) {
        return false;
    }
    return isValidIsEqual(first->displayName(), second->displayName())
        && valuesAreEqual(first->avatarUrl(), second->avatarUrl())
        && isValidIsEqual(first->userId(), second->userId());
}

bool ORVMVMessagingViewController::isValidIsEqual(const QString& first, const QString& second) {
    return !first.isEmpty() && first == second;
}

bool ORVMVMessagingViewController::valuesAreEqual(const QString& first, const QString& second) {
    return (first.isNull() && second.isNull()) || first == second;
}

// A name opens each run of another user's messages. For the senders A, A, me, A the answers are
// true, false, false, true. Own messages have none.
bool ORVMVMessagingViewController::shouldIndexShowName(int index) const {
    const ORVMVMessageList list = messages();
    if (index < 0 || index >= list.size() || !list.at(index) || list.at(index)->isFromCurrentUser()) {
        return false;
    }
    if (index == 0) {
        return true;
    }
    const auto& previous = list.at(index - 1);
    return !previous || previous->isFromCurrentUser()
        || !isSameUserInFirstMVMessage(previous.get(), list.at(index).get(), ORVMVSameUserComparisonMessages);
}

// Applies the rule of shouldIndexShowName() to the typing row, with the last message as the row
// above.
bool ORVMVMessagingViewController::shouldShowNameForTypingActivity() const {
    const auto activity = conversationActivity();
    if (!activity) {
        return false;
    }
    const ORVMVMessageList list = messages();
    if (list.isEmpty() || !list.last()) {
        return true;
    }
    return list.last()->isFromCurrentUser()
        || !isSameUserInFirstMVMessage(list.last().get(), activity.get(), ORVMVSameUserComparisonTypingActivity);
}

// The avatar stands at the last message of a run: for A, A, B without a typing row the answers are
// false, true, true. If the last sender is the one typing, it moves down to the typing row. A
// hidden next row cannot carry it, so the message before it does.
bool ORVMVMessagingViewController::shouldIndexShowUserImage(int index) const {
    const ORVMVMessageList list = messages();
    if (index < 0 || index >= list.size() || !list.at(index) || list.at(index)->isFromCurrentUser()) {
        return false;
    }
    const ORVMVMessage* message = list.at(index).get();
    if (index == list.size() - 1) {
        const auto activity = conversationActivity();
        return !activity || !isSameUserInFirstMVMessage(message, activity.get(), ORVMVSameUserComparisonTypingActivity);
    }
    const ORVMVMessage* next = list.at(index + 1).get();
    if (!next || next->isFromCurrentUser() || shouldHideCellForMessage(next)) {
        return true;
    }
    return !isSameUserInFirstMVMessage(message, next, ORVMVSameUserComparisonMessages);
}

bool ORVMVMessagingViewController::shouldShowStatus(int index) const {
    const ORVMVMessageList list = messages();
    if (list.isEmpty() || index != list.size() - 1 || !list.last()) {
        return false;
    }
    // While a typing row is below, only an own last message keeps its status.
    // heightForMessageForIndex() adds the status line by this same answer.
    return list.last()->isFromCurrentUser() || !conversationActivity();
}

// Gives 17 points above the first row when it shows a name, 23 above a later name, 10 where the
// side changes without a name and 0 inside a run. For me, A, A, me that is 0, 23, 0, 10.
double ORVMVMessagingViewController::topMarginForIndex(int index) const {
    if (shouldIndexShowName(index)) {
        return index == 0 ? FirstNameTopMargin : NameTopMargin;
    }
    const ORVMVMessageList list = messages();
    if (index <= 0 || index >= list.size() || !list.at(index) || !list.at(index - 1)) {
        return 0;
    }
    return list.at(index - 1)->isFromCurrentUser() != list.at(index)->isFromCurrentUser() ? SideChangeTopMargin : 0;
}

double ORVMVMessagingViewController::topMarginForTypingActivity() const {
    if (shouldShowNameForTypingActivity()) {
        return NameTopMargin;
    }
    const ORVMVMessageList list = messages();
    return !list.isEmpty() && list.last() && list.last()->isFromCurrentUser() ? SideChangeTopMargin : 0;
}

// Flattens the corners where a bubble meets its neighbour on the same side, on the right for own
// messages and on the left for others. Three own messages alone in a day, with nobody typing, get
// bottom right, then both right corners, then top right. A name between two bubbles or a hidden
// neighbour keeps the corners round, and so does a day's header, as only rows of the same section
// are looked at.
qint64 ORVMVMessagingViewController::cornersForMessage(const std::shared_ptr<ORVMVMessage>& message, IndexPath path) const {
    qint64 corners = ORVFlatCornerNone;
    if (!message || path.section < 0 || path.section >= conversation_.size()) {
        return corners;
    }
    const ORVMVMessageList& section = conversation_.at(path.section);
    const bool typingRow = isTypingRow(message.get());
    const bool own = message->isFromCurrentUser();
    const int index = typingRow ? -1 : messageIndexForIndexPath(path);

    // For the typing row, path.row equals the section's size, so the row above is the last
    // message.
    if (path.row > 0 && path.row - 1 < section.size()) {
        const ORVMVMessage* above = section.at(path.row - 1).get();
        const bool name = typingRow ? shouldShowNameForTypingActivity() : shouldIndexShowName(index);
        if (above && !shouldHideCellForMessage(above) && !name && above->isFromCurrentUser() == own) {
            if (own) {
                corners |= ORVFlatCornerTopRight;
            } else if (!isCarouselMessage(above)) {
                corners |= ORVFlatCornerTopLeft;
            }
        }
    }

    std::shared_ptr<ORVMVMessage> below;
    bool belowName = false;
    const auto activity = conversationActivity();
    if (!typingRow && activity && isIndexPathForLastSection(path) && isIndexPathForLastRow(path)) {
        below = activity;
        belowName = shouldShowNameForTypingActivity();
    } else if (path.row >= 0 && path.row + 1 < section.size()) {
        below = section.at(path.row + 1);
        // An index of -1 means that the row was not found; adding 1 would then ask about row 0.
        belowName = index >= 0 && shouldIndexShowName(index + 1);
    }
    if (below && !shouldHideCellForMessage(below.get()) && !belowName && below->isFromCurrentUser() == own) {
        if (own) {
            corners |= ORVFlatCornerBottomRight;
        } else if (!isCarouselMessage(below.get())) {
            corners |= ORVFlatCornerBottomLeft;
        }
    }
    return corners;
}

// An own message has the full accent once it is sent and has not failed. A pending or failed one
// gets the muted accent, even if it counts as both sent and failed.
Color ORVMVMessagingViewController::bubbleColorForMessage(const ORVMVMessage* message) const {
    if (!message || !message->isFromCurrentUser()) {
        return ORVExtraLightGrayColor(true);
    }
    const bool sent = message->sent();
    const bool failed = message->failed();
    if (sent && !failed) {
        return accentColor_;
    }
    // An uploading file keeps the accent: its veil shows the progress.
    if (message->type() == ORVMessageTypeFile && !sent && !failed) {
        return accentColor_;
    }
    return desaturateColor(accentColor_);
}

Color ORVMVMessagingViewController::desaturateColor(const Color& color) {
    return color.mapped([](QColor c) {
        float hue = 0;
        float saturation = 0;
        float value = 0;
        float alpha = 0;
        c.getHsvF(&hue, &saturation, &value, &alpha);
        // A grey has saturation 0 and no hue, so it leaves here before fromHsvF() would need one.
        // Above the cap only the saturation changes: 0.8 becomes 0.4, while hue, value and alpha
        // stay.
        if (saturation <= float(SaturationCap)) {
            return c;
        }
        return QColor::fromHsvF(hue, float(SaturationCap), value, alpha);
    });
}

double ORVMVMessagingViewController::messageMaxWidthForMessage(const ORVMVMessage* message) {
    if (message && (message->type() == ORVMessageTypeImage || isCarouselMessage(message))) {
        return mediaThumbnailSizeForMessage(message).width();
    }
    const QRectF bounds = view()->bounds();
    // The shorter side is used, so turning the device leaves the width as it was: a phone of 375
    // by 812 gives 375 - 130 = 245 either way, a tablet of 768 by 1024 gives 768 * 0.6 = 460.8.
    const double side = std::min(bounds.width(), bounds.height());
    // A desktop window may be narrower than the phone inset: never a negative width.
    return std::max(0.0, ORVIsIpad() ? side * PadWidthFactor : side - PhoneWidthInset);
}

QSizeF ORVMVMessagingViewController::mediaThumbnailSizeForMessage(const ORVMVMessage* message) {
    if (isCarouselMessage(message) && message->imageAspectRatio() == QStringLiteral("square")) {
        return SquareThumbnailSize;
    }
    return ThumbnailSize;
}

QSizeF ORVMVMessagingViewController::carouselSizeForMessage(const ORVMVMessage* message) {
    const double maxWidth = messageMaxWidthForMessage(message);
    const QSizeF imageSize = mediaThumbnailSizeForMessage(message);
    const QString id = message->messageId();
    // Never keyed by an empty identifier: such a message is measured each time.
    if (id.isEmpty()) {
        return ORVMVCarouselMessageCell::calculateSizeForMessage(message, imageSize, maxWidth);
    }
    // The identifier is enough as a key: for a carousel or list, both sizes passed on come from
    // the thumbnail constants and not from the window, so a rotation does not make an entry wrong.
    const auto found = carouselSizeCache_->constFind(id);
    if (found != carouselSizeCache_->constEnd()) {
        return found.value();
    }
    const QSizeF size = ORVMVCarouselMessageCell::calculateSizeForMessage(message, imageSize, maxWidth);
    carouselSizeCache_->insert(id, size);
    return size;
}

// Adds up what the cell shows: media or text, extra content, the status line and the margins. An
// own text 40 points high, sent, last in the list and below another user's message, takes 40 + 18
// + 20 + 10 = 88 points, plus extraHeightForMessage() and the bottom margin.
std::optional<double> ORVMVMessagingViewController::heightForMessageForIndex(int index) {
    const auto message = messageAtIndex(index);
    if (!message || shouldHideCellForMessage(message.get())) {
        return 0.0;
    }
    const QString type = message->type();
    const double maxWidth = messageMaxWidthForMessage(message.get());
    double content = 0;
    if (type == ORVMessageTypeLocation && (!message->failed() || hasCoordinates(message.get()))) {
        content = std::max(kAvatarSize, mediaThumbnailSizeForMessage(message.get()).height());
    } else if (isCarouselMessage(message.get())) {
        content = carouselSizeForMessage(message.get()).height();
    } else if (type == ORVMessageTypeFile) {
        content = ORVMVFileMessageCell::heightForMessage(message.get(), *vendingMachine_, maxWidth);
    } else {
        // An image shows its text and buttons under the thumbnail, as a text cell would.
        if (type == ORVMessageTypeImage) {
            content = std::max(kAvatarSize, mediaThumbnailSizeForMessage(message.get()).height());
        }
        const QString text = ORVTextViewVendingMachine::textForMessage(message.get());
        // Blank text makes no bubble, so neither its height nor the padding is added.
        if (!isBlankKeepingLineBreaks(text)) {
            content += vendingMachine_->sizeForMessage(message.get(), maxWidth).height() + TextPadding;
        }
        content += ORVMVTextMessageCell::extraHeightForMessage(message.get(), maxWidth);
    }
    // A failed or unsent message has the line wherever it stands; a sent one only where
    // shouldShowStatus() allows it.
    if (message->failed() || !message->sent() || shouldShowStatus(index)) {
        content += StatusLineHeight;
    }
    // Another user's row must hold the avatar, even when its bubble is lower.
    if (!message->isFromCurrentUser()) {
        content = std::max(content, kAvatarSize);
    }
    return topMarginForIndex(index) + bottomMarginForIndex(index) + content;
}

double ORVMVMessagingViewController::heightForTypingActivityRow() {
    return topMarginForTypingActivity() + kAvatarSize + bottomMarginForIndex(-1);
}

double ORVMVMessagingViewController::heightForHeader(TableView&, int) {
    return SectionHeaderHeight;
}

double ORVMVMessagingViewController::heightForFooter(TableView&, int) {
    return SectionFooterHeight;
}

std::shared_ptr<View> ORVMVMessagingViewController::viewForHeader(TableView& table, int section) {
    auto label = make<Label>();
    // The header carries the date and time of the day's first message. A section is opened only by
    // a message that exists, so first() is not null.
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
    // The first row of the first section is the signal for two events: while loading, its display
    // ends the first load; once loaded, it reports that the top was reached.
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
