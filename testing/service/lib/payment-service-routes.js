'use strict';
// A stand-in of the outside payment service's token interface, mounted under /payment-service so
// that it reads as another host (the library's payment-service base URL points there):
//
//   POST /payment-service/v1/tokens   Basic "<publishable key>:", form body card[number],
//                                     card[exp_month], card[exp_year], card[cvc]
//                                     -> {"id": "tok_...", "object": "token", "card": {...}}
//
// Its errors take the payment service's own form, {"error": {"type", "code", "param", "message"}}.
// The request's body is not recorded as it came: it holds the card. Each request leaves instead a
// record of what it asked (payments.recordTokenRequest): its form's field names, the number's
// brand and last four digits, the expiry, the code's length, and whose publishable key its Basic
// authorisation carried (or why it was refused).

const { sendJson } = require('./http-util');
const { applyFault } = require('./faults');
const payments = require('./payments');

const PREFIX = '/payment-service';
const TOKENS = `${PREFIX}/v1/tokens`;

function sendPaymentError(res, status, type, fields) {
    sendJson(res, status, { error: { type, ...fields } });
}

// The publishable key of "Basic base64(<key>:)": {key} or {refused: why}.
function publishableKeyOf(req) {
    const header = req.headers.authorization;
    if (!header) return { refused: 'missing' };
    const match = /^Basic ([A-Za-z0-9+/=]+)$/.exec(header);
    if (!match) return { refused: 'not_basic' };
    const text = Buffer.from(match[1], 'base64').toString('utf8');
    // A publishable key goes with an empty secret.
    if (!text.endsWith(':') || text.indexOf(':') !== text.length - 1) return { refused: 'secret_not_empty' };
    return { key: text.slice(0, -1) };
}

async function handle(state, req, res, url, body) {
    if (url.pathname !== PREFIX && !url.pathname.startsWith(`${PREFIX}/`)) return false;
    req.orvRecord.route = 'payment-tokens';
    req.orvRecord.body = undefined;
    if (url.pathname !== TOKENS) {
        sendPaymentError(res, 404, 'invalid_request_error', { message: 'Unrecognized request URL.' });
        return true;
    }
    if (req.method !== 'POST') {
        sendPaymentError(res, 405, 'invalid_request_error', { message: 'Only POST is allowed here.' });
        return true;
    }
    if (await applyFault(state, 'payment-tokens', res)) return true;

    const contentType = String(req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
    const form = contentType === 'application/x-www-form-urlencoded';
    const fields = form ? Object.fromEntries(new URLSearchParams(body.toString('utf8')).entries()) : {};
    const auth = publishableKeyOf(req);
    const appId = auth.key !== undefined ? payments.appIdForPublishableKey(state, auth.key) : null;
    const record = payments.recordTokenRequest(state, {
        contentType,
        fields,
        publishableKey: auth.key !== undefined ? auth.key : null,
        auth: auth.refused || (appId ? 'accepted' : 'unknown_key'),
        appId,
    });
    if (!appId) {
        record.status = 401;
        sendPaymentError(res, 401, 'invalid_request_error', { message: 'Invalid API Key provided.' });
        return true;
    }
    if (!form) {
        record.status = 400;
        sendPaymentError(res, 400, 'invalid_request_error', { message: 'The body must be form-encoded.' });
        return true;
    }
    const checked = payments.validateCard(fields);
    if (checked.error) {
        record.status = 402;
        record.error = checked.error.code;
        sendPaymentError(res, 402, 'card_error', checked.error);
        return true;
    }
    record.status = 200;
    const token = payments.mintToken(state, appId, checked.card);
    sendJson(res, 200, {
        id: token.id,
        object: 'token',
        type: 'card',
        card: token.card,
        created: token.created,
        livemode: false,
        used: false,
    });
    return true;
}

module.exports = { handle, PREFIX };
