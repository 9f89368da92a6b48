'use strict';
// Applies a scripted fault to a request; answers true when the fault took the request over.

const { sendError } = require('./http-util');

function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

async function applyFault(state, route, res) {
    const fault = state.takeFault(route);
    if (!fault) return false;
    if (fault.mode === 'delay') {
        await delay(fault.delayMs);
        return false;
    }
    if (fault.mode === 'close') {
        // The connection ends without a reply, as a crashed or unreachable upstream would.
        res.socket.destroy();
        return true;
    }
    if (fault.mode === 'malformed') {
        // Declared as JSON, but not JSON.
        res.writeHead(fault.status, { 'Content-Type': 'application/json' });
        res.end('{"appUser": ');
        return true;
    }
    sendError(res, fault.status, fault.code, fault.description);
    return true;
}

module.exports = { applyFault };
