'use strict';
// Small helpers shared by the routes: JSON replies in the service's error format, body reading.

const MAX_BODY_BYTES = 30 * 1024 * 1024;

function sendJson(res, status, value, headers = {}) {
    const body = Buffer.from(JSON.stringify(value), 'utf8');
    res.writeHead(status, {
        'Content-Type': 'application/json; charset=utf-8',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
        ...headers,
    });
    res.end(body);
}

// The service's error body: {"error": {"code", "description"}}.
function sendError(res, status, code, description, headers = {}) {
    sendJson(res, status, { error: { code, description } }, headers);
}

function readBody(req) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        let size = 0;
        req.on('data', (chunk) => {
            size += chunk.length;
            if (size > MAX_BODY_BYTES) {
                reject(new Error('body too large'));
                req.destroy();
                return;
            }
            chunks.push(chunk);
        });
        req.on('end', () => resolve(Buffer.concat(chunks)));
        req.on('error', reject);
    });
}

// The body as JSON when it is JSON, else undefined.
function parseJsonBody(buffer) {
    if (!buffer || buffer.length === 0) return undefined;
    try {
        return JSON.parse(buffer.toString('utf8'));
    } catch (e) {
        return undefined;
    }
}

// One path segment, percent-decoded; null when the encoding is malformed.
function decodeSegment(segment) {
    try {
        return decodeURIComponent(segment);
    } catch (e) {
        return null;
    }
}

module.exports = { sendJson, sendError, readBody, parseJsonBody, decodeSegment };
