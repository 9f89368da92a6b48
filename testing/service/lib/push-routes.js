'use strict';
// The push-token route: PUT /v2/apps/<appId>/appusers/<userId>/clients/<clientId> keeps the
// device's push token and the integration it was registered for on the user's client entry.

const { sendJson, sendError, decodeSegment } = require('./http-util');
const { applyFault } = require('./faults');
const { authenticateUser } = require('./auth');

const PATTERN = /^\/v2\/apps\/([^/]+)\/appusers\/([^/]+)\/clients\/([^/]+)$/;

async function handle(state, req, res, url, rawBody, body) {
    const match = PATTERN.exec(url.pathname);
    if (!match || req.method !== 'PUT') return false;
    req.orvRecord.route = 'push.token';
    if (await applyFault(state, 'push.token', res)) return true;
    const [appId, userId, clientId] = match.slice(1).map(decodeSegment);
    if ([appId, userId, clientId].some((id) => id === null)) {
        sendError(res, 400, 'bad_request', 'Malformed identifier');
        return true;
    }
    const app = state.app(appId);
    if (!app) {
        sendError(res, 404, 'app_not_found', 'No such app');
        return true;
    }
    if (req.headers['x-tulmer-appid'] !== appId) {
        sendError(res, 400, 'bad_request', 'x-tulmer-appid does not name the app of the path');
        return true;
    }
    const auth = authenticateUser(app, req, res, userId);
    if (!auth) return true;
    // A device registers its own token only.
    if (req.headers['x-tulmer-clientid'] !== clientId) {
        sendError(res, 400, 'bad_request', 'The client of the path is not x-tulmer-clientid');
        return true;
    }
    const token = body && body.pushNotificationToken;
    const integration = body && typeof body.integrationId === 'string' ? state.integration(body.integrationId) : null;
    if (typeof token !== 'string' || !/^[0-9a-f]{2,1024}$/.test(token)) {
        sendError(res, 400, 'bad_request', 'pushNotificationToken must be hexadecimal text');
        return true;
    }
    if (!integration || integration.appId !== appId) {
        sendError(res, 400, 'bad_request', 'integrationId does not name an integration of this app');
        return true;
    }
    app.recordClient(auth.user, clientId, auth.user.clients.find((c) => c.id === clientId));
    const entry = auth.user.clients.find((c) => c.id === clientId);
    entry.pushNotificationToken = token;
    entry.integrationId = integration.integrationId;
    sendJson(res, 200, {});
    return true;
}

module.exports = { handle };
