#!/usr/bin/env node
'use strict';
// A stand-in of the messaging service for integration tests and the demo host.
//
//   node testing/service/server.js [--port N] [--integration ID] [--exit-with-stdin]
//
// Listens on 127.0.0.1 only and prints "stand-in service listening on 127.0.0.1:<port>" once it
// accepts connections. The service's own routes answer as the hosted service does; everything
// under /_control/ lets a test script the service and read what it received.

const http = require('http');
const { ServiceState } = require('./lib/state');
const { handleControl } = require('./lib/control');
const { sendError, readBody, parseJsonBody } = require('./lib/http-util');
const configRoutes = require('./lib/config-routes');
const userRoutes = require('./lib/user-routes');
const messageRoutes = require('./lib/message-routes');
const agent = require('./lib/agent');
const pushRoutes = require('./lib/push-routes');
const realtime = require('./lib/realtime');
const uploadRoutes = require('./lib/uploads');
const imageRoutes = require('./lib/images');
const pageRoutes = require('./lib/pages');
const paymentRoutes = require('./lib/payment-routes');
const paymentServiceRoutes = require('./lib/payment-service-routes');

function parseArguments(argv) {
    const options = { port: 0, integrationId: undefined, exitWithStdin: false };
    for (let i = 2; i < argv.length; i += 1) {
        const arg = argv[i];
        const next = () => {
            i += 1;
            if (i >= argv.length) throw new Error(`missing value after ${arg}`);
            return argv[i];
        };
        if (arg === '--port') {
            options.port = Number.parseInt(next(), 10);
            if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
                throw new Error('--port needs a number from 0 to 65535');
            }
        } else if (arg === '--exit-with-stdin') {
            options.exitWithStdin = true;
        } else if (arg === '--integration') {
            options.integrationId = next();
        } else {
            throw new Error(`unknown argument ${arg}`);
        }
    }
    return options;
}

// Routes of the service itself, tried in order; each answers true when it took the request.
const serviceRoutes = [
    configRoutes.handle,
    userRoutes.handle,
    messageRoutes.handle,
    pushRoutes.handle,
    paymentServiceRoutes.handle,
    paymentRoutes.handle,
    imageRoutes.handle,
    pageRoutes.handle,
    uploadRoutes.handle,
];

// The realtime (Bayeux) endpoint at /faye, when faye-server.js is present.
function createBayeux(state) {
    let module;
    try {
        module = require('./faye-server');
    } catch (e) {
        if (e.code === 'MODULE_NOT_FOUND') return null;
        throw e;
    }
    if (typeof module.createBayeuxEndpoint !== 'function') return null;
    return module.createBayeuxEndpoint({ mount: '/faye', extensions: [realtime.subscriptionGuard(state)] });
}

function createServer(options = {}) {
    const state = new ServiceState(options);
    const bayeux = createBayeux(state);
    // Routes publish realtime events on users' channels through it.
    state.realtime = bayeux;
    const server = http.createServer(async (req, res) => {
        if (bayeux && bayeux.handleRequest(req, res)) return;
        let url;
        try {
            url = new URL(req.url, 'http://127.0.0.1');
        } catch (e) {
            sendError(res, 400, 'bad_request', 'Malformed request target');
            return;
        }
        let body;
        try {
            body = await readBody(req);
        } catch (e) {
            sendError(res, 413, 'bad_request', 'Request body too large');
            return;
        }
        if (url.pathname.startsWith('/_control/')) {
            if (await realtime.handleRealtimeControl(bayeux, req, res, url, parseJsonBody(body))) return;
            if (await agent.handleControl(state, req, res, url, parseJsonBody(body))) return;
            handleControl(state, req, res, url, body);
            return;
        }
        const record = state.record(req, url, body);
        const finish = res.end.bind(res);
        res.end = (...args) => {
            record.status = res.statusCode;
            return finish(...args);
        };
        try {
            for (const route of serviceRoutes) {
                // eslint-disable-next-line no-await-in-loop
                if (await route(state, req, res, url, body, parseJsonBody(body))) return;
            }
            sendError(res, 404, 'not_found', 'No such resource');
        } catch (e) {
            process.stderr.write(`stand-in service: ${e.stack || e}\n`);
            if (!res.headersSent) sendError(res, 500, 'internal_error', 'Internal error');
            else res.destroy();
        }
    });
    server.on('upgrade', (req, socket, head) => {
        if (!bayeux || !bayeux.handleUpgrade(req, socket, head)) socket.destroy();
    });
    server.state = state;
    server.bayeux = bayeux;
    return server;
}

function main() {
    let options;
    try {
        options = parseArguments(process.argv);
    } catch (e) {
        process.stderr.write(`${e.message}\n`);
        process.exit(2);
    }
    const server = createServer(options);
    server.listen(options.port, '127.0.0.1', () => {
        const { port } = server.address();
        server.state.setOwnAddress(`http://127.0.0.1:${port}`);
        process.stdout.write(`stand-in service listening on 127.0.0.1:${port}\n`);
    });
    const stop = () => server.close(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
    if (options.exitWithStdin) {
        // A test that dies without stopping us closes our stdin: leave with it.
        process.stdin.on('end', stop);
        process.stdin.on('error', stop);
        process.stdin.resume();
    }
}

if (require.main === module) main();

module.exports = { createServer };
