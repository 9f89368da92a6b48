'use strict';
// The realtime side of the stand-in: who may subscribe a user's channel, and the faults a test
// can cause on the Bayeux endpoint.
//
// A subscribe of "/sdk/apps/<appId>/appusers/<userId>" must carry in its "ext" the channel's
// "appId" and "appUserId" and the user's credentials: "jwt" (a valid token of the user's external
// id) or "sessionToken" (the anonymous user's). Anything else is refused with "401::invalid_auth",
// as is a subscribe of any other channel: clients listen to their own user's channel only. Only
// the service publishes.
//
// Control requests (beside those of control.js):
//   POST /_control/realtime/drop      drops every WebSocket; the Bayeux server keeps its clients
//   POST /_control/realtime/restart   drops every WebSocket and starts a fresh Bayeux server that
//                                     has forgotten every client and subscription
//   POST /_control/realtime/publish   {"channel", "data"}: publishes as the service does; answers
//                                     once it is out

const { proveCredentials } = require('./auth');
const { sendJson, sendError } = require('./http-util');

const USER_CHANNEL = /^\/sdk\/apps\/([A-Za-z0-9_]+)\/appusers\/([A-Za-z0-9_]+)$/;
const INVALID_AUTH = '401::invalid_auth';

// Whether the subscribe's "ext" proves the right to listen to the channel.
function maySubscribe(state, channel, ext) {
    const match = USER_CHANNEL.exec(channel);
    if (!match || !ext || typeof ext !== 'object') return false;
    const [, appId, userId] = match;
    if (ext.appId !== appId || ext.appUserId !== userId) return false;
    const app = state.app(appId);
    if (!app) return false;
    let credentials;
    if (typeof ext.jwt === 'string') credentials = { kind: 'bearer', token: ext.jwt };
    else if (typeof ext.sessionToken === 'string') credentials = { kind: 'basic', userId, sessionToken: ext.sessionToken };
    else return false;
    const proof = proveCredentials(app, credentials);
    return Boolean(proof.user) && proof.user._id === userId;
}

// The faye extension that checks every subscribe, and keeps clients from publishing: events on a
// user's channel come from the service alone (its own in-process client, which has no request).
function subscriptionGuard(state) {
    return {
        incoming(message, request, callback) {
            const channel = typeof message.channel === 'string' ? message.channel : '';
            if (request && !channel.startsWith('/meta/')) {
                message.error = `403:${channel}:Forbidden channel`;
            } else if (request && channel === '/meta/subscribe') {
                const wanted = Array.isArray(message.subscription) ? message.subscription : [message.subscription];
                if (!wanted.every((name) => typeof name === 'string' && maySubscribe(state, name, message.ext))) {
                    message.error = INVALID_AUTH;
                }
            }
            callback(message);
        },
    };
}

// The control requests of the realtime side (body: the parsed JSON body); true when the request
// was one of them.
async function handleRealtimeControl(bayeux, req, res, url, body) {
    if (!url.pathname.startsWith('/_control/realtime/')) return false;
    if (!bayeux) {
        sendError(res, 404, 'not_found', 'No realtime endpoint');
    } else if (req.method === 'POST' && url.pathname === '/_control/realtime/drop') {
        sendJson(res, 200, { dropped: bayeux.dropSockets() });
    } else if (req.method === 'POST' && url.pathname === '/_control/realtime/restart') {
        bayeux.restart();
        sendJson(res, 200, { restarted: true });
    } else if (req.method === 'POST' && url.pathname === '/_control/realtime/publish') {
        if (!body || typeof body.channel !== 'string' || !body.data || typeof body.data !== 'object') {
            sendError(res, 400, 'bad_request', 'A channel and a data object are required');
        } else {
            try {
                await bayeux.publish(body.channel, body.data);
                sendJson(res, 200, { published: 1 });
            } catch (e) {
                sendError(res, 500, 'internal_error', String(e));
            }
        }
    } else {
        sendError(res, 404, 'not_found', 'No such control');
    }
    return true;
}

module.exports = { subscriptionGuard, handleRealtimeControl, maySubscribe };
