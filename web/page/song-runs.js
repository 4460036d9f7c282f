// The programs' commands run on one song inside the WebAssembly module's in-memory file system:
// the song is written under its own name into a folder of its own, and "s3m2qrn NAME" runs
// there, as it does in the song's folder on a command line. Used by the page's worker and by
// the node test, so that what the test checks is what the page does.
(function(root) {
'use strict';

let folders = 0;

// The binding passes text as bytes, one character a byte, as the programs print them; these
// turn JavaScript text into the UTF-8 bytes a command line holds, and back for people.
function bytesText(text) { return String.fromCharCode(...new TextEncoder().encode(text)); }
function readable(bytes) {
    return new TextDecoder().decode(Uint8Array.from(bytes || '', (c) => c.charCodeAt(0)));
}

// One program run with its arguments: {exitCode, out, err}, its output as bytes.
function run(wasm, program, args) {
    const list = new wasm.StringList();
    try {
        for (const arg of args) list.push_back(bytesText(arg));
        return wasm[program](list);
    } finally {
        list.delete();
    }
}

// Writes `bytes` as `name` into a new folder, runs `work` there and removes the folder with
// whatever the runs left in it. `bytes` is handed over, not copied: the caller must not use
// it again.
function inFolder(wasm, name, bytes, work) {
    const FS = wasm.FS;
    const folder = '/songs/' + folders++;
    FS.mkdirTree(folder);
    FS.writeFile(folder + '/' + name, bytes, {canOwn: true});
    FS.chdir(folder);
    try {
        return work(folder);
    } finally {
        FS.chdir('/');
        for (const file of FS.readdir(folder)) {
            if (file !== '.' && file !== '..') FS.unlink(folder + '/' + file);
        }
        FS.rmdir(folder);
    }
}

// The files a run made beside the song, by name.
function madeFiles(wasm, folder, name) {
    const made = {};
    for (const file of wasm.FS.readdir(folder)) {
        if (file !== '.' && file !== '..' && file !== name) {
            made[file] = wasm.FS.readFile(folder + '/' + file);
        }
    }
    return made;
}

// "s3m2qrn [-maxinstr N] NAME" and the reports qrninfo gives on the song and its module:
//   conversion  {exitCode, out, err} of s3m2qrn
//   moduleName, module  the module written (a Uint8Array), when it converted
//   losses      qrninfo --losses [--maxinstr N] NAME
//   lossesJson  the same report as JSON (--json), for the page's list of places
//   summary     qrninfo MODULE (sizes and effects used)
//   sizes       qrninfo --sizes MODULE (where the bytes go; exit code 1 where qrninfo has
//               no --sizes)
//   patterns    qrninfo --patterns MODULE
function convertSong(wasm, name, bytes, maxInstruments) {
    return inFolder(wasm, name, bytes, (folder) => {
        const limit = maxInstruments ? ['-maxinstr', String(maxInstruments)] : [];
        const result = {name: name, maxInstruments: maxInstruments || 0};
        result.conversion = run(wasm, 's3m2qrn', limit.concat([name]));
        const made = Object.entries(madeFiles(wasm, folder, name));
        const limitOption = maxInstruments ? ['--maxinstr', String(maxInstruments)] : [];
        result.losses = run(wasm, 'qrninfo', ['--losses'].concat(limitOption, [name]));
        result.lossesJson =
            run(wasm, 'qrninfo', ['--losses', '--json'].concat(limitOption, [name]));
        if (result.conversion.exitCode === 0 && made.length === 1) {
            [result.moduleName, result.module] = made[0];
            result.summary = run(wasm, 'qrninfo', [result.moduleName]);
            result.sizes = run(wasm, 'qrninfo', ['--sizes', result.moduleName]);
            result.patterns = run(wasm, 'qrninfo', ['--patterns', result.moduleName]);
        }
        return result;
    });
}

// A Quarnel module dropped as it is: "qrninfo NAME" and "qrninfo --patterns NAME".
function describeModule(wasm, name, bytes) {
    return inFolder(wasm, name, bytes, () => ({
                                           name: name,
                                           summary: run(wasm, 'qrninfo', [name]),
                                           sizes: run(wasm, 'qrninfo', ['--sizes', name]),
                                           patterns: run(wasm, 'qrninfo', ['--patterns', name]),
                                       }));
}

// "qrnplay NAME -o NAME.wav [options]": the WAV file's bytes with the run.
function renderWav(wasm, name, bytes, options) {
    return inFolder(wasm, name, bytes, (folder) => {
        const wav = name.replace(/(\.qrn)?$/i, '.wav');
        const result = run(wasm, 'qrnplay', [name, '-o', wav].concat(options || []));
        const made = madeFiles(wasm, folder, name);
        result.wavName = wav;
        result.wav = made[wav];
        return result;
    });
}

// "qrnplay --compare --json [--as st3] [-maxinstr N] NAME" with `tracker` (openmpt.js's
// OpenmptReference, libopenmpt's browser build) as the reference player, on this thread:
// `progress` is told the share done (0 to 1). Gives the run and its report, parsed (null when
// it did not compare).
function compareSong(wasm, tracker, name, bytes, options) {
    const {maxInstruments, asSt3, progress} = options || {};
    return inFolder(wasm, name, bytes, () => {
        const args = ['--compare', '--json']
                         .concat(asSt3 ? ['--as', 'st3'] : [])
                         .concat(maxInstruments ? ['-maxinstr', String(maxInstruments)] : [])
                         .concat([name]);
        const list = new wasm.StringList();
        let result;
        try {
            for (const arg of args) list.push_back(bytesText(arg));
            result = wasm.qrnplayCompare(list, tracker, progress || (() => {}));
        } finally {
            list.delete();
        }
        const compared = result.exitCode === 0 || result.exitCode === 5;
        result.report = compared ? JSON.parse(readable(result.out)) : null;
        return result;
    });
}

// The -maxinstr value a refused song's hint gives, or 0.
function suggestedMaxInstruments(hints) {
    const found = /-maxinstr (\d+)/.exec(hints || '');
    return found ? Number(found[1]) : 0;
}

const api = {
    readable,
    run,
    convertSong,
    describeModule,
    renderWav,
    compareSong,
    suggestedMaxInstruments
};
if (typeof module !== 'undefined' && module.exports)
    module.exports = api;
else
    root.SongRuns = api;
})(typeof self !== 'undefined' ? self : globalThis);
