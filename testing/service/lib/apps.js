'use strict';
// What each app holds: its signing secret, its users (anonymous with a session token, or logged
// in by external id) with the clients they were seen on, and the conversations with their
// participants and messages. Everything lives in memory.

const crypto = require('crypto');
const jwt = require('jsonwebtoken');

const LIST_PAGE_SIZE = 10;

function newId() {
    return crypto.randomBytes(12).toString('hex');
}

function newSecret() {
    return crypto.randomBytes(24).toString('base64url');
}

function withoutNulls(value) {
    return JSON.parse(JSON.stringify(value, (key, v) => (v === null ? undefined : v)));
}

function nowSeconds() {
    return Date.now() / 1000;
}

class App {
    constructor(appId, secret) {
        this.appId = appId;
        this.secret = secret || newSecret();
        this.users = new Map();
        this.conversations = new Map();
        // Per external id: tokens minted before the last expiry are refused.
        this.tokenEpochs = new Map();
        this.authCodes = new Map();
        this.legacyClients = new Map();
    }

    // A token as the app maker's own backend would sign it for one of its users.
    mintJwt(externalId, expiresInSeconds) {
        const claims = { userId: externalId, scope: 'appUser', epoch: this.tokenEpochs.get(externalId) || 0 };
        const options = { algorithm: 'HS256' };
        if (Number.isFinite(expiresInSeconds)) {
            // A negative lifetime gives a token that has already expired.
            claims.exp = Math.floor(nowSeconds()) + Math.trunc(expiresInSeconds);
        }
        return jwt.sign(claims, this.secret, options);
    }

    // Every token of the external id minted so far is refused from now on.
    expireTokens(externalId) {
        this.tokenEpochs.set(externalId, (this.tokenEpochs.get(externalId) || 0) + 1);
    }

    // The claims of a valid token, or null (bad signature, expired, or minted before an expiry).
    verifyJwt(token) {
        let claims;
        try {
            claims = jwt.verify(token, this.secret, { algorithms: ['HS256'] });
        } catch (e) {
            return null;
        }
        if (typeof claims.userId !== 'string' || claims.userId.length === 0) return null;
        if ((claims.epoch || 0) !== (this.tokenEpochs.get(claims.userId) || 0)) return null;
        return claims;
    }

    createUser({ externalId = null, anonymous = false } = {}) {
        const user = {
            _id: newId(),
            externalId,
            sessionToken: anonymous ? newSecret() : null,
            clients: [],
            givenName: null,
            surname: null,
            email: null,
            signedUpAt: null,
            properties: {},
            conversationIds: [],
        };
        this.users.set(user._id, user);
        return user;
    }

    userByExternalId(externalId) {
        for (const user of this.users.values()) {
            if (user.externalId === externalId) return user;
        }
        return null;
    }

    // Notes the device a request came from on the user's clients list.
    recordClient(user, clientId, client) {
        if (!clientId) return;
        const known = user.clients.find((c) => c.id === clientId);
        const entry = { id: clientId, platform: client && client.platform, appVersion: client && client.appVersion };
        if (known) Object.assign(known, entry, { lastSeen: new Date().toISOString() });
        else user.clients.push({ ...entry, lastSeen: new Date().toISOString() });
    }

    removeClient(user, clientId) {
        user.clients = user.clients.filter((c) => c.id !== clientId);
    }

    updateProfile(user, body) {
        for (const key of ['givenName', 'surname', 'email', 'signedUpAt']) {
            if (typeof body[key] === 'string') user[key] = body[key];
        }
        if (body.properties && typeof body.properties === 'object' && !Array.isArray(body.properties)) {
            user.properties = { ...user.properties, ...body.properties };
        }
    }

    createConversation(user, parameters) {
        const conversation = {
            _id: newId(),
            displayName: typeof parameters.displayName === 'string' ? parameters.displayName : null,
            description: typeof parameters.description === 'string' ? parameters.description : null,
            iconUrl: typeof parameters.iconUrl === 'string' ? parameters.iconUrl : null,
            metadata: parameters.metadata && typeof parameters.metadata === 'object' ? parameters.metadata : null,
            type: 'personal',
            appMakerLastRead: 0,
            lastUpdatedAt: nowSeconds(),
            participants: [{ _id: newId(), appUserId: user._id, userId: user.externalId, unreadCount: 0, lastRead: 0 }],
            messages: [],
        };
        for (const message of Array.isArray(parameters.messages) ? parameters.messages : []) {
            if (!message || message.type !== 'text' || typeof message.text !== 'string') continue;
            conversation.messages.push({
                _id: newId(),
                authorId: user._id,
                role: 'appUser',
                type: 'text',
                text: message.text,
                received: nowSeconds(),
            });
        }
        this.conversations.set(conversation._id, conversation);
        user.conversationIds.push(conversation._id);
        return conversation;
    }

    isParticipant(conversation, user) {
        return conversation.participants.some((p) => p.appUserId === user._id);
    }

    // The user's conversations, most recently updated first.
    conversationsOf(user) {
        return user.conversationIds
            .map((id) => this.conversations.get(id))
            .filter(Boolean)
            .sort((a, b) => b.lastUpdatedAt - a.lastUpdatedAt);
    }

    // The "appUser" record of the replies.
    appUserJson(user) {
        const json = {
            _id: user._id,
            conversationStarted: user.conversationIds.length > 0,
            clients: user.clients.map((c) => ({ ...c })),
            properties: { ...user.properties },
            hasPaymentInfo: Boolean(user.paymentCustomer),
            credentialRequired: false,
        };
        if (user.externalId) json.userId = user.externalId;
        for (const key of ['givenName', 'surname', 'email', 'signedUpAt']) {
            if (user[key] !== null) json[key] = user[key];
        }
        return json;
    }

    // Unset fields are left out rather than sent as null.
    static bareConversationJson(conversation) {
        const { type, postbacks, ...fields } = conversation;
        return withoutNulls(fields);
    }

    // The envelope of the login, creation and conversation replies.
    static conversationEnvelope(conversation) {
        const { messages, ...rest } = App.bareConversationJson(conversation);
        return { conversation: rest, messages, previous: false, next: false, lastUpdatedAt: conversation.lastUpdatedAt };
    }

    // One page of the user's conversation list.
    conversationPage(user, offset) {
        const all = this.conversationsOf(user);
        const page = all.slice(offset, offset + LIST_PAGE_SIZE);
        const appUsers = {};
        for (const conversation of page) {
            for (const participant of conversation.participants) {
                const member = this.users.get(participant.appUserId);
                if (!member) continue;
                appUsers[member._id] = { userId: member.externalId, givenName: member.givenName, surname: member.surname };
            }
        }
        return {
            conversations: page.map((c) => App.bareConversationJson(c)),
            appUsers: withoutNulls(appUsers),
            conversationsPagination: { hasMore: offset + page.length < all.length },
        };
    }
}

module.exports = { App, newId, newSecret, LIST_PAGE_SIZE };
