'use strict';
// What the stand-in service knows (integrations and their apps), the faults a test scripted and
// the requests it received.

const { parseJsonBody } = require('./http-util');
const { App } = require('./apps');

const DEFAULT_INTEGRATION_ID = '5963c0d619a30a2e00de36b8';
const DEFAULT_APP_ID = '5963c0d619a30a2e00de36b9';
const MAX_RECORDED_REQUESTS = 2000;

// Service identifiers are word characters only; the library's realtime channel relies on it.
const IDENTIFIER = /^[A-Za-z0-9_]{1,64}$/;

function defaultIntegration(integrationId, appId) {
    return {
        integrationId,
        appId,
        appStatus: 'active',
        appName: 'Stand-in App',
        appIconUrl: null,
        // null: the service's own address (set once it listens).
        apiBaseUrl: null,
        restRetryPolicy: {
            intervals: { regular: 60, aggressive: 15 },
            maxRetries: 5,
            backoffMultiplier: 2,
        },
        pushEnabled: false,
        stripePublicKey: null,
        multiConvoEnabled: false,
        canUserCreateMoreConversations: false,
        // When set, the "config" object sent instead of the one built from the fields above.
        rawConfig: null,
        // The app's JWT signing secret; null: a random one.
        jwtSecret: null,
    };
}

class ServiceState {
    constructor(options = {}) {
        this.defaultIntegrationId = options.integrationId || DEFAULT_INTEGRATION_ID;
        this.ownAddress = 'http://127.0.0.1';
        this.reset();
    }

    reset() {
        this.integrations = new Map();
        this.apps = new Map();
        this.faults = [];
        this.requests = [];
        this.nextRequestNumber = 1;
        // lib/uploads.js keeps its plan and files here.
        this.uploads = null;
        // lib/agent.js keeps the agent's scripts here; dropping them cancels its pending answers.
        this.agent = null;
        this.putIntegration(this.defaultIntegrationId, { appId: DEFAULT_APP_ID });
    }

    setOwnAddress(address) {
        this.ownAddress = address;
    }

    // Creates or replaces an integration; unspecified fields take the defaults.
    putIntegration(integrationId, fields = {}) {
        if (!IDENTIFIER.test(integrationId)) throw new Error('integration ids are word characters only');
        const appId = fields.appId || `${integrationId.slice(0, 40)}app`;
        if (!IDENTIFIER.test(appId)) throw new Error('app ids are word characters only');
        const integration = { ...defaultIntegration(integrationId, appId), ...fields, integrationId, appId };
        this.integrations.set(integrationId, integration);
        return integration;
    }

    patchIntegration(integrationId, fields = {}) {
        const existing = this.integrations.get(integrationId);
        if (!existing) return null;
        if (fields.appId !== undefined && !IDENTIFIER.test(fields.appId)) {
            throw new Error('app ids are word characters only');
        }
        const integration = { ...existing, ...fields, integrationId };
        this.integrations.set(integrationId, integration);
        return integration;
    }

    integration(integrationId) {
        return this.integrations.get(integrationId) || null;
    }

    // The users and conversations of an app some integration names; null for an unknown app.
    app(appId) {
        let app = this.apps.get(appId);
        if (app) return app;
        const integration = [...this.integrations.values()].find((i) => i.appId === appId);
        if (!integration) return null;
        app = new App(appId, integration.jwtSecret || undefined);
        this.apps.set(appId, app);
        return app;
    }

    // Faults: {route, count, status, code, description, delayMs,
    //          mode: "status" | "close" | "delay" | "malformed"}.
    addFault(fault) {
        const count = Number.isInteger(fault.count) ? fault.count : 1;
        if (count <= 0) return;
        this.faults.push({
            route: String(fault.route || 'config'),
            remaining: count,
            mode: fault.mode || 'status',
            status: Number.isInteger(fault.status) ? fault.status : fault.mode === 'malformed' ? 200 : 503,
            code: fault.code === undefined ? 'service_unavailable' : fault.code,
            description: fault.description === undefined ? 'Service unavailable' : fault.description,
            delayMs: Number.isInteger(fault.delayMs) ? fault.delayMs : 0,
        });
    }

    // The first scripted fault for the route, counted down; null when none is left.
    takeFault(route) {
        const fault = this.faults.find((f) => f.route === route && f.remaining > 0);
        if (!fault) return null;
        fault.remaining -= 1;
        this.faults = this.faults.filter((f) => f.remaining > 0);
        return fault;
    }

    record(req, url, body) {
        const entry = {
            number: this.nextRequestNumber,
            route: null,
            method: req.method,
            path: url.pathname,
            query: Object.fromEntries(url.searchParams.entries()),
            headers: { ...req.headers },
            body: parseJsonBody(body),
            bodyBytes: body.length,
            status: null,
        };
        this.nextRequestNumber += 1;
        this.requests.push(entry);
        if (this.requests.length > MAX_RECORDED_REQUESTS) this.requests.shift();
        req.orvRecord = entry;
        return entry;
    }
}

module.exports = { ServiceState, IDENTIFIER, DEFAULT_INTEGRATION_ID, DEFAULT_APP_ID };
