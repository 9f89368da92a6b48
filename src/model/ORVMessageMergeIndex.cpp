/*
 * Finds out by hashing whether an equal message is held, so full comparison is left to messages
 * whose identifier hash or text hash agrees. A message is filed by identifier or, without one, by
 * text, and a third table of all messages by text is built when first needed. Asking, adding and
 * removing all start by turning the message's identity into a Filing, whose hashes pick the slots.
 * Tables keep bare pointers, and removal searches by the present identity, so it depends on
 * isCurrent().
 */
#include "model/ORVMessageMergeIndex.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

void ORVMessageMergeIndex::Table::reserve(qsizetype count) {
    size_t capacity = 16;
    // A power of two lets hash & mask_ replace a modulo. The loop asks for twice the count plus
    // two: a count of 20 needs 42 slots, so 16 doubles to 32 and then 64.
    while (capacity < static_cast<size_t>(count) * 2 + 2) {
        capacity *= 2;
    }
    if (capacity <= slots_.size()) {
        return;
    }
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    mask_ = capacity - 1;
    filled_ = 0;
    // Only live entries move, so removed markers vanish here and place() counts filled_ anew.
    // live_ is unchanged, as the same messages are held.
    for (const Slot& slot : old) {
        if (slot.message && slot.message != removed()) {
            place(slot.hash, slot.message);
        }
    }
}

// Probes linearly to the first empty or removed slot without looking for the same message, so a
// repeated message takes a slot of its own. live_ is the caller's to count, because reserve()
// places messages that are counted already.
void ORVMessageMergeIndex::Table::place(size_t hash, const ORVMessage* message) {
    size_t i = hash & mask_;
    while (slots_[i].message && slots_[i].message != removed()) {
        i = (i + 1) & mask_;
    }
    if (!slots_[i].message) {
        ++filled_;
    }
    slots_[i] = {hash, message};
}

template <class Test>
bool ORVMessageMergeIndex::Table::anyWith(size_t hash, const Test& test) const {
    // Also covers a table that was never filled, whose slots_ is empty and must not be indexed.
    if (live_ == 0) {
        return false;
    }
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        // An empty slot ends the search, but a removed one must be passed, since a message with
        // this hash may have been placed beyond it.
        if (!slot.message) {
            return false;
        }
        if (slot.message != removed() && slot.hash == hash && test(*slot.message)) {
            return true;
        }
    }
}

void ORVMessageMergeIndex::Table::insert(size_t hash, const ORVMessage* message) {
    // At most half the slots in use, removed ones included, so every probe ends soon.
    if (static_cast<size_t>(filled_ + 1) * 2 > slots_.size()) {
        reserve(std::max<qsizetype>(live_ + 1, live_ * 2));
    }
    place(hash, message);
    ++live_;
}

void ORVMessageMergeIndex::Table::take(size_t hash, const ORVMessage* message) {
    if (live_ == 0) {
        return;
    }
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (!slot.message) {
            return;
        }
        if (slot.hash == hash && slot.message == message) {
            // Marked instead of emptied, or probes for messages placed beyond this slot would stop
            // here too early.
            slot.message = removed();
            --live_;
            return;
        }
    }
}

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
    return message && containsEqual(filingOf(message->identity()));
}

ORVMessageMergeIndex::Filing ORVMessageMergeIndex::filingOf(ORVMessageIdentity identity) {
    Filing filing;
    // Both hashes are taken before the move below empties identity.
    filing.textHash = qHash(identity.text);
    if (!identity.messageId.isNull()) {
        filing.idHash = qHash(identity.messageId);
    }
    filing.identity = std::move(identity);
    return filing;
}

// Fills a mutable member from const questions, so even containsEqual() needs outside locking when
// threads share an index.
const ORVMessageMergeIndex::Table& ORVMessageMergeIndex::byText() const {
    if (!byText_) {
        byText_.emplace();
        byText_->reserve(byId_.size() + withoutIdByText_.size());
        const auto file = [this](const ORVMessage* held) { byText_->insert(qHash(held->text()), held); };
        byId_.forEach(file);
        withoutIdByText_.forEach(file);
    }
    return *byText_;
}

bool ORVMessageMergeIndex::containsEqual(const Filing& filing) const {
    const ORVMessageIdentity& identity = filing.identity;
    const auto equal = [&identity](const ORVMessage& held) { return held.identity().isEqual(identity, true); };
    if (!identity.messageId.isNull()) {
        // Held messages with an identifier can only match by it; those without one by text.
        return byId_.anyWith(filing.idHash, equal) || withoutIdByText_.anyWith(filing.textHash, equal);
    }
    return byText().anyWith(filing.textHash, equal);
}

bool ORVMessageMergeIndex::appendIfAbsent(const MessagePtr& message) {
    if (!message) {
        return false;
    }
    // A held message is equal to itself, so it is found like any other.
    const Filing filing = filingOf(message->indexedIdentity());
    if (containsEqual(filing)) {
        return false;
    }
    insert(message, filing);
    return true;
}

std::vector<bool> ORVMessageMergeIndex::appendEachIfAbsent(const QList<MessagePtr>& messages) {
    std::vector<Filing> filings;
    filings.reserve(static_cast<size_t>(messages.size()));
    for (const auto& message : messages) {
        // A null message keeps a blank filing, so that filings, messages and added share one
        // numbering.
        Filing& filing = filings.emplace_back();
        if (!message) {
            continue;
        }
        filing = filingOf(message->indexedIdentity());
        // Where the questions and the filing below read first.
        if (filing.identity.messageId.isNull()) {
            byText().prefetch(filing.textHash);
            withoutIdByText_.prefetch(filing.textHash);
        } else {
            byId_.prefetch(filing.idHash);
            if (!withoutIdByText_.isEmpty()) {
                withoutIdByText_.prefetch(filing.textHash);
            }
            if (byText_) {
                byText_->prefetch(filing.textHash);
            }
        }
    }
    std::vector<bool> added(filings.size(), false);
    // Questions and insertions alternate, so two equal new messages in one list give true, then
    // false.
    for (size_t i = 0; i < filings.size(); ++i) {
        const MessagePtr& message = messages.at(static_cast<qsizetype>(i));
        if (message && !containsEqual(filings[i])) {
            insert(message, filings[i]);
            added[i] = true;
        }
    }
    return added;
}

void ORVMessageMergeIndex::add(const MessagePtr& message) {
    if (message) {
        insert(message, filingOf(message->indexedIdentity()));
    }
}

void ORVMessageMergeIndex::insert(const MessagePtr& message, const Filing& filing) {
    if (byText_) {
        byText_->insert(filing.textHash, message.get());
    }
    if (filing.identity.messageId.isNull()) {
        withoutIdByText_.insert(filing.textHash, message.get());
    } else {
        byId_.insert(filing.idHash, message.get());
    }
}

// Takes one filing from each table the message is in, so a message added twice is still found
// after one removal.
void ORVMessageMergeIndex::remove(const MessagePtr& message) {
    if (!message) {
        return;
    }
    // While current, the message still holds what it was filed under.
    const Filing filing = filingOf(message->identity());
    if (byText_) {
        byText_->take(filing.textHash, message.get());
    }
    if (filing.identity.messageId.isNull()) {
        withoutIdByText_.take(filing.textHash, message.get());
    } else {
        byId_.take(filing.idHash, message.get());
    }
}

qint64 ORVMessageMergeIndex::dateKey(const MessagePtr& message) {
    const QDateTime date = message ? message->date() : QDateTime();
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Reads each date once into a key paired with its position, so the sort compares fixed numbers.
// Keys 5, lowest, 5 at positions 0, 1, 2 come out as positions 1, 0, 2: the undated message leads
// and equal dates keep their order.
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
