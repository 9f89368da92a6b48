#include "model/ORVMessageMergeIndex.h"

#include <algorithm>
#include <limits>

ORVMessageMergeIndex::ORVMessageMergeIndex(const QList<MessagePtr>& messages) {
    entries_.reserve(static_cast<size_t>(messages.size()) + 128);
    byId_.reserve(messages.size() + 128);
    for (const auto& message : messages) {
        if (message) {
            add(message, message->identity());
        }
    }
}

bool ORVMessageMergeIndex::containsEqual(const ORVMessageIdentity& identity) const {
    const auto equalIn = [&](const QMultiHash<QString, qsizetype>& table, const QString& key) {
        for (auto it = table.constFind(key); it != table.constEnd() && it.key() == key; ++it) {
            if (entries_[static_cast<size_t>(it.value())].identity.isEqual(identity, true)) {
                return true;
            }
        }
        return false;
    };
    if (!identity.messageId.isNull()) {
        // Held messages with an identifier can only match by it; those without one by text.
        return equalIn(byId_, identity.messageId) || equalIn(withoutIdByText_, identity.text);
    }
    if (!byText_) {
        byText_.emplace();
        byText_->reserve(size());
        for (qsizetype i = 0; i < size(); ++i) {
            byText_->insert(entries_[static_cast<size_t>(i)].identity.text, i);
        }
    }
    return equalIn(*byText_, identity.text);
}

bool ORVMessageMergeIndex::appendIfAbsent(const MessagePtr& message) {
    if (!message) {
        return false;
    }
    ORVMessageIdentity identity = message->identity();
    if (containsEqual(identity)) {
        return false;
    }
    add(message, std::move(identity));
    return true;
}

void ORVMessageMergeIndex::add(const MessagePtr& message, ORVMessageIdentity identity) {
    const qsizetype index = size();
    if (byText_) {
        byText_->insert(identity.text, index);
    }
    if (identity.messageId.isNull()) {
        withoutIdByText_.insert(identity.text, index);
    } else {
        byId_.insert(identity.messageId, index);
    }
    const qint64 dateMs =
        identity.date.isValid() ? identity.date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    entries_.push_back({message, std::move(identity), dateMs});
}

QList<ORVMessageMergeIndex::MessagePtr> ORVMessageMergeIndex::messages() const {
    QList<MessagePtr> result;
    result.reserve(size());
    for (const auto& entry : entries_) {
        result.append(entry.message);
    }
    return result;
}

QList<ORVMessageMergeIndex::MessagePtr> ORVMessageMergeIndex::sortedByDate() const {
    std::vector<const Entry*> order;
    order.reserve(entries_.size());
    for (const auto& entry : entries_) {
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->dateMs < b->dateMs; });
    QList<MessagePtr> result;
    result.reserve(size());
    for (const Entry* entry : order) {
        result.append(entry->message);
    }
    return result;
}
