#pragma once

#include "platform/core/NotificationCenter.h"
#include "platform/kit/AttributedString.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/Image.h"
#include "platform/kit/TableViewCell.h"

#include <QDateTime>
#include <QImage>

#include <memory>
#include <optional>

class ORVMVMessage;
class ORVMVMessageCellDelegate;
class ORVRoundedRectView;

namespace orv::platform::kit {
class ImageView;
class Label;
class PanGestureRecognizer;
class TableView;
class TapGestureRecognizer;
}

inline constexpr double kAvatarSize = 37;

//! The base of every row of the message list: a container holding the author's avatar and the
//! bubble, the author's name above, a status line below, a time parked beyond the row's right
//! edge, the retry tap on an own failed message, and a horizontal swipe, shared by every visible
//! row, that slides the times into view.
//!
//! Layout is a template: a subclass lays its content out and sizes the bubble inside the
//! container in layoutContent(); the base then places container, avatar, time, name and status
//! line around that bubble. The messaging view sets the per-row values before every layout.
//! Main thread only, except onImageLoaded().
class ORVMVMessageCell : public orv::platform::kit::TableViewCell, public orv::platform::kit::GestureRecognizerDelegate {
public:
    static constexpr double SwipeLimit = 60;

    explicit ORVMVMessageCell(QString reuseIdentifier = {});
    ~ORVMVMessageCell() override;
    //! Builds the shared views; subclasses build theirs after calling it.
    void setup() override;

    // Set by the messaging view when it makes the cell.
    std::weak_ptr<orv::platform::kit::TableView> tableView() const { return tableView_; }
    void setTableView(std::weak_ptr<orv::platform::kit::TableView> tableView) { tableView_ = std::move(tableView); }
    std::weak_ptr<ORVMVMessageCellDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ORVMVMessageCellDelegate> delegate) { delegate_ = std::move(delegate); }
    orv::platform::kit::Color accentColor() const { return accentColor_; }
    void setAccentColor(const orv::platform::kit::Color& color) { accentColor_ = color; }
    orv::platform::kit::Color userMessageTextColor() const { return userMessageTextColor_; }
    void setUserMessageTextColor(const orv::platform::kit::Color& color) { userMessageTextColor_ = color; }
    orv::platform::kit::Color carouselTextColor() const { return carouselTextColor_; }
    void setCarouselTextColor(const orv::platform::kit::Color& color) { carouselTextColor_ = color; }

    // Set by the messaging view for every row. The message is held weakly: its conversation
    // (or the screen, for the typing row) keeps it.
    std::shared_ptr<ORVMVMessage> message() const { return message_.lock(); }
    void setMessage(const std::shared_ptr<ORVMVMessage>& message) { message_ = message; }
    std::optional<orv::platform::kit::Color> bubbleColor() const { return bubbleColor_; }
    void setBubbleColor(std::optional<orv::platform::kit::Color> color) { bubbleColor_ = std::move(color); }
    double bubbleTopMargin() const { return bubbleTopMargin_; }
    void setBubbleTopMargin(double margin) { bubbleTopMargin_ = margin; }
    double messageMaxWidth() const { return messageMaxWidth_; }
    void setMessageMaxWidth(double width) { messageMaxWidth_ = width; }
    bool showName() const { return showName_; }
    void setShowName(bool show) { showName_ = show; }
    bool showUserImage() const { return showUserImage_; }
    void setShowUserImage(bool show) { showUserImage_ = show; }
    bool showStatus() const { return showStatus_; }
    void setShowStatus(bool show) { showStatus_ = show; }
    QSizeF mediaImageViewSize() const { return mediaImageViewSize_; }
    void setMediaImageViewSize(QSizeF size) { mediaImageViewSize_ = size; }
    //! Extra insets some subclasses add around their content; zero.
    orv::platform::kit::EdgeInsets contentInsets() const { return contentInsets_; }
    void setContentInsets(orv::platform::kit::EdgeInsets insets) { contentInsets_ = insets; }
    //! 37 by 37 for another author's message, zero for an own one (or no message).
    QSizeF userImageViewSize() const;

    //! The author's avatar last delivered. The cell keeps it, so an emptied image cache does
    //! not take it away (nor move the bubble) before the next delivery.
    const QImage& userImage() const { return userImage_; }
    void setUserImage(const QImage& image);
    //! Shows a delivered avatar. Any thread: waits for the main thread when called elsewhere.
    void onImageLoaded(const QImage& image);

    ORVRoundedRectView* bubbleView() const { return bubbleView_.get(); }
    orv::platform::kit::View* containerView() const { return containerView_.get(); }
    orv::platform::kit::ImageView* userImageView() const { return userImageView_.get(); }
    orv::platform::kit::Label* nameLabel() const { return nameLabel_.get(); }
    orv::platform::kit::Label* timeLabel() const { return timeLabel_.get(); }
    orv::platform::kit::Label* bottomLabel() const { return bottomLabel_.get(); }
    orv::platform::kit::PanGestureRecognizer* panGesture() const { return panGesture_.get(); }
    orv::platform::kit::TapGestureRecognizer* tapGesture() const { return tapGesture_.get(); }
    bool isHorizontalPan() const { return isHorizontalPan_; }

    //! Runs adjustCell() with animations off, so a reused cell never animates into place.
    void layoutSubviews() override;
    //! The template: content, container and avatar, time, name, status line, retry tap, then
    //! the bubble's colour and the container's margins.
    virtual void adjustCell();
    //! The subclass's content and bubble frame; the base lays out nothing.
    virtual void layoutContent() {}
    void adjustContentViewAndImageView();
    void adjustTimeLabel();
    void adjustNameLabel();
    void adjustBottomLabel();
    void adjustGestureRecognizer();

    //! The status of a sent message: for another author's its relative time; for an own one
    //! "Seen" (bold) and the time it was read, or the relative time and "Delivered" (bold).
    //! Nullopt without a date or a relative time.
    std::optional<orv::platform::kit::AttributedString> statusLabelAttributedTextWithStatus(bool own) const;
    //! "Just now" under a minute (and for the future), then "%.0fm ago", "%.0fh ago" and
    //! "%.0fd ago" rounded to the nearest whole number (halves away from zero); null from a week.
    static QString relativeTimestampTextForDate(const QDateTime& date);
    //! The time label's text for a date: the localised "hh:mm a" pattern in the current locale.
    static QString timeTextForDate(const QDateTime& date);

    //! The retry tap: hands the failed message to the delegate.
    void retryTapped();
    //! The shared swipe (see the class comment).
    void handlePan(orv::platform::kit::PanGestureRecognizer& pan);
    //! The table scrolls together with a vertical pan of the cell, not with a horizontal one.
    bool shouldRecognizeSimultaneously(orv::platform::kit::GestureRecognizer& recognizer,
        orv::platform::kit::GestureRecognizer& other) override;
    //! Whether a row of another author slides its whole content during the swipe; no.
    virtual bool shouldOffsetFrameForTimeReveal() const { return false; }
    //! A cell reused during a swipe takes the current offset.
    void prepareForReuse() override;
    //! Cancels a swipe in progress.
    void orientationWillChange();

    // The swipe, shared by every cell of the process.
    static double contentOffsetX() { return contentOffsetX_; }
    static bool cellIsDragging() { return cellIsDragging_; }
    static double initialTimeLabelPosX() { return initialTimeLabelPosX_; }

private:
    bool isOwnMessage() const;
    //! The visible message cells of the table, or this one alone outside a table.
    std::vector<ORVMVMessageCell*> swipingCells();
    void applySwipeOffset();
    void endSwipe();

    std::weak_ptr<orv::platform::kit::TableView> tableView_;
    std::weak_ptr<ORVMVMessageCellDelegate> delegate_;
    std::weak_ptr<ORVMVMessage> message_;
    orv::platform::kit::Color accentColor_;
    orv::platform::kit::Color userMessageTextColor_;
    orv::platform::kit::Color carouselTextColor_;
    std::optional<orv::platform::kit::Color> bubbleColor_;
    double bubbleTopMargin_ = 0;
    double messageMaxWidth_ = 0;
    bool showName_ = false;
    bool showUserImage_ = false;
    bool showStatus_ = false;
    QSizeF mediaImageViewSize_;
    orv::platform::kit::EdgeInsets contentInsets_;
    QImage userImage_;
    bool isHorizontalPan_ = false;

    std::shared_ptr<orv::platform::kit::View> containerView_;
    std::shared_ptr<orv::platform::kit::ImageView> userImageView_;
    std::shared_ptr<ORVRoundedRectView> bubbleView_;
    std::shared_ptr<orv::platform::kit::Label> timeLabel_;
    std::shared_ptr<orv::platform::kit::Label> nameLabel_;
    std::shared_ptr<orv::platform::kit::Label> bottomLabel_;
    std::shared_ptr<orv::platform::kit::PanGestureRecognizer> panGesture_;
    std::shared_ptr<orv::platform::kit::TapGestureRecognizer> tapGesture_;
    orv::platform::ObserverToken statusBarObservation_;

    static inline double contentOffsetX_ = 0;
    static inline bool cellIsDragging_ = false;
    static inline double initialTimeLabelPosX_ = 0;
};
