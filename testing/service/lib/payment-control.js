'use strict';
// /_control/payments: how a test sets up and reads the payment stand-ins.
//
//   GET  /_control/payments          {"tokens", "customers", "offers", "charges", "tokenRequests"}
//                                    (tokenRequests: what each token request sent, without the card)
//   POST /_control/payments/offers   {"appId", "userId", "amount"?, "currency"?} -> the offer, whose
//                                    "actionId" a buy action carries to the user

const { sendJson, sendError } = require('./http-util');
const payments = require('./payments');

function handlePaymentControl(state, req, res, parts, body) {
    const [area] = parts;
    const all = payments.paymentsOf(state);
    if (!area && req.method === 'GET') {
        sendJson(res, 200, {
            tokens: [...all.tokens.values()],
            customers: [...state.apps.values()].flatMap((app) =>
                [...app.users.values()]
                    .filter((user) => user.paymentCustomer)
                    .map((user) => ({ appId: app.appId, userId: user._id, ...user.paymentCustomer })),
            ),
            offers: [...all.offers.values()],
            charges: all.charges,
            tokenRequests: all.tokenRequests,
        });
    } else if (area === 'offers' && req.method === 'POST') {
        if (!body || typeof body.appId !== 'string' || typeof body.userId !== 'string') {
            sendError(res, 400, 'bad_request', 'An offer needs an appId and a userId');
        } else if (!state.app(body.appId) || !state.app(body.appId).users.has(body.userId)) {
            sendError(res, 404, 'not_found', 'No such app or user');
        } else {
            sendJson(res, 200, payments.addOffer(state, body));
        }
    } else {
        sendError(res, 404, 'not_found', 'No such control');
    }
}

module.exports = { handlePaymentControl };
