// The page: takes dropped files, has the conversion worker convert or describe each, shows what
// it reports, plays the module (A, the project's renderer in the play worker) and the original
// (B, libopenmpt) and offers the files to download. Everything heavy runs in the workers; this
// thread only builds the page and feeds Web Audio.
'use strict';

// What the browser test reads: the songs with their results, the samples the module's renderer
// has played since the last start, and the time from the drop to the first report.
const page = {
    songs: [],
    rendered: [],  // Int16Array blocks, interleaved stereo, of side A since it started
    renderedFrames: 0,
    renderRate: 0,
    renderStartSeconds: 0,
    firstReportMs: null,
    originalProgress: null,  // the original's last position: {order, pattern, row, seconds}
    position: null,          // the module's row being heard: {order, pattern, row}
    loop: null,              // the rows looped, {order, first, last}; null: none or the pattern
    controls: false,         // whether the renderer takes seek, mute, solo and the pattern loop
    levels: [],              // {side, db, time, position}: what the playing side's meter read
    matchDb: null,           // B's gain matching the module's loudness, once measured
    orders: [],              // the order list as the tracker numbers it
    side: 'A',
};
window.s3m2qrnPage = page;
const keptSeconds = 30;  // how much of side A the page keeps for the test

const converter = new Worker('convert-worker.js');
let nextId = 1;
let dropAt = 0;

const $ = (selector, from = document) => from.querySelector(selector);
function element(tag, properties = {}, children = []) {
    const node = Object.assign(document.createElement(tag), properties);
    for (const child of [].concat(children)) {
        node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
}
function readable(bytes) {
    return new TextDecoder().decode(Uint8Array.from(bytes || '', (c) => c.charCodeAt(0)));
}
function suggestedMaxInstruments(hints) {
    const found = /-maxinstr (\d+)/.exec(hints || '');
    return found ? Number(found[1]) : 0;
}
function songById(id) { return page.songs.find((song) => song.id === id); }

// ---- Files in, results out

function addFiles(files) {
    dropAt = performance.now();
    page.firstReportMs = null;
    for (const file of files) {
        const song = {
            id: nextId++,
            name: file.name,
            file,
            kind: /\.qrn$/i.test(file.name) ? 'module' : 'song',
            maxInstruments: 0,
        };
        page.songs.push(song);
        song.card = element('article', {className: 'song'});
        song.card.dataset.id = song.id;
        $('#songs').append(song.card);
        convert(song, 0);
    }
}

function convert(song, maxInstruments) {
    song.maxInstruments = maxInstruments;
    song.result = null;
    song.comparison = null;  // a comparison of the song as it was converted before
    song.comparisonView = null;
    song.card.dataset.state = 'working';
    song.card.replaceChildren(
        element('h2', {}, [song.name, element('span', {className: 'status working'}, 'working')]));
    converter.postMessage(
        {id: song.id, kind: song.kind, name: song.name, file: song.file, maxInstruments});
    showQueue();
}

converter.onmessage = (event) => {
    const result = event.data;
    const song = songById(result.id);
    if (!song) return;
    song.result = result;
    showSong(song);
    if (page.firstReportMs === null) page.firstReportMs = performance.now() - dropAt;
    showQueue();
};

function showQueue() {
    const waiting = page.songs.filter((song) => !song.result).length;
    $('#queue-state').textContent = waiting ? `${waiting} file(s) waiting` : '';
    $('#download-all').disabled =
        !page.songs.some((song) => song.result && song.result.module && song.kind === 'song');
    $('#clear-all').disabled = !page.songs.some((song) => song.result);
}

// Text that may scroll: in the tab order, so that the keyboard scrolls it too.
function textBlock(className, text) { return element('pre', {className, tabIndex: 0}, text); }
function section(title, content, open = false) {
    return element('details', {open}, [element('summary', {}, title), content]);
}

// What the conversion did and how the module sounds, as the card's badge says it: the
// conversion's exit code and the losses report's totals line and its first item.
//   kind     the data-state of the card: converted, refused, module, failed
//   verdict  clean, changes, may-change, damaged, refused, module, failed (the badge's colour)
//   words    the badge
function verdictOf(song) {
    const r = song.result;
    if (r.failed) return {kind: 'failed', verdict: 'failed', words: 'could not be read'};
    if (song.kind === 'module') {
        return r.summary.exitCode === 0 ?
            {kind: 'module', verdict: 'module', words: 'Quarnel module'} :
            {kind: 'refused', verdict: 'refused', words: 'not a valid module'};
    }
    if (r.conversion.exitCode !== 0)
        return {kind: 'refused', verdict: 'refused', words: 'did not convert'};
    const losses = readable(r.losses.out);
    const cut = /^- the file ends at byte (\d+)/m.exec(losses);
    if (cut) {
        return {
            kind: 'converted',
            verdict: 'damaged',
            words: `damaged: plays silence past byte ${cut[1]}`
        };
    }
    const totals =
        /^Changes the sound: \d+ kinds?, (\d+) places?; May change the sound: \d+ kinds?, (\d+) places?/m
            .exec(losses);
    const changes = totals ? Number(totals[1]) : 0;
    if (changes > 0) {
        return {
            kind: 'converted',
            verdict: 'changes',
            words: changes === 1 ? '1 place changes the sound' :
                                   `${changes} places change the sound`
        };
    }
    if (totals && Number(totals[2]) > 0)
        return {kind: 'converted', verdict: 'may-change', words: 'may change the sound'};
    return {kind: 'converted', verdict: 'clean', words: 'sounds as in the tracker'};
}

// What a person can do about a song that did not convert, in the page's terms (the converter's
// own words, made for a command line, stay in the console text).
function advice(song) {
    const r = song.result;
    if (r.failed) {
        return 'The page could not read this file (' + r.failed +
            '): a file this large converts with the s3m2qrn program on a computer.';
    }
    if (song.kind === 'module') {
        return 'This file is not a valid Quarnel module: the report below lists what is wrong ' +
            'with it. Convert the song again, or use a complete copy.';
    }
    const hints = readable(r.conversion.err);
    const out = readable(r.conversion.out);
    const losses = readable(r.losses.out);
    if (/does not end in \.s3m/.test(hints)) {
        return 'The page converts ScreamTracker 3 songs, whose names end in .s3m. If this is ' +
            'one, rename the file to end in .s3m and drop it again.';
    }
    const limit = suggestedMaxInstruments(hints);
    if (limit) {
        return `The song has more instrument slots than the 48 a module holds by default. ` +
            `Convert it with room for ${limit} (the button below), or remove the empty ` +
            `instrument slots at the end in the tracker.`;
    }
    if (/instruments/.test(out) && /no -maxinstr/.test(losses)) {
        return 'The song has more instruments than any module can hold: remove some in the ' +
            'tracker and save it again.';
    }
    if (/not scream tracker|not a ScreamTracker/i.test(out + hints)) {
        return 'This file is not a ScreamTracker 3 song. The page converts .s3m songs saved ' +
            'by a tracker and shows .qrn modules.';
    }
    const error = (/Error - (.*?)!*$/m.exec(out) || [])[1] || '';
    const beyond = [
        [/sample too long/, 'a sample is longer than a module can hold: shorten it'],
        [/too many patterns/, 'the song has more patterns than a module can hold: remove some'],
        [/to much orders/, 'the order list is longer than a module can hold: shorten it'],
    ].find(([pattern]) => pattern.test(error));
    if (beyond) return `The song is too large for a module: ${beyond[1]} in the tracker.`;
    const reason = error.replace(/^invalid data in source \((.*)\)$/, '$1');
    return 'The file is damaged' + (reason ? ' (' + reason + ')' : '') +
        ': save the song again from the tracker, or use a complete copy.';
}

// The sentence under the badge of a song that converted.
function verdictDetail(song, verdict) {
    switch (verdict) {
        case 'damaged': {
            const losses = readable(song.result.losses.out);
            const cut = /^- (the file ends at byte .*?)(?: \(\d+ places?\))?$/m.exec(losses);
            return 'The file is cut short: ' + (cut ? cut[1] : 'part of it is missing') +
                '. Those parts play as silence. Save the song again from the tracker, or use ' +
                'a complete copy.';
        }
        case 'changes':
            return 'The module plays differently from the tracker: what changes, why and ' +
                'what to change in the song are below.';
        case 'may-change':
            return 'The module may play differently from the tracker in places: see below.';
        case 'clean':
            return 'The module plays as ScreamTracker 3 plays the song.';
        case 'module':
            return 'A Quarnel module, shown and played as it is.';
        default:
            return '';
    }
}

function showSong(song) {
    const r = song.result;
    const {kind, verdict, words} = verdictOf(song);
    const card = song.card;
    card.dataset.state = kind;
    card.dataset.verdict = verdict;
    const heading =
        element('h2', {}, [song.name, element('span', {className: 'status ' + verdict}, words)]);
    heading.append(named(
        element('button', {className: 'remove song-tools', onclick: () => remove(song)}, 'Remove'),
        'Remove ' + song.name));
    if (song.maxInstruments)
        heading.append(element('code', {}, '-maxinstr ' + song.maxInstruments));
    const parts = [heading];
    const failedToConvert = r.failed || kind === 'refused';
    const detail = failedToConvert ? advice(song) : verdictDetail(song, verdict);
    if (detail) parts.push(element('p', {className: 'verdict ' + verdict}, detail));
    if (r.failed) {
        parts.push(section('Details', textBlock('hints', r.failed)));
        card.replaceChildren(...parts);
        return;
    }
    const actions = element('div', {className: 'actions'});
    parts.push(actions);
    if (song.kind === 'song') {
        const limit = suggestedMaxInstruments(r.conversion.err);
        if (kind === 'refused' && limit) {
            const button = element(
                'button', {className: 'maxinstr', onclick: () => convert(song, limit)},
                `Convert with -maxinstr ${limit}`);
            button.setAttribute('aria-label', `Convert ${song.name} with -maxinstr ${limit}`);
            actions.append(button);
        }
        const items = lossItems(song);
        if (items) parts.push(items);
        parts.push(section(
            'The losses report as qrninfo --losses prints it',
            textBlock('losses', readable(r.losses.out + r.losses.err)),
            !items && verdict !== 'clean'));
        const consoleParts = [textBlock('console', readable(r.conversion.out))];
        if (r.conversion.err) consoleParts.push(textBlock('hints', readable(r.conversion.err)));
        parts.push(
            section('Console text (s3m2qrn ' + song.name + ')', element('div', {}, consoleParts)));
        if (r.module) parts.push(comparisonSection(song));
    }
    if (r.module) {
        const moduleName = r.moduleName || song.name;
        if (song.kind === 'song') {
            actions.append(element(
                'a', {
                    className: 'button download',
                    download: moduleName,
                    href: URL.createObjectURL(new Blob([r.module]))
                },
                'Download ' + moduleName));
        }
        if (r.summary.exitCode === 0) {
            actions.append(named(
                element('button', {className: 'play-song', onclick: () => choose(song)}, 'Play'),
                'Play ' + song.name));
            actions.append(named(
                element('button', {className: 'wav', onclick: () => wav(song)}, 'WAV of a render'),
                'WAV of a render of ' + song.name));
        }
        parts.push(section(
            'Module: sizes and effects used (qrninfo ' + moduleName + ')',
            textBlock('summary', readable(r.summary.out + r.summary.err)), song.kind === 'module'));
        if (r.sizes && r.sizes.exitCode === 0) {
            parts.push(section(
                'Where the bytes go (qrninfo --sizes ' + moduleName + ')',
                textBlock('sizes', readable(r.sizes.out))));
        }
        if (r.patterns.exitCode === 0) parts.push(patternView(song));
    }
    card.replaceChildren(...parts);
}

// The rows a place loops: its own from its row (`rows`, as many as a difference spans), at
// least a beat (4 rows, the usual beat in trackers) so that a one-row place is heard as music
// and not as a click; within its pattern, a beat that would run past the pattern's end ending
// there instead. A place of a whole order (rows 64): the pattern.
const beatRows = 4;
function loopedRows(at) {
    const rows = Math.min(64, Math.max(at.rows || 1, beatRows));
    const first = Math.min(at.row, 64 - rows);
    return {order: at.order, first, last: Math.min(63, Math.max(at.row, first + rows - 1))};
}

// Plays `song` on the side chosen at `at` ({order, row, rows}) with the place's rows looped
// (loopedRows) on both sides, each pass as the song plays there, so that A and B can be flipped
// there. The first pass starts a little before the rows, for the notes leading to them.
async function hear(song, at) {
    if (audio.song !== song) await choose(song);
    if (!audio.started || audio.context.state !== 'running') await play();
    setLoop(loopedRows(at));
    const from = {order: at.order, row: Math.max(0, at.row - 2)};
    page.heard = from;
    await seekTo(from);
    const {first, last} = audio.loop;
    note(
        `Looping order ${at.order} rows ${first} to ${last}: press A or B (or the X key) to ` +
        'compare.');
}

// A control's name for screen readers and voice control: with the song it acts on, as a page
// of many songs has many "Play" buttons.
function named(control, label) {
    control.setAttribute('aria-label', label);
    return control;
}

// qrninfo --patterns, one pattern at a time, its rows lines that the player can mark.
function patternView(song) {
    const text = readable(song.result.patterns.out);
    const patterns = new Map();
    let current = null;
    for (const line of text.split('\n')) {
        const start = /^Pattern (\d+) \(/.exec(line);
        if (start) {
            current = {lines: []};
            patterns.set(Number(start[1]), current);
        }
        if (current) current.lines.push(line);
    }
    const view = named(
        element('pre', {className: 'pattern-view', tabIndex: 0}), 'Pattern view of ' + song.name);
    const pick = named(element('select', {className: 'pattern-pick'}), 'Pattern of ' + song.name);
    for (const number of patterns.keys()) pick.append(element('option', {value: number}, number));
    function show(number) {
        const pattern = patterns.get(number);
        if (!pattern) return;
        pick.value = number;
        view.replaceChildren(...pattern.lines.map((line) => {
            const row = /^ (\d\d) \|/.exec(line);
            const span = element('span', {}, line + '\n');
            if (row) span.dataset.row = Number(row[1]);
            return span;
        }));
        view.dataset.pattern = number;
    }
    pick.onchange = () => show(Number(pick.value));
    show(patterns.keys().next().value);
    song.showRow = (pattern, row) => {
        if (Number(view.dataset.pattern) !== pattern) show(pattern);
        for (const marked of view.querySelectorAll('.current')) marked.classList.remove('current');
        const line = view.querySelector(`[data-row="${row}"]`);
        if (line) {
            line.classList.add('current');
            view.scrollTop = line.offsetTop - view.offsetTop - view.clientHeight / 2;
        }
    };
    return section(
        'Patterns (qrninfo --patterns)',
        element('div', {}, [element('label', {}, ['pattern ', pick]), view]));
}

// ---- Removing songs

function remove(song) {
    if (audio.song === song) {
        stopA();
        stopB();
        audio.song = null;
        audio.started = false;
        $('#player').hidden = true;
    }
    song.card.remove();
    page.songs.splice(page.songs.indexOf(song), 1);
    showQueue();
}

function removeAll() {
    for (const song of page.songs.slice()) {
        if (song.result) remove(song);
    }
}

// ---- Downloads

function download(name, blob) {
    const link = element('a', {download: name, href: URL.createObjectURL(blob)});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

function downloadAll() {
    const used = new Set();
    const files = [];
    for (const song of page.songs) {
        if (song.kind !== 'song' || !song.result || !song.result.module) continue;
        let name = song.result.moduleName;
        for (let n = 2; used.has(name.toLowerCase()); n++) {
            name = song.result.moduleName.replace(/(\.[^.]*)?$/, ` (${n})$1`);
        }
        used.add(name.toLowerCase());
        files.push({name, bytes: song.result.module});
    }
    download('modules.zip', zipStored(files));
}

// qrnplay NAME.qrn -o NAME.wav, in a worker of its own so that playing goes on.
function wav(song) {
    const worker = new Worker('play-worker.js');
    const button = $('.wav', song.card);
    button.disabled = true;
    button.textContent = 'rendering…';
    worker.onmessage = (event) => {
        const reply = event.data;
        worker.terminate();
        button.disabled = false;
        button.textContent = 'WAV of a render';
        if (reply.wav)
            download(reply.name, new Blob([reply.wav], {type: 'audio/wav'}));
        else
            song.card.append(textBlock('hints', reply.err || reply.error));
    };
    worker.postMessage({
        type: 'wav',
        id: song.id,
        name: song.result.moduleName || song.name,
        module: song.result.module.slice(),
        options: []
    });
}

// ---- Playing: A the module through the renderer, B the original through libopenmpt
//
// Both sides play on one audio clock, each through its own gain (B's set to the module's
// loudness, times the listener's volume) and its own analyser for the level meter. Orders are
// numbered as the tracker numbers them on both sides (audio.orders maps them to the module's).
// A switch or a jump lands on a row with the notes sounding there: the renderer plays the song
// silently up to it, libopenmpt seeks to the row's time.

const audio = {
    context: null,
    song: null,
    side: 'A',
    started: false,
    token: 0,
    nextTime: 0,  // where the next block of side A starts, on the context's clock
    inFlight: 0,
    sources: [],
    ended: false,
    orders: [],      // the song's order list as the tracker numbers it (orders.js)
    timeline: [],    // {time, position, seconds} of side A's blocks: the row and song time heard
    atB: null,       // side B's last position: {order, pattern, row, seconds}
    original: null,  // side B's audio worklet node, once loaded
    out: {},         // per side: {gain, analyser}
    matchDb: 0,      // B's gain in dB: the module's loudness minus the original's
    volume: {A: 1, B: 1},
    muted: [],
    soloed: [],
    loop: null,  // the rows looped ({order, first, last}, the tracker's numbers), or the pattern
};
const blockFrames = 2048;
const lookAhead = 0.3;    // seconds of side A scheduled ahead of the clock
const matchSeconds = 60;  // how much of the song the loudness match measures
const matchWindow = 0.2;  // seconds of one measured window

const renderer = new Worker('play-worker.js');
const measurer = new Worker('measure-worker.js', {type: 'module'});
renderer.onmessage = (event) => {
    const reply = event.data;
    if (reply.type === 'levels') return matched('A', reply);
    if (reply.token !== audio.token) return;
    if (reply.type === 'loaded') {
        if (!reply.valid) return note('The module is not valid: it cannot be played.');
        audio.nextTime = audio.context.currentTime + 0.05;
        page.controls = reply.controls;
        enableControls();
        feed();
    } else if (reply.type === 'block') {
        audio.inFlight--;
        schedule(reply);
        if (reply.finished) audio.ended = true;
        feed();
    } else if (reply.type === 'failed') {
        note('The renderer failed: ' + reply.error);
    }
};
measurer.onmessage = (event) => matched('B', event.data);

function note(text) { $('#player-note').textContent = text; }

function context() {
    if (!audio.context) {
        const ctx = new AudioContext();
        audio.context = ctx;
        page.renderRate = ctx.sampleRate;
        for (const side of ['A', 'B']) {
            const gain = ctx.createGain();
            const analyser = ctx.createAnalyser();
            analyser.fftSize = 2048;
            gain.connect(analyser);
            analyser.connect(ctx.destination);
            audio.out[side] = {gain, analyser, samples: new Float32Array(analyser.fftSize)};
        }
        setInterval(() => {
            if (audio.side === 'A') feed();
            showPosition();
            meter();
        }, 40);
    }
    return audio.context;
}

// The level each side's analyser hears now, in dB of full scale, to its meter; the page keeps
// the readings for the test (page.levels).
function meter() {
    for (const side of ['A', 'B']) {
        const out = audio.out[side];
        out.analyser.getFloatTimeDomainData(out.samples);
        let sum = 0;
        for (const value of out.samples) sum += value * value;
        const db = 10 * Math.log10(sum / out.samples.length + 1e-12);
        $('#meter-' + side.toLowerCase()).value = Math.max(0, 60 + db);
        if (side === audio.side && audio.started && audio.context.state === 'running') {
            const position = audio.side === 'A' ? heardPosition() : audio.atB;
            page.levels.push({side, db, time: audio.context.currentTime, position});
            if (page.levels.length > 2000) page.levels.splice(0, 1000);
        }
    }
}

// Asks for blocks until enough is scheduled ahead of the clock.
function feed() {
    if (audio.side !== 'A' || !audio.started || audio.ended) return;
    const ahead =
        audio.nextTime + audio.inFlight * blockFrames / page.renderRate - audio.context.currentTime;
    if (ahead < lookAhead && audio.inFlight < 2) {
        audio.inFlight++;
        renderer.postMessage({type: 'render', token: audio.token, frames: blockFrames});
    }
}

// The module's position in the tracker's order numbers.
function trackerPosition(position) {
    if (!position) return null;
    return Object.assign({}, position, {order: Orders.trackerOrder(audio.orders, position.order)});
}

function schedule(reply) {
    const samples = reply.samples;
    const frames = samples.length / 2;
    if (frames === 0) return;
    const ctx = audio.context;
    const at = Math.max(audio.nextTime, ctx.currentTime);
    audio.timeline.push(
        {time: at, position: trackerPosition(reply.position), seconds: reply.seconds});
    if (page.renderedFrames === 0) page.renderStartSeconds = reply.seconds;
    if (page.renderedFrames < keptSeconds * page.renderRate) {
        page.rendered.push(samples);
        page.renderedFrames += frames;
    }
    const buffer = ctx.createBuffer(2, frames, page.renderRate);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let i = 0; i < frames; i++) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.out.A.gain);
    source.start(at);
    audio.nextTime = at + frames / page.renderRate;
    audio.sources.push(source);
    source.onended = () => audio.sources.splice(audio.sources.indexOf(source), 1);
}

function stopA() {
    audio.token++;
    audio.inFlight = 0;
    audio.timeline = [];
    for (const source of audio.sources.splice(0)) source.stop();
}

// Side A from the row `at` ({order, row}, the tracker's order number), or from the start.
function startA(at) {
    stopA();
    audio.ended = false;
    page.rendered = [];
    page.renderedFrames = 0;
    page.renderStartPosition = at || null;
    const moduleAt = at && {order: Orders.moduleOrder(audio.orders, at.order), row: at.row};
    renderer.postMessage({
        type: 'load',
        token: audio.token,
        module: audio.song.result.module.slice(),
        rate: page.renderRate,
        at: moduleAt && moduleAt.order !== null ? moduleAt : null
    });
}

// Mute, solo and the loop as the player bar shows them, to both sides.
function sendControls() {
    const looping = $('#loop').checked;
    const rows = looping ? audio.loop : null;
    const moduleOrder = rows && Orders.moduleOrder(audio.orders, rows.order);
    renderer.postMessage({
        type: 'control',
        token: audio.token,
        muted: audio.muted,
        soloed: audio.soloed,
        loopPattern: looping && !rows,
        loopRows: rows && moduleOrder !== null ? Object.assign({}, rows, {order: moduleOrder}) :
                                                 null
    });
    if (audio.original) {
        const soloing = audio.soloed.some((on) => on);
        const audible = audio.muted.map((muted, i) => !muted && (!soloing || audio.soloed[i]));
        audio.original.port.postMessage({type: 'audible', audible});
        audio.original.port.postMessage({type: 'loop', on: looping, rows});
    }
}

// The loop: `rows` ({order, first, last}) of a place heard, or null for the pattern being
// played; on, as the loop switch shows.
function setLoop(rows) {
    audio.loop = rows;
    page.loop = rows;
    $('#loop').checked = true;
    showLoop();
    sendControls();
}
function showLoop() {
    const rows = audio.loop;
    $('#loop-what').textContent =
        rows ? `loop rows ${rows.first}–${rows.last} of order ${rows.order}` : 'loop pattern';
    if (audio.song) {
        named(
            $('#loop'),
            (rows ? `Loop rows ${rows.first} to ${rows.last} of order ${rows.order} ` :
                    'Loop the pattern ') +
                'of ' + audio.song.name);
    }
}

function enableControls() {
    $('#order').disabled = false;
    $('#loop').disabled = false;
    for (const button of document.querySelectorAll('#channels button')) button.disabled = false;
}

// Side B's player: libopenmpt in an audio worklet, made once.
async function original() {
    if (audio.original) return audio.original;
    const ctx = context();
    await ctx.audioWorklet.addModule('original.worklet.js');
    const node = new AudioWorkletNode(
        ctx, 'original-player', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
    node.connect(audio.out.B.gain);
    node.port.onmessage = (event) => {
        const message = event.data;
        if (message.type === 'position' || message.type === 'loaded') {
            audio.atB = Object.assign({}, message.position);
            page.originalProgress = audio.atB;
        } else if (message.type === 'error') {
            note('libopenmpt cannot play the original: ' + message.error);
        }
    };
    audio.original = node;
    return node;
}

// Side B from the row `at` ({order, row}, the tracker's order number), or from the start.
async function startB(at) {
    const node = await original();
    node.port.postMessage({type: 'seek', order: at ? at.order : 0, row: at ? at.row : 0});
    sendControls();
    node.port.postMessage({type: 'play', on: true});
}

function stopB() {
    if (audio.original) audio.original.port.postMessage({type: 'play', on: false});
}

// B's gain: the module's loudness over the original's, the median of the windows where both
// sound (within 40 dB of their loudest), measured on the first minute of each.
const measured = {};
function matched(side, reply) {
    if (!audio.song || reply.token !== audio.song.id) return;
    measured[side] = reply.levels || null;
    if (!('A' in measured) || !('B' in measured)) return;
    const [a, b] = [measured.A, measured.B];
    if (!a || !b) return note('The original\'s loudness could not be measured: B plays as it is.');
    const loudA = Math.max(...a) / 100;
    const loudB = Math.max(...b) / 100;
    const differences = [];
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
        if (a[i] > loudA && b[i] > loudB) differences.push(20 * Math.log10(a[i] / b[i]));
    }
    differences.sort((x, y) => x - y);
    audio.matchDb = differences.length ? differences[Math.floor(differences.length / 2)] : 0;
    page.matchDb = audio.matchDb;
    setVolume('B');
    const db = Math.abs(audio.matchDb).toFixed(1);
    $('#match').textContent = differences.length ?
        `B plays ${db} dB ${audio.matchDb < 0 ? 'quieter' : 'louder'} than libopenmpt plays ` +
            'it: as loud as the module (measured on the first minute of both)' :
        'B plays as libopenmpt plays it: too little sound to match the loudness';
}

function setVolume(side) {
    const volume = audio.volume[side] * (side === 'B' ? 10 ** (audio.matchDb / 20) : 1);
    if (audio.out[side]) audio.out[side].gain.gain.value = volume;
}

// Where the song is, in seconds from its start, on either side.
function songSeconds() {
    if (audio.side === 'B') return audio.atB ? audio.atB.seconds : 0;
    const heard = heardBlock();
    if (!heard || heard.seconds === null) return null;
    return heard.seconds + Math.max(0, audio.context.currentTime - heard.time);
}

// Side A's block being heard: the last scheduled block that has started.
function heardBlock() {
    const now = audio.context ? audio.context.currentTime : 0;
    while (audio.timeline.length > 1 && audio.timeline[1].time <= now) audio.timeline.shift();
    const first = audio.timeline[0];
    return first && first.time <= now ? first : null;
}
function heardPosition() {
    const heard = heardBlock();
    return heard ? heard.position : null;
}

function showPosition() {
    if (!audio.song) return;
    const seconds = songSeconds();
    const time = seconds === null ? '' : ` (${seconds.toFixed(1)} s)`;
    const position = audio.side === 'B' ? audio.atB : heardPosition();
    if (audio.side === 'A') page.position = position;
    if (position) {
        $('#position').textContent = `order ${position.order} row ${position.row}${time}`;
        if (audio.song.showRow) audio.song.showRow(position.pattern, position.row);
        if (document.activeElement !== $('#order')) $('#order').value = position.order;
    } else {
        $('#position').textContent = time;
    }
}

// Makes `song` the one the player bar plays, from its start.
async function choose(song) {
    stopA();
    stopB();
    page.matchDb = null;
    audio.song = song;
    audio.started = false;
    audio.atB = null;
    page.originalProgress = null;
    page.levels = [];
    context();
    $('#player').hidden = false;
    $('#now-playing').textContent = song.result.moduleName || song.name;
    const summary = readable(song.result.summary.out);
    const list = /^Orders \(\d+\):(.*)$/m.exec(summary);
    const modulePatterns = (list ? list[1].trim().split(/\s+/) : []).map(Number);
    const songBytes = song.result.original || null;
    audio.orders = songBytes ? Orders.fromSong(songBytes) : Orders.fromModule(modulePatterns);
    page.orders = audio.orders;
    $('#order').replaceChildren(...audio.orders.map(
        (entry, i) => element(
            'option', {value: i, disabled: entry.marker},
            entry.marker ? `${i} (+++)` : `${i} (pattern ${entry.pattern})`)));
    const channels = Number((/^Channels: (\d+)/m.exec(summary) || [0, 0])[1]);
    audio.muted = new Array(channels).fill(false);
    audio.soloed = new Array(channels).fill(false);
    const name = song.name;
    $('#channels')
        .replaceChildren(...Array.from({length: channels}, (_, i) => channelSwitches(i, name)));
    $('#channels').setAttribute('aria-label', 'Channels of ' + name);
    named($('#side-a'), 'A: module of ' + name);
    named($('#side-b'), 'B: original of ' + name);
    named($('#order'), 'Order of ' + name);
    audio.loop = null;
    page.loop = null;
    showLoop();
    named($('#volume-a'), 'Volume of A, the module of ' + name);
    named($('#volume-b'), 'Volume of B, the original of ' + name);
    $('#side-b').disabled = !songBytes;
    $('#loop').checked = false;
    enableControls();
    setSide('A');
    note('');
    $('#match').textContent = songBytes ? 'measuring the loudness of A and B…' : '';
    audio.matchDb = 0;
    page.matchDb = null;
    for (const side of Object.keys(measured)) delete measured[side];
    if (songBytes) {
        const job = {
            token: song.id,
            rate: page.renderRate,
            seconds: matchSeconds,
            windowSeconds: matchWindow
        };
        renderer.postMessage(
            Object.assign({type: 'levels', module: song.result.module.slice()}, job));
        measurer.postMessage(Object.assign({bytes: songBytes.slice()}, job));
        const node = await original();
        node.port.postMessage({type: 'load', bytes: songBytes.buffer});
    }
    setVolume('B');
    play();
}

// "ch N" with its mute and solo switches.
function channelSwitches(channel, name) {
    const toggle = (list, button) => {
        list[channel] = !list[channel];
        button.setAttribute('aria-pressed', String(list[channel]));
        sendControls();
    };
    const mute = element(
        'button', {className: 'mute', title: 'mute channel ' + (channel + 1), disabled: true}, 'M');
    const solo = element(
        'button', {className: 'solo', title: 'solo channel ' + (channel + 1), disabled: true}, 'S');
    named(mute, `Mute channel ${channel + 1} of ${name}`);
    named(solo, `Solo channel ${channel + 1} of ${name}`);
    mute.setAttribute('aria-pressed', 'false');
    solo.setAttribute('aria-pressed', 'false');
    mute.onclick = () => toggle(audio.muted, mute);
    solo.onclick = () => toggle(audio.soloed, solo);
    const group = element('span', {className: 'channel'}, ['ch ' + (channel + 1), mute, solo]);
    group.dataset.channel = channel;
    return group;
}

function setSide(side) {
    audio.side = side;
    page.side = side;
    $('#side-a').setAttribute('aria-pressed', String(side === 'A'));
    $('#side-b').setAttribute('aria-pressed', String(side === 'B'));
}

// Play and pause stop the clock that both sides run on, so each stays where it was.
async function play() {
    const ctx = context();
    if (!audio.started) {
        audio.started = true;
        if (audio.side === 'A')
            startA(null);
        else
            await startB(null);
    }
    await ctx.resume();
    $('#play').textContent = 'Pause';
    named($('#play'), 'Pause ' + audio.song.name);
}

async function pause() {
    await audio.context.suspend();
    $('#play').textContent = 'Play';
    named($('#play'), 'Play ' + audio.song.name);
}

// A/B: the other side takes over at the order and row the first has reached.
async function switchTo(side) {
    if (side === audio.side || !audio.song || (side === 'B' && $('#side-b').disabled)) return;
    const from = audio.side === 'A' ? heardPosition() : audio.atB;
    const at = from && {order: from.order, row: from.row};
    if (audio.side === 'A')
        stopA();
    else
        stopB();
    setSide(side);
    page.switchedAt = at;
    if (!audio.started) return;
    if (side === 'A')
        startA(at);
    else
        await startB(at);
}

// A jump to `at` ({order, row}, the tracker's order number) on the side playing; the other
// side takes over from wherever this one is when switched to.
async function seekTo(at) {
    if (audio.side === 'A') {
        startA(at);
    } else {
        (await original()).port.postMessage({type: 'seek', order: at.order, row: at.row});
    }
}
// The order chosen in the player bar: a loop of a place's rows gives way to the pattern's.
function seek(order) {
    if (audio.loop) {
        audio.loop = null;
        page.loop = null;
        showLoop();
        sendControls();
    }
    return seekTo({order, row: 0});
}

// ---- Wiring

$('#choose').onchange = (event) => {
    addFiles([...event.target.files]);
    event.target.value = '';
};
const drop = $('#drop');
// The drop zone is the file chooser for the keyboard too: Enter or Space on it opens the
// dialog (the chooser's own button is reachable with Tab as well).
drop.addEventListener('keydown', (event) => {
    if (event.target !== drop || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    $('#choose').click();
});
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
// The files of a dropped folder, and of its folders, that the page takes.
async function filesIn(entry) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        return /\.(s3m|qrn)$/i.test(file.name) ? [file] : [];
    }
    const reader = entry.createReader();
    const entries = [];
    for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        entries.push(...batch);
    }
    entries.sort((a, b) => a.name.localeCompare(b.name));
    const files = [];
    for (const inner of entries) files.push(...await filesIn(inner));
    return files;
}

document.addEventListener('drop', async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const entries = [...event.dataTransfer.items]
                        .map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry())
                        .filter((entry) => entry);
    if (entries.length && entries.some((entry) => entry.isDirectory)) {
        const files = [];
        for (const entry of entries) files.push(...await filesIn(entry));
        addFiles(files);
    } else {
        addFiles([...event.dataTransfer.files]);
    }
});

// The player's keys, anywhere but in a text field or a list: Space plays or pauses, X flips
// A and B, N and P go to the next and previous place of the song's report.
document.addEventListener('keydown', (event) => {
    if (!audio.song || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target.closest && target.closest('input, select, textarea')) return;
    const key = event.key.toLowerCase();
    if (key === ' ') {
        if (target.closest && target.closest('button, a, summary, #drop')) return;
        event.preventDefault();
        $('#play').click();
    } else if (key === 'x') {
        switchTo(audio.side === 'A' ? 'B' : 'A');
    } else if (key === 'n' || key === 'p') {
        nextPlace(key === 'n' ? 1 : -1);
    }
});

// The report's place after (or before) the last one heard, in the song's order.
function nextPlace(step) {
    const song = audio.song;
    const places =
        (song.places || []).map((p) => p.at).sort((a, b) => a.order - b.order || a.row - b.row);
    if (places.length === 0) return;
    const last = song.placeIndex === undefined ? (step > 0 ? -1 : places.length) : song.placeIndex;
    song.placeIndex = (last + step + places.length) % places.length;
    hear(song, places[song.placeIndex]);
}
$('#download-all').onclick = downloadAll;
$('#clear-all').onclick = removeAll;
$('#play').onclick = () =>
    (audio.context && audio.context.state === 'running' && audio.started ? pause() : play());
$('#side-a').onclick = () => switchTo('A');
$('#side-b').onclick = () => switchTo('B');
$('#order').onchange = () => seek(Number($('#order').value));
// The loop switch: on loops the pattern being played, off ends any loop.
$('#loop').onchange = () => {
    audio.loop = null;
    page.loop = null;
    showLoop();
    sendControls();
};
for (const side of ['A', 'B']) {
    $('#volume-' + side.toLowerCase()).oninput = (event) => {
        audio.volume[side] = Number(event.target.value) / 100;
        setVolume(side);
    };
}
$('#order').disabled = true;
$('#loop').disabled = true;
