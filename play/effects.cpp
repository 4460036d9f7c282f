#include "play/effects.h"

#include <algorithm>

#include "core/play_rules.h"
#include "play/choices.h"
#include "play/mixer.h"
#include "qrn/effects.h"

namespace s3m2qrn::play {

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

// A note delay that never comes: SD0 holds its cell back for good, as trackers play it.
constexpr int no_delay_tick = 256;

// Note values: 12 x octave + semitone + 12 play a note; 254 cuts the channel; the other values
// from 240 on do nothing.
constexpr uint8_t note_cut = 254;
constexpr uint8_t first_special_note = 240;

constexpr uint8_t hi(uint8_t p) { return p >> 4; }
constexpr uint8_t lo(uint8_t p) { return p & 0x0F; }

// A note's period as the tracker plays it: one below the lowest period plays at the lowest
// (a high note on a fast sample), not higher.
int playable_period(int note, uint32_t c2spd) {
    const int period = period_of(note, c2spd);
    return period > 0 ? std::max(period, lowest_period) : 0;
}

bool is_tone_portamento(uint8_t code) {
    return code == effect_code::tone_portamento ||
           code == effect_code::tone_portamento_volume_slide;
}

// The note, instrument and volume column of a cell.
void trigger(Channel& ch, const QrnEntry& e, const std::vector<Sample>& samples) {
    if (e.has_instrument && e.instrument != 0) {
        ch.instrument = e.instrument;
        // An instrument sets the channel to the sample's volume, with or without a note.
        if (size_t(e.instrument) <= samples.size()) ch.volume = samples[e.instrument - 1].volume;
    }
    if (e.has_note) {
        if (e.note == note_cut) {
            // The cut also sets the volume to 0: a note without an instrument after it stays
            // silent, as in ScreamTracker 3, until an instrument or a volume is given.
            ch.playing = false;
            ch.volume = 0;
        } else if (e.note >= 12 && e.note < first_special_note) {
            const Sample* sample = ch.instrument > 0 && size_t(ch.instrument) <= samples.size()
                                       ? &samples[size_t(ch.instrument) - 1]
                                       : nullptr;
            if (portamento_keeps_sample(ch.has_effect && is_tone_portamento(ch.effect),
                                        ch.sample != nullptr)) {
                // Tone portamento slides the channel's sample from where its pitch is to the
                // note instead of starting the note. The sample goes on, also when the cell
                // names another instrument, but the target is the note's pitch for the
                // instrument named; a sample a note cut or its end has stopped starts again.
                ch.target_period =
                    playable_period(e.note, (sample != nullptr ? sample : ch.sample)->c2spd);
                ch.note = e.note;
                if (!ch.playing) {
                    ch.playing = true;
                    ch.position = 0;
                }
            } else if (sample == nullptr || sample->length == 0 || sample->c2spd == 0) {
                ch.playing = false;
            } else {
                // The first note of a channel takes its sample's volume, also when the cell
                // names no instrument: an instrument named alone before it has set nothing to
                // play.
                if (ch.sample == nullptr) ch.volume = sample->volume;
                ch.sample = sample;
                ch.note = e.note;
                ch.period = ch.target_period = playable_period(e.note, sample->c2spd);
                ch.position = 0;
                ch.playing = ch.period > 0;
                ch.vibrato_position = ch.tremolo_position = 0;
                ch.retrigger_count = 0;
                if (ch.has_effect && ch.effect == effect_code::sample_offset) {
                    // Ox starts x * 256 samples in, O00 where the last Ox did; past the end a
                    // looped sample starts at its loop, another one stays silent.
                    if (ch.parameter != 0) ch.sample_offset = ch.parameter;
                    uint32_t offset = uint32_t(ch.sample_offset) << 8;
                    if (offset_past_end(offset, sample->length)) {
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
        const VolumeColumn column = volume_column(e.volume_byte);
        if (column.kind == VolumeKind::volume) ch.volume = column.value;
        if (column.kind == VolumeKind::pan) ch.pan = column.value * 4;  // on the 0..256 scale
    }
}

// D, and the slide half of K and L, on the first tick or a later one.
void volume_slide(Channel& ch, uint8_t p, bool first_tick) {
    const VolumeSlideSteps steps = volume_slide_steps(p);
    ch.volume = std::clamp(ch.volume + (first_tick ? steps.first_tick : steps.later_ticks), 0, 64);
}

// H, U and the vibrato half of K: the wave is applied on every tick, its position advances on
// every tick but the first. H and U share one memory of speed and depth, as in ScreamTracker 3;
// the command of the row decides the scale: a depth step is 4 period units for H and K, 1 for U.
void vibrato(Channel& ch, int tick) {
    const int wave = sine_table[ch.vibrato_position & 63];
    const int scale = ch.effect == effect_code::fine_vibrato ? 1 : 4;
    ch.period_delta = wave * ch.vibrato.depth() * scale / 64;
    if (tick != 0) ch.vibrato_position = uint8_t(ch.vibrato_position + ch.vibrato.speed());
}

// R, like vibrato on the volume: applied on every tick, advanced on every tick but the first.
void tremolo(Channel& ch, int tick) {
    ch.tremolo_delta = sine_table[ch.tremolo_position & 63] * ch.tremolo.depth() * 4 / 64;
    if (tick != 0) ch.tremolo_position = uint8_t(ch.tremolo_position + ch.tremolo.speed());
}

void tone_portamento(Channel& ch) {
    const int step = ch.porta_speed * 4;
    if (ch.target_period == 0 || step == 0) return;
    if (ch.period < ch.target_period) {
        ch.period = std::min(ch.period + step, ch.target_period);
    } else if (ch.period > ch.target_period) {
        ch.period = std::max(ch.period - step, ch.target_period);
    }
}

void keep_period_in_range(Channel& ch) {
    if (ch.period < lowest_period) ch.playing = false;
    ch.period = std::clamp(ch.period, lowest_period, highest_period);
}

void first_tick_effect(Channel& ch, EffectContext& context) {
    const uint8_t p = ch.parameter;
    SongFlow& flow = context.flow;
    switch (ch.effect) {
        case effect_code::set_speed:  // A: A00 changes nothing
            if (p != 0) flow.speed = p;
            break;
        case effect_code::set_tempo:  // T from 0x20; T0x and T1x slide it on later ticks
            if (p >= 0x20) flow.tempo = p;
            break;
        case effect_code::jump_to_order:  // B
            flow.row.jump_to(p);
            break;
        case effect_code::pattern_break:  // C: the row in decimal digits
            flow.row.break_to(p);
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
        case effect_code::sample_offset:  // O: also without a note, for the next O00 to recall
            if (p != 0) ch.sample_offset = p;
            break;
        case effect_code::tone_portamento:  // G: G00 continues with the last speed
            if (p != 0) ch.porta_speed = p;
            break;
        case effect_code::tone_portamento_volume_slide:  // L = G00 + Dxy
            volume_slide(ch, p, true);
            break;
        case effect_code::vibrato:       // H: depth x 4 in period units
        case effect_code::fine_vibrato:  // U: depth x 1
            ch.vibrato.take(p);
            vibrato(ch, context.tick);
            break;
        case effect_code::vibrato_volume_slide:  // K = H00 + Dxy
            volume_slide(ch, p, true);
            vibrato(ch, context.tick);
            break;
        case effect_code::tremolo:  // R
            ch.tremolo.take(p);
            tremolo(ch, context.tick);
            break;
        case effect_code::arpeggio:  // J: J00 continues with the last notes
            if (p != 0) ch.arpeggio = p;
            break;
        case effect_code::set_panning:  // S8x or X 0 to 0x80; XA4 (surround) and above: ignored
            if (!pan_left_as_it_was(p)) ch.pan = pan_of(p);
            break;
        case effect_code::extended:
            if (hi(p) == 0x1) ch.period -= 4 * lo(p);          // fine portamento up
            if (hi(p) == 0x2) ch.period += 4 * lo(p);          // fine portamento down
            if (hi(p) == 0x9) later_tick_effect(ch, context);  // retrigger counts the first tick
            break;
        default:
            break;
    }
    keep_period_in_range(ch);
}

}  // namespace

// In the tracker's integer arithmetic: 8363 x (table period << 5) / (c2spd << octave), rounded
// down. The frequency then follows from the period (see update_voice), so pitch comes out
// exactly as the tracker computes it.
int period_of(int note, uint32_t c2spd) {
    if (c2spd == 0 || note < 0) return 0;
    const int octave = note / 12;
    if (octave > 20) return 0;
    const uint64_t num = uint64_t(8363) * (uint64_t(octave_periods[note % 12]) << 5);
    const uint64_t den = uint64_t(c2spd) << octave;
    return int(std::min<uint64_t>(num / den, uint64_t(highest_period)));
}

void begin_tick(Channel& ch) {
    ch.period_delta = 0;
    ch.tremolo_delta = 0;
    ch.arpeggio_period = 0;
}

void start_cell(Channel& ch, const QrnEntry& e, EffectContext& context) {
    ch.has_effect = e.has_effect;
    ch.effect = e.effect;
    ch.parameter = e.parameter;
    // SDx holds the note, instrument and volume of the cell back until tick x. A delay of a
    // whole row or more never plays the cell, and neither does SD0.
    if (ch.has_effect && ch.effect == effect_code::extended && hi(ch.parameter) == 0xD) {
        ch.delayed = &e;
        ch.delay_tick = delay_holds_for_good(lo(ch.parameter)) ? no_delay_tick : lo(ch.parameter);
    } else {
        trigger(ch, e, context.samples);
    }
    if (ch.has_effect) first_tick_effect(ch, context);
}

void later_tick_effect(Channel& ch, EffectContext& context) {
    const uint8_t p = ch.parameter;
    const int tick = context.tick;
    SongFlow& flow = context.flow;
    switch (ch.effect) {
        case effect_code::set_tempo:  // T0x slows down by x every tick, T1x speeds up
            if (p < 0x10)
                flow.tempo = std::max(flow.tempo - p, 32);
            else if (p < 0x20)
                flow.tempo = std::min(flow.tempo + lo(p), 255);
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
            vibrato(ch, tick);
            break;
        case effect_code::vibrato_volume_slide:
            vibrato(ch, tick);
            volume_slide(ch, p, false);
            break;
        case effect_code::tremolo:
            tremolo(ch, tick);
            break;
        case effect_code::arpeggio:
            if (ch.sample != nullptr && tick % 3 != 0) {
                const int step = tick % 3 == 1 ? hi(ch.arpeggio) : lo(ch.arpeggio);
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
                    if (!cut_cuts_nothing(lo(p)) && tick == lo(p)) ch.volume = 0;
                    break;
                case 0xD:  // SDx
                    if (ch.delayed != nullptr && tick == ch.delay_tick) {
                        trigger(ch, *ch.delayed, context.samples);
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

}  // namespace s3m2qrn::play
