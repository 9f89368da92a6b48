'use strict';
// A stand-in of the outside payment service's token interface, mounted under /payment-service so
// that it reads as another host (the library's payment-service base URL points there):
//
//   POST /payment-service/v1/tokens   Basic "<publishable key>:", form body card[number],
//                                     card[exp_month], card[exp_year], card[cvc]
//                                     -> {"id": "tok_...", "object": "token", "card": {...}}
//
// Its errors take the payment service's own form, {"error": {"type", "code", "param", "message"}}.
// The request's body is not recorded: it holds the card.

const { sendJson } = require('./http-util');
const { applyFault } = require('./faults');
const payments = require('./payments');

const PREFIX = '/payment-service';
const TOKENS = `${PREFIX}/v1/tokens`;

function sendPaymentError(res, status, type, fields) {
    sendJson(res, status, { error: { type, ...fields } });
}

// The publishable key of "Basic base64(<key>:)"; null for anything else.
function publishableKeyOf(req) {
    const match = /^Basic ([A-Za-z0-9+/=]+)$/.exec(req.headers.authorization || '');
    if (!match) return null;
    const text = Buffer.from(match[1], 'base64').toString('utf8');
    // A publishable key goes with an empty secret.
    if (!text.endsWith(':') || text.indexOf(':') !== text.length - 1) return null;
    return text.slice(0, -1);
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

    const appId = payments.appIdForPublishableKey(state, publishableKeyOf(req));
    if (!appId) {
        sendPaymentError(res, 401, 'invalid_request_error', { message: 'Invalid API Key provided.' });
        return true;
    }
    const contentType = String(req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
    if (contentType !== 'application/x-www-form-urlencoded') {
        sendPaymentError(res, 400, 'invalid_request_error', { message: 'The body must be form-encoded.' });
        return true;
    }
    const fields = Object.fromEntries(new URLSearchParams(body.toString('utf8')).entries());
    const checked = payments.validateCard(fields);
    if (checked.error) {
        sendPaymentError(res, 402, 'card_error', checked.error);
        return true;
    }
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
