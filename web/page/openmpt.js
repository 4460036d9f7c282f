// libopenmpt's browser build (the chiptune3 package's libopenmpt.worklet.js) as the page uses it
// for the original song, side B: in the audio worklet that plays it and in the worker that
// measures it, with the same settings in both; and as the comparison's reference player, which
// the comparison (in s3m2qrn.wasm) pulls renders from a block at a time. Channels are muted
// through libopenmpt's interactive interface, whose functions the page calls through the
// WebAssembly table.
import libopenmptFactory from './chiptune3/libopenmpt.worklet.js';

// The build keeps its function table to itself: the one WebAssembly instance it makes is
// caught on its way out to reach it.
async function load() {
    const Instance = WebAssembly.Instance;
    let made = null;
    WebAssembly.Instance = function(module, imports) {
        made = new Instance(module, imports);
        return made;
    };
    let lib;
    try {
        lib = await libopenmptFactory();
    } finally {
        WebAssembly.Instance = Instance;
    }
    const exported = made ? Object.values(made.exports) : [];
    lib.table = exported.find((value) => value instanceof WebAssembly.Table) || null;
    return lib;
}

let loading = null;
export function libopenmpt() {
    if (!loading) loading = load();
    return loading;
}

// An ASCII name in libopenmpt's memory (the audio worklet has no TextEncoder); free it after.
function text(lib, value) {
    const at = lib._malloc(value.length + 1);
    for (let i = 0; i < value.length; i++) lib.HEAPU8[at + i] = value.charCodeAt(i);
    lib.HEAPU8[at + value.length] = 0;
    return at;
}

// A NUL-terminated string of libopenmpt's, one character a byte (as the comparison's binding
// passes text), freed.
function takeString(lib, at) {
    if (!at) return '';
    let value = '';
    for (let i = at; lib.HEAPU8[i] !== 0; i++) value += String.fromCharCode(lib.HEAPU8[i]);
    lib._openmpt_free_string(at);
    return value;
}

// The order of the functions in libopenmpt's openmpt_module_ext_interface_interactive.
const interactive = {
    setChannelVolume: 8,
    setChannelMute: 10,
    count: 16
};

// One song in libopenmpt, played once (no repeat), rendered as float stereo `frames` at a time.
export class OpenmptSong {
    constructor(lib, bytes, rate, frames = 1024) {
        this.lib = lib;
        this.rate = rate;
        this.frames = frames;
        const file = lib._malloc(bytes.byteLength);
        lib.HEAPU8.set(new Uint8Array(bytes), file);
        this.ext =
            lib._openmpt_module_ext_create_from_memory(file, bytes.byteLength, 0, 0, 0, 0, 0, 0, 0);
        lib._free(file);
        this.module = this.ext ? lib._openmpt_module_ext_get_module(this.ext) : 0;
        if (!this.module) return;
        this.ctl('seek.sync_samples', '1');
        lib._openmpt_module_set_repeat_count(this.module, 0);
        this.left = lib._malloc(4 * frames);
        this.right = lib._malloc(4 * frames);
        this.functions = null;
        if (lib.table) {
            const size = 4 * interactive.count;
            const block = lib._malloc(size);
            const name = text(lib, 'interactive');
            if (lib._openmpt_module_ext_get_interface(this.ext, name, block, size))
                this.functions = Array.from(lib.HEAPU32.subarray(block / 4, block / 4 + 16));
            lib._free(name);
            lib._free(block);
        }
        this.channels = lib._openmpt_module_get_num_channels(this.module);
    }

    valid() { return this.module !== 0; }
    canMute() { return this.functions !== null; }

    ctl(name, value) {
        const key = text(this.lib, name);
        const set = text(this.lib, value);
        this.lib._openmpt_module_ctl_set(this.module, key, set);
        this.lib._free(key);
        this.lib._free(set);
    }

    call(index, ...args) { return this.lib.table.get(this.functions[index])(this.ext, ...args); }
    setMuted(channel, muted) {
        if (this.functions) this.call(interactive.setChannelMute, channel, muted ? 1 : 0);
    }
    setVolume(channel, volume) {
        if (this.functions) this.call(interactive.setChannelVolume, channel, volume);
    }
    metadata(key) {
        const name = text(this.lib, key);
        const value =
            takeString(this.lib, this.lib._openmpt_module_get_metadata(this.module, name));
        this.lib._free(name);
        return value;
    }

    // Up to `frames` frames (at most the size given to the constructor): {left, right} views
    // into libopenmpt's memory, valid until the next call; empty at the song's end.
    render(frames = this.frames) {
        const made = this.lib._openmpt_module_read_float_stereo(
            this.module, this.rate, frames, this.left, this.right);
        return {
            left: this.lib.HEAPF32.subarray(this.left / 4, this.left / 4 + made),
            right: this.lib.HEAPF32.subarray(this.right / 4, this.right / 4 + made)
        };
    }

    // The row being played, in the tracker's numbering of the order list (its markers
    // counted), and the song's time there.
    position() {
        const m = this.module;
        const lib = this.lib;
        return {
            order: lib._openmpt_module_get_current_order(m),
            pattern: lib._openmpt_module_get_current_pattern(m),
            row: lib._openmpt_module_get_current_row(m),
            seconds: lib._openmpt_module_get_position_seconds(m)
        };
    }

    // Goes to `row` of `order` as the song reaches it when played from the start: the notes
    // that sound there, their slides and the song's time, not the silence of a plain jump.
    seek(order, row) {
        const at = this.lib._openmpt_module_get_time_at_position(this.module, order, row);
        if (at >= 0)
            this.lib._openmpt_module_set_position_seconds(this.module, at);
        else
            this.lib._openmpt_module_set_position_order_row(this.module, order, row);
    }

    destroy() {
        if (!this.module) return;
        this.lib._openmpt_module_ext_destroy(this.ext);
        this.lib._free(this.left);
        this.lib._free(this.right);
        this.module = 0;
    }
}

// libopenmpt as the comparison's reference player, for s3m2qrn.wasm's comparison (binding.cpp's
// JsReferencePlayer calls these): it inspects the song and opens renders of the whole mix or of
// one channel alone, read a block at a time as interleaved float stereo. The render parameters
// come from the comparison, the same as the native one sets on the system's libopenmpt; every
// other channel is silenced by its volume, not muted, so that its commands still play.
export class OpenmptReference {
    constructor(lib) { this.lib = lib; }

    name() {
        const v = this.lib._openmpt_get_library_version();
        return `libopenmpt ${v >>> 24}.${(v >>> 16) & 0xff}.${v & 0xffff}`;
    }

    // {channels, tracker, seconds}, or {error}.
    inspect(bytes) {
        const song = new OpenmptSong(this.lib, bytes, 44100, 1);
        if (!song.valid()) return {error: 'libopenmpt cannot read the song'};
        const info = {
            channels: song.channels,
            tracker: song.metadata('tracker'),
            seconds: this.lib._openmpt_module_get_duration_seconds(song.module)
        };
        song.destroy();
        return info;
    }

    // A render of `channel` (-1: the whole mix) at `rate` with `params` ([key, value] pairs of
    // openmpt_module_set_render_param): {read(frames), position(), close()}, or {error}.
    open(bytes, channel, rate, params) {
        const lib = this.lib;
        const song = new OpenmptSong(lib, bytes, rate, 1);
        if (!song.valid()) return {error: 'libopenmpt cannot read the song'};
        for (const [key, value] of params)
            lib._openmpt_module_set_render_param(song.module, key, value);
        if (channel >= 0) {
            if (!song.canMute()) {
                song.destroy();
                return {
                    error: 'libopenmpt cannot mute channels (its interactive interface is missing)'
                };
            }
            for (let c = 0; c < song.channels; c++)
                if (c !== channel) song.setVolume(c, 0);
        }
        let buffer = 0;
        let size = 0;
        return {
            // Up to `frames` frames: a view into libopenmpt's memory, valid until the next call.
            read(frames) {
                if (frames > size) {
                    lib._free(buffer);
                    buffer = lib._malloc(8 * frames);
                    size = frames;
                }
                const made = lib._openmpt_module_read_interleaved_float_stereo(
                    song.module, rate, frames, buffer);
                return lib.HEAPF32.subarray(buffer / 4, buffer / 4 + 2 * made);
            },
            position() {
                const m = song.module;
                return {
                    order: lib._openmpt_module_get_current_order(m),
                    row: lib._openmpt_module_get_current_row(m),
                    speed: lib._openmpt_module_get_current_speed(m),
                    tempo: lib._openmpt_module_get_current_tempo(m)
                };
            },
            close() {
                lib._free(buffer);
                song.destroy();
            }
        };
    }
}
