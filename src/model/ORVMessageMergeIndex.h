#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class ORVMessage;

//! Answers "does the list already hold an equal message?" without comparing against every held
//! message. Two messages can be equal only when they share an identifier or, when one of them
//! has none, when their texts are equal; the index keeps those candidates and the message's own
//! equality decides among them.
class ORVMessageMergeIndex {
public:
    using MessagePtr = std::shared_ptr<ORVMessage>;

    ORVMessageMergeIndex() = default;
    explicit ORVMessageMergeIndex(const QList<MessagePtr>& messages);

    bool containsEqual(const MessagePtr& message) const;
    void add(const MessagePtr& message);
    //! Appends the message to the list and indexes it, unless an equal one is held already.
    bool appendIfAbsent(QList<MessagePtr>& list, const MessagePtr& message);

private:
    QHash<QString, QList<MessagePtr>> byId_;
    QHash<QString, QList<MessagePtr>> byText_;          // every message, by text
    QHash<QString, QList<MessagePtr>> withoutIdByText_; // messages without an identifier, by text
};
