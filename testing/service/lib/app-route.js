'use strict';
// The common first steps of an app-scoped REST route: match, record, scripted faults, the path's
// identifiers, the app and the "x-tulmer-appid" header. Answers null when the route is not one of
// `routes`, { handled: true } when a reply was already sent, else { route, app, ids } with the
// identifiers after the app id.

const { sendError, decodeSegment } = require('./http-util');
const { applyFault } = require('./faults');

async function matchAppRoute(routes, state, req, res, url) {
    const route = routes.find((r) => r.pattern.test(url.pathname) && r.method === req.method);
    if (!route) return null;
    req.orvRecord.route = route.name;
    if (await applyFault(state, route.name, res)) return { handled: true };
    const ids = route.pattern.exec(url.pathname).slice(1).map(decodeSegment);
    if (ids.some((id) => id === null)) {
        sendError(res, 400, 'bad_request', 'Malformed identifier');
        return { handled: true };
    }
    const [appId, ...rest] = ids;
    const app = state.app(appId);
    if (!app) {
        sendError(res, 404, 'app_not_found', 'No such app');
        return { handled: true };
    }
    if (req.headers['x-tulmer-appid'] !== appId) {
        sendError(res, 400, 'bad_request', 'x-tulmer-appid does not name the app of the path');
        return { handled: true };
    }
    return { route, app, ids: rest };
}

module.exports = { matchAppRoute };
