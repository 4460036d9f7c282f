#include "convert/run.h"

#include "qrn/writer.h"

namespace s3m2qrn {

SongReading read_song(Source& source, Song& song, int max_instruments, Console& console) {
    SongReading reading;
    SourceReader reader(source);
    reading.failure = read_s3m_header(reader, song, max_instruments, console, reading.header);
    if (reading.failure == Failure::none) {
        reading.failure = read_s3m_instruments(reader, reading.header.source_size, song, console);
    }
    // Grids are kept only when the output can hold their pattern table: otherwise the writer
    // refuses the song and no grid is ever written.
    if (reading.failure == Failure::none) {
        reading.failure = read_s3m_patterns(reader, song, console, pattern_table_fits(song));
    }
    if (reading.failure == Failure::none) {
        read_s3m_panning(reader, reading.header.default_pan, song);
    }
    // A read that failed may have made any step go wrong: that, not the step's verdict, is
    // what the run reports.
    if (source.failed()) reading.failure = Failure::cant_read_source;
    return reading;
}

int fail(Console& console, Failure failure) {
    FailureText text = failure_text(failure);
    console.print("%s", text.message);
    return text.exit_code;
}

// The source is let go once it has been read, before the destination is created.
int convert(Console& console, std::unique_ptr<Source> source, const std::string& destination_path,
            int max_instruments, std::vector<uint8_t>* into_memory) {
    auto song = std::make_unique<Song>();
    Failure failure = read_song(*source, *song, max_instruments, console).failure;
    source.reset();
    if (failure == Failure::none) {
        failure = write_module(*song, destination_path, console, into_memory);
    }
    song.reset();
    if (failure != Failure::none) return fail(console, failure);

    console.print("All successfully done!\n\n");
    return 0;
}

RunResult convert_bytes(std::span<const uint8_t> source, std::vector<uint8_t>& output,
                        int max_instruments, const std::string& source_path,
                        const std::string& destination_path) {
    Console console;
    if (max_instruments < 1 || max_instruments > instrument_slots) {
        return {fail(console, Failure::invalid_maxinstr), std::move(console.text)};
    }
    console.print("Processing file \"%s\":\n", source_path.c_str());
    int code = convert(console, std::make_unique<MemorySource>(source), destination_path,
                       max_instruments, &output);
    if (code != 0) output.clear();
    return {code, std::move(console.text)};
}

}  // namespace s3m2qrn
