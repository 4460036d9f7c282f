/*
 * Compares an S3M file's raw bytes with what the converter kept, and adds each loss to found_ with
 * a kind and a place. file_end runs over the file's layout first and fills cut_instruments_,
 * cut_patterns_ and cut_sections_. instruments then skips the instruments already marked as cut,
 * so file_end has to run before it. For each sample, instruments checks volume, rate, loop,
 * packing, stereo, 16-bit depth and data cut off by the file's end, through pitch, lowest_periods
 * and sixteen_bit. pitch fills tracker_c2spd_ and module_c2spd_, which equal_step_pitches and
 * held_note_drifts look up, and note_pitches and lowest_periods only see notes already gathered in
 * notes_met_.
 */
#include "convert/losses_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "qrn/layout.h"

namespace s3m2qrn::loss_analysis {

// What the file's end leaves out: the sections of the song that lie (partly) past it.
void Analysis::file_end() {
    // The file's length in bytes bounds the rows_complete walk and the overrun count of each cut
    // pattern.
    const int64_t size = raw_.size();
    // A region counts as cut when it is not empty and not wholly inside the file. An empty region,
    // such as a song with no instruments, is never reported; a region at 96 of 4 bytes is named
    // "bytes 96 to 99".
    auto section = [&](int64_t at, int64_t n, const std::string& name) {
        if (n > 0 && !raw_.holds(at, n)) {
            LossPlace place;
            place.what =
                name + " (bytes " + std::to_string(at) + " to " + std::to_string(at + n - 1) + ")";
            found_.add(LossKind::file_cut, "", place);
            cut_sections_.push_back(name);
        }
    };
    const int nins = song_.instrument_count, npat = song_.pattern_count;
    section(0, s3m_layout::header::orders, "the song header");
    section(s3m_layout::header::orders, header_.order_count(), "the order list");
    // Each instrument has a two-byte pointer, so 10 instruments take 20 bytes, and the pattern
    // pointers follow straight after them.
    section(instrument_table_, 2 * int64_t(nins), "the instrument pointers");
    section(instrument_table_ + 2 * int64_t(nins), 2 * int64_t(npat), "the pattern pointers");
    for (int i = 0; i < nins; ++i) {
        const int64_t pointer_at = instrument_table_ + 2 * i;
        // The stored word counts in paragraphs, so the offset is the word times
        // s3m_layout::paragraph; it is only used once the checks below show the pointer is inside
        // the file.
        const int64_t h = int64_t(raw_.u16(pointer_at)) * s3m_layout::paragraph;
        std::string what;
        if (!raw_.holds(pointer_at, 2)) {
            what = "header pointer past the end";
        } else if (!raw_.holds(h, s3m_layout::instrument_header_size)) {
            what = "header at byte " + std::to_string(h) + " runs past the end";
        } else {
            continue;
        }
        // Marking the instrument here makes instruments() skip it, so a cut header is reported
        // once.
        cut_instruments_.insert(i);
        found_.add(LossKind::file_cut, "", instrument_place(i, what));
    }
    const int64_t table = instrument_table_ + 2 * int64_t(nins);
    for (int p = 0; p < npat; ++p) {
        const int64_t at = int64_t(raw_.u16(table + 2 * p)) * s3m_layout::paragraph;
        LossPlace place;
        place.pattern = p;
        // A pattern whose pointer is 0 has no data to cut.
        const bool pointer_held = raw_.holds(table + 2 * p, 2);
        // A pointer that is present but 0 means the pattern has no packed data, so nothing of it
        // can be cut.
        if (pointer_held && at == 0) continue;
        if (!pointer_held) {
            place.what = "pointer past the end, empty";
        } else if (!raw_.holds(at, 2)) {
            place.what = "packed data at " + std::to_string(at) + " past the end, empty";
        } else if (const int64_t length = raw_.u16(at);
                   !raw_.holds(at + 2, length) && !rows_complete(at + 2, size)) {
            // A pattern is reported only when its counted bytes overrun the file and its rows also
            // fail to finish before the end. That way a last pattern whose word counts its own two
            // bytes passes. Example: at 1000, length 300, size 1290 gives 12 of 300 bytes past the
            // end.
            place.what = std::to_string(at + 2 + length - size) + " of " + std::to_string(length) +
                         " packed bytes past the end";
        } else {
            // Only a pattern whose counted bytes are all in the file is checked for ending early.
            // One that rows_complete let through is not checked.
            if (raw_.holds(at + 2, length)) counted_rows(p, at, length);
            continue;
        }
        // Patterns are appended in rising order, since p only increases.
        cut_patterns_.push_back(p);
        found_.add(LossKind::file_cut, "", place);
    }
    if (!cut_instruments_.empty()) {
        std::vector<int> numbers;
        // Instruments are shown counted from 1, so slot 0 is listed as 1.
        for (int i : cut_instruments_) numbers.push_back(i + 1);
        cut_sections_.push_back(std::string(numbers.size() == 1 ? "the header of instrument "
                                                                : "the headers of instruments ") +
                                number_ranges(numbers));
    }
}

// Whether the packed rows from `at` reach the end of their 64th row before `end`. The
// length word counts its own two bytes in the files ScreamTracker 3 saves, so a song whose
// last pattern ends the file holds two bytes less than the word read as data alone.
bool Analysis::rows_complete(int64_t at, int64_t end) const {
    // The buffer is empty when end lies before at. It starts zeroed, so bytes that read_at does
    // not fill stay 0.
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(end - at, 0)));
    raw_.source.read_at(at, bytes.data(), bytes.size());
    // The per-entry callback does nothing here; only whether all 64 rows finish matters.
    return walk_packed_rows(bytes, [](int, const PackedEntry&) {}).complete();
}

void Analysis::counted_rows(int pattern, int64_t at, int64_t length) {
    // The length comes from the pattern's own word, and the data is read from just after that
    // two-byte word.
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    raw_.source.read_at(at + 2, bytes.data(), bytes.size());
    const PackedRows walked = walk_packed_rows(bytes, [](int, const PackedEntry&) {});
    // When the counted bytes run out early, the row reached is reported; for example, 100 bytes
    // that end in row 40.
    if (walked.complete()) return;
    LossPlace place;
    place.pattern = pattern;
    place.what = "the " + std::to_string(length) + " bytes counted end in row " +
                 std::to_string(walked.rows);
    found_.add(LossKind::pattern_ends_early, "", place);
}

void Analysis::instruments(std::vector<std::string>& names) {
    const int64_t size = raw_.size();
    // Names start empty, so cut instruments keep an empty name.
    names.assign(size_t(song_.instrument_count), "");
    for (int i = 0; i < song_.instrument_count; ++i) {
        // What follows only from the file's end is told by its one item.
        if (cut_instruments_.count(i) != 0) continue;
        const InstrumentSlot& slot = song_.instruments[i];
        // This pointer is known to be readable, because cut instruments were skipped above.
        const int64_t h = int64_t(raw_.u16(instrument_table_ + 2 * i)) * s3m_layout::paragraph;
        const S3mSampleHeaderView header = S3mSampleHeaderView::read(raw_.source, h);
        names[size_t(i)] = printable_text(header.name(), 28);
        const uint32_t type = header.type();
        // Type 0 is passed over without a report, and any other non-sample type is reported;
        // neither gets the sample checks.
        if (type != s3m_layout::sample_type) {
            if (type != 0)
                found_.add(LossKind::non_sample_instrument, "",
                           instrument_place(i, "type " + std::to_string(type)));
            continue;
        }
        const uint32_t flags = header.flags();
        const int32_t length = header.length(), loop_begin = header.loop_begin(),
                      loop_end = header.loop_end();
        // slot.volume is the value the converter kept, so any difference means the volume was
        // clamped.
        if (int32_t(header.volume()) != slot.volume) {
            found_.add(LossKind::volume_clamped, "",
                       instrument_place(i, "volume " + std::to_string(header.volume()) + " -> " +
                                               std::to_string(slot.volume)));
        }
        pitch(i, uint32_t(header.c2spd()), slot);
        // The lowest-period check runs only when the rules name a tracker that cuts there, and
        // only when the slot kept data.
        if (rules_.cuts_lowest_period != nullptr && slot.length != 0) {
            lowest_periods(i, rules_.c2spd(uint32_t(header.c2spd())));
        }
        // A slot of length 0 kept no data. It is reported only when the header asked for some.
        if (slot.length == 0) {
            if (length != 0)
                found_.add(LossKind::sample_too_short, "",
                           instrument_place(i, "length " + std::to_string(length)));
            continue;
        }
        const uint32_t high = header.sample_pointer_high(), low = header.sample_pointer_low();
        // The data is read from position. Further down, the raw pointer position is compared with
        // size on its own to tell whether it lay beyond the file.
        const int64_t position = s3m_layout::sample_data_position(high, low, size);
        if (const uint32_t pack = header.pack(); pack != 0) {
            // Pack 4 is labelled ADPCM and any other nonzero pack byte "other". A packed sample
            // skips the 16-bit check.
            found_.add(LossKind::sample_packed, pack == 4 ? "ADPCM" : "other",
                       instrument_place(i, "pack byte " + std::to_string(pack)));
        } else if (slot.sixteen_bit) {
            sixteen_bit(i, position, slot);
        }
        if (flags & s3m_layout::stereo_flag)
            found_.add(LossKind::sample_stereo, "", instrument_place(i, ""));
        if (flags & s3m_layout::loop_flag) {
            const std::string asked =
                "loop " + std::to_string(loop_begin) + " to " + std::to_string(loop_end);
            // The header asks for a loop but the converter switched it off; a loop that is kept
            // but moved is reported separately.
            if (!slot.loop_on) {
                found_.add(LossKind::loop_switched_off, "", instrument_place(i, asked));
            } else if (slot.loop_begin != loop_begin || slot.loop_end != loop_end) {
                found_.add(LossKind::loop_pulled_inside, "",
                           instrument_place(i, asked + " -> " + std::to_string(slot.loop_begin) +
                                                   " to " + std::to_string(slot.loop_end)));
            }
        }
        // A 16-bit sample takes two bytes per frame, so 1000 frames need 2000 bytes.
        const int64_t bytes = int64_t(slot.length) * (slot.sixteen_bit ? 2 : 1);
        std::string what;
        if (s3m_layout::sample_pointer_position(high, low) > size) {
            what = "sample data position beyond the file, read from " + std::to_string(position);
        }
        if (position + bytes > size) {
            // The missing count is capped at bytes, so data that starts past the end counts as all
            // missing. Example: position 5000, 2000 bytes, size 4000 gives min(2000, 3000) = 2000.
            const int64_t missing = std::min(bytes, position + bytes - size);
            if (!what.empty()) what += "; ";
            what += std::to_string(missing) + " of " + std::to_string(bytes) +
                    " data bytes past the end, silent";
        }
        if (!what.empty()) {
            cut_samples_.push_back(i + 1);
            found_.add(LossKind::file_cut, "", instrument_place(i, what));
        }
    }
}

// The c2spd as the converter raised it, and the pitch the module's rate word plays against
// the one ScreamTracker 3 plays.
void Analysis::pitch(int i, uint32_t c2spd, const InstrumentSlot& slot) {
    // The module's rate is converted to its rate word and back, which gives the rate the module
    // really plays, rounding included.
    const uint32_t tracker = rules_.c2spd(c2spd);
    const uint32_t module = qrn_layout::rate_of_word(qrn_layout::rate_word(slot.c2spd));
    // A rate word of 0 gives minus infinity, which is always audible. Example: module 8000 Hz
    // against tracker 8363 Hz is 1200 * log2(0.9566), about -77 cents.
    const double cents = module == 0 ? -std::numeric_limits<double>::infinity()
                                     : 1200.0 * std::log2(double(module) / double(tracker));
    if (std::fabs(cents) >= audible_cents) {
        const std::string how =
            module == 0 ? std::string("the module plays it silent (rate word 0)")
                        : format_text("the module at %u Hz (%+.0f cents)", module, cents);
        found_.add(LossKind::pitch_changed, "",
                   instrument_place(i, format_text("c2spd %d: ScreamTracker 3 plays middle C "
                                                   "at %u Hz, ",
                                                   int32_t(c2spd), tracker) +
                                           how));
    } else {
        // A clamped rate, and the pitch of single notes, are checked only when the instrument as a
        // whole sounds in tune.
        if (int32_t(c2spd) != slot.c2spd) {
            found_.add(LossKind::rate_clamped, "",
                       instrument_place(i, "c2spd " + std::to_string(int32_t(c2spd)) + " -> " +
                                               std::to_string(slot.c2spd)));
        }
        if (slot.length != 0) note_pitches(i, tracker, module);
    }
    if (slot.length != 0) {
        // The maps are keyed from 1, as cells number instruments. Empty slots get no entry, so the
        // later passes skip them.
        tracker_c2spd_[i + 1] = tracker;
        module_c2spd_[i + 1] = module;
    }
}

namespace {

// "C#5": a note as the tracker names it, from the song's cell numbering (C-4 = 60).
std::string note_name(int note) {
    static constexpr const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                              "F#", "G-", "G#", "A-", "A#", "B-"};
    // Note 61 gives names[1] "C#" and 61 / 12 - 1 = 4, that is "C#4".
    return names[note % 12] + std::to_string(note / 12 - 1);
}

}  // namespace

// An instrument whose rate differs by less than anybody hears can still play single notes
// apart: both periods are rounded down to whole numbers, and a short period (a high note, a
// fast sample) rounds by a large share of itself.
void Analysis::note_pitches(int i, uint32_t tracker_c2spd, uint32_t module_c2spd) {
    // notes_met_ is ordered by (instrument, note). The scan starts at the instrument's lowest note
    // and stops where the next instrument begins.
    for (auto it = notes_met_.lower_bound({i + 1, 0});
         it != notes_met_.end() && it->first.first == i + 1; ++it) {
        const int note = it->first.second;
        const uint32_t tracker = st3_period(note, tracker_c2spd);
        const uint32_t module = st3_period(note, module_c2spd);
        // A period of 0 cannot be compared, and equal periods play the same pitch.
        if (tracker == 0 || module == 0 || tracker == module) continue;
        // A longer period is a lower pitch.
        const double cents = 1200.0 * std::log2(double(tracker) / double(module));
        if (std::fabs(cents) < audible_cents) continue;
        const std::string what =
            format_text("%s: ScreamTracker 3 plays period %u, the module %u (%+.0f cents)",
                        note_name(note).c_str(), tracker, module, cents);
        // Each recorded cell's place is copied, so every cell gets its own report carrying the
        // instrument and the text.
        for (LossPlace place : it->second) {
            place.instrument = i + 1;
            place.what = what;
            found_.add(LossKind::note_pitch_changed, "", std::move(place));
        }
    }
}

void Analysis::equal_step_pitches() {
    for (SoundingNote& sounding : sounding_notes_) {
        // Instruments that pitch gave no rate for, either empty or not reached, are skipped.
        const auto c2spd = tracker_c2spd_.find(sounding.instrument);
        if (c2spd == tracker_c2spd_.end()) continue;
        const double cents = equal_step_cents(sounding.note, c2spd->second);
        if (std::fabs(cents) < equal_step_cents_heard) continue;
        LossPlace& place = sounding.place;
        place.cents = cents;
        // place.what already holds the note's state set where it was gathered ("starts" or "sounds
        // on"), and it is wrapped into the full text here.
        place.what =
            format_text("%s of instrument %d %s: %s plays it %.1f cents %s",
                        note_name(sounding.note).c_str(), sounding.instrument, place.what.c_str(),
                        rules_.tracker, std::fabs(cents), cents > 0 ? "higher" : "lower");
        found_.add(LossKind::equal_step_pitch, "", std::move(place));
    }
}

void Analysis::held_note_drifts() {
    // ScreamTracker 3 plays a period p at 8363 x 1712 / p Hz.
    constexpr double period_hz = 8363.0 * 1712.0;
    for (HeldNote& held : held_notes_) {
        const auto tracker_c2spd = tracker_c2spd_.find(held.instrument);
        const auto module_c2spd = module_c2spd_.find(held.instrument);
        if (tracker_c2spd == tracker_c2spd_.end() || module_c2spd == module_c2spd_.end()) continue;
        const uint32_t tracker = st3_period(held.note, tracker_c2spd->second);
        const uint32_t module = st3_period(held.note, module_c2spd->second);
        if (tracker == 0 || module == 0) continue;
        // Above 0 where the module plays higher (a longer period is a lower pitch); against
        // the tracker that saved the song too where it tunes in equal steps, the further kept.
        double cents = 1200.0 * std::log2(double(tracker) / double(module));
        const char* against = "ScreamTracker 3";
        if (rules_.equal_steps) {
            // saved is the offset against the equal-step tracker. Whichever of the two offsets is
            // larger is reported.
            const double saved = cents - equal_step_cents(held.note, tracker_c2spd->second);
            if (std::fabs(saved) > std::fabs(cents)) {
                cents = saved;
                against = rules_.tracker;
            }
        }
        // A note heard at another pitch is told as such (pitch_changed, note_pitch_changed,
        // equal_step_pitch); this is the note whose pitch nobody hears apart.
        if (std::fabs(cents) >= audible_cents) continue;
        // A sample without a loop drifts only while it sounds.
        const InstrumentSlot& slot = song_.instruments[size_t(held.instrument - 1)];
        double seconds = held.seconds;
        // A sample without a loop sounds for length * module / period_hz seconds. For example,
        // 8363 frames at period 1712 last 1 s, so the drift counts no longer than that.
        if (!slot.loop_on) seconds = std::min(seconds, double(slot.length) * module / period_hz);
        // The drift is the held time times |2^(cents/1200) - 1|. Example: 10 s at 5 cents is about
        // 29 ms.
        const double ms = seconds * 1000.0 * std::fabs(std::exp2(cents / 1200.0) - 1.0);
        if (ms < held_note_drift_heard_ms) continue;
        LossPlace& place = held.place;
        place.what = format_text(
            "%s of instrument %d held %.1f s: the module plays it %.1f cents %s than %s, its "
            "sample %.0f ms %s by the note's end",
            note_name(held.note).c_str(), held.instrument, seconds, std::fabs(cents),
            cents > 0 ? "higher" : "lower", against, ms, cents > 0 ? "ahead" : "behind");
        found_.add(LossKind::held_note_drift, "", std::move(place));
    }
}

// Each note met of an instrument whose period comes to ScreamTracker 3's lowest or below: the
// tracker that saved the song cuts it there.
void Analysis::lowest_periods(int i, uint32_t c2spd) {
    for (auto it = notes_met_.lower_bound({i + 1, 0});
         it != notes_met_.end() && it->first.first == i + 1; ++it) {
        const int note = it->first.second;
        const uint32_t period = st3_period(note, c2spd);
        // Only nonzero periods at or below st3_lowest_period are reported.
        if (period == 0 || period > st3_lowest_period) continue;
        const std::string what = format_text(
            "%s: period %u, ScreamTracker 3 plays it at %u, %s cuts it", note_name(note).c_str(),
            period, st3_lowest_period, rules_.cuts_lowest_period);
        for (LossPlace place : it->second) {
            place.instrument = i + 1;
            place.what = what;
            found_.add(LossKind::lowest_period_cut, "", std::move(place));
        }
    }
}

// A 16-bit sample as the tracker plays it against its high bytes, which the module keeps:
// the ratio of the sample's power to the power of what the high bytes leave out.
void Analysis::sixteen_bit(int i, int64_t position, const InstrumentSlot& slot) {
    // For unsigned samples, XOR 0x80 on the high byte turns each word into a signed value.
    const bool flip = song_.sample_format == s3m_layout::unsigned_samples;
    double signal = 0, noise = 0;
    // The data is read in 16 KiB chunks, so a large sample is never loaded whole.
    std::vector<uint8_t> chunk(16384);
    const int64_t bytes = 2 * int64_t(slot.length);
    for (int64_t done = 0; done < bytes;) {
        const size_t n = size_t(std::min<int64_t>(bytes - done, int64_t(chunk.size())));
        const size_t got = raw_.source.read_at(position + done, chunk.data(), n);
        for (size_t k = 0; k + 1 < got; k += 2) {
            // Words are little-endian: the low byte comes first.
            const int value = int16_t(uint16_t(chunk[k] | (chunk[k + 1] ^ (flip ? 0x80 : 0)) << 8));
            // kept is the high byte alone, scaled back. Example: 0x1234 (4660) keeps 4608, so the
            // lost part is 52.
            const int kept = (value >> 8) * 256;
            signal += double(value) * value;
            noise += double(value - kept) * (value - kept);
        }
        // A short read means the file ended, so the walk stops with what was read.
        if (got < n) break;
        done += int64_t(n);
    }
    // No lost low bits gives 1e9 dB, so the sample is reported as plain sample_16bit. The max with
    // 1.0 keeps the log from seeing 0.
    const double db = noise == 0 ? 1e9 : 10.0 * std::log10(std::max(signal, 1.0) / noise);
    // Every unpacked 16-bit sample is reported under exactly one of the two kinds, chosen by
    // quiet_sample_db.
    if (db < quiet_sample_db) {
        found_.add(LossKind::sample_16bit_quiet, "",
                   instrument_place(i, signal == 0 ? std::string("silent")
                                                   : format_text("%.0f dB of signal over the "
                                                                 "lost low bytes",
                                                                 db)));
    } else {
        found_.add(LossKind::sample_16bit, "", instrument_place(i, ""));
    }
}

}  // namespace s3m2qrn::loss_analysis
