// Renders the module being played, a block at a time as the page's audio asks for it, and the
// WAV files of renders (qrnplay), off the page's thread.
'use strict';
importScripts('s3m2qrn.js', 'song-runs.js');

const ready = createS3m2qrn();
let player = null;
let playing = 0;  // the load whose blocks are wanted; blocks of an older one are dropped

// Skips `seconds` of the song by rendering them, so that a switch from the original starts
// the module where the original was.
function skip(seconds, rate) {
    let left = Math.floor(seconds * rate);
    while (left > 0 && !player.finished()) left -= player.render(Math.min(left, 16384)).length / 2;
}

const handlers = {
    load(wasm, job) {
        if (player) player.delete();
        player = new wasm.Player(job.module, job.rate);
        playing = job.token;
        if (!player.valid()) return { type: 'loaded', token: job.token, valid: false };
        skip(job.skipSeconds || 0, job.rate);
        return { type: 'loaded', token: job.token, valid: true };
    },
    render(wasm, job) {
        if (!player || job.token !== playing) return null;
        const samples = Int16Array.from(player.render(job.frames));
        return { type: 'block', token: job.token, samples, finished: player.finished() };
    },
    wav(wasm, job) {
        const run = SongRuns.renderWav(wasm, job.name, job.module, job.options);
        return { type: 'wav', id: job.id, name: run.wavName, wav: run.wav, exitCode: run.exitCode,
            err: SongRuns.readable(run.err) };
    },
};

self.onmessage = async (event) => {
    const job = event.data;
    const wasm = await ready;
    let reply;
    try {
        reply = handlers[job.type](wasm, job);
    } catch (error) {
        reply = { type: 'failed', token: job.token, id: job.id, error: String(error) };
    }
    if (!reply) return;
    const buffers = [reply.samples, reply.wav].filter((b) => b).map((b) => b.buffer);
    self.postMessage(reply, buffers);
};
