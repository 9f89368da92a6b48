/*
 * Lays out a message row around a bubble sized by the subclass, and runs the swipe that reveals
 * the times. A layout pass goes from layoutSubviews() to adjustCell(), which calls layoutContent()
 * first and then places container, avatar and labels, each step reading frames set by earlier
 * ones. The swipe goes from handlePan() to applySwipeOffset() and endSwipe(), which move all
 * visible message cells together. Its offset, dragging flag and parked label position are static,
 * so every cell shares them and a cell reused during a swipe can pick up the offset. Messages,
 * table and delegate are held weakly, so the code checks for their absence where it uses them.
 */
#include "ui/conversation/ORVMVMessageCell.h"

#include "foundation/ORVHelpers.h"
#include "foundation/ORVLocalization.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMVMessage.h"
#include "platform/core/Clock.h"
#include "platform/kit/Animator.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Make.h"
#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/Screen.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVRoundedRectView.h"

#include <QLocale>

#include <cmath>

using namespace orv::platform::kit;

namespace {

constexpr double ContainerSideMargin = 9;
constexpr double AvatarGap = 5;
constexpr double LabelGap = 3;
constexpr double SwipeDuration = 0.25;

// The localised time pattern, in Unicode's pattern letters, as Qt's: only the am/pm marker
// differs among the letters the pattern uses.
QString qtTimePattern() {
    const QString pattern = ORVLocalization::localizedStringForKey(QStringLiteral("hh:mm a"));
    QString converted;
    // Text between apostrophes is literal, so an "a" there must survive: "hh:mm a" becomes "hh:mm
    // AP", while "h 'a' a" becomes "h 'a' AP". A doubled apostrophe flips the flag twice and
    // leaves it as it was.
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'') {
            quoted = !quoted;
            converted.append(c);
        } else if (!quoted && c == u'a') {
            converted.append(QStringLiteral("AP"));
        } else {
            converted.append(c);
        }
    }
    return converted;
}

Font statusFont(bool bold) {
    return bold ? Font::boldSystem(11) : Font::system(11);
}

AttributedString run(const QString& text, bool bold) {
    TextAttributes attributes;
    attributes.font = statusFont(bold);
    return AttributedString(text, attributes);
}

// Joins two texts and gives each half the attributes of its first character, which is enough
// because run() styles its whole text alike. "Seen" followed by " 5m ago" gets the ranges (0, 4)
// and (4, 7).
AttributedString joined(const AttributedString& first, const AttributedString& second) {
    AttributedString result(first.string() + second.string());
    result.setAttributes(TextRange{0, first.length()}, first.attributesAt(0));
    result.setAttributes(TextRange{first.length(), second.length()}, second.attributesAt(0));
    return result;
}

} // namespace

ORVMVMessageCell::ORVMVMessageCell(QString reuseIdentifier) : TableViewCell(std::move(reuseIdentifier)) {}

ORVMVMessageCell::~ORVMVMessageCell() = default;

void ORVMVMessageCell::setup() {
    TableViewCell::setup();
    // Handlers capture this weak pointer so that they do not keep the cell alive. It is taken here
    // rather than in the constructor, where no shared_ptr owns the object yet and it would be
    // empty.
    const std::weak_ptr<View> weakSelf = weak_from_this();

    panGesture_ = std::make_shared<PanGestureRecognizer>();
    panGesture_->setHandler([weakSelf](GestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<ORVMVMessageCell>(weakSelf.lock())) {
            self->handlePan(static_cast<PanGestureRecognizer&>(recognizer));
        }
    });
    // The aliasing constructor yields a pointer that shares ownership of the cell but points at
    // its delegate base. shared_from_this() requires the cell to be owned by a shared_ptr already.
    panGesture_->setDelegate(std::shared_ptr<GestureRecognizerDelegate>(shared_from_this(), this));
    addGestureRecognizer(panGesture_);
    // Created but not attached: adjustGestureRecognizer() adds it only for an own failed message.
    tapGesture_ = std::make_shared<TapGestureRecognizer>();
    tapGesture_->setHandler([weakSelf](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVMVMessageCell>(weakSelf.lock())) {
            self->retryTapped();
        }
    });

    containerView_ = make<View>();
    containerView_->setFrame(contentView()->bounds());
    containerView_->setAutoresizingMask(ViewAutoresizingFlexibleTopMargin);
    contentView()->addSubview(containerView_);

    userImageView_ = make<ImageView>();
    userImageView_->setFrame(QRectF(0, 0, kAvatarSize, kAvatarSize));
    userImageView_->setContentMode(ViewContentModeScaleAspectFill);
    userImageView_->setClipsToBounds(true);
    userImageView_->setBackgroundColor(Color::clear());
    userImageView_->setHidden(true);
    // Half the side, 18.5, turns the square avatar into a circle.
    userImageView_->setCornerRadius(kAvatarSize / 2);
    containerView_->addSubview(userImageView_);

    bubbleView_ = make<ORVRoundedRectView>();
    containerView_->addSubview(bubbleView_);

    // Parked beyond the row's right edge; the cell does not clip, so the swipe can slide it in.
    timeLabel_ = make<Label>();
    timeLabel_->setFont(Font::system(10));
    timeLabel_->setTextColor(ORVMediumGrayColor());
    timeLabel_->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin);
    contentView()->addSubview(timeLabel_);
    contentView()->setClipsToBounds(false);
    setClipsToBounds(false);

    // Name and status labels are children of the content view, not the container, so their frames
    // use content view coordinates and the container's half opacity does not dim them.
    nameLabel_ = make<Label>();
    nameLabel_->setFont(Font::system(12));
    nameLabel_->setTextColor(ORVMediumGrayColor());
    nameLabel_->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin);
    nameLabel_->setLineBreakMode(LineBreakByTruncatingTail);
    contentView()->addSubview(nameLabel_);

    bottomLabel_ = make<Label>();
    bottomLabel_->setFont(Font::system(11));
    bottomLabel_->setNumberOfLines(2);
    bottomLabel_->setLineBreakMode(LineBreakByWordWrapping);
    bottomLabel_->setTextColor(ORVMediumGrayColor());
    bottomLabel_->setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin);
    bottomLabel_->setText(ORVLocalization::localizedStringForKey(QStringLiteral("Sending...")));
    contentView()->addSubview(bottomLabel_);

    statusBarObservation_ = orv::platform::NotificationCenter::defaultCenter().addObserver(
        Screen::WillChangeStatusBarFrameNotification, [weakSelf](const orv::platform::Notification&) {
            if (auto self = std::static_pointer_cast<ORVMVMessageCell>(weakSelf.lock())) {
                self->orientationWillChange();
            }
        });

    setOpaque(true);
    contentView()->setOpaque(true);
    setBackgroundColor(ORVSystemBackgroundColor());
    contentView()->setBackgroundColor(ORVSystemBackgroundColor());
}

QSizeF ORVMVMessageCell::userImageViewSize() const {
    // The size does not depend on showUserImage_, so a row whose avatar is hidden still reserves
    // its width and lines up with its neighbours.
    const auto row = message();
    if (!row || row->isFromCurrentUser()) {
        return QSizeF(0, 0);
    }
    return QSizeF(kAvatarSize, kAvatarSize);
}

void ORVMVMessageCell::setUserImage(const QImage& image) {
    // Only stores the picture; the view takes it in the next layout pass, whereas onImageLoaded()
    // updates both at once.
    userImage_ = image;
}

void ORVMVMessageCell::onImageLoaded(const QImage& image) {
    const std::weak_ptr<View> weakSelf = weak_from_this();
    // The image is captured by value and the cell weakly, so the work may run later, and does
    // nothing if the cell is gone by then.
    ORVEnsureMainThread([weakSelf, image] {
        if (auto self = std::static_pointer_cast<ORVMVMessageCell>(weakSelf.lock())) {
            self->userImage_ = image;
            self->userImageView_->setImage(Image(image));
        }
    });
}

bool ORVMVMessageCell::isOwnMessage() const {
    const auto row = message();
    return row && row->isFromCurrentUser();
}

void ORVMVMessageCell::layoutSubviews() {
    // The earlier setting is put back rather than simply switched on, so a caller that had already
    // disabled animations keeps them off.
    const bool enabled = Animator::areAnimationsEnabled();
    Animator::setAnimationsEnabled(false);
    adjustCell();
    Animator::setAnimationsEnabled(enabled);
}

void ORVMVMessageCell::adjustCell() {
    // The order matters: the container is fitted to the bubble frame set here, the time, name and
    // status labels are placed from the container, and the name also needs the avatar's frame.
    layoutContent();
    adjustContentViewAndImageView();
    adjustTimeLabel();
    adjustNameLabel();
    adjustBottomLabel();
    adjustGestureRecognizer();
    bubbleView_->setBackgroundColor(bubbleColor_);
    containerView_->setAutoresizingMask(
        isOwnMessage() ? ViewAutoresizingFlexibleLeftMargin : ViewAutoresizingFlexibleRightMargin);
    // Remembers the parked position for all cells; applySwipeOffset() measures from it and
    // endSwipe() returns to it.
    initialTimeLabelPosX_ = timeLabel_->frame().x();
}

void ORVMVMessageCell::adjustContentViewAndImageView() {
    const QRectF bubble = bubbleView_->frame();
    const double contentWidth = contentView()->bounds().width();
    const QSizeF avatar = userImageViewSize();
    QRectF container = containerView_->frame();
    if (isOwnMessage()) {
        userImageView_->setHidden(true);
        // setX() moves only the left edge and so changes the width, which is why the width is set
        // afterwards. With a content width of 320 and a bubble of 200, the container starts at 320
        // - 200 - 9 = 111.
        container.setX(contentWidth - bubble.width() - ContainerSideMargin);
        container.setWidth(bubble.width());
    } else {
        userImageView_->setHidden(!showUserImage_);
        // The avatar stands left of the bubble with their bottoms level. A bubble at x 42 and 120
        // high puts it at x 42 - 5 - 37 = 0 and y 120 - 37 = 83.
        userImageView_->setFrame(QRectF(bubble.x() - AvatarGap - avatar.width(),
            bubble.y() + bubble.height() - avatar.height(), avatar.width(), avatar.height()));
        userImageView_->setImage(Image(userImage_));
        container.moveLeft(ContainerSideMargin);
        container.setWidth(bubble.width() + avatar.width() + AvatarGap);
    }
    // A bubble lower than the avatar pushes the container down so that the avatar does not rise
    // above the top margin. With margin 10 and a bubble 30 high, the container starts at 17 and
    // the avatar at -7 inside it, which is 10 in the content view. Own messages have a zero avatar
    // height and take the other branch.
    if (bubble.height() < avatar.height()) {
        container.moveTop(bubbleTopMargin_ + (avatar.height() - bubble.height()));
        container.setHeight(avatar.height());
    } else {
        container.moveTop(bubbleTopMargin_);
        container.setHeight(bubble.height());
    }
    containerView_->setFrame(container);
}

void ORVMVMessageCell::adjustTimeLabel() {
    const auto row = message();
    timeLabel_->setText(row ? timeTextForDate(row->date()) : QString());
    timeLabel_->sizeToFit();
    QRectF frame = timeLabel_->frame();
    // Places the label 5 past the right edge, at 325 for a width of 320, level with the middle of
    // the container.
    frame.moveLeft(contentView()->bounds().width() + AvatarGap);
    frame.moveTop(containerView_->frame().center().y() - frame.height() / 2);
    timeLabel_->setFrame(frame);
}

void ORVMVMessageCell::adjustNameLabel() {
    if (!showName_) {
        nameLabel_->setHidden(true);
        return;
    }
    nameLabel_->setHidden(false);
    const auto row = message();
    // The service's name, shown as plain text.
    nameLabel_->setText(row ? row->displayName() : QString());
    nameLabel_->sizeToFit();
    // The avatar's frame is relative to the container but the label belongs to the content view,
    // so it is converted first. An avatar at 0 in a container at 9 ends at 46, which puts the name
    // at 54.
    const QRectF avatar = userImageView_->convertRect(userImageView_->bounds(), contentView());
    const double height = nameLabel_->frame().height();
    nameLabel_->setFrame(
        QRectF(avatar.right() + 8, containerView_->frame().y() - height - LabelGap, messageMaxWidth_, height));
    nameLabel_->setAutoresizingMask(
        isOwnMessage() ? ViewAutoresizingFlexibleLeftMargin : ViewAutoresizingFlexibleRightMargin);
}

void ORVMVMessageCell::adjustBottomLabel() {
    const auto row = message();
    const bool own = isOwnMessage();
    const bool failed = row && row->failed();
    const bool sent = row && row->sent();
    // An own message that failed or is not yet sent shows its status even when showStatus_ is off.
    const bool pending = own && (failed || !sent);
    if (!pending && !showStatus_) {
        bottomLabel_->setHidden(true);
        // The cell may have been dimmed for an unsent message earlier, so full opacity is restored
        // before leaving.
        containerView_->setAlpha(1);
        return;
    }
    bottomLabel_->setText(QString());
    // Failure is tested first, so it wins over the sent flag if both are set.
    if (failed) {
        bottomLabel_->setText(
            ORVLocalization::localizedStringForKey(QStringLiteral("Message not delivered. Tap to retry.")));
    } else if (sent) {
        // Without a date, or from a week on, there is no status text and the label is left empty.
        bottomLabel_->setAttributedText(statusLabelAttributedTextWithStatus(own).value_or(AttributedString()));
    } else {
        bottomLabel_->setText(ORVLocalization::localizedStringForKey(QStringLiteral("Sending...")));
    }
    const QSizeF size = bottomLabel_->sizeThatFits(contentView()->bounds().size());
    const QRectF container = containerView_->frame();
    // An own status ends 5 before the container's right edge. Another author's starts at 9 + 37 +
    // 8 = 54, under the place where the name begins.
    const double x = own ? container.right() - size.width() - AvatarGap : container.x() + kAvatarSize + 8;
    bottomLabel_->setFrame(QRectF(x, container.bottom() + LabelGap, size.width(), size.height()));
    bottomLabel_->setHidden(false);
    // An own message still sending is drawn at half opacity.
    containerView_->setAlpha((row && !row->image().isNull()) || sent ? 1 : 0.5);
    bottomLabel_->setAutoresizingMask(own ? ViewAutoresizingFlexibleLeftMargin : ViewAutoresizingFlexibleRightMargin);
}

void ORVMVMessageCell::adjustGestureRecognizer() {
    // Removed on every pass before the test, so repeated layouts do not attach it twice and a
    // message that is no longer failed loses its retry tap.
    contentView()->removeGestureRecognizer(tapGesture_.get());
    const auto row = message();
    // isOwnMessage() is false without a message, so row is not null when failed() is called.
    if (isOwnMessage() && row->failed()) {
        contentView()->addGestureRecognizer(tapGesture_);
    }
}

std::optional<AttributedString> ORVMVMessageCell::statusLabelAttributedTextWithStatus(bool own) const {
    const auto row = message();
    if (!row || !row->date().isValid()) {
        return std::nullopt;
    }
    const QString relative = relativeTimestampTextForDate(row->date());
    // relativeTimestampTextForDate() signals "too old" with a null string, so the test is for
    // null, not for empty.
    if (relative.isNull()) {
        return std::nullopt;
    }
    if (!own) {
        return run(relative, false);
    }
    if (row->isRead()) {
        const AttributedString seen = run(ORVLocalization::localizedStringForKey(QStringLiteral("Seen")), true);
        const QString readAt = relativeTimestampTextForDate(row->lastRead());
        if (readAt.isNull()) {
            return seen;
        }
        // The time is put in lower case because it follows a word: "Just now" gives "Seen just
        // now". An own message not yet read gives "5m ago. Delivered" instead.
        return joined(seen, run(ORVFillPlaceholders(QStringLiteral(" %@"), {readAt.toLower()}), false));
    }
    return joined(run(ORVFillPlaceholders(QStringLiteral("%@. "), {relative}), false),
        run(ORVLocalization::localizedStringForKey(QStringLiteral("Delivered")), true));
}

QString ORVMVMessageCell::relativeTimestampTextForDate(const QDateTime& date) {
    if (!date.isValid()) {
        return {};
    }
    // A date in the future gives a negative number, which falls into the first case below.
    const double seconds = double(date.msecsTo(orv::platform::Clock::current().now())) / 1000.0;
    const auto filled = [](const char* key, double value) {
        // The unit is chosen from the unrounded seconds and rounding comes afterwards: 90 seconds
        // is 1.5 minutes and reads "2m ago", while 3599 seconds is still counted in minutes and
        // reads "60m ago".
        return ORVLocalizedStringWithFormat(QString::fromLatin1(key), {std::round(value)});
    };
    if (seconds < 60) {
        return ORVLocalization::localizedStringForKey(QStringLiteral("Just now"));
    }
    if (seconds < 3600) {
        return filled("%.0fm ago", seconds / 60);
    }
    if (seconds < 86400) {
        return filled("%.0fh ago", seconds / 3600);
    }
    if (seconds < 604800) {
        return filled("%.0fd ago", seconds / 86400);
    }
    return {};
}

QString ORVMVMessageCell::timeTextForDate(const QDateTime& date) {
    // Built on the first call and kept for the life of the process, since every layout of every
    // row asks for it.
    static const QString pattern = qtTimePattern();
    if (!date.isValid()) {
        return QString();
    }
    return QLocale().toString(date.toLocalTime(), pattern);
}

void ORVMVMessageCell::retryTapped() {
    const auto row = message();
    // The delegate is locked for the duration of the call; if it or the message is gone, the tap
    // does nothing.
    if (auto delegate = delegate_.lock(); delegate && row) {
        delegate->retryMessage(row, *this);
    }
}

std::vector<ORVMVMessageCell*> ORVMVMessageCell::swipingCells() {
    std::vector<ORVMVMessageCell*> cells;
    if (auto table = tableView_.lock()) {
        for (TableViewCell* cell : table->visibleCells()) {
            // The table may hold rows of other kinds, which take no part in the swipe. The
            // pointers collected here are not owning and are meant for use at once, not for
            // keeping.
            if (auto* messageCell = dynamic_cast<ORVMVMessageCell*>(cell)) {
                cells.push_back(messageCell);
            }
        }
    } else {
        cells.push_back(this);
    }
    return cells;
}

void ORVMVMessageCell::applySwipeOffset() {
    for (ORVMVMessageCell* cell : swipingCells()) {
        // An own row moves its whole content view, and its time label rides along as a child.
        // Another author's row stays put and only its time label slides over it, unless the
        // subclass asks for the whole row to move.
        if (cell->isOwnMessage() || cell->shouldOffsetFrameForTimeReveal()) {
            QRectF frame = cell->contentView()->frame();
            frame.moveLeft(contentOffsetX_);
            cell->contentView()->setFrame(frame);
        } else {
            QRectF frame = cell->timeLabel_->frame();
            // At the full offset of -60, a label parked at 325 comes to rest at 265.
            frame.moveLeft(initialTimeLabelPosX_ - std::abs(contentOffsetX_));
            cell->timeLabel_->setFrame(frame);
        }
    }
}

void ORVMVMessageCell::endSwipe() {
    // Cleared at once, not when the animation ends, so cellIsDragging() is already false while the
    // rows slide back.
    cellIsDragging_ = false;
    AnimationOptions options;
    options.curve = AnimationCurveEaseOut;
    const std::weak_ptr<View> weakSelf = weak_from_this();
    Animator::animate(SwipeDuration, 0, options, [weakSelf] {
        auto self = std::static_pointer_cast<ORVMVMessageCell>(weakSelf.lock());
        if (!self) {
            return;
        }
        // The shared offset goes back to 0 together with the frames, so the next swipe starts from
        // rest and cells reused later are not shifted.
        contentOffsetX_ = 0;
        for (ORVMVMessageCell* cell : self->swipingCells()) {
            QRectF frame = cell->contentView()->frame();
            frame.moveLeft(0);
            cell->contentView()->setFrame(frame);
            if (!cell->isOwnMessage()) {
                QRectF time = cell->timeLabel_->frame();
                time.moveLeft(initialTimeLabelPosX_);
                cell->timeLabel_->setFrame(time);
            }
        }
    });
}

void ORVMVMessageCell::handlePan(PanGestureRecognizer& pan) {
    const QPointF velocity = pan.velocityInView(this);
    const auto state = pan.state();
    if (state == GestureRecognizer::State::Began) {
        // The direction is fixed when the pan begins and later events follow it; equal speeds
        // count as vertical.
        isHorizontalPan_ = std::abs(velocity.x()) > std::abs(velocity.y());
        // During a swipe the label is already displaced, so its position is taken as the parked
        // one only when no swipe is running.
        if (!cellIsDragging_) {
            initialTimeLabelPosX_ = timeLabel_->frame().x();
        }
    }
    if (!isHorizontalPan_) {
        return;
    }
    if (state == GestureRecognizer::State::Began || state == GestureRecognizer::State::Changed) {
        cellIsDragging_ = true;
        const double step = pan.translationInView(this).x();
        // The pull stiffens as the limit nears. From 0 a step of -20 moves the full 20; from -30
        // the factor is 1 - 0.5, so the same step moves 10, to -40; at -60 the factor is 0.
        double offset = contentOffsetX_ + (1 - std::abs(contentOffsetX_ / SwipeLimit)) * step;
        // Together with the limit below, this keeps the offset between -60 and 0: rows move left
        // from rest, never right of it.
        offset = std::min(offset, 0.0);
        if (std::abs(offset) > SwipeLimit) {
            offset = -SwipeLimit;
        }
        contentOffsetX_ = offset;
        applySwipeOffset();
        // Resetting the translation makes the next event report only the new movement; otherwise
        // distance already added to the offset would be counted again.
        pan.setTranslation(QPointF(0, 0), this);
    } else if (state == GestureRecognizer::State::Ended || state == GestureRecognizer::State::Cancelled
        || state == GestureRecognizer::State::Failed) {
        // A cancelled or failed pan returns the rows just as a finished one does, so none is left
        // displaced.
        endSwipe();
    }
}

bool ORVMVMessageCell::shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other) {
    if (&recognizer == panGesture_.get() || &other == panGesture_.get()) {
        // The velocity comes from the cell's own pan, whichever argument it was passed as, and the
        // direction is decided here with the same rule as in handlePan(). A pair without that pan
        // gets the answer of the last decision.
        const QPointF velocity = panGesture_->velocityInView(this);
        isHorizontalPan_ = std::abs(velocity.x()) > std::abs(velocity.y());
    }
    return !isHorizontalPan_;
}

void ORVMVMessageCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    QRectF frame = contentView()->frame();
    // With no swipe under way the shared offset is 0, so this also clears any shift left from the
    // cell's earlier use.
    frame.moveLeft(contentOffsetX_);
    contentView()->setFrame(frame);
}

void ORVMVMessageCell::orientationWillChange() {
    // Switching the recognizer off drops the pan in progress, and switching it on again lets the
    // next one start. The swipe's positions depend on the row width, which a rotation changes.
    panGesture_->setEnabled(false);
    panGesture_->setEnabled(true);
}
