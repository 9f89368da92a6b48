'use strict';
// POST /v2/apps/<appId>/conversations/<conversationId>/files: the multipart upload of an image
// or a file ("author" and optional "message" parts, the file as part "source"). The file is
// stored, the reply names the new message {"messageId"}, and the uploader's realtime channel
// then hears either the message itself (a "message" event whose "source"."id" is the uploading
// device) or an "upload:failed" event. Which of the two, in which order and how far apart, is
// the test's choice through the control interface:
//
//   GET /_control/uploads   {"plan": ..., "files": [{messageId, name, mediaType, size, sha256, ...}]}
//   PUT /_control/uploads   {"outcome": "echo" | "failed", "order": "reply-first" | "echo-first",
//                            "delayMs": 50, "status": 413, "code": "file_too_large"}
//
// Stored files are served at GET /_files/<messageId>/<file name, URL-encoded>, the message's
// "mediaUrl", as a file service names them: a client takes the name from the last segment.

const crypto = require('crypto');
const { sendJson, sendError, decodeSegment } = require('./http-util');
const { applyFault } = require('./faults');
const { IDENTIFIER } = require('./state');
const { authenticateUser } = require('./auth');

const PATH = /^\/v2\/apps\/([^/]+)\/conversations\/([^/]+)\/files$/;
const FILE_PATH = /^\/_files\/([A-Za-z0-9_]+)\/([^/]+)$/;
const MAX_FILE_BYTES = 25000000;
// The newest files are kept; older ones are forgotten so that big uploads do not pile up.
const MAX_STORED_FILES = 8;

function defaultPlan() {
    return { outcome: 'echo', order: 'reply-first', delayMs: 50, status: 413, code: 'file_too_large' };
}

// The uploads of a state, made again after each reset of the state.
function store(state) {
    if (!state.uploads) state.uploads = { plan: defaultPlan(), files: [] };
    return state.uploads;
}

function setPlan(state, fields) {
    const plan = { ...defaultPlan(), ...(fields || {}) };
    if (!['echo', 'failed'].includes(plan.outcome)) throw new Error('outcome is "echo" or "failed"');
    if (!['reply-first', 'echo-first'].includes(plan.order)) throw new Error('order is "reply-first" or "echo-first"');
    if (!Number.isInteger(plan.delayMs) || plan.delayMs < 0) throw new Error('delayMs is a whole number of ms');
    if (!Number.isInteger(plan.status)) throw new Error('status is an integer');
    store(state).plan = plan;
    return plan;
}

// The parts of a multipart/form-data body: {name, filename, contentType, content}; null when
// the body is not one.
function parseMultipart(body, contentType) {
    const match = /^multipart\/form-data;\s*boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType || '');
    if (!match || !Buffer.isBuffer(body)) return null;
    const delimiter = Buffer.from(`--${match[1] || match[2]}`);
    const separator = Buffer.concat([Buffer.from('\r\n'), delimiter]);
    const parts = [];
    let position = body.indexOf(delimiter);
    if (position < 0) return null;
    for (;;) {
        position += delimiter.length;
        if (body.subarray(position, position + 2).toString('latin1') === '--') return parts;
        if (body.subarray(position, position + 2).toString('latin1') !== '\r\n') return null;
        const headerEnd = body.indexOf('\r\n\r\n', position + 2);
        if (headerEnd < 0) return null;
        const next = body.indexOf(separator, headerEnd + 4);
        if (next < 0) return null;
        const part = { name: null, filename: null, contentType: null, content: body.subarray(headerEnd + 4, next) };
        for (const line of body.subarray(position + 2, headerEnd).toString('utf8').split('\r\n')) {
            const colon = line.indexOf(':');
            if (colon < 0) return null;
            const key = line.slice(0, colon).trim().toLowerCase();
            const value = line.slice(colon + 1).trim();
            if (key === 'content-disposition') {
                const name = /\bname="([^"]*)"/.exec(value);
                const filename = /\bfilename="([^"]*)"/.exec(value);
                part.name = name ? name[1] : null;
                part.filename = filename ? filename[1] : null;
            } else if (key === 'content-type') {
                part.contentType = value;
            }
        }
        parts.push(part);
        position = next + 2;
    }
}

function jsonPart(part) {
    if (!part) return undefined;
    try {
        return JSON.parse(part.content.toString('utf8'));
    } catch (e) {
        return null;
    }
}

// The uploader's credentials must prove the author, who must take part in the conversation.
function checkCredentials(app, req, res, conversationId, appUserId) {
    const auth = authenticateUser(app, req, res, appUserId);
    if (!auth) return false;
    const conversation = app.conversations.get(conversationId);
    if (!conversation || !app.isParticipant(conversation, auth.user)) {
        sendError(res, 404, 'not_found', 'No such conversation');
        return false;
    }
    return true;
}

function delay(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function publish(state, upload, event) {
    if (!state.realtime) return Promise.resolve();
    const channel = `/sdk/apps/${upload.appId}/appusers/${upload.appUserId}`;
    return state.realtime.publish(channel, { events: [event] });
}

function realtimeEvent(state, upload, plan) {
    const conversation = { _id: upload.conversationId };
    if (plan.outcome === 'failed') {
        return {
            type: 'upload:failed',
            conversation,
            data: { messageId: upload.messageId },
            err: { status: plan.status, code: plan.code },
        };
    }
    const mediaUrl = `${state.ownAddress}/_files/${upload.messageId}/${encodeURIComponent(upload.name)}`;
    const message = {
        _id: upload.messageId,
        authorId: upload.appUserId,
        role: 'appUser',
        type: upload.mediaType.startsWith('image/') ? 'image' : 'file',
        text: mediaUrl,
        mediaUrl,
        mediaType: upload.mediaType,
        mediaSize: upload.size,
        received: upload.received,
        source: { type: 'ios', id: upload.clientId },
    };
    if (upload.metadata) message.metadata = upload.metadata;
    return { type: 'message', conversation, message };
}

// The name must be the stored file's own: the identifier alone does not serve it.
function serveFile(state, res, messageId, name) {
    const file = store(state).files.find((f) => f.messageId === messageId && f.name === name);
    if (!file) {
        sendError(res, 404, 'not_found', 'No such file');
        return;
    }
    res.writeHead(200, { 'Content-Type': file.mediaType, 'Content-Length': file.content.length });
    res.end(file.content);
}

async function handle(state, req, res, url, body) {
    const served = FILE_PATH.exec(url.pathname);
    if (served && req.method === 'GET') {
        req.orvRecord.route = 'file';
        serveFile(state, res, served[1], decodeSegment(served[2]));
        return true;
    }
    const match = PATH.exec(url.pathname);
    if (!match) return false;
    req.orvRecord.route = 'files';
    if (req.method !== 'POST') {
        sendError(res, 405, 'method_not_allowed', 'Only POST is allowed here', { Allow: 'POST' });
        return true;
    }
    if (await applyFault(state, 'files', res)) return true;

    const appId = decodeSegment(match[1]);
    const conversationId = decodeSegment(match[2]);
    const app = appId && IDENTIFIER.test(appId) ? state.app(appId) : null;
    if (!app) {
        sendError(res, 404, 'app_not_found', 'No such app');
        return true;
    }
    if (req.headers['x-tulmer-appid'] !== appId) {
        sendError(res, 400, 'bad_request', 'The app id header must name the app of the path');
        return true;
    }
    if (!conversationId || !IDENTIFIER.test(conversationId)) {
        sendError(res, 404, 'not_found', 'No such conversation');
        return true;
    }
    const parts = parseMultipart(body, req.headers['content-type']);
    if (!parts) {
        sendError(res, 400, 'bad_request', 'A multipart/form-data body is required');
        return true;
    }
    const byName = (name) => parts.find((p) => p.name === name);
    const author = jsonPart(byName('author'));
    const message = jsonPart(byName('message'));
    const source = byName('source');
    const clientId = req.headers['x-tulmer-clientid'];
    if (!author || author.role !== 'appUser' || typeof author.appUserId !== 'string' ||
        !IDENTIFIER.test(author.appUserId)) {
        sendError(res, 400, 'bad_request', 'The "author" part must name the app user');
        return true;
    }
    if (!author.client || typeof clientId !== 'string' || author.client.id !== clientId) {
        sendError(res, 400, 'bad_request', 'The author\'s client must be the requesting device');
        return true;
    }
    if (message === null || (message !== undefined &&
        (typeof message !== 'object' || (message.metadata !== undefined && typeof message.metadata !== 'object')))) {
        sendError(res, 400, 'bad_request', 'The "message" part must be an object with "metadata"');
        return true;
    }
    if (!source || source.filename === null || source.filename.length === 0) {
        sendError(res, 400, 'bad_request', 'The file must come as part "source" with a file name');
        return true;
    }
    if (source.content.length > MAX_FILE_BYTES) {
        sendError(res, 413, 'file_too_large', 'Files are limited to 25 MB');
        return true;
    }
    if (!checkCredentials(app, req, res, conversationId, author.appUserId)) return true;

    const uploads = store(state);
    const upload = {
        messageId: crypto.randomBytes(12).toString('hex'),
        appId,
        conversationId,
        appUserId: author.appUserId,
        clientId,
        name: source.filename,
        mediaType: source.contentType || 'application/octet-stream',
        size: source.content.length,
        sha256: crypto.createHash('sha256').update(source.content).digest('hex'),
        metadata: message && message.metadata ? message.metadata : null,
        received: Date.now() / 1000,
        content: Buffer.from(source.content),
    };
    uploads.files.push(upload);
    if (uploads.files.length > MAX_STORED_FILES) uploads.files.shift();

    const { plan } = uploads;
    const event = realtimeEvent(state, upload, plan);
    if (event.type === 'message') {
        // An accepted upload is a message of the conversation from now on, so a refresh that
        // comes before its echo lists it, as the service's own history would.
        const conversation = app.conversations.get(conversationId);
        conversation.messages.push(event.message);
        conversation.lastUpdatedAt = Math.max(conversation.lastUpdatedAt || 0, event.message.received);
    }
    const report = (e) => process.stderr.write(`stand-in service: publishing an upload event: ${e.stack || e}\n`);
    if (plan.order === 'echo-first') {
        await publish(state, upload, event).catch(report);
        await delay(plan.delayMs);
        sendJson(res, 200, { messageId: upload.messageId });
    } else {
        sendJson(res, 200, { messageId: upload.messageId });
        delay(plan.delayMs).then(() => publish(state, upload, event)).catch(report);
    }
    return true;
}

function handleControl(state, req, res, body) {
    if (req.method === 'GET') {
        const files = store(state).files.map(({ content, ...rest }) => rest);
        sendJson(res, 200, { plan: store(state).plan, files });
    } else if (req.method === 'PUT') {
        sendJson(res, 200, { plan: setPlan(state, body) });
    } else {
        sendError(res, 405, 'method_not_allowed', 'GET or PUT');
    }
}

module.exports = { handle, handleControl, parseMultipart };
