'use strict';
// The account and conversation routes under /v2/apps/<appId>/: login, logout, the user (fetch and
// profile upload), authorisation codes, legacy upgrades, creating users and conversations,
// updating, subscribing to, fetching and listing conversations.

const { sendJson, sendError } = require('./http-util');
const { matchAppRoute } = require('./app-route');
const { authenticate, authenticateUser, readAuthorization } = require('./auth');
const { App, newSecret } = require('./apps');

const ID = '([^/]+)';
const routes = [
    ['POST', `^/v2/apps/${ID}/login$`, 'login', login],
    ['POST', `^/v2/apps/${ID}/appusers/authcode$`, 'authcode', consumeAuthCode],
    ['POST', `^/v2/apps/${ID}/appusers/upgrade$`, 'upgrade', upgrade],
    ['POST', `^/v2/apps/${ID}/appusers$`, 'user.create', createUser],
    ['POST', `^/v2/apps/${ID}/appusers/${ID}/logout$`, 'logout', logout],
    ['GET', `^/v2/apps/${ID}/appusers/${ID}$`, 'user.fetch', fetchUser],
    ['PUT', `^/v2/apps/${ID}/appusers/${ID}$`, 'user.update', updateUser],
    ['POST', `^/v2/apps/${ID}/appusers/${ID}/conversations$`, 'conversation.create', createConversation],
    ['GET', `^/v2/apps/${ID}/appusers/${ID}/conversations$`, 'conversation.list', listConversations],
    ['GET', `^/v2/apps/${ID}/appusers/${ID}/conversations/${ID}$`, 'conversation.get', getUserConversation],
    ['PUT', `^/v2/apps/${ID}/conversations/${ID}$`, 'conversation.update', updateConversation],
    ['GET', `^/v2/apps/${ID}/conversations/${ID}$`, 'conversation.refresh', refreshConversation],
    ['POST', `^/v2/apps/${ID}/conversations/${ID}/subscribe$`, 'subscribe', subscribe],
].map(([method, pattern, name, handler]) => ({ method, pattern: new RegExp(pattern), name, handler }));

// The user's server-side settings, sent beside every "appUser".
function userSettings(state) {
    return {
        realtime: {
            enabled: true,
            baseUrl: `${state.ownAddress.replace(/^http/, 'ws')}/faye`,
            retryInterval: 5,
            maxConnectionAttempts: 5,
            connectionDelay: 1,
        },
        profile: { enabled: true, uploadInterval: 60 },
        typing: { enabled: true },
    };
}

function userReply(state, app, user, extra = {}) {
    return { appUser: app.appUserJson(user), settings: userSettings(state), ...extra };
}

// The client record of the body must be this device's, named by "x-tulmer-clientid".
function checkClient(req, res, body) {
    const clientId = req.headers['x-tulmer-clientid'];
    const client = body && body.client;
    if (client !== undefined && (!client || typeof client !== 'object' || client.id !== clientId)) {
        sendError(res, 400, 'bad_request', 'The client does not match x-tulmer-clientid');
        return false;
    }
    return true;
}

function login(ctx) {
    const { state, app, req, res, body } = ctx;
    if (!body || typeof body.userId !== 'string' || body.userId.length === 0) {
        sendError(res, 400, 'bad_request', 'userId is required');
        return;
    }
    if (readAuthorization(req).kind !== 'bearer') {
        sendError(res, 401, 'unauthorized', 'A JWT is required to log in');
        return;
    }
    const claims = app.verifyJwt(readAuthorization(req).token);
    if (!claims || claims.userId !== body.userId) {
        sendError(res, 401, 'invalid_auth', 'The token is invalid, has expired or names another user');
        return;
    }
    let user = app.userByExternalId(body.userId);
    if (!user && typeof body.appUserId === 'string') {
        // An anonymous user of this device becomes the logged-in user, when its session proves it.
        const anonymous = app.users.get(body.appUserId);
        if (anonymous && !anonymous.externalId && anonymous.sessionToken === body.sessionToken) {
            anonymous.externalId = body.userId;
            anonymous.sessionToken = null;
            user = anonymous;
        }
    }
    if (!user) user = app.createUser({ externalId: body.userId });
    app.recordClient(user, req.headers['x-tulmer-clientid'], body.client);
    const conversations = app.conversationsOf(user);
    const extra = conversations.length > 0 ? app.conversationPage(user, 0) : {};
    sendJson(res, 200, userReply(state, app, user, extra));
}

function logout(ctx, userId) {
    const { app, req, res } = ctx;
    const auth = authenticateUser(app, req, res, userId);
    if (!auth) return;
    app.removeClient(auth.user, req.headers['x-tulmer-clientid']);
    sendJson(res, 200, {});
}

function fetchUser(ctx, userId) {
    const { state, app, req, res } = ctx;
    const auth = authenticateUser(app, req, res, userId);
    if (!auth) return;
    sendJson(res, 200, userReply(state, app, auth.user));
}

function updateUser(ctx, userId) {
    const { state, app, req, res, body } = ctx;
    const auth = authenticateUser(app, req, res, userId);
    if (!auth) return;
    if (!body || typeof body !== 'object') {
        sendError(res, 400, 'bad_request', 'A JSON body is required');
        return;
    }
    if (body.properties !== undefined && (typeof body.properties !== 'object' || Array.isArray(body.properties))) {
        sendError(res, 400, 'bad_request', 'properties must be an object');
        return;
    }
    app.updateProfile(auth.user, body);
    sendJson(res, 200, userReply(state, app, auth.user));
}

// The anonymous user's reply to an authorisation code or an upgrade: a fresh session token
// inside "appUser".
function sessionReply(res, app, user) {
    user.sessionToken = newSecret();
    sendJson(res, 200, { appUser: { ...app.appUserJson(user), sessionToken: user.sessionToken } });
}

function consumeAuthCode(ctx) {
    const { app, req, res, body } = ctx;
    const userId = body && typeof body.authCode === 'string' ? app.authCodes.get(body.authCode) : undefined;
    const user = userId && app.users.get(userId);
    if (!user) {
        sendError(res, 401, 'unauthorized', 'Unknown or used authorization code');
        return;
    }
    app.authCodes.delete(body.authCode);
    user.externalId = null;
    app.recordClient(user, req.headers['x-tulmer-clientid'], body.client);
    sessionReply(res, app, user);
}

function upgrade(ctx) {
    const { app, req, res, body } = ctx;
    const userId = body && typeof body.clientId === 'string' ? app.legacyClients.get(body.clientId) : undefined;
    const user = userId && app.users.get(userId);
    if (!user) {
        sendError(res, 404, 'not_found', 'Unknown client');
        return;
    }
    app.legacyClients.delete(body.clientId);
    app.recordClient(user, req.headers['x-tulmer-clientid'], null);
    sessionReply(res, app, user);
}

function conversationParameters(source) {
    if (!source || typeof source !== 'object' || source.type !== 'personal') return null;
    return source;
}

function createUser(ctx) {
    const { state, app, req, res, body } = ctx;
    const parameters = conversationParameters(body && body.conversation);
    if (!body || !parameters || typeof body.intent !== 'string') {
        sendError(res, 400, 'bad_request', 'intent and a personal conversation are required');
        return;
    }
    let user;
    if (typeof body.userId === 'string') {
        // A user with an external id must prove it.
        const auth = authenticate(app, req, res, { createMissing: true });
        if (!auth) return;
        if (auth.user.externalId !== body.userId) {
            sendError(res, 401, 'invalid_auth', 'The token names another user');
            return;
        }
        user = auth.user;
    } else {
        user = app.createUser({ anonymous: true });
    }
    app.updateProfile(user, body);
    app.recordClient(user, req.headers['x-tulmer-clientid'], body.client);
    const conversation = app.createConversation(user, parameters);
    const extra = App.conversationEnvelope(conversation);
    if (user.sessionToken) extra.sessionToken = user.sessionToken;
    sendJson(res, 201, userReply(state, app, user, extra));
}

function createConversation(ctx, userId) {
    const { app, req, res, body } = ctx;
    const auth = authenticateUser(app, req, res, userId);
    if (!auth) return;
    const parameters = conversationParameters(body);
    if (!parameters || typeof body.intent !== 'string') {
        sendError(res, 400, 'bad_request', 'intent and type "personal" are required');
        return;
    }
    app.recordClient(auth.user, req.headers['x-tulmer-clientid'], body.client);
    sendJson(res, 201, App.conversationEnvelope(app.createConversation(auth.user, parameters)));
}

function listConversations(ctx, userId) {
    const { app, req, res, url } = ctx;
    const auth = authenticateUser(app, req, res, userId);
    if (!auth) return;
    const offsetText = url.searchParams.get('offset') || '0';
    if (!/^\d{1,6}$/.test(offsetText)) {
        sendError(res, 400, 'bad_request', 'offset must be a whole number');
        return;
    }
    sendJson(res, 200, app.conversationPage(auth.user, Number.parseInt(offsetText, 10)));
}

// The conversation, when the authenticated user takes part in it; null after answering.
function participantConversation(ctx, user, conversationId) {
    const conversation = ctx.app.conversations.get(conversationId);
    if (!conversation || !ctx.app.isParticipant(conversation, user)) {
        sendError(ctx.res, 404, 'not_found', 'No such conversation');
        return null;
    }
    return conversation;
}

function getUserConversation(ctx, userId, conversationId) {
    const auth = authenticateUser(ctx.app, ctx.req, ctx.res, userId);
    const conversation = auth && participantConversation(ctx, auth.user, conversationId);
    if (conversation) sendJson(ctx.res, 200, App.conversationEnvelope(conversation));
}

function refreshConversation(ctx, conversationId) {
    const auth = authenticate(ctx.app, ctx.req, ctx.res);
    const conversation = auth && participantConversation(ctx, auth.user, conversationId);
    if (conversation) sendJson(ctx.res, 200, App.conversationEnvelope(conversation));
}

function updateConversation(ctx, conversationId) {
    const { res, body } = ctx;
    const auth = authenticate(ctx.app, ctx.req, res);
    const conversation = auth && participantConversation(ctx, auth.user, conversationId);
    if (!conversation) return;
    for (const key of ['displayName', 'description', 'iconUrl']) {
        if (body && typeof body[key] === 'string') conversation[key] = body[key];
    }
    if (body && body.metadata && typeof body.metadata === 'object') conversation.metadata = body.metadata;
    conversation.lastUpdatedAt = Date.now() / 1000;
    sendJson(res, 200, { conversation: App.bareConversationJson(conversation) });
}

function subscribe(ctx, conversationId) {
    const { res, body } = ctx;
    const auth = authenticate(ctx.app, ctx.req, res);
    if (!auth) return;
    const author = body && body.author;
    if (!author || author.role !== 'appUser' || author.appUserId !== auth.user._id) {
        sendError(res, 400, 'bad_request', 'The author must be the authenticated app user');
        return;
    }
    const conversation = participantConversation(ctx, auth.user, conversationId);
    if (conversation) sendJson(res, 200, App.conversationEnvelope(conversation));
}

async function handle(state, req, res, url, rawBody, body) {
    const matched = await matchAppRoute(routes, state, req, res, url);
    if (!matched) return false;
    if (matched.handled) return true;
    const { route, app } = matched;
    const rest = matched.ids;
    if (!checkClient(req, res, body)) return true;
    route.handler({ state, app, req, res, url, body }, ...rest);
    return true;
}

module.exports = { handle, userSettings };
