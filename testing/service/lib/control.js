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
//   GET|PUT /_control/uploads                    the files endpoint's plan and files (lib/uploads.js)

const { sendJson, sendError, parseJsonBody, decodeSegment } = require('./http-util');
const uploads = require('./uploads');

function handleControl(state, req, res, url, rawBody) {
    const body = parseJsonBody(rawBody);
    const parts = url.pathname.split('/').filter((p) => p.length > 0).slice(1).map(decodeSegment);
    const [area, id] = parts;
    try {
        if (area === 'health' && req.method === 'GET') {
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
