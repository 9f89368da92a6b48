#pragma once

#include "platform/kit/Font.h"
#include "ui/conversation/ORVMVMessageCell.h"
#include "ui/conversation/ORVUploadProgressVeil.h"

#include <memory>

class ORVTextViewVendingMachine;

namespace orv::platform::kit {
class GradientView;
class ImageView;
class TapGestureRecognizer;
class TextView;
}

//! A file message: the text when there is one, a hairline, and a 60-point file row with a
//! paper clip, the file name (cut in the middle) and its size in the platform's decimal units.
//! A tap on a sent file's row hands its address to the delegate. While the file uploads, a white
//! veil covers the part of the bubble not yet sent and slides off with the progress. Main
//! thread only.
class ORVMVFileMessageCell : public ORVMVMessageCell {
public:
    inline static const QString ReuseIdentifier = QStringLiteral("fileCell");
    static constexpr double FileRowHeight = 60;
    static constexpr double IconX = 15;
    static constexpr double IconSize = 26;
    static constexpr double IconGap = 9;
    static constexpr double RightMargin = 9;
    static constexpr double TextInsetX = 10;
    static constexpr double TextInsetY = 9;

    ORVMVFileMessageCell(QString reuseIdentifier, std::shared_ptr<ORVTextViewVendingMachine> vendingMachine);
    ~ORVMVFileMessageCell() override;
    void setup() override;

    orv::platform::kit::TextView* messageTextLabel() const { return messageTextLabel_.get(); }
    orv::platform::kit::View* separatorView() const { return separatorView_.get(); }
    orv::platform::kit::View* fileContainerView() const { return fileContainerView_.get(); }
    orv::platform::kit::TextView* filenameLabel() const { return filenameLabel_.get(); }
    orv::platform::kit::TextView* sizeLabel() const { return sizeLabel_.get(); }
    orv::platform::kit::ImageView* fileIcon() const { return fileIcon_.get(); }
    orv::platform::kit::View* progressOverlay() const { return veil_.overlay().get(); }
    orv::platform::kit::GradientView* progressOverlayMask() const { return veil_.mask().get(); }
    orv::platform::kit::TapGestureRecognizer* fileTapGesture() const { return fileTapGesture_.get(); }
    bool isWatchingProgress() const { return veil_.isWatching(); }

    //! A one-line, read-only, non-interactive text view cut in the middle, without insets.
    static std::shared_ptr<orv::platform::kit::TextView> newTextViewWithFont(const orv::platform::kit::Font& font);

    void layoutContent() override;
    //! The bubble around a content frame, beside the avatar for another author's message.
    void layoutBubble(const QRectF& frame);
    void adjustFileIcon();
    //! The row reacts to taps only once the message is sent.
    void adjustTapGesture();
    void adjustProgressOverlay();
    void fileMessageTapped();
    void updateProgress(bool animated = true);
    void watchProgressNotifications();
    void stopWatchingProgressNotifications();

    //! The bubble's height without a cell: text height + 79 with text, else the file row's 60.
    static double heightForMessage(const ORVMVMessage* message, ORVTextViewVendingMachine& vendingMachine, double maxWidth);

private:
    std::shared_ptr<ORVTextViewVendingMachine> vendingMachine_;
    std::shared_ptr<orv::platform::kit::TextView> messageTextLabel_;
    std::shared_ptr<orv::platform::kit::View> separatorView_;
    std::shared_ptr<orv::platform::kit::View> fileContainerView_;
    std::shared_ptr<orv::platform::kit::TextView> filenameLabel_;
    std::shared_ptr<orv::platform::kit::TextView> sizeLabel_;
    std::shared_ptr<orv::platform::kit::ImageView> fileIcon_;
    std::shared_ptr<orv::platform::kit::TapGestureRecognizer> fileTapGesture_;
    ORVUploadProgressVeil veil_;
};
