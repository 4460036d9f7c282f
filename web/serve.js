// Serves the built page as a static web server does (its workers and audio worklet do not load
// from file://), on 127.0.0.1 only:
//   node web/serve.js SITE [PORT]    (PORT 0 or none: any free port)
// tools/run-web uses it, and the browser test through serve().
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

// Resolves with the listening server.
function serve(site, port = 0) {
    const root = path.resolve(site);
    const server = http.createServer((request, response) => {
        // A path that does not decode (a broken percent-escape) is the client's fault: it gets
        // 400, and the server goes on serving everyone else.
        let requested;
        try {
            requested = decodeURIComponent(new URL(request.url, 'http://host').pathname);
        } catch {
            response.writeHead(400).end();
            return;
        }
        let file = path.join(root, requested);
        if (file.endsWith(path.sep)) file = path.join(file, 'index.html');
        if (!file.startsWith(root + path.sep) ||
            !fs.statSync(file, {throwIfNoEntry: false})?.isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': types[path.extname(file)] || 'application/octet-stream',
            'Cache-Control': 'no-cache'
        });
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (require.main === module) {
    const [site, port] = process.argv.slice(2);
    if (!site) {
        console.error('usage: node web/serve.js SITE [PORT]');
        process.exit(1);
    }
    serve(site, Number(port || 0)).then((server) => {
        console.log(`s3m2qrn page: http://127.0.0.1:${server.address().port}/  (Ctrl-C stops it)`);
    });
}

module.exports = {serve};
