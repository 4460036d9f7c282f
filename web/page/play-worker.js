// Renders the module being played, a block at a time as the page's audio asks for it, and the
// WAV files of renders (qrnplay), off the page's thread.
'use strict';
importScripts('s3m2qrn.js', 'song-runs.js');

const ready = createS3m2qrn();
let player = null;
let playing = 0;  // the load whose blocks are wanted; blocks of an older one are dropped
let moduleBytes = null;
let rate = 0;
// The listener's switches, kept for each new player a seek makes.
const switches = {
    muted: [],
    soloed: [],
    loopPattern: false,
    loopRows: null  // {order, first, last} in the module's order numbers: the place heard
};
const longestPreroll = 20 * 60;  // seconds of song a seek plays through silently at most

function applySwitches() {
    switches.muted.forEach((on, channel) => player.setMuted(channel, on));
    switches.soloed.forEach((on, channel) => player.setSoloed(channel, on));
    player.setLoopPattern(switches.loopPattern);
    const rows = switches.loopRows;
    if (rows)
        player.setLoopRows(rows.order, rows.first, rows.last);
    else
        player.setLoopRows(0, 0, -1);
}

// A new player from the song's start, at `at` ({order, row}, the module's order numbers) when
// given: played through silently up to there, so that the row sounds as in the whole song and
// the frames played give the song's time. A row the song never reaches from its start (behind
// a jump) is jumped to instead, with the notes stopped and no time known.
function startAt(wasm, at) {
    if (player) player.delete();
    player = new wasm.Player(moduleBytes, rate);
    if (!player.valid()) return false;
    applySwitches();
    // Into looped rows below their first (a switch from B there): through the first row, so
    // that every pass starts from the state the song has there.
    const rows = switches.loopRows;
    if (at && rows && at.order === rows.order && at.row > rows.first && at.row <= rows.last)
        player.advanceTo(rows.order, rows.first, longestPreroll * rate);
    if (at && !player.advanceTo(at.order, at.row, longestPreroll * rate)) {
        player.delete();
        player = new wasm.Player(moduleBytes, rate);
        applySwitches();
        player.seek(at.order, at.row);
        player.unknownTime = true;
    }
    return true;
}

function songSeconds() { return player.unknownTime ? null : player.framesPlayed() / rate; }

// Loudness of the first `seconds` of the module in windows of `windowSeconds`: the RMS of
// left and right together, full scale 1.
function levels(wasm, job) {
    const measured = new wasm.Player(job.module, job.rate);
    const values = [];
    try {
        const window = Math.round(job.rate * job.windowSeconds);
        const windows = Math.floor(job.seconds / job.windowSeconds);
        for (let w = 0; w < windows && measured.valid() && !measured.finished(); w++) {
            const block = measured.render(window);
            let sum = 0;
            for (let i = 0; i < block.length; i++) sum += (block[i] / 32768) ** 2;
            values.push(block.length ? Math.sqrt(sum / block.length) : 0);
        }
    } finally {
        measured.delete();
    }
    return values;
}

const handlers = {
    load(wasm, job) {
        moduleBytes = job.module;
        rate = job.rate;
        playing = job.token;
        if (!startAt(wasm, job.at)) return {type: 'loaded', token: job.token, valid: false};
        return {
            type: 'loaded',
            token: job.token,
            valid: true,
            controls: true,
            seconds: songSeconds()
        };
    },
    // The next block, with the row and the song's time it starts at.
    render(wasm, job) {
        if (!player || job.token !== playing) return null;
        const position = player.position();
        const seconds = songSeconds();
        const samples = Int16Array.from(player.render(job.frames));
        return {
            type: 'block',
            token: job.token,
            samples,
            position,
            seconds,
            finished: player.finished()
        };
    },
    // Mute, solo and the loops, from the next block on; a seek starts a new stream.
    control(wasm, job) {
        if (!player) return null;
        if (job.muted) switches.muted = job.muted;
        if (job.soloed) switches.soloed = job.soloed;
        if (job.loopPattern !== undefined) switches.loopPattern = job.loopPattern;
        if (job.loopRows !== undefined) switches.loopRows = job.loopRows;
        if (job.seek) {
            startAt(wasm, job.seek);
            playing = job.token;
        } else {
            applySwitches();
        }
        return null;
    },
    levels(wasm, job) { return {type: 'levels', token: job.token, levels: levels(wasm, job)}; },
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
