#pragma once

#include "model/ORVMVMessage.h"

#include <QList>

#include <memory>
#include <optional>

class ORVMVMessageCell;

//! The rows of a messaging view, oldest first.
using ORVMVMessageList = QList<std::shared_ptr<ORVMVMessage>>;

//! Where a messaging view takes what it shows. The messaging view answers every method with
//! nothing; the conversation screen overrides them. Main thread only.
class ORVMVMessagingDataSource {
public:
    virtual ~ORVMVMessagingDataSource() = default;

    //! Read again for every grouping, count and per-row decision; never copied.
    virtual ORVMVMessageList messages() const { return {}; }
    //! Once per row, after the base configuration and before the bubble corners are set. The
    //! index is the row's position in messages() by identity, -1 for the typing row.
    virtual void configureMessageCell(ORVMVMessageCell& /*cell*/, int /*messageIndex*/) {}
    //! The typing activity shown as the last row, or null.
    virtual std::shared_ptr<ORVMVMessage> conversationActivity() const { return {}; }
    //! A row height of the data source's own; nullopt leaves it to the messaging view.
    virtual std::optional<double> heightForMessageForIndex(int /*messageIndex*/) { return std::nullopt; }
};
