'use strict';
// The business side of every conversation: a scripted agent. By default it answers each message
// a user posts (POST .../messages): `delayMs` after the message it starts typing, `typingMs` later
// it stops typing and stores and publishes its reply, then it reads the conversation (a
// "conversation:read" whose "conversation" carries the new "appMakerLastRead"). Everything it does reaches the conversation's
// users over realtime, after the echo of the user's message. A reset of the service forgets the
// script and cancels what the agent was about to do.
//
// Control requests (beside those of control.js):
//   GET   /_control/apps/<appId>/agent   the agent's script
//   PATCH /_control/apps/<appId>/agent   {"autoReply": bool, "delayMs", "typingMs", "replyText",
//         "name", "avatarUrl"}: a slow agent has long delays, a silent one autoReply false;
//         without "replyText" the reply quotes the user's text
//   POST  /_control/apps/<appId>/conversations/<id>/messages   a message of the agent, stored and
//         published; answers 201 {"message"}. Fields: "text", "type", "actions", "items",
//         "payload", "metadata", "mediaUrl", "name", "avatarUrl", "received", and two shorthands:
//         "quickReplies": ["Yes", {"text", "payload"?, "iconUrl"?}, ...] (reply actions) and
//         "carousel": [{"title", "description"?, "mediaUrl"?, "actions"?}, ...] (type "carousel").
//         Every action and item gets an "_id", so a postback can name it.
//   POST  /_control/apps/<appId>/conversations/<id>/activity   {"type": "typing:start" |
//         "typing:stop" | "conversation:read"}: the agent's activity, published
//   POST  /_control/apps/<appId>/conversations/<id>/events     {"events": [...]}: published as
//         they are on the user channel of every participant (any event, also malformed ones)
//   GET   /_control/apps/<appId>/conversations/<id>/state      the users' typing, postbacks,
//         delivery marks and participants, and the agent's read date

const { sendJson, sendError, decodeSegment } = require('./http-util');
const { newId } = require('./apps');
const { nowSeconds, isObject, liveState, publishToUsers, messageEvent } = require('./conversation-events');

const AUTHOR_ID = 'business';
const MAX_DELAY_MS = 60000;
const AGENT_ACTIVITIES = new Set(['typing:start', 'typing:stop', 'conversation:read']);

function defaultScript() {
    return { autoReply: true, delayMs: 150, typingMs: 350, replyText: null, name: 'Stand-in Agent', avatarUrl: null };
}

// The scripts per app; made again after each reset of the state (which drops `state.agent`).
function store(state) {
    if (!state.agent) state.agent = { scripts: new Map() };
    return state.agent;
}

function scriptOf(state, appId) {
    return store(state).scripts.get(appId) || defaultScript();
}

function patchScript(state, appId, fields) {
    const script = { ...scriptOf(state, appId) };
    for (const [key, value] of Object.entries(fields || {})) {
        if (!(key in script)) throw new Error(`the agent has no setting "${key}"`);
        if (key === 'autoReply' && typeof value !== 'boolean') throw new Error('autoReply is true or false');
        if ((key === 'delayMs' || key === 'typingMs') && !(Number.isInteger(value) && value >= 0 && value <= MAX_DELAY_MS)) {
            throw new Error(`${key} is a whole number of ms up to ${MAX_DELAY_MS}`);
        }
        if (['replyText', 'name', 'avatarUrl'].includes(key) && value !== null && typeof value !== 'string') {
            throw new Error(`${key} is a string or null`);
        }
        script[key] = value;
    }
    store(state).scripts.set(appId, script);
    return script;
}

function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Gives every action (of the message and of its items) and every item an identifier.
function withIdentifiers(message) {
    const name = (entry) => (isObject(entry) && typeof entry._id !== 'string' ? { ...entry, _id: newId() } : entry);
    if (Array.isArray(message.actions)) message.actions = message.actions.map(name);
    if (Array.isArray(message.items)) {
        message.items = message.items.map((item) => {
            const named = name(item);
            if (isObject(named) && Array.isArray(named.actions)) named.actions = named.actions.map(name);
            return named;
        });
    }
    return message;
}

// The agent's message from a control body; throws with a reason for a body it cannot be.
function businessMessage(script, body) {
    const message = {
        _id: newId(),
        authorId: AUTHOR_ID,
        role: 'appMaker',
        type: typeof body.type === 'string' ? body.type : 'text',
        name: typeof body.name === 'string' ? body.name : script.name,
        received: Number.isFinite(body.received) ? body.received : nowSeconds(),
    };
    const avatarUrl = typeof body.avatarUrl === 'string' ? body.avatarUrl : script.avatarUrl;
    if (avatarUrl) message.avatarUrl = avatarUrl;
    for (const key of ['text', 'actions', 'items', 'payload', 'metadata', 'mediaUrl', 'mediaType', 'mediaSize']) {
        if (body[key] !== undefined) message[key] = body[key];
    }
    if (body.quickReplies !== undefined) {
        if (!Array.isArray(body.quickReplies) || body.quickReplies.length === 0) throw new Error('quickReplies is a list');
        message.actions = body.quickReplies.map((reply) => {
            const fields = typeof reply === 'string' ? { text: reply } : reply;
            if (!isObject(fields) || typeof fields.text !== 'string') throw new Error('a quick reply needs a text');
            return { type: 'reply', payload: fields.text, ...fields };
        });
    }
    if (body.carousel !== undefined) {
        if (!Array.isArray(body.carousel) || body.carousel.length === 0) throw new Error('carousel is a list of cards');
        if (!body.carousel.every((card) => isObject(card) && typeof card.title === 'string')) {
            throw new Error('every card needs a title');
        }
        message.type = 'carousel';
        message.items = body.carousel;
    }
    if (message.type === 'text' && typeof message.text !== 'string') {
        // A message that only carries quick replies has an empty text.
        if (!Array.isArray(message.actions) || message.actions.length === 0) throw new Error('a text message needs a text');
        message.text = '';
    }
    return withIdentifiers(message);
}

// Stores the agent's message and publishes it to the conversation's users.
async function postMessage(state, app, conversation, message) {
    conversation.messages.push(message);
    conversation.lastUpdatedAt = Math.max(conversation.lastUpdatedAt, message.received);
    for (const participant of conversation.participants) participant.unreadCount += 1;
    await publishToUsers(state, app, conversation, messageEvent(conversation, message, null));
}

// The agent's typing or read state, published to the conversation's users.
async function postActivity(state, app, conversation, type) {
    const script = scriptOf(state, app.appId);
    const event = {
        type: 'activity',
        conversation: { _id: conversation._id },
        activity: { type, role: 'appMaker', data: { name: script.name } },
    };
    if (script.avatarUrl) event.activity.data.avatarUrl = script.avatarUrl;
    if (type === 'conversation:read') {
        conversation.appMakerLastRead = nowSeconds();
        event.conversation.appMakerLastRead = conversation.appMakerLastRead;
        event.activity.data.lastRead = conversation.appMakerLastRead;
    }
    await publishToUsers(state, app, conversation, event);
}

// The agent's answer to a user's message (already stored and echoed): typing, reply, read.
async function answer(state, app, conversation, userMessage) {
    const script = scriptOf(state, app.appId);
    if (!script.autoReply) return;
    const agent = store(state);
    // Gone after a reset, or when the conversation or app was replaced meanwhile.
    const current = () => state.agent === agent && state.apps.get(app.appId) === app && app.conversations.get(conversation._id) === conversation;
    await delay(script.delayMs);
    if (!current()) return;
    await postActivity(state, app, conversation, 'typing:start');
    await delay(script.typingMs);
    if (!current()) return;
    // A typing row stays up until it is stopped: stop it before the reply lands.
    await postActivity(state, app, conversation, 'typing:stop');
    const quoted = typeof userMessage.text === 'string' ? userMessage.text : 'your location';
    const text = script.replyText !== null ? script.replyText : `Thanks! You wrote: ${quoted}`;
    await postMessage(state, app, conversation, businessMessage(script, { text }));
    if (!current()) return;
    await postActivity(state, app, conversation, 'conversation:read');
}

const AGENT = /^\/_control\/apps\/([^/]+)\/agent$/;
const CONVERSATION = /^\/_control\/apps\/([^/]+)\/conversations\/([^/]+)\/(messages|activity|events|state)$/;

async function conversationControl(state, req, res, app, conversation, area, body) {
    if (area === 'state' && req.method === 'GET') {
        sendJson(res, 200, {
            ...liveState(conversation),
            participants: conversation.participants,
            appMakerLastRead: conversation.appMakerLastRead,
        });
        return;
    }
    if (req.method !== 'POST' || !isObject(body)) {
        sendError(res, 400, 'bad_request', 'POST a JSON object');
        return;
    }
    if (area === 'messages') {
        const message = businessMessage(scriptOf(state, app.appId), body);
        await postMessage(state, app, conversation, message);
        sendJson(res, 201, { message });
    } else if (area === 'activity') {
        if (!AGENT_ACTIVITIES.has(body.type)) throw new Error('type is "typing:start", "typing:stop" or "conversation:read"');
        await postActivity(state, app, conversation, body.type);
        sendJson(res, 200, { published: body.type });
    } else {
        if (!Array.isArray(body.events)) throw new Error('events is a list');
        await publishToUsers(state, app, conversation, ...body.events);
        sendJson(res, 200, { published: body.events.length });
    }
}

// The agent's control requests; answers true when it took the request.
async function handleControl(state, req, res, url, body) {
    const agentMatch = AGENT.exec(url.pathname);
    const conversationMatch = CONVERSATION.exec(url.pathname);
    if (!agentMatch && !conversationMatch) return false;
    const appId = decodeSegment((agentMatch || conversationMatch)[1]);
    const app = appId && state.app(appId);
    try {
        if (!app) {
            sendError(res, 404, 'not_found', 'No such app');
        } else if (agentMatch && req.method === 'GET') {
            sendJson(res, 200, scriptOf(state, appId));
        } else if (agentMatch && req.method === 'PATCH') {
            sendJson(res, 200, patchScript(state, appId, isObject(body) ? body : {}));
        } else if (agentMatch) {
            sendError(res, 405, 'bad_request', 'GET or PATCH the agent');
        } else {
            const conversation = app.conversations.get(decodeSegment(conversationMatch[2]));
            if (!conversation) sendError(res, 404, 'not_found', 'No such conversation');
            else await conversationControl(state, req, res, app, conversation, conversationMatch[3], body);
        }
    } catch (e) {
        sendError(res, 400, 'bad_request', e.message);
    }
    return true;
}

module.exports = { answer, handleControl };
