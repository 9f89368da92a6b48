'use strict';
// GET /sdk/v2/integrations/<integration id>/config: the integration's remote configuration.

const { sendJson, sendError, decodeSegment } = require('./http-util');
const { applyFault } = require('./faults');

const PATH = /^\/sdk\/v2\/integrations\/([^/]+)\/config$/;
// "ios/<vendor>/<version>"
const SDK_HEADER = /^[a-z]+\/[A-Za-z0-9_.-]+\/[0-9]+(\.[0-9]+)*$/;

function buildConfig(state, integration) {
    if (integration.rawConfig) return integration.rawConfig;
    const integrations = [];
    if (integration.pushEnabled) integrations.push({ type: 'apn', _id: `${integration.integrationId}apn` });
    if (integration.stripePublicKey) {
        integrations.push({ type: 'stripeConnect', publicKey: integration.stripePublicKey });
    }
    const config = {
        app: {
            _id: integration.appId,
            status: integration.appStatus,
            name: integration.appName,
            settings: { multiConvoEnabled: Boolean(integration.multiConvoEnabled) },
        },
        baseUrl: { ios: integration.apiBaseUrl === null ? state.ownAddress : integration.apiBaseUrl },
        integration: {
            _id: integration.integrationId,
            canUserCreateMoreConversations: Boolean(integration.canUserCreateMoreConversations),
        },
        integrations,
    };
    if (integration.appIconUrl) config.app.iconUrl = integration.appIconUrl;
    if (integration.restRetryPolicy) config.restRetryPolicy = integration.restRetryPolicy;
    return config;
}

async function handle(state, req, res, url) {
    const match = PATH.exec(url.pathname);
    if (!match) return false;
    req.orvRecord.route = 'config';
    if (req.method !== 'GET') {
        sendError(res, 405, 'method_not_allowed', 'Only GET is allowed here', { Allow: 'GET' });
        return true;
    }
    if (await applyFault(state, 'config', res)) return true;

    const sdk = req.headers['x-tulmer-sdk'];
    const clientId = req.headers['x-tulmer-clientid'];
    if (typeof sdk !== 'string' || !SDK_HEADER.test(sdk)) {
        sendError(res, 400, 'bad_request', 'Missing or malformed SDK header');
        return true;
    }
    if (typeof clientId !== 'string' || clientId.length === 0 || clientId.length > 128) {
        sendError(res, 400, 'bad_request', 'Missing or malformed client id');
        return true;
    }
    const integrationId = decodeSegment(match[1]);
    const integration = integrationId === null ? null : state.integration(integrationId);
    if (!integration) {
        sendError(res, 404, 'app_not_found', 'No integration with this id');
        return true;
    }
    sendJson(res, 200, { config: buildConfig(state, integration) });
    return true;
}

module.exports = { handle };
