// The losses report's items on a song's card as people read them (what changes, why, what to
// change), each place a button that plays it (hear(), app.js), and a strip per channel along
// the song's orders marking where the sound changes. Loaded before app.js, whose helpers
// (element, named, section, readable) these call once the page is built.
'use strict';

const audibilityWords = {
    changes: 'Changes the sound',
    may_change: 'May change the sound'
};
const shownPlaces = 24;  // per item; the rest are counted

function capitalised(text) { return text.charAt(0).toUpperCase() + text.slice(1); }

// The losses report's JSON, or null.
function lossReport(song) {
    try {
        return JSON.parse(readable(song.result.lossesJson.out));
    } catch {
        return null;
    }
}

// The tracker's order that first plays `pattern`, or -1.
function orderOf(song, pattern) {
    return song.orders.findIndex((entry) => !entry.marker && entry.pattern === pattern);
}

// Where a place is heard: {order, row, rows, channel} in the tracker's numbers (`rows` for a
// whole order, a cell's place loops a beat from its row: loopedRows in app.js), or null for a
// place that is not a row (an instrument, the whole song).
function placeAt(song, place) {
    if (place.order !== undefined) return {order: place.order, row: 0, rows: 64, channel: null};
    if (place.pattern === undefined) return null;
    const order = orderOf(song, place.pattern);
    return order < 0 ? null : {order, row: place.row, channel: place.channel};
}

function placeWords(song, place) {
    const words = [];
    if (place.order !== undefined) words.push('order ' + place.order);
    if (place.pattern !== undefined) {
        const order = orderOf(song, place.pattern);
        words.push(
            (order >= 0 ? `order ${order}, ` : '') + `pattern ${place.pattern} row ${place.row}`);
    }
    if (place.channel !== undefined) words.push('channel ' + (place.channel + 1));
    if (place.instrument !== undefined)
        words.push(
            `instrument ${place.instrument}` +
            (place.instrument_name ? ` "${place.instrument_name}"` : ''));
    return words.join(', ') + (place.what ? ': ' + place.what : '');
}

// What changes and may change, item by item: what, why, what to change in the song, and the
// places, each a button that plays both sides there in a loop. Items that change nothing a
// listener hears stay folded. Null when the report gives nothing to list.
function lossItems(song) {
    const report = lossReport(song);
    if (!report || !report.groups || report.groups.length === 0) return null;
    song.orders = Orders.fromSong(song.result.original || new Uint8Array());
    song.places = [];
    const list = (groups) => element('ul', {className: 'items'}, groups.map((group) => {
        const places = group.places.slice(0, shownPlaces).map((place) => {
            const at = placeAt(song, place);
            const words = placeWords(song, place);
            if (!at) return element('li', {}, words);
            song.places.push({at, group});
            const link =
                element('button', {className: 'place', onclick: () => hear(song, at)}, words);
            return element('li', {}, named(link, `Hear ${words} in ${song.name}`));
        });
        if (group.places.length > shownPlaces)
            places.push(element('li', {}, `and ${group.places.length - shownPlaces} more`));
        const item = element('li', {className: 'item ' + group.audibility}, [
            element('strong', {}, capitalised(group.title)),
            ` (${group.count} ${group.count === 1 ? group.unit.replace(/s$/, '') : group.unit})`,
            element('p', {}, ['Why: ', group.why]),
            element('p', {}, ['What to change: ', group.hint]),
            element('ul', {className: 'places'}, places)
        ]);
        item.dataset.kind = group.kind;
        return item;
    }));
    const heard = report.groups.filter((g) => g.audibility !== 'none');
    const silent = report.groups.filter((g) => g.audibility === 'none');
    const parts = [];
    for (const audibility of ['changes', 'may_change']) {
        const groups = heard.filter((g) => g.audibility === audibility);
        if (groups.length) parts.push(element('h3', {}, audibilityWords[audibility]), list(groups));
    }
    if (heard.length) parts.push(strips(song, heard));
    if (silent.length)
        parts.push(section('Changed without a sound (' + silent.length + ')', list(silent)));
    return section(
        heard.length ? 'What changes, why, and what to change' : 'What the conversion changes',
        element('div', {className: 'report'}, parts), heard.length > 0);
}

// A strip per channel along the song's orders, marked where a place changes or may change the
// sound; a mark plays its first place. The list of places above says the same in words.
function strips(song, groups) {
    const channels = new Map();
    for (const group of groups) {
        for (const place of group.places) {
            const at = placeAt(song, place);
            if (!at || at.channel === null || at.channel === undefined) continue;
            if (!channels.has(at.channel)) channels.set(at.channel, new Map());
            const marks = channels.get(at.channel);
            // Every order that plays the place's pattern.
            song.orders.forEach((entry, order) => {
                if (entry.marker || entry.pattern !== place.pattern) return;
                const key = order;
                if (!marks.has(key) || group.audibility === 'changes')
                    marks.set(
                        key,
                        {at: {order, row: at.row, rows: at.rows}, audibility: group.audibility});
            });
        }
    }
    if (channels.size === 0) return element('div');
    const width = Math.max(1, song.orders.length);
    const rows = [...channels.keys()].sort((a, b) => a - b).map((channel) => {
        const strip = element('div', {className: 'strip'});
        for (const [order, mark] of channels.get(channel)) {
            const cell = element('span', {
                className: 'mark ' + mark.audibility,
                title: `order ${order}, channel ${channel + 1}`
            });
            cell.style.left = (100 * order / width) + '%';
            cell.style.width = Math.max(0.8, 100 / width) + '%';
            cell.onclick = () => hear(song, mark.at);
            strip.append(cell);
        }
        return element(
            'div', {className: 'strip-row'}, [element('span', {}, 'ch ' + (channel + 1)), strip]);
    });
    const box = element('div', {className: 'strips'}, [
        element(
            'p', {className: 'note'},
            `Where the sound changes, channel by channel, along the ${song.orders.length} orders:`),
        ...rows
    ]);
    box.setAttribute('aria-hidden', 'true');
    return box;
}
