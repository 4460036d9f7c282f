// Compares a song as the tracker plays it with its module off the page's thread: qrnplay's own
// comparison (s3m2qrn.wasm), with libopenmpt's browser build as the reference player, one
// song at a time in the order asked. Tells the page the share done as it goes.
'use strict';
importScripts('s3m2qrn.js', 'song-runs.js');

let ready = null;
function load() {
    // A classic worker (s3m2qrn.js is a script) imports the libopenmpt module dynamically.
    return Promise.all([createS3m2qrn(), import('./openmpt.js')])
        .then(
            async ([wasm, openmpt]) =>
                ({wasm, tracker: new openmpt.OpenmptReference(await openmpt.libopenmpt())}));
}
let queue = Promise.resolve();

async function handle(job) {
    if (!ready) ready = load();
    const {wasm, tracker} = await ready;
    let shown = -1;
    const progress = (share) => {
        const percent = Math.floor(share * 100);
        if (percent === shown) return;
        shown = percent;
        self.postMessage({id: job.id, progress: share});
    };
    const started = performance.now();
    const result = SongRuns.compareSong(
        wasm, tracker, job.name, job.bytes,
        {maxInstruments: job.maxInstruments, asSt3: job.asSt3, progress});
    return {id: job.id, asSt3: job.asSt3, result, workMs: performance.now() - started};
}

self.onmessage = (event) => {
    const job = event.data;
    queue = queue.then(async () => {
        try {
            self.postMessage(await handle(job));
        } catch (error) {
            // The page's machinery failed (memory exhausted, an aborted module): the next song
            // gets new modules.
            self.postMessage({id: job.id, asSt3: job.asSt3, failed: String(error)});
            ready = null;
        }
    });
};
