#pragma once

#include <QJsonObject>
#include <QString>

//! Receives what the connection monitor hears on the user's realtime channel. The monitor holds
//! its listener weakly and calls it synchronously on the main thread, holding no lock.
class ORVConversationMonitorListener {
public:
    virtual ~ORVConversationMonitorListener() = default;

    //! A message of a channel the monitor subscribed: its "data" unchanged (the realtime events
    //! are under "events") and the channel's name.
    virtual void onMessageReceived(const QJsonObject& data, const QString& channel) = 0;
    //! The user's channel has just been subscribed: on the first connection and after every
    //! reconnection, so whatever was missed while disconnected should be fetched again.
    virtual void onConnectionRefresh() = 0;
};
