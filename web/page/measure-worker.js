// Measures the original song's loudness off the page's thread: libopenmpt renders its first
// seconds exactly as side B plays them, and the page sets B's gain from the difference with
// the module's render.
import {libopenmpt, OpenmptSong} from './openmpt.js';

// The RMS of left and right together in windows of `windowSeconds` (full scale 1).
function levels(song, job) {
    const window = Math.round(job.rate * job.windowSeconds);
    const windows = Math.floor(job.seconds / job.windowSeconds);
    const values = [];
    for (let w = 0; w < windows; w++) {
        let sum = 0;
        let frames = 0;
        while (frames < window) {
            const block = song.render(Math.min(song.frames, window - frames));
            if (block.left.length === 0) break;
            for (let i = 0; i < block.left.length; i++)
                sum += block.left[i] ** 2 + block.right[i] ** 2;
            frames += block.left.length;
        }
        if (frames === 0) break;
        values.push(Math.sqrt(sum / (2 * frames)));
    }
    return values;
}

self.onmessage = async (event) => {
    const job = event.data;
    try {
        const lib = await libopenmpt();
        const song = new OpenmptSong(lib, job.bytes, job.rate, 4096);
        if (!song.valid()) {
            self.postMessage({token: job.token, error: 'libopenmpt cannot read the song'});
            return;
        }
        const values = levels(song, job);
        song.destroy();
        self.postMessage({token: job.token, levels: values});
    } catch (error) {
        self.postMessage({token: job.token, error: String(error)});
    }
};
