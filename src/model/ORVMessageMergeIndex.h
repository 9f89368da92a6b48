#pragma once

#include "model/ORVMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

//! What a merge asks of a list of messages: "is an equal message held already?", answered
//! without comparing against every held message. Two messages can be equal only when they share
//! an identifier or, when one of them has none, when their texts are equal; the index files the
//! messages under those texts and the messages' own equality decides among the candidates.
//! The filing stays true while the index isCurrent(): no message it holds has changed what
//! equality reads since (ORVMessage::identityGeneration()). It holds the messages by address:
//! they must outlive it or leave it (remove()) first.
class ORVMessageMergeIndex {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;

    ORVMessageMergeIndex();
    //! Starts from the messages as they are (repeated ones included).
    explicit ORVMessageMergeIndex(const QList<MessagePtr>& messages);

    bool containsEqual(const MessagePtr& message) const;
    //! Adds the message unless an equal one is held already; answers whether it was added.
    bool appendIfAbsent(const MessagePtr& message);
    //! appendIfAbsent() of each message in turn (a later one is also compared with the earlier
    //! ones); answers whether each was added. The places of all the messages in the index are
    //! fetched from memory together first: a page merged into a large index that has left the
    //! caches waits for memory about once, not once per message.
    std::vector<bool> appendEachIfAbsent(const QList<MessagePtr>& messages);
    //! Adds one occurrence of the message, equal ones held or not.
    void add(const MessagePtr& message);
    //! Forgets one occurrence of a held message; only while the index isCurrent().
    void remove(const MessagePtr& message);

    //! Whether every snapshot still tells what its message holds.
    bool isCurrent() const;

    //! A message's date in milliseconds since 1970; the lowest value for a message without one.
    static qint64 dateKey(const MessagePtr& message);
    //! Orders the messages by date, oldest first; equal dates keep their order.
    static void sortByDate(QList<MessagePtr>& messages);

private:
    //! Messages by the hash of one of their texts, in open addressing: a probe of a large table
    //! reads one line of slots, and a message only where the hashes agree (while the index is
    //! current, a held message still holds what it was filed under).
    class Table {
    public:
        bool isEmpty() const { return live_ == 0; }
        qsizetype size() const { return live_; }
        void reserve(qsizetype count);
        //! Whether `test` holds for a message filed under the hash.
        template <class Test>
        bool anyWith(size_t hash, const Test& test) const;
        void insert(size_t hash, const ORVMessage* message);
        //! Starts fetching the slots a probe for the hash reads first.
        void prefetch(size_t hash) const {
            if (!slots_.empty()) {
                __builtin_prefetch(&slots_[hash & mask_]);
            }
        }
        //! Takes out one filing of the message under the hash.
        void take(size_t hash, const ORVMessage* message);
        template <class Visit>
        void forEach(const Visit& visit) const {
            for (const Slot& slot : slots_) {
                if (slot.message && slot.message != removed()) {
                    visit(slot.message);
                }
            }
        }

    private:
        struct Slot {
            size_t hash = 0;
            const ORVMessage* message = nullptr;
        };
        static const ORVMessage* removed() { return reinterpret_cast<const ORVMessage*>(&removedMarker); }
        void place(size_t hash, const ORVMessage* message);

        static inline const char removedMarker = 0;
        std::vector<Slot> slots_;
        size_t mask_ = 0;
        qsizetype live_ = 0;
        qsizetype filled_ = 0; // live and removed slots
    };

    //! A message's identity with the hashes it is filed under.
    struct Filing {
        ORVMessageIdentity identity;
        size_t textHash = 0;
        size_t idHash = 0; // only with an identifier
    };
    static Filing filingOf(ORVMessageIdentity identity);
    bool containsEqual(const Filing& filing) const;
    void insert(const MessagePtr& message, const Filing& filing);
    //! The table of every message by text, built on the first question that needs it.
    const Table& byText() const;

    quint64 generation_ = 0;
    Table byId_;
    Table withoutIdByText_; // messages without an identifier, by text
    // Every message by text: only a message without an identifier needs it, so it is built on
    // the first such question and kept up to date from then on.
    mutable std::optional<Table> byText_;
};
