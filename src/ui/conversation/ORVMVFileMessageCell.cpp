/*
 * Builds the row of a file message and keeps it in step with the upload. layoutContent works in a
 * fixed order: it fills and measures the texts, sizes the bubble from them, places the views by
 * that bubble, then sets up the tap and the veil. The veil copies the bubble's frame, so
 * layoutBubble must have run before it. While a message is neither sent nor failed, progress
 * notices call updateProgress, which moves the veil's edge without a new layout. heightForMessage
 * repeats the height sum without a cell and has to stay in line with layoutContent.
 */
#include "ui/conversation/ORVMVFileMessageCell.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVByteCount.h"
#include "foundation/ORVHelpers.h"
#include "foundation/ORVLookHelpers.h"
#include "model/ORVMVMessage.h"
#include "platform/kit/GradientView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Make.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/TextView.h"
#include "ui/conversation/ORVMVMessageCellDelegate.h"
#include "ui/conversation/ORVRoundedRectView.h"
#include "ui/conversation/ORVTextViewVendingMachine.h"

using namespace orv::platform::kit;

namespace {

constexpr double AvatarGap = 5;
// Icon, its left margin and the gap after it.
constexpr double NameX = ORVMVFileMessageCell::IconX + ORVMVFileMessageCell::IconSize + ORVMVFileMessageCell::IconGap;

// A text that is empty but not null counts as text and gets its box and hairline. layoutContent
// and heightForMessage share this test, so that they agree on the height.
bool hasText(const ORVMVMessage* row) {
    return row && !row->text().isNull();
}

} // namespace

ORVMVFileMessageCell::ORVMVFileMessageCell(QString reuseIdentifier, std::shared_ptr<ORVTextViewVendingMachine> vendingMachine)
    : ORVMVMessageCell(std::move(reuseIdentifier)), vendingMachine_(std::move(vendingMachine)) {}

ORVMVFileMessageCell::~ORVMVFileMessageCell() {
    // Ends the watch while the veil, a member of this cell, still exists.
    stopWatchingProgressNotifications();
}

void ORVMVFileMessageCell::setup() {
    ORVMVMessageCell::setup();
    messageTextLabel_ = vendingMachine_ ? vendingMachine_->newTextView() : ORVTextViewVendingMachine::newTextViewInternal();
    separatorView_ = make<View>();
    fileContainerView_ = make<View>();
    fileContainerView_->setBackgroundColor(Color::clear());
    filenameLabel_ = newTextViewWithFont(Font::boldSystem(16));
    sizeLabel_ = newTextViewWithFont(Font::system(14));
    fileIcon_ = make<ImageView>();
    fileIcon_->setFrame(QRectF(0, 0, IconSize, IconSize));
    // A template image is drawn in the tint color, which layoutContent sets anew for each message.
    fileIcon_->setImage(Image(OrvMessagingSdk::getImageFromResourceBundle(QStringLiteral("paperClip")))
            .withRenderingMode(ImageRenderingModeAlwaysTemplate));
    fileTapGesture_ = std::make_shared<TapGestureRecognizer>();
    // The cell owns the recognizer and with it the handler, so a strong pointer in the handler
    // would form a cycle and keep the cell alive. The recognizer is not attached here;
    // adjustTapGesture does that once the message is sent.
    const std::weak_ptr<View> weakSelf = weak_from_this();
    fileTapGesture_->setHandler([weakSelf](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizer::State::Ended) {
            return;
        }
        if (auto self = std::static_pointer_cast<ORVMVFileMessageCell>(weakSelf.lock())) {
            self->fileMessageTapped();
        }
    });
    // The veil goes in after these three, so that it covers the text, the hairline and the file
    // row.
    containerView()->addSubview(messageTextLabel_);
    containerView()->addSubview(separatorView_);
    containerView()->addSubview(fileContainerView_);
    // Framed to the bubble at every layout and notice: resizing with the container, which the
    // base cell sizes after this layout, would stretch it past the bubble.
    veil_.overlay()->setAutoresizingMask(ViewAutoresizingNone);
    containerView()->addSubview(veil_.overlay());
    fileContainerView_->addSubview(filenameLabel_);
    fileContainerView_->addSubview(sizeLabel_);
    fileContainerView_->addSubview(fileIcon_);
}

std::shared_ptr<TextView> ORVMVFileMessageCell::newTextViewWithFont(const Font& font) {
    auto view = make<TextView>();
    view->setTextContainerInset(EdgeInsets{0, 0, 0, 0});
    view->setBackgroundColor(Color::clear());
    view->setMaximumNumberOfLines(1);
    view->setLineBreakMode(LineBreakByTruncatingMiddle);
    view->setFont(font);
    view->setScrollEnabled(false);
    view->setEditable(false);
    view->setSelectable(false);
    view->setUserInteractionEnabled(false);
    return view;
}

void ORVMVFileMessageCell::layoutContent() {
    const auto row = message();
    const Color color = row && row->isFromCurrentUser() ? Color::white() : ORVExtraDarkGrayColor(true);
    // NameX is 15 + 26 + 9 = 50, so a maximum width of 250 leaves 200 for the name and the size.
    const QSizeF limit(messageMaxWidth() - NameX, FileRowHeight);

    filenameLabel_->setTextColor(color);
    filenameLabel_->setText(ORVFilenameForURL(row ? row->mediaUrl() : QString()));
    const QSizeF name = filenameLabel_->sizeThatFits(limit);
    sizeLabel_->setTextColor(color);

    QSizeF textBox(0, 0);
    double textHeight = 0;
    double separatorHeight = 0;
    if (hasText(row.get())) {
        ORVTextViewVendingMachine::setTextForMessage(row.get(), *messageTextLabel_, accentColor(), userMessageTextColor());
        const QSizeF text = vendingMachine_
            ? vendingMachine_->sizeForMessage(row.get(), messageMaxWidth(), messageTextLabel_.get())
            : QSizeF(0, 0);
        textHeight = text.height();
        // A text of 220 by 40 gives a box of 240 by 58.
        textBox = QSizeF(text.width() + 2 * TextInsetX, text.height() + 2 * TextInsetY);
        messageTextLabel_->setTextColor(color);
        messageTextLabel_->setHidden(false);
        separatorView_->setHidden(false);
        separatorView_->setBackgroundColor(color.withAlpha(0.3));
        separatorHeight = 1;
    } else {
        // The view does not clip: the previous row's text must not show through.
        messageTextLabel_->setText(QString());
        messageTextLabel_->setFrame(QRectF());
        // The empty frame does more than hide the line: the file row is placed at the separator's
        // bottom, which has to be 0 when there is no text.
        separatorView_->setFrame(QRectF());
        messageTextLabel_->setHidden(true);
        separatorView_->setHidden(true);
    }

    // A missing, zero or negative size gives an empty string, and the name then stands alone in
    // the row.
    const std::optional<qint64> bytes = row ? row->mediaSize() : std::nullopt;
    const QString sizeText = bytes && *bytes >= 1 ? ORVByteCountString(*bytes) : QString();
    sizeLabel_->setText(sizeText);
    const QSizeF size = sizeText.isEmpty() ? QSizeF(0, 0) : sizeLabel_->sizeThatFits(limit);

    // The wider of the text box and the file row wins. A name of 120 and a size of 40 need 50 +
    // 120 + 9 = 179, so with a text box of 240 the bubble is 240 wide.
    const double width = std::max(textBox.width(), NameX + std::max(name.width(), size.width()) + RightMargin);
    const double height = textBox.height() + separatorHeight + FileRowHeight;
    layoutBubble(QRectF(0, 0, width, height));
    const QRectF bubble = bubbleView()->frame();

    if (hasText(row.get())) {
        // The height includes the lower inset, so the frame's bottom is where the hairline starts:
        // 9 + 40 + 9 = 58 for a text 40 high. The hairline then ends at 59 and the file row at
        // 119, which equals the height computed above.
        messageTextLabel_->setFrame(
            QRectF(bubble.x() + TextInsetX, TextInsetY, width - 2 * TextInsetX, textHeight + TextInsetY));
        separatorView_->setFrame(QRectF(bubble.x() + TextInsetX, messageTextLabel_->frame().bottom(),
            width - 2 * TextInsetX, separatorHeight));
    }
    fileContainerView_->setFrame(QRectF(bubble.x(), separatorView_->frame().bottom(), width, FileRowHeight));

    fileIcon_->setTintColor(color);
    adjustFileIcon();
    const double middle = FileRowHeight / 2;
    // A name 20 high starts at 30 - 10 = 20 when alone, which centers it. With a size it moves up
    // to 10, and the size starts at the middle, 30.
    if (sizeText.isEmpty()) {
        filenameLabel_->setFrame(QRectF(NameX, middle - name.height() / 2, name.width(), name.height()));
        sizeLabel_->setFrame(QRectF(NameX, middle, 0, 0));
    } else {
        filenameLabel_->setFrame(QRectF(NameX, middle - name.height(), name.width(), name.height()));
        sizeLabel_->setFrame(QRectF(NameX, middle, size.width(), size.height()));
    }
    adjustTapGesture();
    // Comes after layoutBubble because the veil takes over the bubble's frame.
    adjustProgressOverlay();
}

void ORVMVFileMessageCell::layoutBubble(const QRectF& frame) {
    const auto row = message();
    const bool besideAvatar = row && !row->isFromCurrentUser() && !userImage().isNull();
    double height = frame.bottom();
    // The bubble is at least as tall as the avatar: one 80 high stretches a 60-point file row's
    // bubble to 80, while the content stays at the top.
    if (besideAvatar) {
        height = std::max(height, userImageViewSize().height());
    }
    const double x = besideAvatar ? userImageViewSize().width() + AvatarGap : 0;
    bubbleView()->setHidden(false);
    bubbleView()->setFrame(QRectF(x, 0, frame.width(), height));
}

void ORVMVFileMessageCell::adjustFileIcon() {
    // Centers the icon in the row: 60 / 2 - 26 / 2 puts its top at 17.
    fileIcon_->setFrame(QRectF(IconX, FileRowHeight * 0.5 - IconSize * 0.5, IconSize, IconSize));
    fileIcon_->setBackgroundColor(Color::clear());
}

void ORVMVFileMessageCell::adjustTapGesture() {
    // Removed first in every case, so that repeated layouts do not attach it twice and a cell
    // reused for an unsent message loses it.
    fileContainerView_->removeGestureRecognizer(fileTapGesture_.get());
    const auto row = message();
    if (row && row->sent()) {
        fileContainerView_->addGestureRecognizer(fileTapGesture_);
    }
}

void ORVMVFileMessageCell::adjustProgressOverlay() {
    const auto row = message();
    // Neither sent nor failed means still on its way. Any other state, no message included, takes
    // the other branch, which also clears what a reused cell kept from its former message.
    if (row && !row->sent() && !row->failed()) {
        veil_.mask()->setHidden(false);
        veil_.overlay()->setFrame(bubbleView()->frame());
        veil_.mask()->setBounds(QRectF(QPointF(0, 0), bubbleView()->frame().size()));
        watchProgressNotifications();
        // The veil's edge follows the current share at once; notices slide it from there.
        updateProgress(false);
    } else {
        stopWatchingProgressNotifications();
        veil_.overlay()->setFrame(QRectF());
        veil_.mask()->setBounds(QRectF());
        veil_.mask()->setHidden(true);
    }
}

// Takes the bubble's frame again on each call, so the veil fits even if the bubble has changed
// since the last notice. Progress is held between 0 and 1: a share of 0.25 in a bubble 200 wide
// puts the edge at 50, and a share above 1 stops at the right end.
void ORVMVFileMessageCell::updateProgress(bool animated) {
    const QRectF bubble = bubbleView()->frame();
    veil_.overlay()->setFrame(bubble);
    veil_.mask()->setBounds(QRectF(QPointF(0, 0), bubble.size()));
    const auto row = message();
    const double progress = row ? std::clamp(row->progress(), 0.0, 1.0) : 0.0;
    veil_.moveEdge(progress * bubble.width(), animated);
}

void ORVMVFileMessageCell::watchProgressNotifications() {
    const auto row = message();
    const std::weak_ptr<View> weakSelf = weak_from_this();
    // The handler uses the default argument, so notices animate the edge. Its weak pointer makes a
    // notice that comes after the cell is gone do nothing.
    veil_.watch(row.get(), [weakSelf] {
        if (auto self = std::static_pointer_cast<ORVMVFileMessageCell>(weakSelf.lock())) {
            self->updateProgress();
        }
    });
}

void ORVMVFileMessageCell::stopWatchingProgressNotifications() {
    veil_.stopWatching();
}

void ORVMVFileMessageCell::fileMessageTapped() {
    // Read at the time of the tap, so the address belongs to the message the cell shows now.
    // Without a message or a delegate the tap is dropped.
    const auto row = message();
    if (!row) {
        return;
    }
    if (auto delegate = this->delegate().lock()) {
        delegate->didSelectMediaUrl(*this, row->mediaUrl());
    }
}

double ORVMVFileMessageCell::heightForMessage(const ORVMVMessage* message, ORVTextViewVendingMachine& vendingMachine,
    double maxWidth) {
    if (!hasText(message)) {
        return FileRowHeight;
    }
    // A text 40 high gives 40 + 60 + 18 + 1 = 119, the same sum as in layoutContent; the last 1 is
    // the hairline.
    return vendingMachine.sizeForMessage(message, maxWidth).height() + FileRowHeight + 2 * TextInsetY + 1;
}
