'use strict';
// Images the stand-in serves for the library's image loader: an avatar and a message photo, as
// PNG files drawn here so that no binary file is needed.
//
//   GET /images/avatar.png    32 x 32, one colour
//   GET /images/message.png   64 x 48, a gradient
//
// Any query is ignored (the in-app banner asks for avatars with "?d=404").

const zlib = require('zlib');
const { sendError } = require('./http-util');

const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
        let c = n;
        for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(buffer) {
    let c = 0xffffffff;
    for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const typed = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(typed));
    return Buffer.concat([length, typed, crc]);
}

// An RGB PNG of the size, each pixel from pixel(x, y) -> [r, g, b].
function png(width, height, pixel) {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // truecolour
    const rows = Buffer.alloc(height * (1 + width * 3));
    for (let y = 0; y < height; y += 1) {
        const row = y * (1 + width * 3);
        rows[row] = 0; // no filter
        for (let x = 0; x < width; x += 1) {
            const [r, g, b] = pixel(x, y);
            rows.writeUInt8(r, row + 1 + x * 3);
            rows.writeUInt8(g, row + 2 + x * 3);
            rows.writeUInt8(b, row + 3 + x * 3);
        }
    }
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk('IHDR', header),
        chunk('IDAT', zlib.deflateSync(rows)),
        chunk('IEND', Buffer.alloc(0)),
    ]);
}

const IMAGES = new Map([
    ['/images/avatar.png', png(32, 32, () => [0x2a, 0x7a, 0xe2])],
    ['/images/message.png', png(64, 48, (x, y) => [x * 4, y * 5, 0x80])],
]);

async function handle(state, req, res, url) {
    if (!url.pathname.startsWith('/images/')) return false;
    req.orvRecord.route = 'images';
    const image = IMAGES.get(url.pathname);
    if (!image) {
        sendError(res, 404, 'not_found', 'No such image');
        return true;
    }
    if (req.method !== 'GET') {
        sendError(res, 405, 'method_not_allowed', 'Only GET is allowed here', { Allow: 'GET' });
        return true;
    }
    res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': image.length, 'Cache-Control': 'max-age=3600' });
    res.end(image);
    return true;
}

module.exports = { handle, png };
