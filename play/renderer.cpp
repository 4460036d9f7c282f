#include "play/renderer.h"

#include <algorithm>
#include <cmath>

#include "qrn/effects.h"

namespace s3m2qrn {

namespace {

// Periods of the twelve notes of the octave below C-0 (note values 0 to 11) for a sample at
// 8363 Hz; note n's period is its table entry shifted down by n / 12 octaves and scaled by
// 8363 / c2spd, so that C-4 (note 60) plays the sample at c2spd.
constexpr int octave_periods[12] = {1712, 1616, 1524, 1440, 1356, 1280,
                                    1208, 1140, 1076, 1016, 960,  907};

// One cycle of the vibrato and tremolo sine in 64 steps, as trackers tabulate it.
constexpr int sine_table[64] = {
    0,    12,   25,   37,   49,   60,   71,   81,  90,  98,  106,  112,  117,  122,  125,  126,
    127,  126,  125,  122,  117,  112,  106,  98,  90,  81,  71,   60,   49,   37,   25,   12,
    0,    -12,  -25,  -37,  -49,  -60,  -71,  -81, -90, -98, -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98, -90, -81, -71,  -60,  -49,  -37,  -25,  -12};

// Periods a tracker plays: a slide past the highest pitch stops the note, one past the lowest
// stays there.
constexpr int lowest_period = 64;
constexpr int highest_period = 32767;

// A note delay that never comes: SD0 holds its cell back for good, as trackers play it.
constexpr int no_delay_tick = 256;

// Note values: 12 x octave + semitone + 12 play a note; 254 cuts the channel; the other values
// from 240 on do nothing.
constexpr uint8_t note_cut = 254;
constexpr uint8_t first_special_note = 240;

// Loudness of one channel at full volume and hard pan, so that a few channels mix without
// clipping.
constexpr float channel_gain = 0.5f / 128.0f;

constexpr uint8_t hi(uint8_t p) { return p >> 4; }
constexpr uint8_t lo(uint8_t p) { return p & 0x0F; }

// A pan byte or pan parameter (0 left, 64 centre, 128 right) on the mixer's 0..256 scale. The
// values 8n + 4 stand for the tracker's sixteen pan positions n (panning table, S8x), which
// trackers spread over the whole field, 0 hard left and 15 hard right; other values are exact.
int pan_of(uint8_t value) {
    if (value % 8 == 4 && value < 128) return (value / 8 * 256 + 8) / 15;
    return std::min(value * 2, 256);
}

// A channel's pan byte: besides the sixteen positions, 32 and 96 are the left and right of
// channels the song gives no pan, which the tracker places at its positions 3 and 12.
int channel_pan_of(uint8_t value) {
    if (value == 32) return pan_of(3 * 8 + 4);
    if (value == 96) return pan_of(12 * 8 + 4);
    return pan_of(value);
}

bool is_tone_portamento(uint8_t code) {
    return code == effect_code::tone_portamento ||
           code == effect_code::tone_portamento_volume_slide;
}

}  // namespace

Renderer::Renderer(const QrnModule& module, RenderSettings settings)
    : module_(module), settings_(settings) {
    channel_count_ = std::min<int>(module.channel_count, int(channels_.size()));
    for (int c = 0; c < channel_count_ && c < int(module.pans.size()); ++c) {
        channels_[c].pan = channel_pan_of(module.pans[c]);
    }
    // A speed of 0 or a tempo below 32 cannot be played; trackers fall back to their defaults.
    speed_ = module.initial_speed != 0 ? module.initial_speed : 6;
    tempo_ = module.initial_tempo >= 32 ? module.initial_tempo : 125;

    samples_.resize(module.instruments.size());
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        const QrnInstrument& ins = module.instruments[i];
        Sample& s = samples_[i];
        s.length = std::min<uint32_t>(ins.length, uint32_t(ins.data.size()));
        s.volume = std::min<uint8_t>(ins.volume, 64);
        s.c2spd = rate_of_word(ins.rate_word);
        if (ins.loop_length > 0 && ins.loop_start < s.length) {
            s.loop_start = ins.loop_start;
            s.loop_end = std::min(s.length, ins.loop_start + ins.loop_length);
        }
        // Nothing after a loop's end is ever played: the data stop there, and the two bytes
        // that interpolation reads past the end are the loop's first bytes (or silence).
        const uint32_t end = s.loop_end != 0 ? s.loop_end : s.length;
        s.data.reserve(end + 2);
        for (uint32_t k = 0; k < end; ++k) s.data.push_back(float(int8_t(ins.data[k])));
        for (uint32_t k = 0; k < 2; ++k) {
            const uint32_t at = s.loop_start + k;
            s.data.push_back(s.loop_end != 0 && at < s.loop_end ? float(int8_t(ins.data[at]))
                                                                : 0.0f);
        }
        s.length = end;
    }
    visited_.assign(module.orders.size(), {});
    finished_ = module.orders.empty();
}

// Period of a note for a sample played at c2spd Hz at C-4, in the tracker's integer arithmetic:
// 8363 x (table period << 5) / (c2spd << octave), rounded down. The frequency then follows from
// the period (see update_voice), so pitch comes out exactly as the tracker computes it.
int Renderer::period_of(int note, uint32_t c2spd) const {
    if (c2spd == 0 || note < 0) return 0;
    const int octave = note / 12;
    if (octave > 20) return 0;
    const uint64_t num = uint64_t(8363) * (uint64_t(octave_periods[note % 12]) << 5);
    const uint64_t den = uint64_t(c2spd) << octave;
    return int(std::min<uint64_t>(num / den, uint64_t(highest_period)));
}

void Renderer::start_row() {
    if (order_ >= module_.orders.size()) {
        finished_ = true;
        return;
    }
    // A row played a second time means the song loops: it ends there, as players detect the
    // end of a song.
    if (row_ < 0 || row_ > 63 || visited_[order_][size_t(row_)]) {
        finished_ = true;
        return;
    }
    visited_[order_][size_t(row_)] = true;

    for (int c = 0; c < channel_count_; ++c) {
        Channel& ch = channels_[c];
        ch.has_effect = false;
        ch.effect = ch.parameter = 0;
        ch.delayed = nullptr;
    }
    const size_t pattern = module_.orders[order_];
    if (pattern >= module_.patterns.size()) return;
    const QrnPattern& p = module_.patterns[pattern];
    // Rows after a pattern break are not stored; a break or jump into them finds them empty.
    if (size_t(row_) >= p.rows.size()) return;
    for (const QrnEntry& e : p.rows[size_t(row_)].entries) {
        if (e.channel >= channel_count_) continue;
        Channel& ch = channels_[e.channel];
        ch.has_effect = e.has_effect;
        ch.effect = e.effect;
        ch.parameter = e.parameter;
        // SDx holds the note, instrument and volume of the cell back until tick x. A delay of a
        // whole row or more never plays the cell, and neither does SD0.
        if (ch.has_effect && ch.effect == effect_code::extended && hi(ch.parameter) == 0xD) {
            ch.delayed = &e;
            ch.delay_tick = lo(ch.parameter) == 0 ? no_delay_tick : lo(ch.parameter);
        } else {
            trigger(ch, e);
        }
        if (ch.has_effect) first_tick_effect(ch);
    }
}

// The note, instrument and volume column of a cell.
void Renderer::trigger(Channel& ch, const QrnEntry& e) {
    if (e.has_instrument && e.instrument != 0) {
        ch.instrument = e.instrument;
        // An instrument sets the channel to the sample's volume, with or without a note.
        if (size_t(e.instrument) <= samples_.size()) ch.volume = samples_[e.instrument - 1].volume;
    }
    if (e.has_note) {
        if (e.note == note_cut) {
            ch.playing = false;
        } else if (e.note >= 12 && e.note < first_special_note) {
            const Sample* sample = ch.instrument > 0 && size_t(ch.instrument) <= samples_.size()
                                       ? &samples_[size_t(ch.instrument) - 1]
                                       : nullptr;
            if (ch.has_effect && is_tone_portamento(ch.effect) && ch.sample != nullptr) {
                // Tone portamento slides the channel's sample from where its pitch is to the
                // note instead of starting the note. The sample goes on, also when the cell
                // names another instrument, but the target is the note's pitch for the
                // instrument named; a sample a note cut or its end has stopped starts again.
                ch.target_period =
                    period_of(e.note, (sample != nullptr ? sample : ch.sample)->c2spd);
                ch.note = e.note;
                if (!ch.playing) {
                    ch.playing = true;
                    ch.position = 0;
                }
            } else if (sample == nullptr || sample->length == 0 || sample->c2spd == 0) {
                ch.playing = false;
            } else {
                // The first note of a channel takes its sample's volume, also when the cell names
                // no instrument: an instrument named alone before it has set nothing to play.
                if (ch.sample == nullptr) ch.volume = sample->volume;
                ch.sample = sample;
                ch.note = e.note;
                ch.period = ch.target_period = period_of(e.note, sample->c2spd);
                ch.position = 0;
                ch.playing = ch.period > 0;
                ch.vibrato_position = ch.tremolo_position = 0;
                ch.retrigger_count = 0;
                if (ch.has_effect && ch.effect == effect_code::sample_offset) {
                    // Ox starts x * 256 samples in, O00 where the last Ox did; past the end a
                    // looped sample starts at its loop, another one stays silent.
                    if (ch.parameter != 0) ch.sample_offset = ch.parameter;
                    uint32_t offset = uint32_t(ch.sample_offset) << 8;
                    if (offset >= sample->length) {
                        if (sample->loop_end != 0) {
                            offset = sample->loop_start;
                        } else {
                            ch.playing = false;
                        }
                    }
                    ch.position = uint64_t(offset) << 32;
                }
            }
        }
        // Other note values (240 to 253 and 255) play nothing and stop nothing.
    }
    if (e.has_volume) {
        if (e.volume_byte >= 1 && e.volume_byte <= 65) {
            ch.volume = e.volume_byte - 1;
        } else if (e.volume_byte >= 129 && e.volume_byte <= 193) {
            ch.pan = (e.volume_byte - 129) * 4;  // pan positions 0 to 64
        }
    }
}

// D, and the slide half of K and L. Fine slides (DxF, DFx) act on the first tick only, other
// slides on every later tick; with both nibbles set and neither F, the slide goes down.
void Renderer::volume_slide(Channel& ch, uint8_t p, bool first_tick) {
    int v = ch.volume;
    if (lo(p) == 0xF && hi(p) != 0) {
        if (first_tick) v += hi(p);
    } else if (hi(p) == 0xF && lo(p) != 0) {
        if (first_tick) v -= lo(p);
    } else if (!first_tick) {
        if (lo(p) != 0) {
            v -= lo(p);
        } else {
            v += hi(p);
        }
    }
    ch.volume = std::clamp(v, 0, 64);
}

// H, U and the vibrato half of K: the wave is applied on every tick, its position advances on
// every tick but the first. H and U share one memory of speed and depth, as in ScreamTracker 3;
// the command of the row decides the scale: a depth step is 4 period units for H and K, 1 for U.
void Renderer::vibrato(Channel& ch) {
    const int wave = sine_table[ch.vibrato_position & 63];
    const int scale = ch.effect == effect_code::fine_vibrato ? 1 : 4;
    ch.period_delta = wave * ch.vibrato_depth * scale / 64;
    if (tick_ != 0) ch.vibrato_position = uint8_t(ch.vibrato_position + ch.vibrato_speed);
}

// R, like vibrato on the volume: applied on every tick, advanced on every tick but the first.
void Renderer::tremolo(Channel& ch) {
    ch.tremolo_delta = sine_table[ch.tremolo_position & 63] * ch.tremolo_depth * 4 / 64;
    if (tick_ != 0) ch.tremolo_position = uint8_t(ch.tremolo_position + ch.tremolo_speed);
}

void Renderer::tone_portamento(Channel& ch) {
    const int step = ch.porta_speed * 4;
    if (ch.target_period == 0 || step == 0) return;
    if (ch.period < ch.target_period) {
        ch.period = std::min(ch.period + step, ch.target_period);
    } else if (ch.period > ch.target_period) {
        ch.period = std::max(ch.period - step, ch.target_period);
    }
}

void Renderer::keep_period_in_range(Channel& ch) {
    if (ch.period < lowest_period) ch.playing = false;
    ch.period = std::clamp(ch.period, lowest_period, highest_period);
}

void Renderer::first_tick_effect(Channel& ch) {
    const uint8_t p = ch.parameter;
    switch (ch.effect) {
        case effect_code::set_speed:  // A: A00 changes nothing
            if (p != 0) speed_ = p;
            break;
        case effect_code::set_tempo:  // T from 0x20; T0x and T1x slide it on later ticks
            if (p >= 0x20) tempo_ = p;
            break;
        case effect_code::jump_to_order:  // B
            jump_ = true;
            jump_order_ = p;
            break;
        case effect_code::pattern_break:  // C: the row in decimal digits
            break_ = true;
            break_row_ = hi(p) * 10 + lo(p);
            if (break_row_ > 63) break_row_ = 0;
            break;
        case effect_code::volume_slide:  // D
            volume_slide(ch, p, true);
            break;
        case effect_code::portamento_up:      // F: FFx fine, FEx extra fine, first tick only
        case effect_code::portamento_down: {  // E
            const int sign = ch.effect == effect_code::portamento_up ? -1 : 1;
            if (hi(p) == 0xF) ch.period += sign * 4 * lo(p);
            if (hi(p) == 0xE) ch.period += sign * lo(p);
            break;
        }
        case effect_code::tone_portamento:  // G: G00 continues with the last speed
            if (p != 0) ch.porta_speed = p;
            break;
        case effect_code::tone_portamento_volume_slide:  // L = G00 + Dxy
            volume_slide(ch, p, true);
            break;
        case effect_code::vibrato:       // H: depth x 4 in period units
        case effect_code::fine_vibrato:  // U: depth x 1
            if (hi(p) != 0) ch.vibrato_speed = hi(p);
            if (lo(p) != 0) ch.vibrato_depth = lo(p);
            vibrato(ch);
            break;
        case effect_code::vibrato_volume_slide:  // K = H00 + Dxy
            volume_slide(ch, p, true);
            vibrato(ch);
            break;
        case effect_code::tremolo:  // R
            if (hi(p) != 0) ch.tremolo_speed = hi(p);
            if (lo(p) != 0) ch.tremolo_depth = lo(p);
            tremolo(ch);
            break;
        case effect_code::arpeggio:  // J: J00 continues with the last notes
            if (p != 0) ch.arpeggio = p;
            break;
        case effect_code::set_panning:  // S8x or X 0 to 0x80; XA4 (surround) and above: ignored
            if (p <= 0x80) ch.pan = pan_of(p);
            break;
        case effect_code::extended:
            if (hi(p) == 0x1) ch.period -= 4 * lo(p);  // fine portamento up
            if (hi(p) == 0x2) ch.period += 4 * lo(p);  // fine portamento down
            if (hi(p) == 0x9) later_tick_effect(ch);   // retrigger counts the first tick too
            break;
        default:
            break;
    }
    keep_period_in_range(ch);
}

void Renderer::later_tick_effect(Channel& ch) {
    const uint8_t p = ch.parameter;
    switch (ch.effect) {
        case effect_code::set_tempo:  // T0x slows down by x every tick, T1x speeds up
            if (p < 0x10)
                tempo_ = std::max(tempo_ - p, 32);
            else if (p < 0x20)
                tempo_ = std::min(tempo_ + lo(p), 255);
            break;
        case effect_code::volume_slide:
            volume_slide(ch, p, false);
            break;
        case effect_code::portamento_up:
            if (p < 0xE0) ch.period -= 4 * p;
            break;
        case effect_code::portamento_down:
            if (p < 0xE0) ch.period += 4 * p;
            break;
        case effect_code::tone_portamento:
            tone_portamento(ch);
            break;
        case effect_code::tone_portamento_volume_slide:
            tone_portamento(ch);
            volume_slide(ch, p, false);
            break;
        case effect_code::vibrato:
        case effect_code::fine_vibrato:
            vibrato(ch);
            break;
        case effect_code::vibrato_volume_slide:
            vibrato(ch);
            volume_slide(ch, p, false);
            break;
        case effect_code::tremolo:
            tremolo(ch);
            break;
        case effect_code::arpeggio:
            if (ch.sample != nullptr && tick_ % 3 != 0) {
                const int step = tick_ % 3 == 1 ? hi(ch.arpeggio) : lo(ch.arpeggio);
                ch.arpeggio_period = period_of(ch.note + step, ch.sample->c2spd);
            }
            break;
        case effect_code::extended:
            switch (hi(p)) {
                case 0x9:  // Qx: the sample starts again every x ticks from the note on
                    if (lo(p) != 0) {
                        if (ch.retrigger_count != 0 && ch.retrigger_count % lo(p) == 0) {
                            ch.position = 0;
                            ch.playing = ch.sample != nullptr && ch.period > 0;
                        }
                        ++ch.retrigger_count;
                    }
                    break;
                case 0xC:  // SCx: volume 0 at tick x; SC0 cuts nothing
                    if (tick_ == lo(p)) ch.volume = 0;
                    break;
                case 0xD:  // SDx
                    if (ch.delayed != nullptr && tick_ == ch.delay_tick) {
                        trigger(ch, *ch.delayed);
                        ch.delayed = nullptr;
                    }
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    keep_period_in_range(ch);
}

// Pitch and volume of this tick into the mixer's step and gains.
void Renderer::update_voice(Channel& ch) {
    int period = ch.period;
    if (ch.arpeggio_period != 0) period = ch.arpeggio_period;
    period = std::clamp(period + ch.period_delta, 1, highest_period);
    // Frequency in 1/16 Hz from the period, rounded down as the tracker does; the step in
    // 32.32 fixed point follows from it.
    const uint64_t freq16 = uint64_t(8363) * 1712 * 16 / uint64_t(period);
    ch.increment = (freq16 << 28) / settings_.rate;
    const int volume = std::clamp(ch.volume * 4 + ch.tremolo_delta, 0, 256);
    const float gain = channel_gain * float(volume) / 256.0f;
    ch.left = gain * float(256 - ch.pan) / 256.0f;
    ch.right = gain * float(ch.pan) / 256.0f;
}

void Renderer::process_tick() {
    for (int c = 0; c < channel_count_; ++c) {
        Channel& ch = channels_[c];
        ch.period_delta = 0;
        ch.tremolo_delta = 0;
        ch.arpeggio_period = 0;
    }
    if (tick_ == 0) {
        start_row();
        if (finished_) return;
    } else {
        for (int c = 0; c < channel_count_; ++c) {
            if (channels_[c].has_effect) later_tick_effect(channels_[c]);
        }
    }
    for (int c = 0; c < channel_count_; ++c) update_voice(channels_[c]);

    // A tick lasts 2.5 / tempo seconds, rounded down to whole frames as trackers' mixers count
    // it; the fraction is not carried over, so a song plays as long as it does in a tracker.
    tick_frames_left_ = size_t(uint64_t(settings_.rate) * 5 / (uint64_t(tempo_) * 2));

    if (++tick_ >= speed_) {
        tick_ = 0;
        next_row();
    }
}

void Renderer::next_row() {
    if (jump_ || break_) {
        order_ = jump_ ? jump_order_ : order_ + 1;
        row_ = break_ ? break_row_ : 0;
        jump_ = break_ = false;
        return;
    }
    if (++row_ > 63) {
        row_ = 0;
        ++order_;
    }
}

void Renderer::mix(float* out, size_t frames) {
    const bool mono = settings_.mono;
    for (int c = 0; c < channel_count_; ++c) {
        Channel& ch = channels_[c];
        if (!ch.playing || ch.sample == nullptr) continue;
        const Sample& s = *ch.sample;
        const float* data = s.data.data();
        const uint64_t end = uint64_t(s.length) << 32;
        const float left = mono ? (ch.left + ch.right) * 0.5f : ch.left;
        const float right = ch.right;
        uint64_t pos = ch.position;
        const uint64_t inc = ch.increment;
        size_t f = 0;
        while (f < frames) {
            if (pos >= end) {
                if (s.loop_end == 0) {
                    ch.playing = false;
                    break;
                }
                const uint64_t loop = uint64_t(s.loop_end - s.loop_start) << 32;
                pos = (uint64_t(s.loop_start) << 32) + (pos - end) % loop;
            }
            // Frames until the end of the sample or loop, mixed without further checks.
            size_t run = inc == 0 ? frames - f : size_t((end - pos + inc - 1) / inc);
            run = std::min(run, frames - f);
            // 16 bits of the fraction are plenty for an 8-bit sample, and a signed value
            // converts to float faster.
            auto at = [&](uint64_t p) {
                const uint32_t i = uint32_t(p >> 32);
                const float frac = float(int32_t(uint32_t(p) >> 16)) * (1.0f / 65536.0f);
                return data[i] + (data[i + 1] - data[i]) * frac;
            };
            if (mono) {
                float* o = out + f;
                for (size_t k = 0; k < run; ++k, pos += inc) o[k] += at(pos) * left;
            } else {
                float* o = out + 2 * f;
                for (size_t k = 0; k < run; ++k, pos += inc) {
                    const float v = at(pos);
                    o[2 * k] += v * left;
                    o[2 * k + 1] += v * right;
                }
            }
            f += run;
        }
        ch.position = pos;
    }
}

size_t Renderer::render(int16_t* out, size_t frames) {
    const size_t width = size_t(output_channels());
    size_t done = 0;
    while (done < frames) {
        if (tick_frames_left_ == 0) {
            if (finished_) break;
            process_tick();
            if (finished_) break;
            continue;
        }
        const size_t n = std::min(tick_frames_left_, frames - done);
        mix_buffer_.assign(n * width, 0.0f);
        mix(mix_buffer_.data(), n);
        for (size_t k = 0; k < n * width; ++k) {
            const float v = std::clamp(mix_buffer_[k] * 32767.0f, -32768.0f, 32767.0f);
            out[done * width + k] = int16_t(std::lrint(v));
        }
        done += n;
        tick_frames_left_ -= n;
    }
    return done;
}

}  // namespace s3m2qrn
