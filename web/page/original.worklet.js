// Side B: the original song played by libopenmpt in the audio thread, with the page's controls
// for it: pause, the row to go to (the notes sounding there), channels muted and soloed, the
// pattern looped, and its position and level reported to the page.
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
        this.loopOrder = null;  // the order whose pattern plays again, when looping
        this.reported = 0;      // frames since the last report
        this.sum = 0;           // of the squared values since then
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
            this.loopOrder = null;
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
            if (this.loopOrder !== null) this.loopOrder = message.order;
        }
        if (message.type === 'play') this.playing = message.on;
        if (message.type === 'audible') {
            message.audible.forEach((on, channel) => this.song.setMuted(channel, !on));
        }
        if (message.type === 'loop')
            this.loopOrder = message.on ? this.song.position().order : null;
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
        if (this.loopOrder !== null && position.order !== this.loopOrder)
            this.song.seek(this.loopOrder, 0);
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
