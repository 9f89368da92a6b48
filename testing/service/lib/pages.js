'use strict';
// Pages the stand-in serves for the library's web views and in-app browser, as a business's own
// site would.
//
//   GET /pages/booking.html[?closeAfterMs=N]   a page made for the web-view sheet: once loaded it
//       posts {"type": "SET_TITLE", "title": "Your booking"} through the sheet's bridge
//       (window.webkit.messageHandlers.iOSWebviewInterface), then {"type": "CLOSE_WEBVIEW"}
//       N ms later (1500 by default, at most 60000)
//   GET /pages/menu.txt                          a plain file, as a file message links to

const { sendError } = require('./http-util');

const BOOKING = `<!doctype html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Booking</title>
<style>body{font-family:sans-serif;margin:24px;color:#222}h1{font-size:22px}p{font-size:16px}</style>
</head><body>
<h1>Your booking</h1>
<p>Table for four, Sunday at 8 pm.</p>
<p>This page names the sheet, then closes it.</p>
<script>
(function () {
  var closeAfterMs = CLOSE_AFTER_MS;
  function post(body) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.iOSWebviewInterface) handlers.iOSWebviewInterface.postMessage(body);
  }
  window.addEventListener('load', function () {
    post({ type: 'SET_TITLE', title: 'Your booking' });
    setTimeout(function () { post({ type: 'CLOSE_WEBVIEW' }); }, closeAfterMs);
  });
})();
</script>
</body></html>
`;

const MENU = 'Corner Bistro: Sunday menu\n\nSoup of the day\nRoast chicken, potatoes, greens\nApple tart\n';

async function handle(state, req, res, url) {
    if (!url.pathname.startsWith('/pages/')) return false;
    req.orvRecord.route = 'pages';
    if (req.method !== 'GET') {
        sendError(res, 405, 'method_not_allowed', 'Only GET is allowed here', { Allow: 'GET' });
        return true;
    }
    let body;
    let type;
    if (url.pathname === '/pages/booking.html') {
        const asked = Number.parseInt(url.searchParams.get('closeAfterMs') || '1500', 10);
        const closeAfterMs = Number.isInteger(asked) ? Math.min(Math.max(asked, 0), 60000) : 1500;
        body = BOOKING.replace('CLOSE_AFTER_MS', String(closeAfterMs));
        type = 'text/html; charset=utf-8';
    } else if (url.pathname === '/pages/menu.txt') {
        body = MENU;
        type = 'text/plain; charset=utf-8';
    } else {
        sendError(res, 404, 'not_found', 'No such page');
        return true;
    }
    const bytes = Buffer.from(body, 'utf8');
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': bytes.length });
    res.end(bytes);
    return true;
}

module.exports = { handle };
