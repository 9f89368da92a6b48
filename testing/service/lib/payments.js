'use strict';
// What the payment stand-ins know: card tokens minted by the payment service (single use, tied
// to the app whose publishable key asked for them), the buy actions offered to users and the
// charges made; a user's payment customer, with the saved card, is kept on the user. Card numbers
// and CVCs are never kept: a token remembers only what the saved-card reply shows.

const crypto = require('crypto');

// The payments of a service state, made on first use and dropped on every reset.
const byState = new WeakMap();

function paymentsOf(state) {
    // reset() makes a new integrations map, so a reset also starts the payments afresh.
    let payments = byState.get(state.integrations);
    if (!payments) {
        payments = { tokens: new Map(), offers: new Map(), charges: [], tokenRequests: [] };
        byState.set(state.integrations, payments);
    }
    return payments;
}

function newId(prefix) {
    return `${prefix}${crypto.randomBytes(12).toString('hex')}`;
}

// The app whose integration has this publishable key, or null.
function appIdForPublishableKey(state, key) {
    if (typeof key !== 'string' || key.length === 0) return null;
    for (const integration of state.integrations.values()) {
        if (integration.stripePublicKey === key) return integration.appId;
    }
    return null;
}

// The integration of an app, or null.
function integrationOfApp(state, appId) {
    for (const integration of state.integrations.values()) {
        if (integration.appId === appId) return integration;
    }
    return null;
}

function luhnValid(digits) {
    let sum = 0;
    for (let i = 0; i < digits.length; i += 1) {
        let d = Number(digits[digits.length - 1 - i]);
        if (i % 2 === 1) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
    }
    return sum % 10 === 0;
}

function brandOf(number) {
    if (/^4/.test(number)) return 'Visa';
    if (/^(5[1-5]|2[2-7])/.test(number)) return 'MasterCard';
    if (/^3[47]/.test(number)) return 'American Express';
    if (/^(6011|65)/.test(number)) return 'Discover';
    if (/^35/.test(number)) return 'JCB';
    if (/^3(0|6|8)/.test(number)) return 'Diners Club';
    return 'Unknown';
}

// The card fields of a token request checked as the payment service would at its simplest:
// {card} on success, {error: {code, param, message}} otherwise.
function validateCard(fields, now = new Date()) {
    const number = fields['card[number]'];
    const month = fields['card[exp_month]'];
    const year = fields['card[exp_year]'];
    const cvc = fields['card[cvc]'];
    const fail = (code, param, message) => ({ error: { code, param, message } });
    if (typeof number !== 'string' || !/^[0-9]{12,19}$/.test(number) || !luhnValid(number)) {
        return fail('incorrect_number', 'card[number]', 'Your card number is incorrect.');
    }
    if (typeof month !== 'string' || !/^[0-9]{1,2}$/.test(month) || Number(month) < 1 || Number(month) > 12) {
        return fail('invalid_expiry_month', 'card[exp_month]', "Your card's expiration month is invalid.");
    }
    const thisYear = now.getUTCFullYear();
    const thisMonth = now.getUTCMonth() + 1;
    if (typeof year !== 'string' || !/^[0-9]{4}$/.test(year) || Number(year) < thisYear || Number(year) > thisYear + 50) {
        return fail('invalid_expiry_year', 'card[exp_year]', "Your card's expiration year is invalid.");
    }
    if (Number(year) === thisYear && Number(month) < thisMonth) {
        return fail('expired_card', 'card[exp_month]', 'Your card has expired.');
    }
    if (typeof cvc !== 'string' || !/^[0-9]{3,4}$/.test(cvc)) {
        return fail('invalid_cvc', 'card[cvc]', "Your card's security code is invalid.");
    }
    return {
        card: { id: newId('card_'), brand: brandOf(number), last4: number.slice(-4), exp_month: Number(month), exp_year: Number(year) },
    };
}

// What a token request asked, kept without the card: the form's field names in order, the
// number's brand, length and last four digits, the expiry as sent, and the code's length only.
function recordTokenRequest(state, { contentType, fields, publishableKey, auth, appId }) {
    const number = typeof fields['card[number]'] === 'string' ? fields['card[number]'] : '';
    const cvc = typeof fields['card[cvc]'] === 'string' ? fields['card[cvc]'] : '';
    const record = {
        contentType,
        fieldNames: Object.keys(fields),
        numberLast4: number.slice(-4),
        numberLength: number.length,
        brand: number ? brandOf(number) : null,
        expMonth: fields['card[exp_month]'] === undefined ? null : fields['card[exp_month]'],
        expYear: fields['card[exp_year]'] === undefined ? null : fields['card[exp_year]'],
        cvcLength: cvc.length,
        publishableKey,
        auth,
        appId,
        status: null,
    };
    paymentsOf(state).tokenRequests.push(record);
    return record;
}

// A single-use token for the card, minted for the app.
function mintToken(state, appId, card) {
    const token = { id: newId('tok_'), appId, card, used: false, created: Math.floor(Date.now() / 1000) };
    paymentsOf(state).tokens.set(token.id, token);
    return token;
}

// Takes an unused token of the app (it is used from then on); null when there is none.
function consumeToken(state, appId, tokenId) {
    const token = typeof tokenId === 'string' ? paymentsOf(state).tokens.get(tokenId) : undefined;
    if (!token || token.used || token.appId !== appId) return null;
    token.used = true;
    return token;
}

// The user's payment customer ({id, card}), or null.
function customerOf(user) {
    return user.paymentCustomer || null;
}

function setCustomer(user, card) {
    // The service's user replies tell "hasPaymentInfo" from it.
    user.paymentCustomer = { id: newId('cus_'), card };
    return user.paymentCustomer;
}

// A buy action offered to a user: {actionId, appId, userId, amount, currency, state}.
function addOffer(state, { appId, userId, amount, currency }) {
    const offer = {
        actionId: newId(''),
        appId,
        userId,
        amount: Number.isInteger(amount) && amount > 0 ? amount : 1000,
        currency: typeof currency === 'string' && currency.length > 0 ? currency : 'usd',
        state: 'offered',
    };
    paymentsOf(state).offers.set(offer.actionId, offer);
    return offer;
}

function offerFor(state, appId, userId, actionId) {
    const offer = typeof actionId === 'string' ? paymentsOf(state).offers.get(actionId) : undefined;
    return offer && offer.appId === appId && offer.userId === userId ? offer : null;
}

function recordCharge(state, offer, source) {
    const charge = {
        id: newId('ch_'),
        appId: offer.appId,
        userId: offer.userId,
        actionId: offer.actionId,
        amount: offer.amount,
        currency: offer.currency,
        source,
    };
    offer.state = 'paid';
    paymentsOf(state).charges.push(charge);
    return charge;
}

module.exports = {
    paymentsOf,
    appIdForPublishableKey,
    integrationOfApp,
    validateCard,
    recordTokenRequest,
    mintToken,
    consumeToken,
    customerOf,
    setCustomer,
    addOffer,
    offerFor,
    recordCharge,
};
