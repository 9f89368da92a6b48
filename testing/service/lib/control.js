'use strict';
// /_control/: how a test scripts the stand-in service and reads what it received.
//
//   GET    /_control/health                      {"ok": true, "address": ...}
//   POST   /_control/reset                       back to the seeded state
//   GET    /_control/integrations                every integration
//   PUT    /_control/integrations/<id>           create or replace (fields of state.js)
//   PATCH  /_control/integrations/<id>           change some fields
//   DELETE /_control/integrations/<id>
//   POST   /_control/faults                      {"route": "config", "count": N, "status": 503, ...}
//   DELETE /_control/faults
//   GET    /_control/requests[?route=config]     what the service received, oldest first
//   DELETE /_control/requests
//   POST   /_control/apps/<appId>/jwt           {"externalId", "expiresIn": s} -> {"jwt"}, signed
//                                                as the app maker's backend would (no expiresIn:
//                                                no expiry; negative: already expired)
//   POST   /_control/apps/<appId>/expire        {"externalId"}: its tokens minted so far are refused
//   POST   /_control/apps/<appId>/authcodes     {"userId"} -> {"authCode"} (used once)
//   POST   /_control/apps/<appId>/legacy-clients {"clientId"} -> {"userId"}: an anonymous user that
//                                                an older library made under that client id
//   GET    /_control/apps/<appId>/users         every user, with session tokens and clients
//   POST   /_control/apps/<appId>/users         {"externalId"?} -> the new user
//   PATCH  /_control/apps/<appId>/users/<id>    {"clients": [...]} and/or {"renewSession": true}
//   DELETE /_control/apps/<appId>/users/<id>
//   GET    /_control/apps/<appId>/conversations every conversation with its messages
//   GET|PUT /_control/uploads                    the files endpoint's plan and files (lib/uploads.js)
//   /_control/payments/...                     the payment stand-ins (payment-control.js)

const { sendJson, sendError, parseJsonBody, decodeSegment } = require('./http-util');
const { newSecret } = require('./apps');
const { handlePaymentControl } = require('./payment-control');
const uploads = require('./uploads');

function handleApps(state, req, res, parts, body) {
    const [appId, area, id] = parts;
    const app = state.app(appId);
    if (!app) {
        sendError(res, 404, 'not_found', 'No such app');
        return;
    }
    const externalId = body && typeof body.externalId === 'string' ? body.externalId : null;
    if (area === 'jwt' && req.method === 'POST' && externalId) {
        sendJson(res, 200, { jwt: app.mintJwt(externalId, body.expiresIn) });
    } else if (area === 'expire' && req.method === 'POST' && externalId) {
        app.expireTokens(externalId);
        sendJson(res, 200, { ok: true });
    } else if (area === 'authcodes' && req.method === 'POST' && body && app.users.has(body.userId)) {
        const authCode = newSecret();
        app.authCodes.set(authCode, body.userId);
        sendJson(res, 200, { authCode });
    } else if (area === 'legacy-clients' && req.method === 'POST' && body && typeof body.clientId === 'string') {
        const user = app.createUser({ anonymous: true });
        app.legacyClients.set(body.clientId, user._id);
        sendJson(res, 200, { userId: user._id });
    } else if (area === 'users' && !id && req.method === 'GET') {
        sendJson(res, 200, { users: [...app.users.values()] });
    } else if (area === 'users' && !id && req.method === 'POST') {
        sendJson(res, 200, app.createUser({ externalId, anonymous: !externalId }));
    } else if (area === 'users' && id && req.method === 'PATCH' && app.users.has(id)) {
        const user = app.users.get(id);
        if (body && Array.isArray(body.clients)) user.clients = body.clients;
        if (body && body.renewSession) user.sessionToken = newSecret();
        sendJson(res, 200, user);
    } else if (area === 'users' && id && req.method === 'DELETE') {
        app.users.delete(id);
        sendJson(res, 200, { ok: true });
    } else if (area === 'conversations' && req.method === 'GET') {
        sendJson(res, 200, { conversations: [...app.conversations.values()] });
    } else {
        sendError(res, 404, 'not_found', 'No such control');
    }
}

function handleControl(state, req, res, url, rawBody) {
    const body = parseJsonBody(rawBody);
    const parts = url.pathname.split('/').filter((p) => p.length > 0).slice(1).map(decodeSegment);
    const [area, id] = parts;
    try {
        if (area === 'payments') {
            handlePaymentControl(state, req, res, parts.slice(1), body);
        } else if (area === 'health' && req.method === 'GET') {
            sendJson(res, 200, { ok: true, address: state.ownAddress, integrationId: state.defaultIntegrationId });
        } else if (area === 'reset' && req.method === 'POST') {
            state.reset();
            sendJson(res, 200, { ok: true });
        } else if (area === 'integrations' && !id && req.method === 'GET') {
            sendJson(res, 200, { integrations: [...state.integrations.values()] });
        } else if (area === 'integrations' && id && req.method === 'PUT') {
            sendJson(res, 200, state.putIntegration(id, body || {}));
        } else if (area === 'integrations' && id && req.method === 'PATCH') {
            const integration = state.patchIntegration(id, body || {});
            if (integration) sendJson(res, 200, integration);
            else sendError(res, 404, 'not_found', 'No such integration');
        } else if (area === 'integrations' && id && req.method === 'DELETE') {
            state.integrations.delete(id);
            sendJson(res, 200, { ok: true });
        } else if (area === 'faults' && req.method === 'POST') {
            state.addFault(body || {});
            sendJson(res, 200, { faults: state.faults });
        } else if (area === 'faults' && req.method === 'DELETE') {
            state.faults = [];
            sendJson(res, 200, { ok: true });
        } else if (area === 'requests' && req.method === 'GET') {
            const route = url.searchParams.get('route');
            const requests = route ? state.requests.filter((r) => r.route === route) : state.requests;
            sendJson(res, 200, { requests });
        } else if (area === 'uploads' && !id) {
            uploads.handleControl(state, req, res, body);
        } else if (area === 'apps' && id) {
            handleApps(state, req, res, parts.slice(1), body);
        } else if (area === 'requests' && req.method === 'DELETE') {
            state.requests = [];
            sendJson(res, 200, { ok: true });
        } else {
            sendError(res, 404, 'not_found', 'No such control');
        }
    } catch (e) {
        sendError(res, 400, 'bad_request', e.message);
    }
}

module.exports = { handleControl };
