'use strict';
// The routes of a live conversation under /v2/apps/<appId>/conversations/<conversationId>/:
// sending a message (stored, answered with, then published on the user's channel as a "message"
// event naming the posting device, which the agent then answers: lib/agent.js), the history page
// before a date, activities (typing and read state; a user's read is published to the
// conversation's users) and postbacks, which must name a postback action of a stored message.

const { sendJson, sendError } = require('./http-util');
const { matchAppRoute } = require('./app-route');
const { authenticate } = require('./auth');
const { newId } = require('./apps');
const { nowSeconds, isObject, liveState, publishToUsers, messageEvent } = require('./conversation-events');
const agent = require('./agent');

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
    // The agent answers after the echo is out.
    publishToUsers(state, app, conversation, messageEvent(conversation, message, req.headers['x-tulmer-clientid']))
        .then(() => agent.answer(state, app, conversation, message))
        .catch((e) => process.stderr.write(`stand-in service: the agent failed: ${e.stack || e}\n`));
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
    const { state, app, res, body, user } = ctx;
    const input = body && body.activity;
    if (!isObject(input) || !ACTIVITY_TYPES.has(input.type)) {
        sendError(res, 400, 'bad_request', 'Unknown activity type');
        return;
    }
    const live = liveState(conversation);
    const participant = conversation.participants.find((p) => p.appUserId === user._id);
    let readByUser = null;
    if (input.type === 'typing:start' || input.type === 'typing:stop') {
        live.typing[user._id] = input.type === 'typing:start';
    } else if (input.type === 'conversation:read') {
        participant.unreadCount = 0;
        participant.lastRead = nowSeconds();
        // The user's other devices (and this one) hear the read; typing is never sent back.
        readByUser = {
            type: 'activity',
            conversation: { _id: conversation._id },
            activity: { type: 'conversation:read', role: 'appUser', appUserId: user._id, data: { lastRead: participant.lastRead } },
        };
    } else {
        if (typeof input.messageId !== 'string' || !conversation.messages.some((m) => m._id === input.messageId)) {
            sendError(res, 400, 'bad_request', 'messageId must name a message of the conversation');
            return;
        }
        live.deliveries.push({ messageId: input.messageId, appUserId: user._id });
    }
    sendJson(res, 200, {});
    if (readByUser) publishToUsers(state, app, conversation, readByUser);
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

module.exports = { handle, HISTORY_PAGE_SIZE };
