/*
 * Turns a stored conversation into the texts, badge and avatar of one list row. The mapping
 * function picks title, preview and avatar with their fallbacks and passes them to
 * initWithDisplayName, which normalises them. The row then reports avatar and relative-date
 * changes through blocks, which have to be set before the work that calls them starts. Equality
 * and hash cover what the row displays, not which conversation it belongs to.
 */
#include "ui/screens/ORVConversationViewModel.h"

#include "engine/OrvMessagingSdk.h"
#include "foundation/ORVImageLoader.h"
#include "foundation/ORVLocalization.h"
#include "model/ORVConversation.h"
#include "model/ORVConversationJson.h"
#include "model/ORVMessage.h"
#include "model/ORVUser.h"

#include <QHash>

using orv::model::identifiersMatch;

namespace {

QString localized(const char* key) {
    return ORVLocalization::localizedStringForKey(QString::fromUtf8(key));
}

// Texts that both rows must have: a missing one never equals another missing one.
bool presentAndEqual(const QString& a, const QString& b) {
    // The null checks are needed because Qt's == treats a null string as equal to an empty one and
    // to another null.
    return !a.isNull() && !b.isNull() && a == b;
}

size_t hashOf(const QString& text) {
    // Zero leaves an XOR unchanged, so a missing text adds nothing to the row's hash.
    return text.isNull() ? 0 : qHash(text);
}

} // namespace

std::shared_ptr<ORVConversationViewModel> ORVConversationViewModel::initWithDisplayName(
    const QString& displayName, const QString& conversationId, const QDateTime& lastUpdated,
    const QString& lastMessage, const QString& avatarURLString, quint64 unreadCount, const QString& /*appName*/) {
    // Shared ownership from the start lets the timer and image callbacks hold the row weakly.
    auto row = std::make_shared<ORVConversationViewModel>();
    row->displayName_ = displayName;
    row->conversationId_ = conversationId;
    row->lastUpdated_ = lastUpdated;
    // Turned into an empty but non-null text, because equality treats null as never matching and
    // two rows without a message could not be equal.
    row->lastMessage_ = lastMessage.isNull() ? QStringLiteral("") : lastMessage;
    row->avatarURLString_ = avatarURLString;
    row->unreadCount_ = unreadCount;
    // The badge stays one digit wide plus a sign: 0 gives "0", 8 gives "8", and 9 or more gives
    // "9+". The exact count is kept separately.
    row->formattedUnreadCount_ = unreadCount > 8 ? localized("9+") : QString::number(unreadCount);
    row->imageLoader_ = OrvMessagingSdk::avatarImageLoader();
    return row;
}

ORVConversationViewModel::ORVConversationViewModel() = default;
ORVConversationViewModel::~ORVConversationViewModel() = default;

QString ORVConversationViewModel::formattedLastUpdated() const {
    // The text is worked out on each call against the current time and never stored. A missing
    // date gives an empty, non-null text, so undated rows can still be equal.
    return lastUpdated_.isValid() ? relativeDateAsString(lastUpdated_) : QStringLiteral("");
}

void ORVConversationViewModel::loadAvatarWithImageLoader(const std::shared_ptr<ORVImageLoader>& imageLoader) {
    if (avatarURLString_.isEmpty() || !imageLoader) {
        return;
    }
    const QImage cached = imageLoader->cachedImageForUrl(avatarURLString_);
    if (!cached.isNull()) {
        // A cached image is reported before this method returns, so the block has to be set
        // beforehand.
        if (avatarChangedBlock_) {
            avatarChangedBlock_(cached);
        }
        return;
    }
    imageLoader->loadImageForUrl(avatarURLString_, [weak = weak_from_this()](const QImage& image) {
        const auto self = weak.lock();
        // The block is looked up when the image arrives, so a replaced block gets it. A null image
        // is dropped, leaving the current avatar in place.
        if (self && !image.isNull() && self->avatarChangedBlock_) {
            self->avatarChangedBlock_(image);
        }
    });
}

void ORVConversationViewModel::startTemporalUpdates() {
    // Starting again replaces the previous timer, so a row never holds two.
    timer_ = std::make_unique<orv::platform::Timer>();
    timer_->start(
        ORVConversationViewModelTemporalUpdateIntervalMs,
        [weak = weak_from_this()] {
            const auto self = weak.lock();
            // The tick carries no text; the listener calls formattedLastUpdated() to get the fresh
            // one.
            if (self && self->formattedLastUpdatedChangedBlock_) {
                self->formattedLastUpdatedChangedBlock_();
            }
        },
        true);
}

void ORVConversationViewModel::stopTemporalUpdates() {
    timer_.reset();
}

bool ORVConversationViewModel::hasTemporalUpdates() const {
    return timer_ && timer_->isActive();
}

bool ORVConversationViewModel::isEqualToConversationViewModel(const ORVConversationViewModel& other) const {
    // Needed for correctness, not just speed: a row with a null avatar URL would otherwise be
    // unequal to itself.
    if (this == &other) {
        return true;
    }
    return presentAndEqual(displayName_, other.displayName_) &&
           presentAndEqual(formattedLastUpdated(), other.formattedLastUpdated()) &&
           presentAndEqual(formattedUnreadCount_, other.formattedUnreadCount_) &&
           presentAndEqual(lastMessage_, other.lastMessage_) && unreadCount_ == other.unreadCount_ &&
           presentAndEqual(avatarURLString_, other.avatarURLString_);
}

size_t ORVConversationViewModel::hash() const {
    // Uses the same fields as the comparison, so equal rows hash alike. The relative date is among
    // them, so a row's hash can change as time passes.
    return hashOf(displayName_) ^ hashOf(formattedLastUpdated()) ^ hashOf(formattedUnreadCount_) ^
           hashOf(lastMessage_) ^ hashOf(avatarURLString_) ^ size_t(unreadCount_);
}

// MARK: Mapping

std::shared_ptr<ORVConversationViewModel> ORVConversationViewModelForConversation(
    const ORVConversation& conversation, const QString& appAvatarURLString, const QString& appName,
    const QList<std::shared_ptr<ORVUser>>& users) {
    const auto messages = conversation.messages();
    QString preview;
    if (!messages.isEmpty() && messages.last()) {
        // Without a user the id passed on is null, and the message's own flag is then the main
        // sign that the user wrote it.
        const auto user = conversation.user();
        preview = ORVBuildLastMessage(*messages.last(), appName, users, user ? user->userId() : QString());
    } else {
        preview = localized("No Messages");
    }

    QString title = conversation.displayName();
    if (title.isEmpty()) {
        // A row always has a title: the conversation's name, else the app's name, else the
        // localized "Messages".
        title = appName.isEmpty() ? localized("Messages") : appName;
    }
    const QString icon = conversation.iconUrl();
    // Only a null icon falls back to the app's avatar. An empty one is kept, and
    // loadAvatarWithImageLoader then loads nothing.
    const QString avatar = icon.isNull() ? appAvatarURLString : icon;
    return ORVConversationViewModel::initWithDisplayName(title, conversation.conversationId(),
                                                         conversation.lastUpdatedAt(), preview, avatar,
                                                         conversation.unreadCount(), appName);
}

QString ORVBuildLastMessage(const ORVMessage& message, const QString& defaultName,
                            const QList<std::shared_ptr<ORVUser>>& users, const QString& currentUserId) {
    // Stays in use when the message has no display name or its author is not among the users.
    QString name = defaultName;
    if (!message.displayName().isNull()) {
        // The flag is not archived: a stored message is the user's own when its author is.
        if (message.isFromCurrentUser() || identifiersMatch(message.userId(), currentUserId)) {
            name = localized("You");
        } else {
            for (const auto& user : users) {
                if (user && identifiersMatch(user->userId(), message.userId())) {
                    // May be empty, which the two endings below handle differently: a text drops
                    // the prefix, other types use the default name.
                    name = user->firstName();
                    break;
                }
            }
        }
    }

    const QString type = message.type();
    if (type == ORVMessageTypeText) {
        // With the name "Ann" and the text "Hi" this gives "Ann: Hi"; without a name it gives just
        // "Hi", with no stray colon.
        return name.isEmpty() ? message.text() : name + QStringLiteral(": ") + message.text();
    }
    QString key;
    if (type == ORVMessageTypeImage) {
        key = QStringLiteral("%@ sent an image");
    } else if (type == ORVMessageTypeFile) {
        key = QStringLiteral("%@ sent a file");
    } else if (type == QStringLiteral("form")) {
        key = QStringLiteral("%@ sent a form");
    } else {
        // Catches every type not named above, so an unfamiliar one still gets a preview. With no
        // name at all, trimming removes the space left in front: "sent a message".
        key = QStringLiteral("%@ sent a message");
    }
    // An author without a first name is named as the app is.
    return ORVLocalizedStringWithFormat(key, {name.isEmpty() ? defaultName : name}).trimmed();
}
