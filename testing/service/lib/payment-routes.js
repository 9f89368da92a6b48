'use strict';
// The messaging service's payment endpoints on the user's path:
//
//   GET  /v2/apps/<appId>/appusers/<userId>/stripe/customer      -> {"card": {"last4", "brand", ...}}
//   POST /v2/apps/<appId>/appusers/<userId>/stripe/customer      {"token"}: the user's customer
//   POST /v2/apps/<appId>/appusers/<userId>/stripe/transaction   {"actionId", "token"?}: a charge
//
// The app's integration must have a publishable key; tokens are those the payment stand-in minted
// for this app, each used once. A charge names a buy action offered to this user that is not paid
// yet; without a token the user's saved card pays.

const { sendJson, sendError, decodeSegment } = require('./http-util');
const { applyFault } = require('./faults');
const { authenticateUser } = require('./auth');
const payments = require('./payments');

const PATH = /^\/v2\/apps\/([^/]+)\/appusers\/([^/]+)\/stripe\/(customer|transaction)$/;

// The path's user, when the request's credentials prove it; null after answering the refusal.
function authenticatedUser(state, req, res, appId, userId) {
    const app = state.app(appId);
    if (!app) {
        sendError(res, 404, 'app_not_found', 'No such app');
        return null;
    }
    if (req.headers['x-tulmer-appid'] !== appId) {
        sendError(res, 400, 'bad_request', 'x-tulmer-appid does not name the app of the path');
        return null;
    }
    const auth = authenticateUser(app, req, res, userId);
    return auth ? auth.user : null;
}

function handleCustomer(state, req, res, appId, user, json) {
    if (req.method === 'GET') {
        const customer = payments.customerOf(user);
        if (!customer) sendError(res, 404, 'not_found', 'The user has no saved card');
        else sendJson(res, 200, { card: customer.card });
        return;
    }
    if (req.method !== 'POST') {
        sendError(res, 405, 'method_not_allowed', 'Only GET and POST are allowed here', { Allow: 'GET, POST' });
        return;
    }
    if (!json || typeof json.token !== 'string') {
        sendError(res, 400, 'bad_request', 'A token is required');
        return;
    }
    const token = payments.consumeToken(state, appId, json.token);
    if (!token) {
        sendError(res, 400, 'bad_request', 'The token is unknown, already used or not of this app');
        return;
    }
    const customer = payments.setCustomer(user, token.card);
    sendJson(res, 200, { card: customer.card });
}

function handleTransaction(state, req, res, appId, user, json) {
    if (req.method !== 'POST') {
        sendError(res, 405, 'method_not_allowed', 'Only POST is allowed here', { Allow: 'POST' });
        return;
    }
    if (!json || typeof json.actionId !== 'string') {
        sendError(res, 400, 'bad_request', 'An actionId is required');
        return;
    }
    if (json.token !== undefined && typeof json.token !== 'string') {
        sendError(res, 400, 'bad_request', 'The token must be a string');
        return;
    }
    const offer = payments.offerFor(state, appId, user._id, json.actionId);
    if (!offer) {
        sendError(res, 404, 'not_found', 'No buy action with this id was offered to the user');
        return;
    }
    if (offer.state === 'paid') {
        sendError(res, 409, 'conflict', 'The action is paid already');
        return;
    }
    let source;
    if (json.token !== undefined) {
        if (!payments.consumeToken(state, appId, json.token)) {
            sendError(res, 400, 'bad_request', 'The token is unknown, already used or not of this app');
            return;
        }
        source = 'token';
    } else {
        if (!payments.customerOf(user)) {
            sendError(res, 400, 'bad_request', 'The user has no saved card and no token was given');
            return;
        }
        source = 'customer';
    }
    const charge = payments.recordCharge(state, offer, source);
    sendJson(res, 200, { transaction: { _id: charge.id, amount: charge.amount, currency: charge.currency } });
}

async function handle(state, req, res, url, rawBody, json) {
    const match = PATH.exec(url.pathname);
    if (!match) return false;
    const kind = match[3];
    const route = kind === 'customer' ? 'stripe-customer' : 'stripe-transaction';
    req.orvRecord.route = route;
    const appId = decodeSegment(match[1]);
    const userId = decodeSegment(match[2]);
    if (appId === null || userId === null) {
        sendError(res, 400, 'bad_request', 'Malformed path');
        return true;
    }
    if (await applyFault(state, route, res)) return true;
    const user = authenticatedUser(state, req, res, appId, userId);
    if (!user) return true;
    if (!payments.integrationOfApp(state, appId).stripePublicKey) {
        sendError(res, 400, 'bad_request', 'Payments are not enabled for this app');
        return true;
    }
    if (kind === 'customer') handleCustomer(state, req, res, appId, user, json);
    else handleTransaction(state, req, res, appId, user, json);
    return true;
}

module.exports = { handle };
