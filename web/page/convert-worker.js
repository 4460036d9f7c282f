// Converts dropped songs and describes dropped modules off the page's thread, one file at a
// time in the order they came, with the programs' own code (s3m2qrn.wasm).
'use strict';
importScripts('s3m2qrn.js', 'song-runs.js');

let ready = createS3m2qrn();
let queue = Promise.resolve();

// The module bytes and the song's go back to the page without a copy.
function transfers(result) {
    return [result.module, result.original].filter((b) => b).map((b) => b.buffer);
}

async function handle(job) {
    const wasm = await ready;
    const bytes = new Uint8Array(await job.file.arrayBuffer());
    const started = performance.now();
    let result;
    if (job.kind === 'module') {
        result = SongRuns.describeModule(wasm, job.name, bytes.slice());
        result.module = bytes;
    } else {
        // The page plays the song as side B from these bytes: the file may be gone by then.
        const original = bytes.slice();
        result = SongRuns.convertSong(wasm, job.name, bytes, job.maxInstruments);
        if (result.module) result.original = original;
    }
    result.id = job.id;
    result.kind = job.kind;
    result.workMs = performance.now() - started;
    return result;
}

self.onmessage = (event) => {
    const job = event.data;
    queue = queue.then(async () => {
        try {
            const result = await handle(job);
            self.postMessage(result, transfers(result));
        } catch (error) {
            // A failure of the page's machinery, not a refusal by the converter (that is in
            // the result): memory exhausted past what the module may grow to, a file that
            // cannot be read.
            self.postMessage({id: job.id, kind: job.kind, name: job.name, failed: String(error)});
            // An aborted module takes no more calls: the next file gets a new one.
            ready = createS3m2qrn();
        }
    });
};
