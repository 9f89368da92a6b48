'use strict';
// A Bayeux endpoint on faye for tests and benchmarks.
//
// Run:   node faye-server.js [--port 0] [--mount /faye] [--timeout 45] [--subscribe-ext '{"token":"t"}']
// It listens on 127.0.0.1 and prints the chosen port as the first line of standard output. It
// stops when its standard input closes (its parent went away) or on SIGTERM.
//
// Besides the Bayeux endpoint the same port answers these control requests:
//   POST /control/publish  {"channel": "/c", "data": {...}, "count": 1}
//        publishes through a second faye client (the server's own); answers once all are out
//   POST /control/restart  drops every connection and starts a fresh Bayeux server (all client
//        ids and subscriptions forgotten), as a server restart would
//   POST /control/forget   forgets every client id while keeping the sockets, and answers the
//        held /meta/connect requests, so each client's next connect meets an unknown client
//
// Other servers can mount the same endpoint: require('./faye-server').createBayeuxEndpoint(options).

const http = require('http');
const faye = require('faye');
const { sendJson, readBody } = require('./lib/http-util');

// A subscribe must carry every key/value pair of the expected "ext", or it is refused with the
// service's invalid-authorisation error.
function subscriptionExtCheck(expected) {
  return {
    incoming(message, callback) {
      if (message.channel === '/meta/subscribe' && expected) {
        const ext = message.ext || {};
        const ok = Object.keys(expected).every((key) => ext[key] === expected[key]);
        if (!ok) message.error = '401::invalid_auth';
      }
      callback(message);
    },
  };
}

function createBayeuxEndpoint(options = {}) {
  const mount = options.mount || '/faye';
  const timeout = options.timeout || 45;
  const sockets = new Set();
  let adapter = null;

  function start() {
    adapter = new faye.NodeAdapter({ mount, timeout });
    adapter.addExtension(subscriptionExtCheck(options.subscribeExt));
    // Extensions of the embedding server, given again to every fresh server after a restart.
    for (const extension of options.extensions || []) adapter.addExtension(extension);
  }
  start();

  return {
    mount,

    // true when the request was the endpoint's
    handleRequest(request, response) {
      if (!adapter.check(request)) return false;
      adapter.handle(request, response);
      return true;
    },

    handleUpgrade(request, socket, head) {
      if (!adapter.check(request)) return false;
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      adapter.handleUpgrade(request, socket, head);
      return true;
    },

    publish(channel, data, count = 1) {
      const client = adapter.getClient();
      const publications = [];
      for (let i = 0; i < count; i++) publications.push(client.publish(channel, data));
      return Promise.all(publications);
    },

    // Drops every WebSocket as a network fault would; the server keeps its clients.
    dropSockets() {
      const count = sockets.size;
      for (const socket of sockets) socket.destroy();
      sockets.clear();
      return count;
    },

    restart() {
      const old = adapter;
      start();
      for (const socket of sockets) socket.destroy();
      sockets.clear();
      old.close();
    },

    // Reaches into faye's in-memory engine (pinned version): release each client id without
    // closing its socket, then answer its held connect.
    forget() {
      const proxy = adapter._server._engine;
      const memory = proxy._engine;
      const ids = [...proxy._connections.keys()];
      for (const id of ids) {
        memory.removeTimeout(id);
        memory._namespace.release(id);
        proxy.flushConnection(id, false);
      }
      return ids;
    },
  };
}

function parseArguments(argv) {
  const options = { port: 0 };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (name === '--port') options.port = Number(value);
    else if (name === '--mount') options.mount = value;
    else if (name === '--timeout') options.timeout = Number(value);
    else if (name === '--subscribe-ext') options.subscribeExt = JSON.parse(value);
    else throw new Error('unknown option ' + name);
  }
  return options;
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const endpoint = createBayeuxEndpoint(options);

  const server = http.createServer(async (request, response) => {
    if (endpoint.handleRequest(request, response)) return;
    try {
      if (request.method === 'POST' && request.url === '/control/publish') {
        const raw = await readBody(request);
        const body = raw.length > 0 ? JSON.parse(raw.toString('utf8')) : {};
        await endpoint.publish(body.channel, body.data, body.count || 1);
        return sendJson(response, 200, { published: body.count || 1 });
      }
      if (request.method === 'POST' && request.url === '/control/restart') {
        endpoint.restart();
        return sendJson(response, 200, { restarted: true });
      }
      if (request.method === 'POST' && request.url === '/control/forget') {
        return sendJson(response, 200, { forgotten: endpoint.forget() });
      }
      sendJson(response, 404, { error: 'not found' });
    } catch (error) {
      sendJson(response, 500, { error: String(error) });
    }
  });
  server.on('upgrade', (request, socket, head) => {
    if (!endpoint.handleUpgrade(request, socket, head)) socket.destroy();
  });
  server.listen(options.port, '127.0.0.1', () => {
    process.stdout.write(server.address().port + '\n');
  });

  const stop = () => process.exit(0);
  process.on('SIGTERM', stop);
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
}

module.exports = { createBayeuxEndpoint };

if (require.main === module) main();
