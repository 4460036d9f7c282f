// The page's WebAssembly against the native programs: every song converts to the same module
// bytes, console text, hints and exit code; qrninfo's reports on the song and its module are the
// same text; qrnplay's WAV is the same bytes, and so is the page's player rendering block by
// block. Run by tests/run-web:
//   node --no-experimental-fetch web/test/node-test.js NATIVE_BUILD SITE SONG...
// NATIVE_BUILD holds s3m2qrn, qrninfo and qrnplay; SITE the built page; each SONG is an S3M
// file, or a fuzz seed (a name starting "seed-": one byte picking -maxinstr, then the song).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');

const [nativeBuild, site, ...songFiles] = process.argv.slice(2).map((p) => path.resolve(p));
const SongRuns = require(path.resolve(site, 'song-runs.js'));
const createS3m2qrn = require(path.resolve(site, 's3m2qrn.js'));
const Orders = require(path.resolve(site, 'orders.js'));
let songsWithMarkers = 0;
let songsSoundingAfterSwitch = 0;  // songs whose switch lands on sound, not silence
let comparisons = 0;               // songs the page and qrnplay both compared
let alike = 0;                     // of them, songs both libopenmpts play alike
let differencesCompared = 0;

let failures = 0;
let checks = 0;
function check(what, same) {
    ++checks;
    if (!same) {
        ++failures;
        console.log('FAIL ' + what);
    }
}
function sameText(what, wasm, native) {
    check(what + ': ' + JSON.stringify({wasm, native}).slice(0, 2000), wasm === native);
}
function sameBytes(what, wasm, native) {
    const equal = wasm !== undefined && native !== undefined &&
        Buffer.compare(Buffer.from(wasm), Buffer.from(native)) === 0;
    check(what + ' (bytes differ or missing)', equal);
}

// One program run natively in `folder`: {exitCode, out, err}.
function runNative(program, args, folder) {
    const run = spawnSync(path.join(nativeBuild, program), args, {cwd: folder, encoding: 'latin1'});
    if (run.error) throw run.error;
    return {exitCode: run.status, out: run.stdout, err: run.stderr};
}
function sameRun(what, wasm, native) {
    sameText(what + ' exit code', wasm.exitCode, native.exitCode);
    sameText(what + ' standard output', wasm.out, native.out);
    sameText(what + ' standard error', wasm.err, native.err);
}

// The native side of SongRuns.convertSong, in a temporary folder of its own.
function convertNatively(name, bytes, maxInstruments) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-web-'));
    try {
        fs.writeFileSync(path.join(folder, name), bytes);
        const limit = maxInstruments ? ['-maxinstr', String(maxInstruments)] : [];
        const result = {conversion: runNative('s3m2qrn', limit.concat([name]), folder)};
        const made = fs.readdirSync(folder).filter((f) => f !== name);
        const limitOption = maxInstruments ? ['--maxinstr', String(maxInstruments)] : [];
        result.losses = runNative('qrninfo', ['--losses'].concat(limitOption, [name]), folder);
        result.lossesJson =
            runNative('qrninfo', ['--losses', '--json'].concat(limitOption, [name]), folder);
        if (result.conversion.exitCode === 0 && made.length === 1) {
            result.moduleName = made[0];
            result.module = fs.readFileSync(path.join(folder, made[0]));
            result.summary = runNative('qrninfo', [made[0]], folder);
            result.sizes = runNative('qrninfo', ['--sizes', made[0]], folder);
            result.patterns = runNative('qrninfo', ['--patterns', made[0]], folder);
            runNative('qrnplay', [made[0], '-o', 'render.wav', '--seconds', '3'], folder);
            result.wav = fs.readFileSync(path.join(folder, 'render.wav'));
        }
        result.made = made;
        return result;
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// The page's player: three seconds at 44100 Hz in blocks of 4096 frames.
function playerFrames(wasm, module) {
    const player = new wasm.Player(module, 44100);
    try {
        if (!player.valid()) return undefined;
        const blocks = [];
        let left = 3 * 44100;
        while (left > 0 && !player.finished()) {
            const block = player.render(Math.min(4096, left));
            blocks.push(Int16Array.from(block));
            left -= block.length / 2;
        }
        const all = new Int16Array(blocks.reduce((n, b) => n + b.length, 0));
        let at = 0;
        for (const b of blocks) {
            all.set(b, at);
            at += b.length;
        }
        return Buffer.from(all.buffer);
    } finally {
        player.delete();
    }
}

// The listener's controls on the example song's module: a seek starts the next block at the
// order asked for, the same way each time; all channels muted give silence; channel 3 soloed
// sounds as every other channel muted, and not as all of them together.
function controls(wasm, module) {
    const player = new wasm.Player(module, 44100);
    const span = (setUp) => {
        for (let channel = 0; channel < 5; channel++) {
            player.setMuted(channel, false);
            player.setSoloed(channel, false);
        }
        setUp();
        player.seek(2, 0);
        return Int16Array.from(player.render(44100));
    };
    const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
    try {
        player.seek(2, 0);
        const at = player.position();
        check(
            'seek: the next block starts at order 2, row 0: ' + JSON.stringify(at),
            at.order === 2 && at.row === 0);
        const all = span(() => {});
        check('order 2 sounds', all.some((v) => v !== 0));
        check('a seek plays the same each time', same(all, span(() => {})));
        const silent = span(() => [0, 1, 2, 3, 4].forEach((c) => player.setMuted(c, true)));
        check('every channel muted: silence', silent.every((v) => v === 0));
        const soloed = span(() => player.setSoloed(2, true));
        const others = span(() => [0, 1, 3, 4].forEach((c) => player.setMuted(c, true)));
        check('channel 3 soloed sounds as the others muted', same(soloed, others));
        check(
            'channel 3 soloed is not the whole song',
            soloed.some((v) => v !== 0) && !same(soloed, all));
    } finally {
        player.delete();
    }
}

// The page's numbering of the order list: the song's orders without their "+++" markers are
// the module's orders as qrninfo lists them, each numbered as the module numbers it.
function orderNumbers(what, bytes, summary) {
    const entries = Orders.fromSong(Uint8Array.from(bytes));
    const listed = (/^Orders \(\d+\):(.*)$/m.exec(summary) || [])[1] || '';
    const kept = entries.filter((entry) => !entry.marker);
    sameText(
        what + ': the song\'s orders without markers', kept.map((e) => e.pattern).join(' '),
        listed.trim());
    check(
        what + ': each order numbered as in the module',
        kept.every(
            (entry, i) =>
                entry.module === i && Orders.trackerOrder(entries, i) === entries.indexOf(entry)));
    if (entries.some((entry) => entry.marker)) songsWithMarkers++;
}

// A switch or a jump to a row mid-song: the player plays up to it silently and from there on
// exactly as the song played from its start (the native render), its frames played the time
// the row starts at.
function prerolled(what, wasm, module, native) {
    const rate = 44100;
    const plain = new wasm.Player(module, rate);
    plain.render(Math.round(1.3 * rate));
    const target = plain.position();
    const ended = plain.render(rate).length < rate * 2;
    plain.delete();
    if (ended) return;  // a song too short to switch in
    const player = new wasm.Player(module, rate);
    try {
        const reached = player.advanceTo(target.order, target.row, 10 * rate);
        const from = player.framesPlayed();
        const span = Int16Array.from(player.render(rate / 2));
        const expected = native.subarray(from * 2, (from + rate / 2) * 2);
        let worst = 0;
        for (let i = 0; i < span.length; i++)
            worst = Math.max(worst, Math.abs(span[i] - expected[i]));
        check(
            `${what}: order ${target.order} row ${target.row} reached after ${from} frames ` +
                `(${Math.round(1.3 * rate)} played plainly) and played as from the start ` +
                `(largest difference ${worst})`,
            reached && from <= 1.3 * rate && from > 1.3 * rate - 8 * rate / 10 &&
                span.length === expected.length && worst <= 2);
        if (span.some((v) => v !== 0)) songsSoundingAfterSwitch++;
    } finally {
        player.delete();
    }
}

// The comparison in the page (qrnplay's, with libopenmpt's browser build as the reference
// player) against `qrnplay --compare --json` with the system's libopenmpt, by the song's own
// rules and as ScreamTracker 3.20: the same differences (kind, place, channel, what explains
// them), their amounts within the precision the report prints them at, and the same counts.
// The two libopenmpts are not the same version, so this holds where they play the song alike:
// the tracker's mix, as qrnplay -o writes it, against the page's libopenmpt's mix of the same
// copy of the song with the same settings, sample by sample. Past the first frame where they
// part (0.8 plays some vibratos shallower than 0.6), only the differences before it are held
// to each other. (They also name the rules differently: "Scream Tracker 3.20 (SB)" in 0.6,
// "Scream Tracker 3.20 - 3.21 (SB)" in 0.8.)
const printedStep = {
    level: 0.1,
    pan: 0.1
};
const compareRate = 44100;

// `qrnplay --compare --json ARGS NAME -o DIR` in a folder of its own: the run, and the
// tracker's whole mix it wrote (16-bit samples) when it compared.
function nativeComparison(name, bytes, args) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-compare-'));
    try {
        fs.writeFileSync(path.join(folder, name), bytes);
        fs.mkdirSync(path.join(folder, 'renders'));
        const run = runNative(
            'qrnplay', ['--compare', '--json'].concat(args, [name, '-o', 'renders']), folder);
        run.err = run.err.replace(/^qrnplay: wrote .*\n/gm, '');
        const mix = path.join(folder, 'renders', 'tracker.wav');
        if (fs.existsSync(mix)) {
            const data = wavData(fs.readFileSync(mix));
            run.mix =
                new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
        }
        return run;
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// The frame where the page's libopenmpt's mix of `song` parts from `mix` (more than a step of
// 16 bits apart, or one ends first), or Infinity where they play it alike.
function partingFrame(tracker, song, params, mix) {
    const stream = tracker.open(song, -1, compareRate, params);
    try {
        let at = 0;
        for (;;) {
            const block = stream.read(4096);
            if (block.length === 0) break;
            for (let i = 0; i < block.length; i++, at++) {
                const value = Math.max(-32768, Math.min(32767, Math.round(block[i] * 32768)));
                if (at >= mix.length || Math.abs(value - mix[at]) > 1) return Math.floor(at / 2);
            }
        }
        return at === mix.length ? Infinity : Math.floor(at / 2);
    } finally {
        stream.close();
    }
}

function sameComparison(what, tracker, wasm, name, bytes, maxInstruments) {
    for (const asSt3 of [false, true]) {
        const label = `${what}: qrnplay --compare${asSt3 ? ' --as st3' : ''} --json`;
        const native = nativeComparison(
            name, bytes,
            (asSt3 ? ['--as', 'st3'] : [])
                .concat(maxInstruments ? ['-maxinstr', String(maxInstruments)] : []));
        // The page's reference player, watched for the copy of the song and the settings the
        // comparison gives it.
        const seen = {};
        const watched = {
            name: () => tracker.name(),
            inspect: (song) => {
                seen.song = Uint8Array.from(song);
                return tracker.inspect(song);
            },
            open: (song, channel, rate, params) => {
                seen.params = params;
                return tracker.open(song, channel, rate, params);
            }
        };
        let shares = 0;
        let last = 0;
        let ordered = true;
        const page = SongRuns.compareSong(wasm, watched, name, Uint8Array.from(bytes), {
            maxInstruments,
            asSt3,
            progress: (share) => {
                ordered = ordered && share >= last && share <= 1;
                last = share;
                shares++;
            }
        });
        const compared = native.exitCode === 0 || native.exitCode === 5;
        if (!compared || !native.mix) {
            sameText(label + ' exit code', page.exitCode, native.exitCode);
            sameText(label + ' standard error', page.err, native.err);
            continue;
        }
        comparisons++;
        check(
            `${label}: progress told in order up to the end (${shares} times, last ${last})`,
            ordered && shares > 1 && last === 1);
        const parting = partingFrame(tracker, seen.song, seen.params, native.mix);
        if (name === 'sketch.s3m' && !maxInstruments)
            check(label + ': both libopenmpts play the example song alike', parting === Infinity);
        const want = JSON.parse(native.out);
        const got = page.report || {differences: []};
        if (parting === Infinity) {
            alike++;
            sameText(label + ' exit code', page.exitCode, native.exitCode);
            sameText(label + ' standard error', page.err, native.err);
            const fields = (r) =>
                JSON.stringify([r.song, r.version_word, r.channels, r.counts, r.seconds]);
            sameText(label + ' song, channels, counts, length', fields(got), fields(want));
        } else {
            console.log(
                `${label}: the two libopenmpts part at ${(parting / compareRate).toFixed(2)} s: ` +
                'only the differences before it are compared');
        }
        // A difference is found in windows of up to 0.1 s: those that end before the renders
        // part.
        const before = (r) => r.differences.filter(
            (d) => (d.start_seconds + d.seconds + 0.1) * compareRate < parting);
        const [gotHere, wantHere] = [before(got), before(want)];
        sameText(
            label + ' differences before the libopenmpts part', gotHere.length, wantHere.length);
        wantHere.forEach((w, i) => {
            const g = gotHere[i];
            if (!g) return;
            const place = (d) => JSON.stringify(
                [d.kind, d.order, d.pattern, d.row, d.channel, d.rows, d.explanation, d.text]);
            sameText(`${label} difference ${i + 1}`, place(g), place(w));
            const step = printedStep[w.kind] || 1;
            check(
                `${label} difference ${i + 1}: amount ${g.amount} and ${w.amount}`,
                Math.abs(g.amount - w.amount) <= step);
        });
        differencesCompared += wantHere.length;
    }
}

// The sample data of a canonical 44-byte-header WAV file, as qrnplay writes it.
function wavData(wav) { return wav ? wav.subarray(44) : undefined; }

function compare(wasm, tracker, testCase) {
    const {name, bytes, maxInstruments} = testCase;
    const what = name + (maxInstruments ? ' -maxinstr ' + maxInstruments : '');
    const native = convertNatively(name, bytes, maxInstruments);
    const page = SongRuns.convertSong(wasm, name, Uint8Array.from(bytes), maxInstruments);
    sameRun(what + ': s3m2qrn', page.conversion, native.conversion);
    sameText(what + ': module name', page.moduleName, native.moduleName);
    if (native.module || page.module) sameBytes(what + ': module', page.module, native.module);
    sameRun(what + ': qrninfo --losses', page.losses, native.losses);
    sameRun(what + ': qrninfo --losses --json', page.lossesJson, native.lossesJson);
    if (!native.module) return;
    sameRun(what + ': qrninfo', page.summary, native.summary);
    sameRun(what + ': qrninfo --sizes', page.sizes, native.sizes);
    sameRun(what + ': qrninfo --patterns', page.patterns, native.patterns);
    const wav = SongRuns.renderWav(
        wasm, native.moduleName, Uint8Array.from(native.module), ['--seconds', '3']);
    sameText(what + ': qrnplay exit code', wav.exitCode, 0);
    sameBytes(what + ': qrnplay WAV', wav.wav, native.wav);
    sameBytes(what + ': player blocks', playerFrames(wasm, native.module), wavData(native.wav));
    if (name === 'sketch.s3m' && !maxInstruments) controls(wasm, native.module);
    sameComparison(what, tracker, wasm, name, bytes, maxInstruments);
    if (!maxInstruments) {
        orderNumbers(what, bytes, native.summary.out);
        const samples = wavData(native.wav);
        prerolled(
            what, wasm, native.module,
            new Int16Array(samples.buffer, samples.byteOffset, samples.length / 2));
    }
}

// The songs: each as given, and each fuzz seed also with the -maxinstr its first byte picks.
function testCases() {
    const cases = [];
    for (const file of songFiles) {
        let bytes = fs.readFileSync(file);
        let name = path.basename(file);
        if (name.startsWith('seed-')) {
            const pick = 1 + (bytes[0] % 128);
            bytes = bytes.subarray(1);
            name += '.s3m';
            if (pick !== 48) cases.push({name, bytes, maxInstruments: pick});
        }
        cases.push({name, bytes, maxInstruments: 0});
    }
    // Names and contents the command refuses or takes as they are.
    const sketch = cases.find((c) => c.name === 'sketch.s3m');
    if (sketch) {
        cases.push({name: 'sketch.mod', bytes: sketch.bytes, maxInstruments: 0});
        cases.push({name: 'SKETCH.S3M', bytes: sketch.bytes, maxInstruments: 0});
        cases.push({name: 'sketch.s3m', bytes: sketch.bytes, maxInstruments: 129});
        cases.push({name: 'half.s3m', bytes: sketch.bytes.subarray(0, 300), maxInstruments: 0});
    }
    cases.push({name: 'notes.s3m', bytes: Buffer.from('not a song\n'), maxInstruments: 0});
    cases.push({name: 'empty.s3m', bytes: Buffer.alloc(0), maxInstruments: 0});
    return cases;
}

// The page's zip of modules, read back by unzip: every file's bytes intact, every date the
// one given (and by default the current minute), not the zero date 1980-00-00.
function zipReadBack() {
    const {zipStored} = require(path.resolve(site, 'zip.js'));
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-zip-'));
    const files = [
        {name: 'sketch.qrn', bytes: Uint8Array.from([1, 2, 3, 250])},
        {name: 'sketch (2).qrn', bytes: new Uint8Array(70000).map((_, i) => i * 7)},
    ];
    const archive = async (when) => {
        const file = path.join(folder, 'modules.zip');
        fs.writeFileSync(file, Buffer.from(await zipStored(files, when).arrayBuffer()));
        return file;
    };
    const unzip = (args) => spawnSync('unzip', args, {encoding: 'latin1'});
    const run = async () => {
        const dated = await archive(new Date(2026, 11, 13, 10, 42, 31));
        const tested = unzip(['-t', dated]);
        check('unzip -t: the zip is sound: ' + tested.stdout + tested.stderr, tested.status === 0);
        const listing = unzip(['-Z', '-T', dated]).stdout;
        const dates = [...listing.matchAll(/ (\d{8}\.\d{6}) /g)].map((m) => m[1]);
        check(
            'zipinfo: each file dated 2026-12-13 10:42:30: ' + listing,
            dates.length === 2 && dates.every((d) => d === '20261213.104230'));
        const back = spawnSync('unzip', ['-p', dated]).stdout;
        sameBytes('unzip -p: the files\' bytes', back, Buffer.concat(files.map((f) => f.bytes)));
        const names = spawnSync('unzip', ['-Z', '-1', dated], {encoding: 'utf8'}).stdout;
        sameText('zipinfo -1: the names', names, files.map((f) => f.name + '\n').join(''));
        const before = new Date();
        const now = unzip(['-Z', '-T', await archive()]).stdout;
        const stamp = (d) => d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate();
        const day = (/ (\d{8})\.\d{6} /.exec(now) || [])[1];
        check(
            'zipinfo: a zip made now is dated today: ' + now,
            [stamp(before), stamp(new Date())].includes(Number(day)));
    };
    return run().finally(() => fs.rmSync(folder, {recursive: true, force: true}));
}

// libopenmpt's browser build as the page's comparison plays it (openmpt.js is an ES module).
async function pageTracker() {
    const openmpt = await import(path.resolve(site, 'openmpt.js'));
    return new openmpt.OpenmptReference(await openmpt.libopenmpt());
}

createS3m2qrn().then(
    async (wasm) => {
        await zipReadBack();
        const tracker = await pageTracker();
        const cases = testCases();
        for (const testCase of cases) {
            try {
                compare(wasm, tracker, testCase);
            } catch (error) {
                check(testCase.name + ': ' + error.stack, false);
            }
        }
        // The cases above must include songs that convert and songs that are refused.
        const outcomes = new Set(cases.map(
            (c) => convertNatively(c.name, c.bytes, c.maxInstruments).conversion.exitCode));
        check('a song with "+++" markers among the songs', songsWithMarkers > 0);
        check(
            'songs whose switch lands on sound: ' + songsSoundingAfterSwitch,
            songsSoundingAfterSwitch >= 2);
        check(
            'songs that convert and songs that are refused: ' + [...outcomes],
            outcomes.has(0) && outcomes.size >= 3);
        // The comparisons must have found differences to hold against each other, on songs the
        // two libopenmpts play alike.
        check(
            `comparisons: ${comparisons}, of songs both libopenmpts play alike ${alike}, ` +
                `differences held to each other ${differencesCompared}`,
            comparisons >= 10 && alike >= comparisons - 4 && differencesCompared > 0);
        console.log(
            `comparisons: ${comparisons}, both libopenmpts alike in ${alike}, ` +
            `${differencesCompared} differences held to qrnplay's`);
        console.log(`${cases.length} songs, ${checks} checks, ${failures} failed`);
        process.exit(failures === 0 ? 0 : 1);
    },
    (error) => {
        console.log('FAIL loading the WebAssembly: ' + error);
        process.exit(1);
    });
