// A zip archive of stored (uncompressed) files: modules are small and compress little, and a
// store-only archive needs nothing but a CRC-32.
(function(root) {
'use strict';

const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

// A zip's MS-DOS time and date of `when`, in local time as unzip shows them: seconds in steps
// of two, years from 1980 (a zero date reads as 1980-00-00).
function dosTime(when) {
    const year = Math.min(Math.max(when.getFullYear(), 1980), 2107);
    return {
        time: (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1),
        date: ((year - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate(),
    };
}

// files: [{name, bytes (Uint8Array)}], all dated `when`; names are stored as UTF-8 (flag bit
// 11).
function zipStored(files, when = new Date()) {
    const {time, date} = dosTime(when);
    const parts = [];
    const central = [];
    let offset = 0;
    for (const file of files) {
        const name = new TextEncoder().encode(file.name);
        const crc = crc32(file.bytes);
        const local = new DataView(new ArrayBuffer(30));
        local.setUint32(0, 0x04034b50, true);
        local.setUint16(4, 10, true);      // version needed: 1.0
        local.setUint16(6, 0x0800, true);  // UTF-8 names
        local.setUint16(8, 0, true);       // stored
        local.setUint16(10, time, true);
        local.setUint16(12, date, true);
        local.setUint32(14, crc, true);
        local.setUint32(18, file.bytes.length, true);
        local.setUint32(22, file.bytes.length, true);
        local.setUint16(26, name.length, true);
        parts.push(local.buffer, name, file.bytes);
        const entry = new DataView(new ArrayBuffer(46));
        entry.setUint32(0, 0x02014b50, true);
        entry.setUint16(4, 20, true);
        entry.setUint16(6, 10, true);
        entry.setUint16(8, 0x0800, true);
        entry.setUint16(12, time, true);
        entry.setUint16(14, date, true);
        entry.setUint32(16, crc, true);
        entry.setUint32(20, file.bytes.length, true);
        entry.setUint32(24, file.bytes.length, true);
        entry.setUint16(28, name.length, true);
        entry.setUint32(42, offset, true);
        central.push(entry.buffer, name);
        offset += 30 + name.length + file.bytes.length;
    }
    const centralSize = central.reduce((n, p) => n + p.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, files.length, true);
    end.setUint16(10, files.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return new Blob(parts.concat(central, [end.buffer]), {type: 'application/zip'});
}

root.zipStored = zipStored;
if (typeof module !== 'undefined' && module.exports) module.exports = {zipStored};
})(typeof self !== 'undefined' ? self : globalThis);
