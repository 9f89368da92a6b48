#include "model/ORVMessageMergeIndex.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Forgets one pair of the key and the message.
template <class Table, class Key>
void removeOne(Table& table, const Key& key, const ORVMessage* message) {
    for (auto it = table.find(key); it != table.end() && it.key() == key; ++it) {
        if (it->message.get() == message) {
            table.erase(it);
            return;
        }
    }
}

} // namespace

ORVMessageMergeIndex::ORVMessageMergeIndex() : generation_(ORVMessage::identityGeneration()) {}

ORVMessageMergeIndex::ORVMessageMergeIndex(const QList<MessagePtr>& messages) : ORVMessageMergeIndex() {
    byId_.reserve(messages.size() + 128);
    for (const auto& message : messages) {
        add(message);
    }
}

bool ORVMessageMergeIndex::isCurrent() const {
    return generation_ == ORVMessage::identityGeneration();
}

bool ORVMessageMergeIndex::containsEqual(const MessagePtr& message) const {
    return message && containsEqual(message->identity());
}

bool ORVMessageMergeIndex::containsEqual(const ORVMessageIdentity& identity) const {
    const auto equalIn = [&](const Table& table, const QString& text) {
        if (table.isEmpty()) {
            return false;
        }
        const Key key(text);
        for (auto it = table.constFind(key); it != table.constEnd() && it.key() == key; ++it) {
            if (it->identity.isEqual(identity, true)) {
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
        byText_->reserve(byId_.size() + withoutIdByText_.size());
        for (const Table* table : {&byId_, &withoutIdByText_}) {
            for (const Held& held : *table) {
                byText_->insert(Key(held.identity.text), held);
            }
        }
    }
    return equalIn(*byText_, identity.text);
}

bool ORVMessageMergeIndex::appendIfAbsent(const MessagePtr& message) {
    if (!message) {
        return false;
    }
    // A held message is equal to itself, so it is found like any other.
    ORVMessageIdentity identity = message->indexedIdentity();
    if (containsEqual(identity)) {
        return false;
    }
    insert(message, std::move(identity));
    return true;
}

void ORVMessageMergeIndex::add(const MessagePtr& message) {
    if (message) {
        insert(message, message->indexedIdentity());
    }
}

void ORVMessageMergeIndex::insert(const MessagePtr& message, ORVMessageIdentity identity) {
    if (byText_) {
        byText_->insert(Key(identity.text), Held{message, identity});
    }
    if (identity.messageId.isNull()) {
        const Key text(identity.text);
        withoutIdByText_.insert(text, Held{message, std::move(identity)});
    } else {
        const Key id(identity.messageId);
        byId_.insert(id, Held{message, std::move(identity)});
    }
}

void ORVMessageMergeIndex::remove(const MessagePtr& message) {
    if (!message) {
        return;
    }
    // While current, the message still holds what its snapshot was filed under.
    const ORVMessageIdentity identity = message->identity();
    if (byText_) {
        removeOne(*byText_, Key(identity.text), message.get());
    }
    if (identity.messageId.isNull()) {
        removeOne(withoutIdByText_, Key(identity.text), message.get());
    } else {
        removeOne(byId_, Key(identity.messageId), message.get());
    }
}

qint64 ORVMessageMergeIndex::dateKey(const MessagePtr& message) {
    const QDateTime date = message ? message->date() : QDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

void ORVMessageMergeIndex::sortByDate(QList<MessagePtr>& messages) {
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(static_cast<size_t>(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        order.emplace_back(dateKey(messages.at(i)), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<MessagePtr> sorted;
    sorted.reserve(messages.size());
    for (const auto& entry : order) {
        sorted.append(messages.at(entry.second));
    }
    messages = std::move(sorted);
}
