#pragma once

#include "model/ORVMessage.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

//! The working list of a merge: the messages with one snapshot of what their equality looks at,
//! taken once per message, and an index that answers "is an equal message held already?"
//! without comparing against every held message. Two messages can be equal only when they
//! share an identifier or, when one of them has none, when their texts are equal; the index
//! keeps those candidates and the messages' own equality decides among them.
class ORVMessageMergeIndex {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;

    ORVMessageMergeIndex() = default;
    //! Starts from the messages as they are (repeated ones included).
    explicit ORVMessageMergeIndex(const QList<MessagePtr>& messages);

    bool containsEqual(const MessagePtr& message) const { return message && containsEqual(message->identity()); }
    //! Appends the message unless an equal one is held already; answers whether it was appended.
    bool appendIfAbsent(const MessagePtr& message);

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    //! The messages in the order they were added.
    QList<MessagePtr> messages() const;
    //! The messages ordered by date, oldest first; equal dates keep the order of adding.
    QList<MessagePtr> sortedByDate() const;

private:
    struct Entry {
        MessagePtr message;
        ORVMessageIdentity identity;
        qint64 dateMs = 0;
    };

    bool containsEqual(const ORVMessageIdentity& identity) const;
    void add(const MessagePtr& message, ORVMessageIdentity identity);

    std::vector<Entry> entries_;
    QMultiHash<QString, qsizetype> byId_;
    QMultiHash<QString, qsizetype> withoutIdByText_; // messages without an identifier, by text
    // Every message by text: only a message without an identifier needs it, so it is built on
    // the first such question and kept up to date from then on.
    mutable std::optional<QMultiHash<QString, qsizetype>> byText_;
};
