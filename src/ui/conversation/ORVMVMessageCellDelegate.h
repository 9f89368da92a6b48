#pragma once

#include "model/ORVMessageAction.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class ORVMVMessage;
class ORVMVMessageCell;
class ORVMVMessageInputView;
class ORVMessageItemView;

//! What the messaging view hears from its composer and cells. Every method is optional: the
//! defaults answer "does not answer" (nullopt) or do nothing. Main thread.
class ORVMVMessagingDelegate {
public:
    virtual ~ORVMVMessagingDelegate() = default;

    //! Send was tapped; false leaves the text in place and sends nothing.
    virtual std::optional<bool> shouldSendMessage(ORVMVMessageInputView&, const QString& /*text*/) { return std::nullopt; }
    //! After the composer emptied its text view.
    virtual void didSendMessage(ORVMVMessageInputView&, const QString& /*text*/) {}
    virtual void messageInputViewDidSelectMediaButton(ORVMVMessageInputView&) {}
    //! Whether the composer shows its media button; no answer counts as yes.
    virtual std::optional<bool> shouldDisplayMediaButton() { return std::nullopt; }
    //! The user tapped an own message that failed to send.
    virtual void retryMessage(const std::shared_ptr<ORVMVMessage>& /*message*/, ORVMVMessageCell& /*cell*/) {}
    virtual void didReachTopOfMessages() {}
    virtual void tableViewDidLoad() {}
};

//! What the cells tell the messaging view. Every method is optional.
class ORVMVMessageCellDelegate : public ORVMVMessagingDelegate {
public:
    //! The photo cell's image was tapped.
    virtual void messageCellDidTapMedia(ORVMVMessageCell&) {}
    //! A card's image was tapped (a null image when not loaded yet).
    virtual void didTapImage(ORVMVMessageCell&, const QImage& /*image*/, ORVMessageItemView* /*itemView*/) {}
    //! A link in a message text was tapped. Answering true takes the link over; the default
    //! does not, and the link then opens outside the application.
    virtual bool didSelectLink(ORVMVMessageCell&, const QUrl& /*url*/) { return false; }
    //! The file row was tapped.
    virtual void didSelectMediaUrl(ORVMVMessageCell&, const QString& /*mediaUrl*/) {}
    //! An action button was tapped.
    virtual void didSelectAction(ORVMVMessageCell&, const ORVMessageActionPtr& /*action*/) {}
};
