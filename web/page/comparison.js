// The comparison on a song's card: qrnplay --compare run in its worker (compare-worker.js) by the
// song's own rules or as ScreamTracker 3.20 plays it, with a progress bar, then each difference
// the ear would hear: its kind, its place as a button that plays the song there (as the
// report's places do) and what explains it. Uses app.js's element, section, named and hear.
'use strict';

let comparer = null;
let nextComparison = 1;

// The worker, started with the first comparison asked for.
function comparisonWorker() {
    if (comparer) return comparer;
    comparer = new Worker('compare-worker.js');
    comparer.onmessage = (event) => {
        const reply = event.data;
        const song = page.songs.find((s) => s.comparison && s.comparison.id === reply.id);
        if (!song) return;
        const comparison = song.comparison;
        if (reply.progress !== undefined) {
            comparison.progress = reply.progress;
            comparison.shares.push(reply.progress);
            comparison.bar.value = reply.progress;
            comparison.state.textContent = `comparing, ${Math.floor(reply.progress * 100)} %`;
            return;
        }
        comparison.done = true;
        comparison.workMs = reply.workMs;
        comparison.result = reply.failed ? null : reply.result;
        comparison.failed = reply.failed || null;
        showComparison(song);
    };
    return comparer;
}

// Asks for the comparison of `song` (a converted S3M song), by its own rules or `asSt3`.
function compareSong(song, asSt3) {
    const comparison = {id: nextComparison++, asSt3, progress: 0, shares: [], done: false};
    song.comparison = comparison;
    showComparison(song);
    comparisonWorker().postMessage({
        id: comparison.id,
        name: song.name,
        bytes: song.result.original.slice(),
        maxInstruments: song.maxInstruments,
        asSt3
    });
}

// One difference: its place (a button that plays it), what is heard (its kind first) and what
// explains it.
function differenceItem(song, d) {
    const place = `order ${d.order}, pattern ${d.pattern} row ${d.row}, channel ${d.channel}`;
    const link = element(
        'button',
        {className: 'place', onclick: () => hear(song, {order: d.order, row: d.row, rows: d.rows})},
        place);
    // The text as qrnplay prints it, without the place it starts with: "missing: the tracker ...".
    const heard = d.text.replace(/^[^:]*: /, '');
    const e = d.explanation;
    let why = 'Not explained by the report';
    if (e.by === 'report')
        why = `Explained by the report: ${e.title}` + (e.place ? ` (${e.place})` : '');
    if (e.by === 'renderer_choice') why = `A choice of the renderer: ${e.choice}`;
    const item = element('li', {className: 'difference ' + e.by}, [
        named(link, `${place} of ${song.name}: hear it`), ' ', element('strong', {}, d.kind),
        heard.slice(d.kind.length), element('p', {className: 'why'}, why)
    ]);
    item.dataset.kind = d.kind;
    item.dataset.by = e.by;
    return item;
}

// What the comparison's section shows now: the buttons, the progress or the differences.
function comparisonContent(song) {
    const comparison = song.comparison;
    const running = comparison && !comparison.done;
    const buttons = element('div', {className: 'actions'}, [
        named(
            element(
                'button', {
                    className: 'compare-own',
                    disabled: running,
                    onclick: () => compareSong(song, false)
                },
                'Compare by the song\'s rules'),
            `Compare by the song's rules: ${song.name}`),
        named(
            element(
                'button', {
                    className: 'compare-st3',
                    disabled: running,
                    onclick: () => compareSong(song, true)
                },
                'Compare as ScreamTracker 3.20'),
            `Compare as ScreamTracker 3.20: ${song.name}`)
    ]);
    const parts = [
        element(
            'p', {className: 'note'},
            'Plays the original through libopenmpt and the module through the renderer, each ' +
                'channel alone, and lists where what is heard differs (qrnplay --compare).'),
        buttons
    ];
    if (!comparison) return parts;
    const state = element('p', {className: 'compare-state', role: 'status'});
    comparison.state = state;
    comparison.bar =
        element('progress', {className: 'compare-progress', max: 1, value: comparison.progress});
    comparison.bar.setAttribute('aria-label', 'Comparison of ' + song.name);
    if (running) {
        state.textContent = `comparing, ${Math.floor(comparison.progress * 100)} %`;
        parts.push(comparison.bar, state);
        return parts;
    }
    const r = comparison.result;
    if (!r || !r.report) {
        state.textContent = comparison.failed || readable(r.err) ||
            `qrnplay --compare ended with exit code ${r.exitCode}`;
        state.className += ' hints';
        parts.push(state);
        return parts;
    }
    const report = r.report;
    const n = report.counts;
    state.textContent = `${report.library} by the rules of ${report.rules}: ` +
        (n.differences === 0 ?
             'nothing audible differs.' :
             `${n.differences} differences, ${n.explained_by_report} explained by the report, ` +
                 `${n.renderer_choices} the renderer's choices, ${n.not_explained} not explained.`);
    parts.push(state);
    if (report.differences.length)
        parts.push(element(
            'ol', {className: 'differences'},
            report.differences.map((d) => differenceItem(song, d))));
    return parts;
}

// The card's section, made anew (showSong calls it) or brought up to date.
function comparisonSection(song) {
    if (!song.comparisonView) {
        song.comparisonView = section(
            'Compare with the tracker\'s playing', element('div', {className: 'comparison'}),
            false);
    }
    $('.comparison', song.comparisonView).replaceChildren(...comparisonContent(song));
    return song.comparisonView;
}

function showComparison(song) { comparisonSection(song).open = true; }
