#pragma once

#include "model/ORVMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

//! What a merge asks of a list of messages: "is an equal message held already?", answered
//! without comparing against every held message. It holds one snapshot of what equality looks
//! at per message, taken once. Two messages can be equal only when they share an identifier or,
//! when one of them has none, when their texts are equal; the index keeps those candidates and
//! the snapshots' equality decides among them.
//! The snapshots stay true while the index isCurrent(): no message it holds has changed what
//! equality reads since (ORVMessage::identityGeneration()), so a held message's date is then
//! its snapshot's date.
class ORVMessageMergeIndex {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;

    ORVMessageMergeIndex();
    //! Starts from the messages as they are (repeated ones included).
    explicit ORVMessageMergeIndex(const QList<MessagePtr>& messages);

    bool containsEqual(const MessagePtr& message) const;
    //! Adds the message unless an equal one is held already; answers whether it was added.
    bool appendIfAbsent(const MessagePtr& message);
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
    struct Held {
        MessagePtr message;
        ORVMessageIdentity identity;
    };
    //! A text with its hash kept beside it: a probe of a large table compares hashes, and reads
    //! the text itself only when they agree.
    struct Key {
        explicit Key(const QString& value) : text(value), hash(qHash(value)) {}
        QString text;
        size_t hash;
        bool operator==(const Key& other) const { return hash == other.hash && text == other.text; }
        friend size_t qHash(const Key& key, size_t seed) { return key.hash ^ seed; }
    };
    using Table = QMultiHash<Key, Held>;

    bool containsEqual(const ORVMessageIdentity& identity) const;
    void insert(const MessagePtr& message, ORVMessageIdentity identity);

    quint64 generation_ = 0;
    Table byId_;
    Table withoutIdByText_; // messages without an identifier, by text
    // Every message by text: only a message without an identifier needs it, so it is built on
    // the first such question and kept up to date from then on.
    mutable std::optional<Table> byText_;
};
