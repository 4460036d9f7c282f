// The order list as the tracker numbers it: a ScreamTracker 3 song's list holds "+++" markers
// (254) that a module leaves out, and libopenmpt counts them, so the page numbers both sides'
// orders by the song's list and maps them to the module's. Used by the page and the node test.
(function(root) {
'use strict';

const marker = 254;

// The song's orders: {pattern, marker, module} for each entry up to the list's end (the first
// entry naming no pattern that is not a marker), `module` the entry's order number in the
// module (null for a marker). From a module's own list (`patterns`), every entry is its own.
function fromModule(patterns) {
    return patterns.map((pattern, i) => ({pattern, marker: false, module: i}));
}

function fromSong(bytes) {
    const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.length < 0x60) return [];
    const count = data.getUint16(0x20, true);
    const patterns = data.getUint16(0x24, true);
    const entries = [];
    let kept = 0;
    for (let i = 0; i < count && 0x60 + i < bytes.length; i++) {
        const pattern = bytes[0x60 + i];
        if (pattern < patterns)
            entries.push({pattern, marker: false, module: kept++});
        else if (pattern === marker)
            entries.push({pattern, marker: true, module: null});
        else
            break;
    }
    return entries;
}

// The tracker's order number of the module's order `module`, or -1.
function trackerOrder(entries, module) {
    return entries.findIndex((entry) => entry.module === module);
}

// The module's order number of the tracker's order `order`: a marker's is the next order's.
function moduleOrder(entries, order) {
    for (let i = order; i < entries.length; i++) {
        if (!entries[i].marker) return entries[i].module;
    }
    return null;
}

const api = {
    fromModule,
    fromSong,
    trackerOrder,
    moduleOrder
};
if (typeof module !== 'undefined' && module.exports)
    module.exports = api;
else
    root.Orders = api;
})(typeof self !== 'undefined' ? self : globalThis);
