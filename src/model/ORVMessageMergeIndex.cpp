#include "model/ORVMessageMergeIndex.h"

#include "model/ORVMessage.h"

ORVMessageMergeIndex::ORVMessageMergeIndex(const QList<MessagePtr>& messages) {
    byId_.reserve(messages.size());
    byText_.reserve(messages.size());
    for (const auto& message : messages) {
        add(message);
    }
}

bool ORVMessageMergeIndex::containsEqual(const MessagePtr& message) const {
    if (!message) {
        return false;
    }
    const auto equalIn = [&message](const QHash<QString, QList<MessagePtr>>& table, const QString& key) {
        const auto it = table.constFind(key);
        if (it == table.constEnd()) {
            return false;
        }
        for (const auto& held : *it) {
            if (held == message || held->isEqual(*message)) {
                return true;
            }
        }
        return false;
    };
    const QString id = message->messageId();
    if (!id.isEmpty()) {
        // Held messages with an identifier can only match by it; those without one by text.
        return equalIn(byId_, id) || equalIn(withoutIdByText_, message->text());
    }
    return equalIn(byText_, message->text());
}

void ORVMessageMergeIndex::add(const MessagePtr& message) {
    if (!message) {
        return;
    }
    const QString id = message->messageId();
    const QString text = message->text();
    byText_[text].append(message);
    if (id.isEmpty()) {
        withoutIdByText_[text].append(message);
    } else {
        byId_[id].append(message);
    }
}

bool ORVMessageMergeIndex::appendIfAbsent(QList<MessagePtr>& list, const MessagePtr& message) {
    if (!message || containsEqual(message)) {
        return false;
    }
    list.append(message);
    add(message);
    return true;
}
