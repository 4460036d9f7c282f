/*
 * Gathers from an S3M header the facts behind a refusal for instrument count and words them as one
 * hint. instrument_count_facts reads the header with a throwaway console and ignores its result.
 * It then walks the instrument parapointers to find the last slot holding a sample of 4 or more.
 * instrument_count_hint builds the sentence from those facts alone.
 */
#include "convert/hints.h"

#include <memory>

#include "core/song.h"
#include "core/text.h"
#include "s3m/layout.h"
#include "s3m/reader.h"

namespace s3m2qrn {

InstrumentCountFacts instrument_count_facts(Source& source, int max_instruments) {
    InstrumentCountFacts facts;
    facts.limit = max_instruments;

    // The header step itself finds where the instrument parapointers begin.
    auto song = std::make_unique<Song>();
    SourceReader reader(source);
    Console discarded;
    HeaderInfo info;
    (void)read_s3m_header(reader, *song, max_instruments, discarded, info);
    facts.declared = song->instrument_count;

    namespace instrument = s3m_layout::instrument;
    for (int i = 0; i < facts.declared; ++i) {
        // Each parapointer is 2 bytes and counts paragraphs. The header offset is the parapointer
        // times s3m_layout::paragraph.
        reader.seek(info.instrument_table + 2 * i);
        const int64_t header = int64_t(reader.u16()) * s3m_layout::paragraph;
        reader.seek(header + instrument::type);
        if (reader.u8() != s3m_layout::sample_type) continue;
        reader.seek(header + instrument::length);
        // Shorter samples are dropped by the reader, as if the slot were empty.
        if (reader.s32() >= 4) facts.last_with_sample = i + 1;
    }
    return facts;
}

std::string instrument_count_hint(const InstrumentCountFacts& f) {
    if (f.declared < 1) {
        return "the song declares no instruments; a module needs at least 1, so no -maxinstr "
               "value converts it";
    }
    // Above instrument_slots no -maxinstr value helps, so the sentence says so instead of naming a
    // value.
    const bool convertible = f.declared <= instrument_slots;
    std::string text =
        convertible ? format_text(
                          "the song declares %d instrument slots, more than the limit of %d in "
                          "force: convert it with -maxinstr %d",
                          f.declared, f.limit, f.declared)
                    : format_text(
                          "the song declares %d instrument slots, more than the %d that "
                          "-maxinstr allows, so no -maxinstr value converts it",
                          f.declared, instrument_slots);
    if (f.last_with_sample == 0) return text + "; none of them holds a sample";
    text += format_text("; the last one that holds a sample is instrument %d", f.last_with_sample);
    // Empty slots at the end cost nothing to remove in the tracker.
    if (f.last_with_sample < f.declared && f.last_with_sample <= instrument_slots) {
        text += convertible ? ", so removing the empty slots after it in the tracker works too"
                            : ": remove the empty slots after it in the tracker";
    }
    return text;
}

std::string instrument_count_hint(Source& source, int max_instruments) {
    return instrument_count_hint(instrument_count_facts(source, max_instruments));
}

}  // namespace s3m2qrn
