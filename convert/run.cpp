/*
 * Runs one conversion. read_song runs the S3M reading steps into a Song. convert_source adds hints
 * for a failure, then writes the module through the plain or the trimmed writer, and prints the
 * outcome. convert and convert_bytes turn the failure into an exit code; convert_bytes reads from
 * memory and collects the console text and hints. Hints for a reading failure are made before the
 * source is released, because some of them read from it.
 */
#include "convert/run.h"

#include "convert/hints.h"
#include "convert/trim.h"
#include "convert/writer.h"
#include "core/text.h"
#include "qrn/layout.h"
#include "s3m/layout.h"

namespace s3m2qrn {

// Each step runs only when every earlier step succeeded, so a failed header never leads to reading
// instruments or patterns.
SongReading read_song(Source& source, Song& song, int max_instruments, Console& console) {
    SongReading reading;
    SourceReader reader(source);
    reading.failure = read_s3m_header(reader, song, max_instruments, console, reading.header);
    if (reading.failure == Failure::none) {
        // The instruments are read against the source size the header step recorded.
        reading.failure = read_s3m_instruments(reader, reading.header.source_size, song, console);
    }
    // Grids are kept only when the output can hold their pattern table: otherwise the writer
    // refuses the song and no grid is ever written.
    if (reading.failure == Failure::none) {
        reading.failure = read_s3m_patterns(reader, song, console, pattern_table_fits(song));
    }
    if (reading.failure == Failure::none) {
        // Reading the panning gives no failure; only the source's own read state can still fail
        // the run after it.
        read_s3m_panning(reader, reading.header.default_pan, song);
    }
    // A read that failed may have made any step go wrong: that, not the step's verdict, is
    // what the run reports.
    if (source.failed()) reading.failure = Failure::cant_read_source;
    return reading;
}

// The message is printed before release_hints, so the hints follow the line they explain.
int fail(Console& console, Failure failure, const std::string& detail) {
    console.print("%s", failure_message(failure, detail).c_str());
    console.release_hints();
    return failure_text(failure).exit_code;
}

namespace {

// What the four bytes where the signature belongs hold.
void explain_signature(Source& source, Console& console) {
    const int64_t at = s3m_layout::header::signature;
    // With fewer than four bytes at the signature's offset nothing is read and the hint gives the
    // file's size instead.
    if (source.size() < at + 4) {
        console.hint(
            "the file is %lld bytes long, too short for the signature \"SCRM\" at offset "
            "%lld: it is not a ScreamTracker 3 module",
            static_cast<long long>(source.size()), static_cast<long long>(at));
        return;
    }
    // Zeroed so the bytes stay defined even when read_at fills fewer than four; a fifth zero
    // follows them.
    uint8_t found[5] = {};
    source.read_at(at, found, 4);
    console.hint(
        "the signature at offset %lld holds %02X %02X %02X %02X (\"%s\"), not \"SCRM\": "
        "it is not a ScreamTracker 3 module",
        static_cast<long long>(at), found[0], found[1], found[2], found[3],
        printable_text(found, 4).c_str());
}

// The first instrument whose sample or loop the output cannot hold.
void explain_sample_too_long(const Song& song, Console& console) {
    const int32_t limit = max_sample_length;
    // Bounded by both the song's count and instrument_slots, whichever is smaller.
    for (int i = 0; i < song.instrument_count && i < instrument_slots; ++i) {
        const InstrumentSlot& slot = song.instruments[i];
        // Taken in 64 bits so the difference of two 32-bit fields cannot overflow; a loop end
        // below its start gives a negative length, which never passes the limit.
        const int64_t loop_length = int64_t(slot.loop_end) - slot.loop_begin;
        // Only the first instrument that goes past the limit is hinted. Its length is checked
        // before its loop, and the loop only when it is on.
        if (slot.length > limit) {
            console.hint(
                "instrument %d holds %d samples, more than the 16,777,215 a Quarnel "
                "sample can hold",
                i + 1, slot.length);
            return;
        }
        if (slot.loop_on && (slot.loop_begin > limit || loop_length > limit)) {
            console.hint(
                "instrument %d has a loop from sample %d, %lld samples long, beyond the "
                "16,777,215 a Quarnel loop can hold",
                i + 1, slot.loop_begin, static_cast<long long>(loop_length));
            return;
        }
    }
}

void explain_too_many_patterns(const Song& song, Console& console) {
    // The limit depends on the channel and instrument counts, so the hint gives this song's own
    // maximum.
    console.hint(
        "the song has %d patterns; with its %d channels and %d instruments a Quarnel "
        "module holds at most %d",
        song.pattern_count, song.channel_count, song.instrument_count,
        qrn_layout::patterns_that_fit(song.channel_count, song.instrument_count));
}

// Hints for a failure of the reading steps, made while the source is still open.
void explain_reading(Failure failure, Source& source, const Song& song, int max_instruments,
                     Console& console) {
    // Only these four failures get hints here; any other reading failure is reported by its
    // message alone.
    switch (failure) {
        case Failure::cant_read_source:
            console.hint(
                "the source could not be read to its end: a read failed, or the file "
                "shrank while it was read");
            break;
        case Failure::not_scream_tracker:
            explain_signature(source, console);
            break;
        case Failure::too_many_instruments:
            console.hint("%s", instrument_count_hint(source, max_instruments).c_str());
            break;
        case Failure::sample_too_long:
            explain_sample_too_long(song, console);
            break;
        default:
            break;
    }
}

}  // namespace

// The source is let go once it has been read, before the destination is created.
Failure convert_source(Console& console, std::unique_ptr<Source> source,
                       const std::string& destination_path, int max_instruments,
                       std::vector<uint8_t>* into_memory, bool trim) {
    auto song = std::make_unique<Song>();
    Failure failure = read_song(*source, *song, max_instruments, console).failure;
    if (failure != Failure::none) {
        // This must come before source.reset(), since explaining the signature or the instrument
        // count reads from the source.
        explain_reading(failure, *source, *song, max_instruments, console);
    }
    source.reset();
    if (failure == Failure::none) {
        // trim picks the writer; both write to the path, or into into_memory when it is set.
        failure = trim ? write_trimmed_module(*song, destination_path, console, into_memory)
                       : write_module(*song, destination_path, console, into_memory);
        // Of the writer's failures, only these two get hints, made before fail prints and releases
        // them.
        if (failure == Failure::too_many_patterns) explain_too_many_patterns(*song, console);
        if (failure == Failure::sample_too_long) explain_sample_too_long(*song, console);
    }
    song.reset();
    if (failure != Failure::none) {
        // fail's exit code is dropped here; convert derives it again from the Failure through
        // failure_text.
        fail(console, failure);
        return failure;
    }
    console.print("All successfully done!\n\n");
    return Failure::none;
}

int convert(Console& console, std::unique_ptr<Source> source, const std::string& destination_path,
            int max_instruments, std::vector<uint8_t>* into_memory, bool trim) {
    Failure failure = convert_source(console, std::move(source), destination_path, max_instruments,
                                     into_memory, trim);
    return failure_text(failure).exit_code;
}

RunResult convert_bytes(std::span<const uint8_t> source, std::vector<uint8_t>& output,
                        int max_instruments, const std::string& source_path,
                        const std::string& destination_path, bool trim) {
    Console console(converter_name);
    // Checked before anything is printed, so a bad limit gives only the failure's message and
    // hints.
    if (!valid_max_instruments(max_instruments)) {
        int code = fail(console, Failure::invalid_maxinstr);
        return {code, std::move(console.text), std::move(console.hints)};
    }
    console.print("Processing file \"%s\":\n", source_path.c_str());
    int code = convert(console, std::make_unique<MemorySource>(source), destination_path,
                       max_instruments, &output, trim);
    // On any nonzero exit code the output is emptied, so a module written only in part never
    // reaches the caller.
    if (code != 0) output.clear();
    return {code, std::move(console.text), std::move(console.hints)};
}

}  // namespace s3m2qrn
