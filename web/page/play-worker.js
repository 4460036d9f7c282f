// Renders the module being played, a block at a time as the page's audio asks for it, and the
// WAV files of renders (qrnplay), off the page's thread.
'use strict';
importScripts('s3m2qrn.js', 'song-runs.js');

const ready = createS3m2qrn();
let player = null;
let playing = 0;  // the load whose blocks are wanted; blocks of an older one are dropped

// Whether the renderer takes the listener's controls (seek, mute, solo, pattern loop, position).
function controllable() { return typeof player.seek === 'function'; }

// Skips `seconds` of the song by rendering them, so that a switch from the original starts
// the module where the original was, for a renderer without seek.
function skip(seconds, rate) {
    let left = Math.floor(seconds * rate);
    while (left > 0 && !player.finished()) left -= player.render(Math.min(left, 16384)).length / 2;
}

// Starts the module at the order and row the original had reached, or at its time.
function start(job) {
    if (job.at && controllable())
        player.seek(job.at.order, job.at.row);
    else
        skip(job.skipSeconds || 0, job.rate);
}

const handlers = {
    load(wasm, job) {
        if (player) player.delete();
        player = new wasm.Player(job.module, job.rate);
        playing = job.token;
        if (!player.valid()) return {type: 'loaded', token: job.token, valid: false};
        start(job);
        return {type: 'loaded', token: job.token, valid: true, controls: controllable()};
    },
    // The next block, with the row it starts in.
    render(wasm, job) {
        if (!player || job.token !== playing) return null;
        const position = controllable() ? player.position() : null;
        const samples = Int16Array.from(player.render(job.frames));
        return {type: 'block', token: job.token, samples, position, finished: player.finished()};
    },
    // Mute, solo and the pattern loop, from the next block on; a seek starts a new stream.
    control(wasm, job) {
        if (!player || !controllable()) return null;
        if (job.muted) job.muted.forEach((on, channel) => player.setMuted(channel, on));
        if (job.soloed) job.soloed.forEach((on, channel) => player.setSoloed(channel, on));
        if (job.loopPattern !== undefined) player.setLoopPattern(job.loopPattern);
        if (job.seek) {
            player.seek(job.seek.order, job.seek.row);
            playing = job.token;
        }
        return null;
    },
    wav(wasm, job) {
        const run = SongRuns.renderWav(wasm, job.name, job.module, job.options);
        return {
            type: 'wav',
            id: job.id,
            name: run.wavName,
            wav: run.wav,
            exitCode: run.exitCode,
            err: SongRuns.readable(run.err)
        };
    },
};

self.onmessage = async (event) => {
    const job = event.data;
    const wasm = await ready;
    let reply;
    try {
        reply = handlers[job.type](wasm, job);
    } catch (error) {
        reply = {type: 'failed', token: job.token, id: job.id, error: String(error)};
    }
    if (!reply) return;
    const buffers = [reply.samples, reply.wav].filter((b) => b).map((b) => b.buffer);
    self.postMessage(reply, buffers);
};
