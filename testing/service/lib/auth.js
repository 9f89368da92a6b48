'use strict';
// Credentials of the messaging routes, checked as the hosted service checks them: a Bearer JSON
// Web Token signed with the app's secret (logged-in users), or Basic "<appUserId>:<sessionToken>"
// (anonymous users made on a device). The client is never trusted: the path's app and user must
// be the ones the credentials name.

const { sendError } = require('./http-util');

// The credentials of the request: {kind: "bearer", token} | {kind: "basic", userId, sessionToken}
// | {kind: "none"} | {kind: "malformed"}.
function readAuthorization(req) {
    const header = req.headers.authorization;
    if (typeof header !== 'string' || header.length === 0) return { kind: 'none' };
    const bearer = /^Bearer (\S+)$/.exec(header);
    if (bearer) return { kind: 'bearer', token: bearer[1] };
    const basic = /^Basic ([A-Za-z0-9+/=]+)$/.exec(header);
    if (basic) {
        const text = Buffer.from(basic[1], 'base64').toString('utf8');
        const colon = text.indexOf(':');
        if (colon > 0) return { kind: 'basic', userId: text.slice(0, colon), sessionToken: text.slice(colon + 1) };
    }
    return { kind: 'malformed' };
}

function refuseToken(res) {
    // The code that makes the library ask its host for a new token.
    sendError(res, 401, 'invalid_auth', 'The token is invalid or has expired');
}

function refuseSession(res) {
    sendError(res, 401, 'unauthorized', 'The credentials do not name this user');
}

// What credentials (as readAuthorization gives them) prove: {user, claims}, or {refusal} with
// "token" (a bad or expired JWT), "session", "unknown" (a valid JWT of no user) or "missing".
// With a Bearer token the user is the one of the token's external id (made when `createMissing`
// and none exists yet).
function proveCredentials(app, credentials, { createMissing = false } = {}) {
    if (credentials.kind === 'bearer') {
        const claims = app.verifyJwt(credentials.token);
        if (!claims) return { refusal: 'token' };
        let user = app.userByExternalId(claims.userId);
        if (!user && createMissing) user = app.createUser({ externalId: claims.userId });
        return user ? { user, claims } : { refusal: 'unknown' };
    }
    if (credentials.kind === 'basic') {
        const user = app.users.get(credentials.userId);
        if (!user || !user.sessionToken || user.sessionToken !== credentials.sessionToken) {
            return { refusal: 'session' };
        }
        return { user, claims: null };
    }
    return { refusal: 'missing' };
}

// The user the credentials prove, or null after answering the refusal.
function authenticate(app, req, res, options = {}) {
    const proof = proveCredentials(app, readAuthorization(req), options);
    if (proof.user) return proof;
    if (proof.refusal === 'token') refuseToken(res);
    else if (proof.refusal === 'session') refuseSession(res);
    else if (proof.refusal === 'unknown') sendError(res, 404, 'not_found', 'No such user');
    else sendError(res, 401, 'unauthorized', 'Credentials are required');
    return null;
}

// As authenticate, and the path's user must be the one proven.
function authenticateUser(app, req, res, pathUserId) {
    const auth = authenticate(app, req, res);
    if (!auth) return null;
    if (!app.users.has(pathUserId)) {
        sendError(res, 404, 'not_found', 'No such user');
        return null;
    }
    if (auth.user._id !== pathUserId) {
        if (auth.claims) refuseToken(res);
        else refuseSession(res);
        return null;
    }
    return auth;
}

module.exports = { readAuthorization, proveCredentials, authenticate, authenticateUser, refuseToken };
