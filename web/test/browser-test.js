// The page in a real browser: Debian's chromium, headless, driven by playwright-core. Drops
// songs, waits for the reports and the verdicts, compares the downloaded modules with the
// native converter's, plays the module and compares what the renderer played with the native render
// of the same span, switches to the original and back, drops a damaged, a foreign, an oversized
// file and fifty songs at once, and keeps a screenshot. Run by tests/run-web:
//   node web/test/browser-test.js NATIVE_BUILD SITE SONGS_DIR OUT_DIR
// SONGS_DIR holds sketch.s3m, make_web_songs' songs (markers.s3m among them), melody.s3m (a song
// that loses nothing), effects.s3m (one whose conversion changes the sound) and timing.s3m (one
// that the comparison finds sounding different from the tracker); OUT_DIR receives
// screenshot.png, comparison.png and timings.txt.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {spawnSync} = require('child_process');
const {chromium} = require('playwright-core');
const {serve} = require('../serve.js');

const [nativeBuild, site, songs, out] = process.argv.slice(2).map((p) => path.resolve(p));
// The songs behind the cards that verdicts() names after what they are.
const cardSongs = {
    'clean.s3m': 'melody.s3m',
    'changes.s3m': 'effects.s3m'
};
const waitLimit = 60000;  // every wait of the test ends by then
const started = new Date();

let failures = 0;
function check(what, ok, detail = '') {
    console.log((ok ? 'ok   ' : 'FAIL ') + what + (ok || !detail ? '' : ': ' + detail));
    if (!ok) failures++;
}

// A native run in a folder of its own holding the song: {exitCode, out, err, module}.
function native(name, bytes, args = []) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-browser-'));
    try {
        fs.writeFileSync(path.join(folder, name), bytes);
        const run = spawnSync(
            path.join(nativeBuild, 's3m2qrn'), args.concat([name]),
            {cwd: folder, encoding: 'latin1'});
        const made = fs.readdirSync(folder).filter((f) => f !== name);
        return {
            exitCode: run.status,
            out: run.stdout,
            err: run.stderr,
            module: made.length ? fs.readFileSync(path.join(folder, made[0])) : null
        };
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// qrnplay's render of `seconds` at `rate`, as 16-bit stereo frames.
function nativeRender(module, rate, seconds) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-browser-'));
    try {
        fs.writeFileSync(path.join(folder, 'm.qrn'), module);
        spawnSync(
            path.join(nativeBuild, 'qrnplay'),
            ['m.qrn', '-o', 'm.wav', '--rate', String(rate), '--seconds', String(seconds)],
            {cwd: folder});
        const wav = fs.readFileSync(path.join(folder, 'm.wav'));
        return new Int16Array(wav.buffer.slice(wav.byteOffset + 44, wav.byteOffset + wav.length));
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// Loudness of each side in windows of 50 ms, as the ear follows a render.
function levels(samples, rate) {
    const window = Math.round(rate / 20);
    const result = [];
    for (let start = 0; start + window <= samples.length / 2; start += window) {
        const sums = [0, 0];
        for (let i = start; i < start + window; i++) {
            sums[0] += samples[2 * i] ** 2;
            sums[1] += samples[2 * i + 1] ** 2;
        }
        result.push(sums.map((s) => Math.sqrt(s / window)));
    }
    return result;
}

async function waitFor(page, what, predicate, argument) {
    try {
        await page.waitForFunction(predicate, argument, {timeout: waitLimit, polling: 100});
        return true;
    } catch (error) {
        check('waiting for ' + what, false, error.message.split('\n')[0]);
        return false;
    }
}

const cardsSettled = () => window.s3m2qrnPage.songs.every((s) => s.result);

async function cardOf(page, name) {
    return page.locator(`article.song:has(h2:text-is("${name}"))`).last();
}

async function downloadBytes(page, locator) {
    const [download] =
        await Promise.all([page.waitForEvent('download', {timeout: waitLimit}), locator.click()]);
    return fs.readFileSync(await download.path());
}

async function main() {
    fs.mkdirSync(out, {recursive: true});
    const server = await serve(site);
    const address = `http://127.0.0.1:${server.address().port}/`;
    await malformedRequest(server.address().port);
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-chromium-'));
    const browser = await chromium.launchPersistentContext(profile, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        acceptDownloads: true,
        viewport: {width: 1200, height: 900},
        args: [
            '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            '--autoplay-policy=no-user-gesture-required'
        ],
    });
    try {
        const page = browser.pages()[0] || await browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(error.message));
        await page.goto(address);
        await run(page);
        await accessibility(page);
        await phone(browser, address);
        check('no script errors on the page', errors.length === 0, errors.join('; '));
    } finally {
        await browser.close();
        server.close();
        fs.rmSync(profile, {recursive: true, force: true});
    }
    console.log(failures === 0 ? 'browser test passed' : `browser test: ${failures} failed`);
    process.exit(failures === 0 ? 0 : 1);
}

async function run(page) {
    const file = (name) => path.join(songs, name);
    const bytesOf = (name) => fs.readFileSync(file(name));

    // A 1 MB song alone: the time from the drop to its report.
    await page.setInputFiles('#choose', [file('large.s3m')]);
    if (!await waitFor(page, 'the large song', cardsSettled)) return;
    const firstReportMs = await page.evaluate(() => window.s3m2qrnPage.firstReportMs);
    fs.writeFileSync(
        path.join(out, 'timings.txt'),
        `drop to first report, 1 MB song: ${Math.round(firstReportMs)} ms\n`);
    console.log(
        `drop to first report, 1 MB song (${bytesOf('large.s3m').length} bytes): ` +
        `${Math.round(firstReportMs)} ms`);

    // Songs that convert, one refused until -maxinstr, and bad input.
    fs.writeFileSync(file('notes.s3m'), 'not a song\n');
    const oversized = file('oversized.s3m');
    fs.closeSync(fs.openSync(oversized, 'w'));
    fs.truncateSync(oversized, 200 * 1024 * 1024);
    await page.setInputFiles('#choose', [
        'sketch.s3m', 'instruments.s3m', 'damaged.s3m', 'notes.s3m', 'oversized.s3m', 'markers.s3m'
    ].map(file));
    if (!await waitFor(page, 'the reports', cardsSettled)) return;
    fs.rmSync(oversized);

    for (const name of ['large.s3m', 'sketch.s3m']) {
        const card = await cardOf(page, name);
        check(name + ' converted', await card.getAttribute('data-state') === 'converted');
        const expected = native(name, bytesOf(name));
        const got = await downloadBytes(page, card.locator('a.download'));
        check(
            name + ': downloaded module is the native converter\'s',
            expected.module && Buffer.compare(got, expected.module) === 0);
        const consoleText = await card.locator('pre.console').textContent();
        check(name + ': console text is the native converter\'s', consoleText === expected.out);
        const losses = await card.locator('pre.losses').textContent();
        check(
            name + ': losses report shown', /^Losses converting "/.test(losses),
            losses.slice(0, 80));
        const summary = await card.locator('pre.summary').textContent();
        check(
            name + ': sizes and effects used shown',
            /Sizes: /.test(summary) && /Effects used/.test(summary));
        check(
            name + ': pattern view shown',
            await card.locator('.pattern-view span[data-row="0"]').count() === 1);
    }

    const refusedAdvice = {
        'damaged.s3m': 'The file is damaged (invalid pattern data)',
        'notes.s3m': 'not a ScreamTracker 3 song',
        'oversized.s3m': 'not a ScreamTracker 3 song',
        'instruments.s3m': 'Convert it with room for 60',
    };
    for (const name of ['damaged.s3m', 'notes.s3m', 'oversized.s3m', 'instruments.s3m']) {
        const card = await cardOf(page, name);
        const expected =
            native(name, name === 'oversized.s3m' ? Buffer.alloc(4096) : bytesOf(name));
        check(name + ' refused', await card.getAttribute('data-state') === 'refused');
        const consoleText = await card.locator('pre.console').textContent();
        const lastLine = expected.out.trim().split('\n').pop();
        check(name + ': the converter\'s error shown', consoleText.includes(lastLine), consoleText);
        const hints = await card.locator('pre.hints').textContent().catch(() => '');
        check(name + ': the converter\'s hint shown', hints === expected.err, hints);
        const advice = await card.locator('p.verdict').textContent();
        check(
            name + ': says what a web user can do, in the page\'s words',
            advice.includes(refusedAdvice[name]) && !/s3m2qrn|DESTINATION|DIR/.test(advice),
            advice);
    }

    await verdicts(page, bytesOf('sketch.s3m'));

    // The refused song converts with the -maxinstr its hint names.
    const refused = await cardOf(page, 'instruments.s3m');
    await refused.locator('button.maxinstr').click();
    if (!await waitFor(page, '-maxinstr 60', cardsSettled)) return;
    const converted = await cardOf(page, 'instruments.s3m');
    const expected = native('instruments.s3m', bytesOf('instruments.s3m'), ['-maxinstr', '60']);
    check(
        'instruments.s3m converts with -maxinstr 60',
        await converted.getAttribute('data-state') === 'converted');
    const module = await downloadBytes(page, converted.locator('a.download'));
    check(
        'instruments.s3m -maxinstr 60: module is the native converter\'s',
        expected.module && Buffer.compare(module, expected.module) === 0);

    await playAndSwitch(page, bytesOf('sketch.s3m'));
    await droppedModule(page, native('sketch.s3m', bytesOf('sketch.s3m')).module);
    await orderNumbers(
        page, 'sketch.s3m',
        '0 (pattern 0), 1 (pattern 1), 2 (pattern 2), 3 (+++) (disabled), 4 (pattern 3), ' +
            '5 (pattern 1), 6 (pattern 2)',
        4, 3);
    await orderNumbers(
        page, 'markers.s3m',
        '0 (pattern 0), 1 (+++) (disabled), 2 (pattern 1), 3 (+++) (disabled), ' +
            '4 (+++) (disabled), 5 (pattern 2), 6 (pattern 3)',
        5, 2);
    await controlsOnB(page);
    for (const [name, order] of [
             ['sketch.s3m', 1], ['sketch.s3m', 4], ['markers.s3m', 5], ['clean.s3m', 0]]) {
        await fairAB(page, name, order);
    }
    await placesAndKeys(page);
    await droppedFolder(page, bytesOf('sketch.s3m'));
    await keyboardOnly(page);

    // Fifty songs at once: every one converts, and the page draws frames while they wait.
    const many = [];
    for (let i = 0; i < 50; i++) {
        const name = file(`song${String(i).padStart(2, '0')}.s3m`);
        fs.copyFileSync(file('large.s3m'), name);
        many.push(name);
    }
    const before = await page.evaluate(() => window.s3m2qrnPage.songs.length);
    await page.setInputFiles('#choose', many);
    const framesWhileBusy =
        await page.evaluate(() => new Promise((resolve) => {
                                let frames = 0;
                                const tick = () => {
                                    frames++;
                                    const waiting = window.s3m2qrnPage.songs.some((s) => !s.result);
                                    if (!waiting || frames >= 10)
                                        resolve({frames, waiting});
                                    else
                                        requestAnimationFrame(tick);
                                };
                                requestAnimationFrame(tick);
                            }));
    check(
        'the page draws while fifty songs wait',
        framesWhileBusy.frames >= 10 && framesWhileBusy.waiting, JSON.stringify(framesWhileBusy));
    if (await waitFor(page, 'fifty songs', cardsSettled)) {
        const states = await page.evaluate(
            (from) => window.s3m2qrnPage.songs.slice(from).map((s) => s.card.dataset.state),
            before);
        check(
            'fifty songs converted', states.length === 50 && states.every((s) => s === 'converted'),
            states.join(','));
    }
    for (const name of many) fs.rmSync(name);

    const zip = await downloadBytes(page, page.locator('#download-all'));
    check(
        'the zip holds every module',
        zip.readUInt32LE(zip.length - 22) === 0x06054b50 &&
            zip.readUInt16LE(zip.length - 12) === 57,
        `${zip.readUInt16LE(zip.length - 12)} entries`);
    // Read back by unzip: sound, and each file dated today (the test's day, or the next if it
    // ran over midnight), not 1980-00-00.
    const zipFile = path.join(out, 'modules.zip');
    fs.writeFileSync(zipFile, zip);
    const tested = spawnSync('unzip', ['-tq', zipFile], {encoding: 'utf8'});
    check('unzip -t: the zip is sound', tested.status === 0, tested.stdout + tested.stderr);
    const day = (d) => String(d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate());
    const days = [day(started), day(new Date())];
    const listing = spawnSync('unzip', ['-Z', '-T', zipFile], {encoding: 'utf8'}).stdout;
    const dates = [...listing.matchAll(/ (\d{8})\.\d{6} /g)].map((m) => m[1]);
    check(
        'the zip\'s files are dated today',
        dates.length === 57 && dates.every((d) => days.includes(d)),
        listing.split('\n').slice(0, 4).join('\n'));
    fs.rmSync(zipFile);

    await comparison(page, file('timing.s3m'));
}

// The status code of GET `target` (sent as it is, not normalised as a browser would).
function statusOf(port, target) {
    return new Promise((resolve) => {
        const request = http.get({host: '127.0.0.1', port, path: target}, (response) => {
            response.resume();
            resolve(response.statusCode);
        });
        request.on('error', (error) => resolve(String(error)));
        request.setTimeout(10000, () => request.destroy(new Error('no answer')));
    });
}

// A path with a broken percent-escape is the client's error; the server goes on serving.
async function malformedRequest(port) {
    const broken = await statusOf(port, '/%E0%A4%A');
    check('a broken percent-escape gets 400', broken === 400, String(broken));
    const after = await statusOf(port, '/index.html');
    check('the server serves on after it', after === 200, String(after));
}

// The native losses report's totals, from its JSON: {changes, mayChange} places, or null when
// the converter refuses the song.
function nativeTotals(name, bytes) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-browser-'));
    try {
        fs.writeFileSync(path.join(folder, name), bytes);
        const run = spawnSync(
            path.join(nativeBuild, 'qrninfo'), ['--losses', '--json', name],
            {cwd: folder, encoding: 'utf8'});
        const report = JSON.parse(run.stdout);
        if (report.refused) return null;
        return {
            changes: report.totals.changes.places,
            mayChange: report.totals.may_change.places,
            cut: report.groups.some((g) => g.kind === 'file_cut')
        };
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// Songs loaded with the keyboard alone (Tab reaches the file chooser; Enter on the drop zone
// opens it), each card leading with its verdict: a clean song, one that changes the sound (the
// number of places as the native report counts them), one cut short, a text file. No card
// says "converted" in green, and a text file gets no command-line advice.
async function verdicts(page, sketch) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-browser-'));
    try {
        const files = {
            'clean.s3m': fs.readFileSync(path.join(songs, 'melody.s3m')),
            'changes.s3m': fs.readFileSync(path.join(songs, 'effects.s3m')),
            'cut.s3m': sketch.subarray(0, sketch.length - 200),
            'words.s3m': Buffer.from('Dear musician,\nthis is a letter, not a song.\n'),
        };
        for (const [name, bytes] of Object.entries(files))
            fs.writeFileSync(path.join(folder, name), bytes);

        await page.focus('#drop');
        await page.keyboard.press('Tab');
        check(
            'Tab from the drop zone reaches the file chooser',
            await page.evaluate(() => document.activeElement.id === 'choose'));
        const [chooser] = await Promise.all([
            page.waitForEvent('filechooser', {timeout: waitLimit}),
            page.locator('#drop').press('Enter')
        ]);
        await chooser.setFiles(Object.keys(files).map((name) => path.join(folder, name)));
        if (!await waitFor(page, 'the songs loaded with the keyboard', cardsSettled)) return;

        const totals = {};
        for (const [name, bytes] of Object.entries(files)) totals[name] = nativeTotals(name, bytes);
        check(
            'the songs are what their names say: ' + JSON.stringify(totals),
            totals['clean.s3m'] && totals['clean.s3m'].changes === 0 &&
                totals['clean.s3m'].mayChange === 0 && totals['changes.s3m'] &&
                totals['changes.s3m'].changes > 0 && totals['cut.s3m'] && totals['cut.s3m'].cut &&
                totals['words.s3m'] === null);
        const changes = totals['changes.s3m'] ? totals['changes.s3m'].changes : -1;
        const expected = {
            'clean.s3m': ['clean', /^sounds as in the tracker$/],
            'changes.s3m': [
                'changes',
                new RegExp(
                    changes === 1 ? '^1 place changes the sound$' :
                                    `^${changes} places change the sound$`)
            ],
            'cut.s3m': [
                'damaged', new RegExp(`^damaged: plays silence past byte ${sketch.length - 200}$`)
            ],
            'words.s3m': ['refused', /^did not convert$/],
        };
        for (const [name, [verdict, words]] of Object.entries(expected)) {
            const card = await cardOf(page, name);
            const badge = (await card.locator('h2 .status').textContent()).trim();
            const colour = await card.locator('h2 .status')
                               .evaluate((element) => getComputedStyle(element).backgroundColor);
            check(
                `${name}: the badge says "${words.source}"`,
                await card.getAttribute('data-verdict') === verdict && words.test(badge), badge);
            const green = colour === 'rgb(46, 107, 46)';
            check(
                `${name}: the badge is green only for a clean song (${colour})`,
                green === (verdict === 'clean'));
            check(
                `${name}: the console text is one click away, folded`,
                await card.locator('details:has(pre.console)').evaluate((d) => !d.open));
        }
        const words = await cardOf(page, 'words.s3m');
        const advice = await words.locator('p.verdict').textContent();
        check(
            'a text file is told it is not a song, with no command-line advice',
            /not a ScreamTracker 3 song/.test(advice) &&
                !/s3m2qrn|destination|-maxinstr|DIR/.test(advice),
            advice);
        const cut = await cardOf(page, 'cut.s3m');
        check(
            'the cut song says where the file ends',
            (await cut.locator('p.verdict').textContent())
                .includes(`the file ends at byte ${sketch.length - 200}`));
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// A module dropped as it is: shown as qrninfo shows it, its WAV as qrnplay writes it, played.
async function droppedModule(page, module) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-browser-'));
    try {
        fs.writeFileSync(path.join(folder, 'sketch.qrn'), module);
        const info = spawnSync(
            path.join(nativeBuild, 'qrninfo'), ['sketch.qrn'], {cwd: folder, encoding: 'latin1'});
        spawnSync(
            path.join(nativeBuild, 'qrnplay'), ['sketch.qrn', '-o', 'sketch.wav'], {cwd: folder});
        await page.setInputFiles('#choose', [path.join(folder, 'sketch.qrn')]);
        if (!await waitFor(page, 'the dropped module', cardsSettled)) return;
        const card = await cardOf(page, 'sketch.qrn');
        check('sketch.qrn shown as a module', await card.getAttribute('data-state') === 'module');
        const summary = await card.locator('pre.summary').textContent();
        check('sketch.qrn: qrninfo\'s report', summary === info.stdout, summary.slice(0, 200));
        const wav = await downloadBytes(page, card.locator('button.wav'));
        check(
            'sketch.qrn: the WAV is qrnplay\'s',
            Buffer.compare(wav, fs.readFileSync(path.join(folder, 'sketch.wav'))) === 0,
            `${wav.length} bytes`);
        await card.locator('button.play-song').click();
        await waitFor(
            page, 'the dropped module playing', () => window.s3m2qrnPage.renderedFrames > 0);
        check('sketch.qrn plays', await page.evaluate(() => window.s3m2qrnPage.renderedFrames > 0));
        await page.click('#play');  // pause
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// Plays the example song's module: what the renderer played must be sound, and as loud, side by
// side and window by window, as the native render; then the original takes over and the module
// again.
async function playAndSwitch(page, sketch) {
    const card = await cardOf(page, 'sketch.s3m');
    await card.getByRole('button', {name: 'Play sketch.s3m', exact: true}).click();
    const seconds = 2;
    if (!await waitFor(
            page, 'two seconds of the module',
            (s) => window.s3m2qrnPage.renderedFrames >= s * window.s3m2qrnPage.renderRate, seconds))
        return;
    const played = await page.evaluate((s) => {
        const p = window.s3m2qrnPage;
        const all = [];
        for (const block of p.rendered) all.push(...block);
        return {rate: p.renderRate, samples: all.slice(0, s * p.renderRate * 2)};
    }, seconds);
    const module = native('sketch.s3m', sketch).module;
    const expected = levels(nativeRender(module, played.rate, seconds), played.rate);
    const got = levels(Int16Array.from(played.samples), played.rate);
    const loudest = Math.max(...got.flat());
    check('the module plays sound', loudest > 500, `loudest window ${loudest}`);
    const worst = Math.max(...expected.map(
        (w, i) => Math.max(
            Math.abs(w[0] - (got[i] || [0, 0])[0]), Math.abs(w[1] - (got[i] || [0, 0])[1]))));
    check(
        'the module plays as loud as the native render, window by window',
        got.length === expected.length && worst <= 0.01 * Math.max(1, ...expected.flat()),
        `${got.length} windows, ${expected.length} expected, largest difference ${worst}`);

    // B: the original from where the module was.
    await page.click('#side-b');
    const switched = await waitFor(
        page, 'the original playing',
        () =>
            window.s3m2qrnPage.originalProgress && window.s3m2qrnPage.originalProgress.seconds > 0);
    if (switched) {
        const progress = await page.evaluate(() => window.s3m2qrnPage.originalProgress);
        check(
            'the original takes over where the module was', progress.seconds >= 1,
            JSON.stringify(progress));
        await waitFor(
            page, 'the pattern view following the original',
            () => document.querySelector('.pattern-view .current') !== null);
    }
    // A again: the module restarts at the original's row.
    await page.click('#side-a');
    await waitFor(page, 'the module again', () => window.s3m2qrnPage.renderedFrames > 0);
    const restart = await page.evaluate(() => window.s3m2qrnPage.renderStartPosition);
    check(
        'the module takes over at the original\'s row',
        restart && restart.order * 64 + restart.row >= 8, JSON.stringify(restart));
    await controls(page);
    // The screenshot: the example song's report and its pattern view following the module.
    await card.locator('details:has(.pattern-view)').evaluate((details) => {
        details.open = true;
    });
    await card.scrollIntoViewIfNeeded();
    await page.evaluate(() => window.scrollBy(0, -160));
    await page.waitForTimeout(300);
    await page.screenshot({path: path.join(out, 'pattern-view.png')});
    await page.click('#play');  // pause
}

// The samples side A played since `from` frames into page.rendered.
function playedSince(page, from) {
    return page.evaluate((start) => {
        const all = [];
        for (const block of window.s3m2qrnPage.rendered) all.push(...block);
        return all.slice(start * 2);
    }, from);
}

// Seek by order, the position followed in the pattern view, mute and solo.
async function controls(page) {
    const controllable = await page.evaluate(() => window.s3m2qrnPage.controls);
    check('the renderer takes seek, mute and solo', controllable);
    if (!controllable) return;
    await page.selectOption('#order', '2');
    const reached = await waitFor(
        page, 'order 2 heard',
        () => window.s3m2qrnPage.position && window.s3m2qrnPage.position.order === 2);
    if (reached) {
        const shown = await page.evaluate(() => {
            const p = window.s3m2qrnPage.position;
            const card = document.querySelector(
                'article.song[data-state="converted"] .pattern-view .current');
            return {
                position: document.querySelector('#position').textContent,
                pattern: card && card.closest('.pattern-view').dataset.pattern,
                expected: p.pattern
            };
        });
        check(
            'the position shown and followed in the pattern view after a seek',
            /^order 2 row/.test(shown.position) && Number(shown.pattern) === shown.expected,
            JSON.stringify(shown));
    }
    // Every control of the player bar named with its song.
    const names = await page.evaluate(
        () => [...document.querySelectorAll('#player button, #player select, #player input')].map(
            (control) => control.getAttribute('aria-label')));
    const channels = await page.locator('#channels .mute').count();
    const wanted = ['Pause sketch.s3m', 'A: module of sketch.s3m', 'Order of sketch.s3m'];
    for (let i = 1; i <= channels; i++)
        wanted.push(`Mute channel ${i} of sketch.s3m`, `Solo channel ${i} of sketch.s3m`);
    check(
        'every control of the player named with its song',
        channels === 5 && names.every((n) => n && n.endsWith(' sketch.s3m')) &&
            wanted.every((n) => names.includes(n)),
        JSON.stringify(names));
    // Every channel muted: the blocks rendered after the switch are silent; unmuted: sound again.
    for (let i = 0; i < channels; i++) await page.locator('#channels .mute').nth(i).click();
    let from = await page.evaluate(() => window.s3m2qrnPage.renderedFrames);
    const blockAhead = 2 * 2048;  // blocks already asked for when the switch came
    await waitFor(
        page, 'a second after muting',
        (f) => window.s3m2qrnPage.renderedFrames >= f + window.s3m2qrnPage.renderRate,
        from + blockAhead);
    const muted = (await playedSince(page, from + blockAhead)).slice(0, 20000);
    check(
        'muting every channel silences the module', muted.length > 0 && muted.every((v) => v === 0),
        `${muted.filter((v) => v !== 0).length} of ${muted.length} values not silent`);
    // Channel 3 (the kick drum) unmuted: sound from it alone.
    await page.locator('#channels .mute').nth(2).click();
    from = await page.evaluate(() => window.s3m2qrnPage.renderedFrames);
    await waitFor(
        page, 'a second after the solo',
        (f) => window.s3m2qrnPage.renderedFrames >= f + window.s3m2qrnPage.renderRate,
        from + blockAhead);
    const alone = await playedSince(page, from + blockAhead);
    check('an unmuted channel sounds among muted ones', alone.some((v) => v !== 0));
}

// The power average, in dB, of what the meter of `side` read while the row heard was in
// `order` from row `from` to row `to` (not included). It waits until the meter has heard the
// song past those rows, so that both sides are measured over the same rows: a song's start may
// rise by 15 dB within a second, and a part of the span would weigh each side by when its wait
// ended.
async function heardLevel(page, side, order, from, to) {
    const readings = (args) => window.s3m2qrnPage.levels.filter(
        (l) => l.side === args.side && l.position && l.position.order === args.order &&
            l.position.row >= args.from && l.position.row < args.to);
    const args = {side, order, from, to};
    // Past the rows after having been in them: a side that takes over past them (B from A's
    // row) and is then sent back to the order's start has not heard them yet.
    const heardPast = (args) => {
        const ours = window.s3m2qrnPage.levels.filter((l) => l.side === args.side);
        const inside = ours.findIndex(
            (l) => l.position && l.position.order === args.order && l.position.row >= args.from &&
                l.position.row < args.to);
        const at = ours.length ? ours[ours.length - 1].position : null;
        return inside >= 0 && at &&
            (at.order > args.order || (at.order === args.order && at.row >= args.to));
    };
    const got = await waitFor(
        page, `${side} heard at order ${order} rows ${from} to ${to}`, heardPast, args);
    const levels = await page.evaluate(
        ([args, code]) => (0, eval)(code)(args).map((l) => l.db), [args, readings.toString()]);
    if (!got || levels.length < 10) return null;
    return 10 * Math.log10(levels.reduce((sum, db) => sum + 10 ** (db / 10), 0) / levels.length);
}

// The module's mix over the tracker's in dB, as `qrnplay --compare` measures it, or null.
function nativeMixDb(name, bytes) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 's3m2qrn-browser-'));
    try {
        fs.writeFileSync(path.join(folder, name), bytes);
        const run = spawnSync(
            path.join(nativeBuild, 'qrnplay'), ['--compare', name],
            {cwd: folder, encoding: 'utf8'});
        const found =
            /the module's mix is (\d+\.\d) dB (above|below)/.exec(run.stdout + run.stderr);
        return found ? Number(found[1]) * (found[2] === 'below' ? -1 : 1) : null;
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// A fair A/B on the song of card `name`: B's gain matches the module's loudness, so that both
// sides sound as loud at the same spot (the start of tracker order `order`); a switch from B
// back to A lands on B's row with the notes sounding there, as loud as the native render of
// the song at that time.
async function fairAB(page, name, order) {
    const card = await cardOf(page, name);
    await card.getByRole('button', {name: 'Play ' + name, exact: true}).click();
    if (!await waitFor(
            page, name + ': the loudness match', () => window.s3m2qrnPage.matchDb !== null))
        return;
    const match = await page.textContent('#match');
    const matchDb = await page.evaluate(() => window.s3m2qrnPage.matchDb);
    const nativeDb = nativeMixDb(name, fs.readFileSync(path.join(songs, cardSongs[name] || name)));
    check(
        `${name}: B's gain ${matchDb.toFixed(2)} dB is the mix difference qrnplay --compare ` +
            `measures (${nativeDb})`,
        nativeDb !== null && Math.abs(matchDb - nativeDb) <= 0.5);
    check(
        `${name}: B's gain said on screen (${match})`,
        /^B plays \d+\.\d dB (quieter|louder)/.test(match));
    await page.selectOption('#order', String(order));
    const levelA = await heardLevel(page, 'A', order, 2, 20);
    await page.click('#side-b');
    await page.selectOption('#order', String(order));
    const levelB = await heardLevel(page, 'B', order, 2, 20);
    check(
        `${name}: A and B within 3 dB at the start of order ${order} ` +
            `(A ${levelA && levelA.toFixed(1)} dB, B ${levelB && levelB.toFixed(1)} dB)`,
        levelA !== null && levelB !== null && levelA > -50 && Math.abs(levelA - levelB) <= 3);

    // Back to A from B halfway through the pattern.
    if (!await waitFor(
            page, name + ': B halfway through the pattern',
            (o) => window.s3m2qrnPage.originalProgress &&
                window.s3m2qrnPage.originalProgress.order === o &&
                window.s3m2qrnPage.originalProgress.row >= 28,
            order))
        return;
    await page.click('#side-a');
    if (!await waitFor(
            page, name + ': a second of A after the switch',
            () => window.s3m2qrnPage.renderedFrames >= window.s3m2qrnPage.renderRate))
        return;
    const after = await page.evaluate(() => {
        const p = window.s3m2qrnPage;
        const all = [];
        for (const block of p.rendered) all.push(...block);
        return {
            rate: p.renderRate,
            seconds: p.renderStartSeconds,
            at: p.renderStartPosition,
            switchedAt: p.switchedAt,
            samples: all.slice(0, p.renderRate)  // half a second
        };
    });
    const module = native(name, fs.readFileSync(path.join(songs, cardSongs[name] || name))).module;
    const rms = (values) => Math.sqrt(values.reduce((sum, v) => sum + v * v, 0) / values.length);
    const db = (value) => 20 * Math.log10(value / 32768 + 1e-9);
    let expected = null;
    if (after.seconds !== null && module) {
        const whole = nativeRender(module, after.rate, Math.ceil(after.seconds) + 1);
        const from = Math.round(after.seconds * after.rate) * 2;
        expected = db(rms(whole.subarray(from, from + after.rate)));
    }
    const got = db(rms(after.samples));
    check(
        `${name}: B->A at order ${after.at && after.at.order} row ${after.at && after.at.row} ` +
            `(${after.seconds && after.seconds.toFixed(2)} s): A ${got.toFixed(1)} dB, ` +
            `the native render there ${expected && expected.toFixed(1)} dB`,
        expected !== null && expected > -50 && Math.abs(got - expected) <= 3 &&
            JSON.stringify(after.at) === JSON.stringify(after.switchedAt));
    await page.click('#play');  // pause
}

// The rows a place's link loops ({order, first, last}: the place's rows, at least a beat of
// 4, within the pattern, ending at its end when the beat would run past it), heard on `side`: once
// in them, the position stays in them for two passes, each pass going back to the first row after
// the last (positions are taken per block of sound, so a return may be seen in the row after the
// first, but never outside the rows). The wait is bounded by waitLimit.
async function loopHeld(page, side, what, expected) {
    const loop = await page.evaluate(() => window.s3m2qrnPage.loop);
    check(
        `${what}: the link loops ${JSON.stringify(loop)}, expected ${JSON.stringify(expected)}`,
        JSON.stringify(loop) === JSON.stringify(expected));
    if (!loop || loop.last <= loop.first) return;
    await page.evaluate((on) => {
        clearInterval(window.loopTracer);
        window.loopTrace = [];
        window.loopTracer = setInterval(() => {
            const at =
                on === 'A' ? window.s3m2qrnPage.position : window.s3m2qrnPage.originalProgress;
            const last = window.loopTrace.at(-1);
            if (at && (!last || last.order !== at.order || last.row !== at.row))
                window.loopTrace.push({order: at.order, row: at.row});
        }, 10);
    }, side);
    // The trace from where it came into the rows; returns: where the row went back.
    const passes = (trace, rows) => {
        const from = trace.findIndex(
            (p) => p.order === rows.order && p.row >= rows.first && p.row <= rows.last);
        const held = from < 0 ? [] : trace.slice(from);
        const returns = held.filter((p, i) => i > 0 && p.row < held[i - 1].row);
        return {held, returns};
    };
    await waitFor(page, `${what}: two passes of the rows on ${side}`, (rows) => {
        const trace = window.loopTrace;
        const from = trace.findIndex(
            (p) => p.order === rows.order && p.row >= rows.first && p.row <= rows.last);
        let returns = 0;
        for (let i = from + 1; from >= 0 && i < trace.length; i++)
            if (trace[i].row < trace[i - 1].row) returns++;
        return returns >= 2;
    }, loop);
    const trace = await page.evaluate(() => {
        clearInterval(window.loopTracer);
        return window.loopTrace;
    });
    const {held, returns} = passes(trace, loop);
    const inside =
        held.every((p) => p.order === loop.order && p.row >= loop.first && p.row <= loop.last);
    check(
        `${what}: ${side} stays in rows ${loop.first} to ${loop.last} of order ${loop.order} ` +
            `and goes back to the first (${held.map((p) => p.row).join(' ')})`,
        held.length > 0 && inside && returns.length >= 2 &&
            returns.every((p) => p.row <= loop.first + 1) &&
            returns.some((p) => p.row === loop.first));
}

// The report's places as links on a song that changes the sound: one plays the song there with
// its rows looped on both sides, X flips to B at the same order, N goes to the next place; a strip
// per channel marks where; Space pauses; a song can be removed. The comparison on a song's card
// (timing.s3m, the fuzz seed of timing changes, which differs from the tracker in places): run by
// its button in the worker, its progress shown as it goes, then each difference qrnplay --compare
// --json lists, in the same order, its place a link that plays the song there.
async function comparison(page, songFile) {
    const name = path.basename(songFile);
    const run = spawnSync(
        path.join(nativeBuild, 'qrnplay'), ['--compare', '--json', name],
        {cwd: path.dirname(songFile), encoding: 'latin1'});
    const expected = run.status === 5 ? JSON.parse(run.stdout) : null;
    check(`${name}: qrnplay --compare finds differences`, expected !== null);
    if (!expected) return;
    await page.setInputFiles('#choose', [songFile]);
    if (!await waitFor(page, name, cardsSettled)) return;
    const card = await cardOf(page, name);
    await card.locator('summary:text-is("Compare with the tracker\'s playing")').click();
    await card.locator('button.compare-own').click();
    const running = await card.locator('progress.compare-progress').count();
    const shown = await waitFor(page, 'the comparison of ' + name, (song) => {
        const found = window.s3m2qrnPage.songs.find((s) => s.name === song);
        return found.comparison && found.comparison.done;
    }, name);
    if (!shown) return;
    const shares = await page.evaluate(
        (song) => window.s3m2qrnPage.songs.find((s) => s.name === song).comparison.shares, name);
    check(
        `the comparison's progress bar (${running}) moved as it went (${shares.length} steps, ` +
            `last ${shares.at(-1)})`,
        running === 1 && shares.length > 1 &&
            shares.every((v, i) => i === 0 || v >= shares[i - 1]) && shares.at(-1) === 1);
    const items = card.locator('ol.differences > li');
    const kinds = await items.evaluateAll((list) => list.map((li) => li.dataset.kind));
    check(
        `the page lists the differences qrnplay --compare --json does: ${kinds.join(' ')}`,
        JSON.stringify(kinds) === JSON.stringify(expected.differences.map((d) => d.kind)));
    const first = expected.differences[0];
    const words = await items.first().textContent();
    check(
        `the first difference's place, what is heard and what explains it: "${words}"`,
        words.includes(
            `order ${first.order}, pattern ${first.pattern} row ${first.row}, ` +
            `channel ${first.channel}`) &&
            words.includes(first.text.replace(/^[^:]*: /, '')) &&
            words.includes(
                first.explanation.title || first.explanation.choice ||
                'Not explained by the report'));
    await items.first().locator('button.place').click();
    const heard = await waitFor(
        page, 'the difference heard',
        (o) => window.s3m2qrnPage.position && window.s3m2qrnPage.position.order === o, first.order);
    const at = await page.evaluate(() => window.s3m2qrnPage.heard);
    check(
        `a difference's place plays the song there: order ${first.order} row ${first.row} -> ` +
            JSON.stringify(at),
        heard && at.order === first.order && at.row === Math.max(0, first.row - 2));
    const spanned = Math.min(64, Math.max(first.rows, 4));
    const from = Math.min(first.row, 64 - spanned);
    await loopHeld(page, 'A', `${name}'s first difference`, {
        order: first.order,
        first: from,
        last: Math.min(63, Math.max(first.row, from + spanned - 1))
    });
    // The second screenshot: the comparison's differences on the song's card.
    await items.first().scrollIntoViewIfNeeded();
    await page.screenshot({path: path.join(out, 'comparison.png')});
}

async function placesAndKeys(page) {
    const card = await cardOf(page, 'changes.s3m');
    const links = card.locator('button.place');
    const count = await links.count();
    const items = await card.locator('.items > li.item.changes').count();
    check(
        `changes.s3m: the report's items (${items}) with places as links (${count})`,
        items > 0 && count > 0);
    const marks = await card.locator('.strip .mark').count();
    check(`changes.s3m: the strips mark where the sound changes (${marks} marks)`, marks > 0);
    const first = await links.first().textContent();
    const [, order, pattern, row] = /^order (\d+), pattern (\d+) row (\d+)/.exec(first) || [];
    await links.first().click();
    const heard = await waitFor(
        page, 'the place heard on A',
        (o) => window.s3m2qrnPage.side === 'A' && window.s3m2qrnPage.position &&
            window.s3m2qrnPage.position.order === o,
        Number(order));
    const a = await page.evaluate(() => window.s3m2qrnPage.position);
    check(
        `a place's link plays it, its rows looped: "${first}" -> ${JSON.stringify(a)}`,
        heard && a.pattern === Number(pattern) && await page.isChecked('#loop') &&
            (await page.evaluate(() => window.s3m2qrnPage.heard.row)) ===
                Math.max(0, Number(row) - 2));
    const placeRows = {
        order: Number(order),
        first: Math.min(Number(row), 60),
        last: Math.min(63, Math.max(Number(row), 3 + Math.min(Number(row), 60)))
    };
    await loopHeld(page, 'A', 'changes.s3m\'s first place', placeRows);
    await page.keyboard.press('x');
    const onB = await waitFor(
        page, 'X: B at the place\'s order',
        (o) => window.s3m2qrnPage.side === 'B' && window.s3m2qrnPage.originalProgress &&
            window.s3m2qrnPage.originalProgress.order === o,
        Number(order));
    check('X flips to B at the same order', onB);
    await loopHeld(page, 'B', 'changes.s3m\'s first place', placeRows);

    const before = await page.evaluate(() => JSON.stringify(window.s3m2qrnPage.heard));
    await page.keyboard.press('n');
    await page.waitForTimeout(300);
    const after = await page.evaluate(() => JSON.stringify(window.s3m2qrnPage.heard));
    check(`N goes to another place (${before} -> ${after})`, count < 2 || before !== after);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press(' ');
    await page.waitForTimeout(300);
    check(
        'Space pauses',
        await page.evaluate(() => document.querySelector('#play').textContent === 'Play'));
    await page.keyboard.press(' ');
    await page.waitForTimeout(300);
    check(
        'Space plays again',
        await page.evaluate(() => document.querySelector('#play').textContent === 'Pause'));
    await page.keyboard.press('x');
    // The screenshot: the song's verdict, its report's places and strips, A playing there.
    await card.evaluate((element) => {
        const bar = document.querySelector('#player').getBoundingClientRect().height;
        window.scrollTo(0, element.getBoundingClientRect().top + window.scrollY - bar - 8);
    });
    await page.waitForTimeout(600);
    await page.screenshot({path: path.join(out, 'screenshot.png')});
    await page.click('#play');  // pause

    const songs = await page.evaluate(() => window.s3m2qrnPage.songs.length);
    const words = await cardOf(page, 'words.s3m');
    await words.getByRole('button', {name: 'Remove words.s3m'}).click();
    check(
        'a song removed',
        await page.locator('article.song:has(h2:text-is("words.s3m"))').count() === 0 &&
            await page.evaluate(() => window.s3m2qrnPage.songs.length) === songs - 1);
}

// A dropped folder: its songs and modules, its folders' too, in name order; other files left
// out. The drop carries the folder as a browser gives it (entries read a batch at a time).
async function droppedFolder(page, sketch) {
    const before = await page.evaluate(() => window.s3m2qrnPage.songs.length);
    await page.evaluate((bytes) => {
        const file = (name) => ({
            isFile: true,
            isDirectory: false,
            name,
            file: (resolve) => resolve(new File([Uint8Array.from(bytes)], name))
        });
        const folder = (name, entries) => ({
            isFile: false,
            isDirectory: true,
            name,
            createReader: () => {
                const batches = [entries.slice(0, 2), entries.slice(2), []];
                return {readEntries: (resolve) => resolve(batches.shift())};
            }
        });
        const tree = folder('songs', [
            file('b.s3m'), file('notes.txt'), folder('more', [file('c.S3M'), file('cover.png')]),
            file('a.s3m')
        ]);
        const event = new Event('drop', {bubbles: true, cancelable: true});
        Object.defineProperty(
            event, 'dataTransfer', {value: {items: [{webkitGetAsEntry: () => tree}], files: []}});
        document.dispatchEvent(event);
    }, [...sketch]);
    await waitFor(
        page, 'the folder\'s songs',
        (n) => window.s3m2qrnPage.songs.length >= n + 3 &&
            window.s3m2qrnPage.songs.every((s) => s.result),
        before);
    const added = await page.evaluate(
        (n) => window.s3m2qrnPage.songs.slice(n).map((s) => s.name + ':' + s.card.dataset.state),
        before);
    check(
        'a dropped folder: its songs, its folder\'s too, nothing else: ' + added.join(', '),
        added.join(', ') === 'a.s3m:converted, b.s3m:converted, c.S3M:converted');
    for (const name of ['a.s3m', 'b.s3m', 'c.S3M']) {
        await (await cardOf(page, name)).getByRole('button', {name: 'Remove ' + name}).click();
    }
}

// Keyboard alone from a song's card to hearing both sides: Tab reaches the song's Play button,
// Enter plays it, X switches to B and back.
async function keyboardOnly(page) {
    await page.focus('#drop');
    let reached = false;
    for (let i = 0; i < 400 && !reached; i++) {
        await page.keyboard.press('Tab');
        reached = await page.evaluate(
            () => document.activeElement.getAttribute('aria-label') === 'Play clean.s3m');
    }
    check('Tab reaches the Play button of clean.s3m', reached);
    if (!reached) return;
    await page.keyboard.press('Enter');
    const playing = await waitFor(
        page, 'clean.s3m playing',
        () => window.s3m2qrnPage.renderedFrames > 0 &&
            document.querySelector('#now-playing').textContent === 'clean.qrn');
    await page.keyboard.press('x');
    const onB = await waitFor(
        page, 'X: B playing',
        () => window.s3m2qrnPage.side === 'B' &&
            window.s3m2qrnPage.levels.some((l) => l.side === 'B' && l.db > -60));
    await page.keyboard.press('x');
    const backOnA = await waitFor(page, 'X: A again', () => window.s3m2qrnPage.side === 'A');
    check('keyboard alone: a song played, then B, then A', playing && onB && backOnA);
    await page.click('#play');  // pause
}

// axe-core on the page with its songs, report items and player, in light and in dark mode (its
// colours from the system's setting): no serious or critical violation, contrast included.
async function accessibility(page) {
    await page.addScriptTag({path: require.resolve('axe-core/axe.min.js')});
    for (const scheme of ['light', 'dark']) await axeRun(page, scheme);
    await page.emulateMedia({colorScheme: null});
}

async function axeRun(page, scheme) {
    await page.emulateMedia({colorScheme: scheme});
    const background =
        await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor);
    const found = await page.evaluate(async () => {
        const result = await window.axe.run(document, {resultTypes: ['violations']});
        return result.violations.map((v) => ({id: v.id, impact: v.impact, nodes: v.nodes.length}));
    });
    const serious = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    const paper = {light: 'rgb(247, 246, 242)', dark: 'rgb(22, 25, 31)'}[scheme];
    check(
        `axe-core, ${scheme} mode (page ${background}): no serious violation`,
        serious.length === 0 && background === paper, JSON.stringify(serious));
    console.log(`axe-core, ${scheme} mode, all findings: ` + JSON.stringify(found));
}

// On a phone (390x844): the verdict of a song that changes the sound is in sight when its card
// is, lines do not run off the right edge, and the player bar takes little of the screen.
async function phone(browser, address) {
    const page = await browser.newPage();
    try {
        await page.setViewportSize({width: 390, height: 844});
        await page.goto(address);
        await page.setInputFiles('#choose', [path.join(songs, 'effects.s3m')]);
        if (!await waitFor(page, 'the song on a phone', cardsSettled)) return;
        const card = page.locator('article.song').first();
        await card.getByRole('button', {name: 'Play effects.s3m', exact: true}).click();
        await page.waitForTimeout(500);
        // The card scrolled to just below the player bar, as a reader scrolling up to it sees it.
        await page.evaluate(() => {
            const card = document.querySelector('article.song');
            const bar = document.querySelector('#player').getBoundingClientRect().height;
            window.scrollTo(0, card.getBoundingClientRect().top + window.scrollY - bar - 4);
        });
        await page.waitForTimeout(300);
        const badge = await card.locator('h2 .status').boundingBox();
        const player = await page.locator('#player').boundingBox();
        const wide = await page.evaluate(() => document.documentElement.scrollWidth);
        // Not covered by the sticky player bar: the badge is what shows at its middle.
        const seen = await card.locator('h2 .status').evaluate((element) => {
            const box = element.getBoundingClientRect();
            const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
            return element.contains(top);
        });
        await page.screenshot({path: path.join(out, 'phone.png')});
        check(
            `phone: the verdict in sight (${JSON.stringify(badge)}), nothing wider than the ` +
                `screen (${wide}), the player bar ${player && Math.round(player.height)} px high`,
            badge && seen && badge.y + badge.height <= 844 && badge.x + badge.width <= 390 &&
                wide <= 390 && player.height <= 844 / 4);
        await page.click('#play');
    } finally {
        await page.close();
    }
}

// Mute, solo and the pattern loop on the original too: every channel muted gives silence on
// B's meter, one unmuted sounds again, and a looped pattern plays again from its row 0.
async function controlsOnB(page) {
    const card = await cardOf(page, 'sketch.s3m');
    await card.getByRole('button', {name: 'Play sketch.s3m', exact: true}).click();
    await page.click('#side-b');
    const channels = await page.locator('#channels .mute').count();
    const lastB = (count) => page.evaluate(
        (n) => window.s3m2qrnPage.levels.filter((l) => l.side === 'B').slice(-n).map((l) => l.db),
        count);
    for (let i = 0; i < channels; i++) await page.locator('#channels .mute').nth(i).click();
    await page.waitForTimeout(1000);
    const muted = await lastB(10);
    check(
        'B: every channel muted gives silence (' + muted.map((db) => db.toFixed(0)).join(' ') +
            ' dB)',
        muted.length === 10 && muted.every((db) => db < -90));
    await page.locator('#channels .solo').nth(2).click();
    await page.locator('#channels .mute').nth(2).click();
    await page.waitForTimeout(1500);
    const soloed = await lastB(25);
    check(
        'B: channel 3 unmuted and soloed sounds (' + soloed.map((db) => db.toFixed(0)).join(' ') +
            ' dB)',
        soloed.some((db) => db > -60));
    for (let i = 0; i < channels; i++) {
        if (i !== 2) await page.locator('#channels .mute').nth(i).click();
    }
    await page.locator('#channels .solo').nth(2).click();
    await page.check('#loop');
    const start = await page.evaluate(() => window.s3m2qrnPage.originalProgress);
    const looped = await waitFor(page, 'B playing its pattern again', (o) => {
        const p = window.s3m2qrnPage.originalProgress;
        window.maxRow = Math.max(window.maxRow || 0, p.row);
        return p.order === o && p.row < 8 && window.maxRow > 40;
    }, start.order);
    check('B: the looped pattern plays again from row 0, in order ' + start.order, looped);
    await page.uncheck('#loop');
    await page.click('#side-a');
    await page.click('#play');  // pause
}

// The order list numbered as the tracker numbers it, its "+++" markers counted, on both sides;
// `order` plays `pattern` on both, and both clocks count from the song's start.
//   the example song: 0 1 2 +++ 3 1 2 (its module's 0 1 2 3 1 2), order 4 plays pattern 3
//   markers.s3m:      0 +++ 1 +++ +++ 2 3 (its module's 0 1 2 3), order 5 plays pattern 2
async function orderNumbers(page, name, list, order, pattern) {
    const card = await cardOf(page, name);
    await card.getByRole('button', {name: 'Play ' + name, exact: true}).click();
    const options = await page.evaluate(
        () => [...document.querySelectorAll('#order option')].map(
            (o) => o.textContent + (o.disabled ? ' (disabled)' : '')));
    check(
        `${name}: the order list with its markers: ${options.join(', ')}`,
        options.join(', ') === list);
    await page.selectOption('#order', String(order));
    const onA = await waitFor(
        page, `A at order ${order}`,
        (o) => window.s3m2qrnPage.position && window.s3m2qrnPage.position.order === o &&
            window.s3m2qrnPage.position.row >= 4,
        order);
    const a = await page.evaluate(() => window.s3m2qrnPage.position);
    const timeA = await page.textContent('#position');
    check(
        `${name}: A's order ${order} plays pattern ${pattern} (${timeA})`,
        onA && a.pattern === pattern);
    await page.click('#side-b');
    const onB = await waitFor(
        page, `B at order ${order}`,
        () => window.s3m2qrnPage.originalProgress && window.s3m2qrnPage.originalProgress.row > 0);
    const b = await page.evaluate(() => window.s3m2qrnPage.originalProgress);
    const timeB = await page.textContent('#position');
    check(
        `${name}: B takes over at order ${order}, pattern ${pattern}: ${JSON.stringify(b)}`,
        onB && b.order === order && b.pattern === pattern);
    const seconds = (text) => Number((/\((\d+\.\d) s\)/.exec(text) || [])[1]);
    check(
        `${name}: the same clock on both sides, from the song's start: "${timeA}", then "${timeB}"`,
        seconds(timeB) > 2 && Math.abs(seconds(timeB) - seconds(timeA)) < 1);
    await page.click('#side-a');
    await page.click('#play');  // pause
}

main().catch((error) => {
    console.log('FAIL ' + error.stack);
    process.exit(1);
});
