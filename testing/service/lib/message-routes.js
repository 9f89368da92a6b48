'use strict';
// The routes of a live conversation under /v2/apps/<appId>/conversations/<conversationId>/:
// sending a message (stored, answered with, then published on the user's channel as a "message"
// event naming the posting device), the history page before a date, activities (typing and read
// state) and postbacks, which must name a postback action of a stored message.
//
// Control requests (beside those of control.js):
//   POST /_control/apps/<appId>/conversations/<id>/messages  {"text", "actions"?, "items"?,
//        "type"?, "name"?, "received"?}: a message of the business, stored and published to the
//        conversation's users; answers with it
//   GET  /_control/apps/<appId>/conversations/<id>/state    typing, read state and postbacks

const { sendJson, sendError, decodeSegment } = require('./http-util');
const { matchAppRoute } = require('./app-route');
const { authenticate } = require('./auth');
const { newId } = require('./apps');

const HISTORY_PAGE_SIZE = 50;
const ACTIVITY_TYPES = new Set(['typing:start', 'typing:stop', 'conversation:read', 'message:delivery']);
const SENDABLE_TYPES = new Set(['text', 'location']);

const ID = '([^/]+)';
const routes = [
    ['POST', `^/v2/apps/${ID}/conversations/${ID}/messages$`, 'message.send', sendMessage],
    ['GET', `^/v2/apps/${ID}/conversations/${ID}/messages$`, 'message.history', history],
    ['POST', `^/v2/apps/${ID}/conversations/${ID}/activity$`, 'activity', activity],
    ['POST', `^/v2/apps/${ID}/conversations/${ID}/postback$`, 'postback', postback],
].map(([method, pattern, name, handler]) => ({ method, pattern: new RegExp(pattern), name, handler }));

function nowSeconds() {
    return Date.now() / 1000;
}

// What the service keeps of a conversation beside its messages; never part of its replies.
const liveStates = new WeakMap();
function liveState(conversation) {
    if (!liveStates.has(conversation)) liveStates.set(conversation, { typing: {}, postbacks: [], deliveries: [] });
    return liveStates.get(conversation);
}

function userChannel(appId, userId) {
    return `/sdk/apps/${appId}/appusers/${userId}`;
}

// Publishes the event to every user of the conversation; realtime failures never fail a request.
async function publishToUsers(state, app, conversation, event) {
    const bayeux = state.realtime;
    if (!bayeux) return;
    for (const participant of conversation.participants) {
        try {
            // eslint-disable-next-line no-await-in-loop
            await bayeux.publish(userChannel(app.appId, participant.appUserId), { events: [event] });
        } catch (e) {
            process.stderr.write(`stand-in service: publish failed: ${e}\n`);
        }
    }
}

function messageEvent(conversation, message, sourceId) {
    const event = { type: 'message', conversation: { _id: conversation._id }, message: { ...message } };
    if (sourceId) event.message.source = { id: sourceId, type: 'ios' };
    return event;
}

// The author must be the authenticated user on this device.
function checkAuthor(req, res, body, user) {
    const author = body && body.author;
    const client = author && author.client;
    if (!author || author.role !== 'appUser' || author.appUserId !== user._id) {
        sendError(res, 400, 'bad_request', 'The author must be the authenticated app user');
        return false;
    }
    if (!client || typeof client !== 'object' || client.id !== req.headers['x-tulmer-clientid']) {
        sendError(res, 400, 'bad_request', 'The author client does not match x-tulmer-clientid');
        return false;
    }
    return true;
}

function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The stored form of a user's message, or a reason to refuse it.
function storedMessage(user, input) {
    if (!isObject(input) || !SENDABLE_TYPES.has(input.type)) return { refusal: 'type must be "text" or "location"' };
    const message = { _id: newId(), authorId: user._id, role: 'appUser', type: input.type, received: nowSeconds() };
    if (input.type === 'text') {
        if (typeof input.text !== 'string' || input.text.trim().length === 0) return { refusal: 'text is required' };
        message.text = input.text;
    } else {
        const c = input.coordinates;
        if (!isObject(c) || !Number.isFinite(c.lat) || !Number.isFinite(c.long)) {
            return { refusal: 'coordinates with lat and long are required' };
        }
        message.coordinates = { lat: c.lat, long: c.long };
        if (typeof input.text === 'string') message.text = input.text;
    }
    if (typeof input.payload === 'string') message.payload = input.payload;
    if (isObject(input.metadata)) message.metadata = input.metadata;
    const name = [user.givenName, user.surname].filter(Boolean).join(' ');
    if (name) message.name = name;
    return { message };
}

function sendMessage(ctx, conversation) {
    const { state, app, req, res, body, user } = ctx;
    const { message, refusal } = storedMessage(user, body && body.message);
    if (refusal) {
        sendError(res, 400, 'bad_request', refusal);
        return;
    }
    conversation.messages.push(message);
    conversation.lastUpdatedAt = message.received;
    const own = conversation.participants.find((p) => p.appUserId === user._id);
    if (own) {
        own.unreadCount = 0;
        own.lastRead = message.received;
    }
    sendJson(res, 201, { conversation: { _id: conversation._id }, messages: [message] });
    publishToUsers(state, app, conversation, messageEvent(conversation, message, req.headers['x-tulmer-clientid']));
}

function history(ctx, conversation) {
    const { res, url } = ctx;
    const beforeText = url.searchParams.get('before');
    if (beforeText !== null && !/^\d{1,12}(\.\d{1,9})?$/.test(beforeText)) {
        sendError(res, 400, 'bad_request', 'before must be seconds since 1970');
        return;
    }
    const sorted = [...conversation.messages].sort((a, b) => a.received - b.received);
    const before = beforeText === null ? Infinity : Number.parseFloat(beforeText);
    const earlier = sorted.filter((m) => m.received < before);
    const page = earlier.slice(-HISTORY_PAGE_SIZE);
    // "next": newer messages follow this page, which makes it an older page for the client.
    sendJson(res, 200, {
        messages: page,
        previous: earlier.length > page.length,
        next: earlier.length < sorted.length,
    });
}

function activity(ctx, conversation) {
    const { res, body, user } = ctx;
    const input = body && body.activity;
    if (!isObject(input) || !ACTIVITY_TYPES.has(input.type)) {
        sendError(res, 400, 'bad_request', 'Unknown activity type');
        return;
    }
    const live = liveState(conversation);
    const participant = conversation.participants.find((p) => p.appUserId === user._id);
    if (input.type === 'typing:start' || input.type === 'typing:stop') {
        live.typing[user._id] = input.type === 'typing:start';
    } else if (input.type === 'conversation:read') {
        participant.unreadCount = 0;
        participant.lastRead = nowSeconds();
    } else {
        if (typeof input.messageId !== 'string' || !conversation.messages.some((m) => m._id === input.messageId)) {
            sendError(res, 400, 'bad_request', 'messageId must name a message of the conversation');
            return;
        }
        live.deliveries.push({ messageId: input.messageId, appUserId: user._id });
    }
    sendJson(res, 200, {});
}

function postback(ctx, conversation) {
    const { res, body, user } = ctx;
    const actionId = body && isObject(body.postback) ? body.postback.actionId : undefined;
    const named = (action) => isObject(action) && action._id === actionId && action.type === 'postback';
    const found =
        typeof actionId === 'string' &&
        conversation.messages.some(
            (m) =>
                (Array.isArray(m.actions) && m.actions.some(named)) ||
                (Array.isArray(m.items) && m.items.some((item) => Array.isArray(item.actions) && item.actions.some(named))),
        );
    if (!found) {
        sendError(res, 400, 'bad_request', 'actionId must name a postback action of the conversation');
        return;
    }
    liveState(conversation).postbacks.push({ actionId, appUserId: user._id, at: nowSeconds() });
    sendJson(res, 200, {});
}

async function handle(state, req, res, url, rawBody, body) {
    const matched = await matchAppRoute(routes, state, req, res, url);
    if (!matched) return false;
    if (matched.handled) return true;
    const { route, app } = matched;
    const [conversationId] = matched.ids;
    const auth = authenticate(app, req, res);
    if (!auth) return true;
    const conversation = app.conversations.get(conversationId);
    if (!conversation || !app.isParticipant(conversation, auth.user)) {
        sendError(res, 404, 'not_found', 'No such conversation');
        return true;
    }
    if (req.method === 'POST' && !checkAuthor(req, res, body, auth.user)) return true;
    route.handler({ state, app, req, res, url, body, user: auth.user }, conversation);
    return true;
}

const CONTROL = /^\/_control\/apps\/([^/]+)\/conversations\/([^/]+)\/(messages|state)$/;

// A business message or the live state of a conversation; answers true when it took the request.
async function handleControl(state, req, res, url, body) {
    const match = CONTROL.exec(url.pathname);
    if (!match) return false;
    const [appId, conversationId] = [decodeSegment(match[1]), decodeSegment(match[2])];
    const app = appId && state.app(appId);
    const conversation = app && app.conversations.get(conversationId);
    if (!conversation) {
        sendError(res, 404, 'not_found', 'No such conversation');
        return true;
    }
    if (match[3] === 'state' && req.method === 'GET') {
        const live = liveState(conversation);
        sendJson(res, 200, { ...live, participants: conversation.participants });
        return true;
    }
    if (match[3] !== 'messages' || req.method !== 'POST' || !isObject(body)) {
        sendError(res, 400, 'bad_request', 'POST a message object');
        return true;
    }
    const message = {
        _id: newId(),
        authorId: 'business',
        role: 'appMaker',
        type: typeof body.type === 'string' ? body.type : 'text',
        name: typeof body.name === 'string' ? body.name : 'Stand-in Agent',
        received: Number.isFinite(body.received) ? body.received : nowSeconds(),
    };
    for (const key of ['text', 'actions', 'items', 'payload', 'metadata']) {
        if (body[key] !== undefined) message[key] = body[key];
    }
    for (const action of Array.isArray(message.actions) ? message.actions : []) {
        if (isObject(action) && !action._id) action._id = newId();
    }
    conversation.messages.push(message);
    conversation.lastUpdatedAt = Math.max(conversation.lastUpdatedAt, message.received);
    for (const participant of conversation.participants) participant.unreadCount += 1;
    await publishToUsers(state, app, conversation, messageEvent(conversation, message, null));
    sendJson(res, 201, { message });
    return true;
}

module.exports = { handle, handleControl, HISTORY_PAGE_SIZE };
