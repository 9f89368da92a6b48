#pragma once

#include "ui/conversation/ORVCarouselCaches.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVMVMessageInputViewDelegate.h"
#include "ui/conversation/ORVMVMessagingDataSource.h"

#include "platform/core/NotificationCenter.h"
#include "platform/kit/Color.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orv::platform::kit {
class ActivityIndicatorView;
}

class ORVMVMessageCell;
class ORVMVMessageInputView;
class ORVTextViewVendingMachine;

//! Posted (sender null) when the process-wide composer switch changes; every messaging view shows
//! or hides its composer bar on it.
inline const QString ORVInputDisplayedDidChangeNotification =
    QStringLiteral("ORVInputDisplayedDidChangeNotification");

//! What two rows are compared as by the same-author test; both kinds compare alike.
enum ORVMVSameUserComparison : unsigned {
    ORVMVSameUserComparisonMessages = 1,
    ORVMVSameUserComparisonTypingActivity = 2,
};

//! Where the first load and paging stand.
enum ORVMVLoadStatus {
    //! Nothing shown yet: the table reports no sections and no rows.
    ORVMVLoadStatusNotLoaded = 0,
    //! The first load is under way; it ends when the first row is displayed.
    ORVMVLoadStatusLoading = 1,
    //! An older page is being fetched (set and cleared by the conversation screen).
    ORVMVLoadStatusLoadingPrevious = 2,
    //! Idle; the paging trigger is armed.
    ORVMVLoadStatusLoaded = 3,
};


//! The base of the library's messaging views: a table of the data source's messages grouped in
//! one section per calendar day with the typing row at the end, the composer bar riding at the
//! bottom, and a spinner for the first load. It runs the first-load states, fires the paging
//! trigger when the top row comes into view, regroups and reloads on demand (keeping the
//! scroll position or going to the bottom), and holds the process-wide switch that shows or
//! hides every composer. It knows nothing of conversations: everything comes through the data
//! source methods, which it answers with nothing. Main thread only, but setInputDisplayed().
class ORVMVMessagingViewController : public orv::platform::kit::ViewController,
                                     public orv::platform::kit::TableViewDataSource,
                                     public orv::platform::kit::TableViewDelegate,
                                     public ORVMVMessagingDataSource,
                                     public ORVMVMessageCellDelegate,
                                     public ORVMVMessageInputViewDelegate {
public:
    //! With the default accent and own-message text colours and no carousel text colour.
    ORVMVMessagingViewController();
    ORVMVMessagingViewController(orv::platform::kit::Color accentColor, orv::platform::kit::Color userMessageTextColor,
        std::optional<orv::platform::kit::Color> carouselTextColor);
    ~ORVMVMessagingViewController() override;

    //! Stores whether messaging views show their composer bar (YES until first changed) and posts
    //! ORVInputDisplayedDidChangeNotification on the calling thread. Any thread.
    static void setInputDisplayed(bool displayed);
    static bool isInputDisplayed();

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(QSizeF size, orv::platform::kit::TransitionCoordinator& coordinator) override;
    void didReceiveMemoryWarning() override;

    //! Builds the table, its header strip, the composer and the spinner; once, from viewDidLoad.
    void setupMessagingView();

    orv::platform::kit::TableView* tableView() const { return tableView_.get(); }
    ORVMVMessageInputView* chatInputView() const { return chatInputView_.get(); }
    orv::platform::kit::View* tableViewHeaderView() const { return tableViewHeaderView_.get(); }
    orv::platform::kit::ActivityIndicatorView* loadingSpinner() const { return loadingSpinner_.get(); }

    orv::platform::kit::Color accentColor() const { return accentColor_; }
    orv::platform::kit::Color userMessageTextColor() const { return userMessageTextColor_; }
    std::optional<orv::platform::kit::Color> carouselTextColor() const { return carouselTextColor_; }

    ORVMVLoadStatus loadStatus() const { return loadStatus_; }
    void setLoadStatus(ORVMVLoadStatus status) { loadStatus_ = status; }
    double errorBannerHeight() const { return errorBannerHeight_; }
    void setErrorBannerHeight(double height) { errorBannerHeight_ = height; }

    //! The text put into the composer when the view is set up; null for none.
    void setStartingText(const QString& text) { startingText_ = text; }
    QString startingText() const { return startingText_; }

    //! The day sections: the messages grouped by calendar day, oldest first, as last rebuilt.
    const QList<ORVMVMessageList>& conversation() const { return conversation_; }
    //! The cells' text views and the text measurements, one factory per messaging view.
    const std::shared_ptr<ORVTextViewVendingMachine>& vendingMachine() const { return vendingMachine_; }
    void setVendingMachine(std::shared_ptr<ORVTextViewVendingMachine> machine) { vendingMachine_ = std::move(machine); }
    const std::shared_ptr<ORVCarouselSizeCache>& carouselSizeCache() const { return carouselSizeCache_; }
    const std::shared_ptr<ORVCarouselScrollCache>& carouselScrollCache() const { return carouselScrollCache_; }

    void scrollToBottom() { scrollToBottomWithAnimation(false); }
    //! To the table's footer when it has one, else to the last row (typing row included).
    void scrollToBottomWithAnimation(bool animated);
    //! scrollToBottom, the first time only in the controller's life.
    void scrollToBottomOnce();
    //! Lets the table and the composer take touches.
    void activateTableView();
    void refreshMessages() { refreshMessagesAndKeepOffset(false); }
    void refreshMessagesAndKeepOffset(bool keep) { refreshMessagesAndKeepOffset(keep, true); }
    //! Regroups and reloads; then keeps the rows on screen in place (keep) or scrolls to the bottom.
    void refreshMessagesAndKeepOffset(bool keep, bool animateScrollToBottom);
    //! Runs of consecutive messages of one calendar day (local time), in list order.
    QList<ORVMVMessageList> grouppedMessages() const;
    //! Whether messages() is always in ascending date order, which lets the grouping find each
    //! day's end by bisection; NO unless a data source guarantees it.
    virtual bool messagesAreInDateOrder() const { return false; }

    bool isIndexPathForActivityCell(orv::platform::kit::IndexPath path) const;
    bool isIndexPathForLastSection(orv::platform::kit::IndexPath path) const;
    bool isIndexPathForLastRow(orv::platform::kit::IndexPath path) const;
    //! The row's message (null for the typing row or a path that does not exist).
    std::shared_ptr<ORVMVMessage> messageAtIndexPath(orv::platform::kit::IndexPath path) const;
    //! The row's position in messages() by identity; -1 when it is not there (the typing row).
    int messageIndexForIndexPath(orv::platform::kit::IndexPath path) const;

    //! The upper-cased header text of a day section: its first message's date in the localised
    //! "MMMM d, h:mm a" pattern.
    static QString headerTextForDate(const QDateTime& date);

    // The table's data source and delegate.
    int numberOfSections(orv::platform::kit::TableView& table) override;
    int numberOfRows(orv::platform::kit::TableView& table, int section) override;
    std::shared_ptr<orv::platform::kit::TableViewCell> cellForRow(orv::platform::kit::TableView& table,
        orv::platform::kit::IndexPath path) override;
    double heightForRow(orv::platform::kit::TableView& table, orv::platform::kit::IndexPath path) override;
    //! The newest rows are measured at once; older ones stand in with their last measured height
    //! (or a default) until they come into view.
    double estimatedHeightForRow(orv::platform::kit::TableView& table, orv::platform::kit::IndexPath path) override;
    double heightForHeader(orv::platform::kit::TableView& table, int section) override;
    double heightForFooter(orv::platform::kit::TableView& table, int section) override;
    std::shared_ptr<orv::platform::kit::View> viewForHeader(orv::platform::kit::TableView& table, int section) override;
    void willDisplayCell(orv::platform::kit::TableView& table, orv::platform::kit::TableViewCell& cell,
        orv::platform::kit::IndexPath path) override;

    // Per row: cell kind, hidden rows, grouping by author, colours, widths and exact heights.

    //! The reuse identifier of a row's cell kind; the typing row is "activityCell".
    static QString reuseIdentifierForMessage(const ORVMVMessage* message, bool typingRow);
    //! A new cell of the kind an identifier names, with the factory or the carousel caches its
    //! class takes; a text cell for an unknown identifier.
    std::shared_ptr<ORVMVMessageCell> newCellForReuseIdentifier(const QString& identifier) const;
    //! A text-less "text" message that only carries quick replies or a location request. The
    //! typing activity and a null row are never hidden.
    bool shouldHideCellForMessage(const ORVMVMessage* message) const;
    static bool isCarouselMessage(const ORVMVMessage* message);
    //! Same name (not empty), same avatar address (both null counts) and same user identifier.
    static bool isSameUserInFirstMVMessage(const ORVMVMessage* first, const ORVMVMessage* second,
        ORVMVSameUserComparison comparison);
    //! The first is neither null nor empty and equals the second.
    static bool isValidIsEqual(const QString& first, const QString& second);
    //! Both null, or equal.
    static bool valuesAreEqual(const QString& first, const QString& second);
    //! Another author's message that heads a run of that author's messages.
    bool shouldIndexShowName(int index) const;
    bool shouldShowNameForTypingActivity() const;
    //! Another author's message that ends its run (a typing row of the same author takes it over).
    bool shouldIndexShowUserImage(int index) const;
    //! The last message, when it is own or nobody is typing.
    bool shouldShowStatus(int index) const;
    double topMarginForIndex(int index) const;
    double topMarginForTypingActivity() const;
    double bottomMarginForIndex(int /*index*/) const { return 2; }
    //! The bubble corners squared against rows of the same author and section (ORVFlatCorners).
    qint64 cornersForMessage(const std::shared_ptr<ORVMVMessage>& message, orv::platform::kit::IndexPath path) const;
    orv::platform::kit::Color bubbleColorForMessage(const ORVMVMessage* message) const;
    //! The same hue, brightness and alpha with the saturation capped at 0.4.
    static orv::platform::kit::Color desaturateColor(const orv::platform::kit::Color& color);
    //! From the view's bounds, which it loads when needed.
    double messageMaxWidthForMessage(const ORVMVMessage* message);
    static QSizeF mediaThumbnailSizeForMessage(const ORVMVMessage* message);
    //! The exact row height, agreeing with what the row's cell lays out; 0 for a hidden row or an
    //! index out of range.
    std::optional<double> heightForMessageForIndex(int index) override;
    virtual double heightForTypingActivityRow();

private:
    //! Reloads the table; a first load that shows nothing ends here, as no row will be displayed.
    void reloadTable();
    //! Regroups messages() into day sections; rows added after those grouped last only extend
    //! the last sections.
    void regroup();
    //! Groups the list's rows from `from` on into the sections (which hold the rows before it).
    static void appendGrouped(QList<ORVMVMessageList>& sections, const ORVMVMessageList& list, qsizetype from);
    //! The same for a list in date order, reading a few dates per day; NO (the sections left as
    //! they were) when a row has no date.
    static bool appendGroupedInDateOrder(QList<ORVMVMessageList>& sections, const ORVMVMessageList& list,
                                         qsizetype from);
    void finishFirstLoad();
    //! The message at an index of messages(), or null out of range.
    std::shared_ptr<ORVMVMessage> messageAtIndex(int index) const;
    bool isTypingRow(const ORVMVMessage* message) const;
    //! The card area of a carousel or list message, cached by its identifier when it has one.
    QSizeF carouselSizeForMessage(const ORVMVMessage* message);

    orv::platform::kit::Color accentColor_;
    orv::platform::kit::Color userMessageTextColor_;
    std::optional<orv::platform::kit::Color> carouselTextColor_;
    std::shared_ptr<orv::platform::kit::TableView> tableView_;
    std::shared_ptr<ORVMVMessageInputView> chatInputView_;
    std::shared_ptr<orv::platform::kit::View> tableViewHeaderView_;
    std::shared_ptr<orv::platform::kit::ActivityIndicatorView> loadingSpinner_;
    ORVMVLoadStatus loadStatus_ = ORVMVLoadStatusNotLoaded;
    double errorBannerHeight_ = 0;
    QString startingText_;
    QList<ORVMVMessageList> conversation_;
    //! The list conversation_ was grouped from, and where each section starts in it.
    std::vector<const ORVMVMessage*> groupedFrom_;
    std::vector<int> sectionStarts_;
    //! The last exact height of each row's message, by identity; the rows' estimates.
    std::unordered_map<const ORVMVMessage*, double> measuredHeights_;
    std::shared_ptr<ORVTextViewVendingMachine> vendingMachine_;
    std::shared_ptr<ORVCarouselSizeCache> carouselSizeCache_ = std::make_shared<ORVCarouselSizeCache>();
    std::shared_ptr<ORVCarouselScrollCache> carouselScrollCache_ = std::make_shared<ORVCarouselScrollCache>();
    bool scrolledToBottomOnce_ = false;
    orv::platform::ObserverToken inputDisplayedObserver_;
};
