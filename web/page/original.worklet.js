// Side B: the original song played by libopenmpt in the audio thread, with the page's controls
// for it: pause, the row to go to (the notes sounding there), channels muted and soloed, the
// pattern or a few rows looped, and its position and level reported to the page.
import {libopenmpt, OpenmptSong} from './openmpt.js';

let lib = null;
const ready = libopenmpt().then((loaded) => {
    lib = loaded;
});

class OriginalPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.song = null;
        this.playing = false;
        // When looping: {order, first, last, follows, entered}, the rows that play again;
        // `follows`: the whole pattern of the order a seek goes to; `entered`: playback has
        // reached the rows (before, it plays on to them).
        this.loop = null;
        this.reported = 0;  // frames since the last report
        this.sum = 0;       // of the squared values since then
        // Messages wait for libopenmpt, in the order they came.
        this.port.onmessage = (event) =>
            ready.then(() => this.handle(event.data)).catch((error) => {
                this.port.postMessage({type: 'error', error: String(error)});
            });
    }

    handle(message) {
        if (message.type === 'load') {
            if (this.song) this.song.destroy();
            this.song = null;
            const song = new OpenmptSong(lib, message.bytes, sampleRate, 128);
            if (!song.valid()) return this.port.postMessage({type: 'error', error: 'unreadable'});
            this.song = song;
            this.loop = null;
            if (message.at) song.seek(message.at.order, message.at.row);
            this.port.postMessage({
                type: 'loaded',
                channels: song.channels,
                canMute: song.canMute(),
                position: song.position()
            });
        }
        if (!this.song) return;
        if (message.type === 'seek') {
            this.song.seek(message.order, message.row);
            if (this.loop) {
                if (this.loop.follows) this.loop.order = message.order;
                this.loop.entered = false;
            }
        }
        if (message.type === 'play') this.playing = message.on;
        if (message.type === 'audible') {
            message.audible.forEach((on, channel) => this.song.setMuted(channel, !on));
        }
        if (message.type === 'loop') this.setLoop(message);
    }

    // The rows given ({order, first, last}, the tracker's order numbers) or, without them, the
    // pattern being played.
    setLoop(message) {
        if (!message.on) {
            this.loop = null;
            return;
        }
        const rows = message.rows;
        const loop = rows ?
            {order: rows.order, first: rows.first, last: rows.last, follows: false} :
            {order: this.song.position().order, first: 0, last: 63, follows: true};
        const same = this.loop &&
            ['order', 'first', 'last', 'follows'].every((key) => this.loop[key] === loop[key]);
        if (!same) this.loop = Object.assign(loop, {entered: false});
    }

    // Where playback would leave the looped rows, back to the first: a seek, which plays the
    // row as the song reaches it (the notes sounding there), as the module's side does. Checked
    // after each block of 128 frames, so that up to that much of the row after may sound.
    keepToLoop(position, ended) {
        const loop = this.loop;
        if (!loop) return false;
        const inside = !ended && position.order === loop.order && position.row >= loop.first &&
            position.row <= loop.last;
        if (inside) {
            loop.entered = true;
            return false;
        }
        if (!loop.entered) return false;
        this.song.seek(loop.order, loop.first);
        return true;
    }

    process(inputs, outputs) {
        const out = outputs[0];
        if (!this.song || !this.playing) return true;
        const {left, right} = this.song.render(out[0].length);
        out[0].set(left);
        out[1].set(right);
        for (let i = 0; i < left.length; i++) this.sum += left[i] ** 2 + right[i] ** 2;
        this.reported += out[0].length;
        const position = this.song.position();
        if (this.keepToLoop(position, left.length === 0)) return true;
        if (left.length === 0) {
            this.playing = false;
            this.port.postMessage({type: 'ended'});
        } else if (this.reported >= sampleRate / 20) {
            this.port.postMessage(
                {type: 'position', position, rms: Math.sqrt(this.sum / (2 * this.reported))});
            this.reported = 0;
            this.sum = 0;
        }
        return true;
    }
}

registerProcessor('original-player', OriginalPlayer);
