'use strict';
// What the service keeps of a live conversation beside its messages, and how it tells the
// conversation's users what happened: events published on each participant's user channel.

function nowSeconds() {
    return Date.now() / 1000;
}

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Typing, postbacks and delivery marks; never part of the service's replies.
const liveStates = new WeakMap();
function liveState(conversation) {
    if (!liveStates.has(conversation)) liveStates.set(conversation, { typing: {}, postbacks: [], deliveries: [] });
    return liveStates.get(conversation);
}

function userChannel(appId, userId) {
    return `/sdk/apps/${appId}/appusers/${userId}`;
}

// Publishes the events to every user of the conversation; realtime failures never fail a request.
async function publishToUsers(state, app, conversation, ...events) {
    const bayeux = state.realtime;
    if (!bayeux) return;
    for (const participant of conversation.participants) {
        try {
            // eslint-disable-next-line no-await-in-loop
            await bayeux.publish(userChannel(app.appId, participant.appUserId), { events });
        } catch (e) {
            process.stderr.write(`stand-in service: publish failed: ${e}\n`);
        }
    }
}

// A "message" event; `sourceId` is the posting device ("source"."id"), none for the business.
function messageEvent(conversation, message, sourceId) {
    const event = { type: 'message', conversation: { _id: conversation._id }, message: { ...message } };
    if (sourceId) event.message.source = { id: sourceId, type: 'ios' };
    return event;
}

module.exports = { nowSeconds, isObject, liveState, userChannel, publishToUsers, messageEvent };
