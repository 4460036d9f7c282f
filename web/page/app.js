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
    originalProgress: null,  // libopenmpt's last position report
    position: null,          // the module's row being heard: {order, pattern, row}
    controls: false,         // whether the renderer takes seek, mute, solo and the pattern loop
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
}

function textBlock(className, text) { return element('pre', {className}, text); }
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
        parts.push(section(
            'What the conversion changes (qrninfo --losses)',
            textBlock('losses', readable(r.losses.out + r.losses.err)), verdict !== 'clean'));
        const consoleParts = [textBlock('console', readable(r.conversion.out))];
        if (r.conversion.err) consoleParts.push(textBlock('hints', readable(r.conversion.err)));
        parts.push(
            section('Console text (s3m2qrn ' + song.name + ')', element('div', {}, consoleParts)));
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
    const view = element('pre', {className: 'pattern-view'});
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

const audio = {
    context: null,
    song: null,
    side: 'A',
    started: false,
    token: 0,
    nextTime: 0,  // where the next block of side A starts, on the context's clock
    inFlight: 0,
    sources: [],
    startTime: 0,     // context time at which side A's first block plays
    startSeconds: 0,  // the song's time there
    ended: false,
    original: null,  // libopenmpt's player, once loaded
    timeline: [],    // {time, position} of the blocks scheduled: the row heard at each time
    muted: [],
    soloed: [],
};
const blockFrames = 2048;
const lookAhead = 0.3;  // seconds of side A scheduled ahead of the clock

const renderer = new Worker('play-worker.js');
renderer.onmessage = (event) => {
    const reply = event.data;
    if (reply.token !== audio.token) return;
    if (reply.type === 'loaded') {
        if (!reply.valid) return note('The module is not valid: it cannot be played.');
        audio.nextTime = audio.context.currentTime + 0.1;
        audio.startTime = audio.nextTime;
        page.controls = reply.controls;
        enableControls();
        feed();
    } else if (reply.type === 'block') {
        audio.inFlight--;
        schedule(reply.samples, reply.position);
        if (reply.finished) audio.ended = true;
        feed();
    } else if (reply.type === 'failed') {
        note('The renderer failed: ' + reply.error);
    }
};

function note(text) { $('#player-note').textContent = text; }

function context() {
    if (!audio.context) {
        audio.context = new AudioContext();
        page.renderRate = audio.context.sampleRate;
        setInterval(() => {
            if (audio.side === 'A') feed();
            showPosition();
        }, 100);
    }
    return audio.context;
}

// Asks for blocks until half a second is scheduled ahead of the clock.
function feed() {
    if (audio.side !== 'A' || !audio.started || audio.ended) return;
    const ahead =
        audio.nextTime + audio.inFlight * blockFrames / page.renderRate - audio.context.currentTime;
    if (ahead < lookAhead && audio.inFlight < 2) {
        audio.inFlight++;
        renderer.postMessage({type: 'render', token: audio.token, frames: blockFrames});
    }
}

function schedule(samples, position) {
    const frames = samples.length / 2;
    if (frames === 0) return;
    if (position)
        audio.timeline.push({time: Math.max(audio.nextTime, audio.context.currentTime), position});
    if (page.renderedFrames < keptSeconds * page.renderRate) {
        page.rendered.push(samples);
        page.renderedFrames += frames;
    }
    const ctx = audio.context;
    const buffer = ctx.createBuffer(2, frames, page.renderRate);
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let i = 0; i < frames; i++) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const at = Math.max(audio.nextTime, ctx.currentTime);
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

// Side A from `seconds` into the song, or from the row `at` ({order, row}) where the renderer
// can seek.
function startA(seconds, at) {
    stopA();
    audio.ended = false;
    audio.startSeconds = seconds;
    page.rendered = [];
    page.renderedFrames = 0;
    page.renderStartSeconds = seconds;
    page.renderStartPosition = at || null;
    renderer.postMessage({
        type: 'load',
        token: audio.token,
        module: audio.song.result.module.slice(),
        rate: page.renderRate,
        skipSeconds: seconds,
        at
    });
}

// Side A from the start of `order`: the blocks already scheduled are dropped.
function seekA(order) {
    stopA();
    audio.ended = false;
    page.rendered = [];
    page.renderedFrames = 0;
    page.renderStartPosition = {order, row: 0};
    renderer.postMessage({type: 'control', token: audio.token, seek: {order, row: 0}});
    audio.nextTime = audio.context.currentTime + 0.05;
    feed();
}

// Mute, solo and the pattern loop as the player bar shows them, to the renderer.
function sendControls() {
    renderer.postMessage({
        type: 'control',
        token: audio.token,
        muted: audio.muted,
        soloed: audio.soloed,
        loopPattern: $('#loop').checked
    });
}

function enableControls() {
    const on = page.controls && audio.side === 'A';
    $('#order').disabled = !page.controls;
    $('#loop').disabled = !on;
    for (const button of document.querySelectorAll('#channels button')) button.disabled = !on;
    note(page.controls ? '' : 'This renderer cannot seek, loop, mute or solo.');
}

async function original() {
    if (audio.original) return audio.original;
    const {ChiptuneJsPlayer} = await import('./chiptune3/chiptune3.js');
    const player = new ChiptuneJsPlayer({context: audio.context, repeatCount: 0});
    await new Promise((resolve) => player.onInitialized(resolve));
    player.gain.connect(audio.context.destination);
    player.onProgress((progress) => {
        page.originalProgress = progress;
    });
    player.onError((error) => note('libopenmpt: ' + error.type));
    audio.original = player;
    return player;
}

// Side B from the row `at` ({order, row}) when it is known, else from `seconds`.
async function startB(seconds, at) {
    const player = await original();
    player.play(await audio.song.file.arrayBuffer());
    if (at)
        player.setOrderRow(at.order, at.row);
    else if (seconds > 0)
        player.setPos(seconds);
}

function stopB() {
    if (audio.original) audio.original.stop();
    page.originalProgress = null;
}

// Where the song is, in seconds: side A from the clock since its first block, side B as
// libopenmpt reports it.
function songSeconds() {
    if (audio.side === 'B') return page.originalProgress ? page.originalProgress.pos : 0;
    if (!audio.context || !audio.started) return audio.startSeconds;
    return audio.startSeconds + Math.max(0, audio.context.currentTime - audio.startTime);
}

// The module's row being heard: the last scheduled block that has started.
function heardPosition() {
    const now = audio.context ? audio.context.currentTime : 0;
    while (audio.timeline.length > 1 && audio.timeline[1].time <= now) audio.timeline.shift();
    const first = audio.timeline[0];
    return first && first.time <= now ? first.position : null;
}

function showPosition() {
    if (!audio.song) return;
    const seconds = songSeconds().toFixed(1);
    const position = audio.side === 'B' ? page.originalProgress : heardPosition();
    if (audio.side === 'A') page.position = position;
    if (position) {
        $('#position').textContent = `order ${position.order} row ${position.row} (${seconds} s)`;
        if (audio.song.showRow) audio.song.showRow(position.pattern, position.row);
        if (document.activeElement !== $('#order')) $('#order').value = position.order;
    } else {
        $('#position').textContent = `${seconds} s`;
    }
}

// Makes `song` the one the player bar plays, from its start.
function choose(song) {
    stopA();
    stopB();
    audio.song = song;
    audio.started = false;
    audio.startSeconds = 0;
    context();
    $('#player').hidden = false;
    $('#now-playing').textContent = song.result.moduleName || song.name;
    const summary = readable(song.result.summary.out);
    const orders = /^Orders \(\d+\):(.*)$/m.exec(summary);
    $('#order').replaceChildren(
        ...(orders ? orders[1].trim().split(/\s+/) : [])
            .map((pattern, i) => element('option', {value: i}, `${i} (pattern ${pattern})`)));
    const channels = Number((/^Channels: (\d+)/m.exec(summary) || [0, 0])[1]);
    audio.muted = new Array(channels).fill(false);
    audio.soloed = new Array(channels).fill(false);
    const name = song.name;
    $('#channels')
        .replaceChildren(...Array.from({length: channels}, (_, i) => channelSwitches(i, name)));
    $('#channels').setAttribute('aria-label', 'Channels of ' + name);
    named($('#side-a'), 'A: the module of ' + name);
    named($('#side-b'), 'B: the original of ' + name);
    named($('#order'), 'Order of ' + name);
    named($('#loop'), 'Loop the pattern of ' + name);
    $('#side-b').disabled = song.kind !== 'song';
    setSide('A');
    note('');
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
    $('#side-a').setAttribute('aria-pressed', String(side === 'A'));
    $('#side-b').setAttribute('aria-pressed', String(side === 'B'));
    enableControls();
}

// Play and pause stop the clock that both sides run on, so each stays where it was.
async function play() {
    const ctx = context();
    if (!audio.started) {
        audio.started = true;
        if (audio.side === 'A')
            startA(audio.startSeconds);
        else
            await startB(audio.startSeconds);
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

// A/B: the other side takes over at the song time the first has reached.
async function switchTo(side) {
    if (side === audio.side || !audio.song) return;
    const seconds = songSeconds();
    const progress = page.originalProgress;
    const at = audio.side === 'A' ? heardPosition() :
                                    progress && {order: progress.order, row: progress.row};
    if (audio.side === 'A')
        stopA();
    else
        stopB();
    setSide(side);
    audio.startSeconds = seconds;
    if (!audio.started) return;
    if (side === 'A')
        startA(seconds, at);
    else
        await startB(seconds, at);
}

async function seek(order) {
    if (audio.side === 'A')
        seekA(order);
    else
        (await original()).setOrderRow(order, 0);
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
document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    addFiles([...event.dataTransfer.files]);
});
$('#download-all').onclick = downloadAll;
$('#play').onclick = () =>
    (audio.context && audio.context.state === 'running' && audio.started ? pause() : play());
$('#side-a').onclick = () => switchTo('A');
$('#side-b').onclick = () => switchTo('B');
$('#order').onchange = () => seek(Number($('#order').value));
$('#loop').onchange = sendControls;
$('#order').disabled = true;
$('#loop').disabled = true;
