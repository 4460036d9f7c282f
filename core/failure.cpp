/*
 * Maps each Failure to the message printed for it and the exit code of the run. Exit codes group
 * failures by kind: 1 for command-line and path problems, 2 for a source that cannot be read, and
 * 3 for a source whose contents are invalid. Code 4 is for an output that cannot be created or
 * written, 5 for a song the output layout cannot hold, and 10 for memory. failure_message puts a
 * caller's detail in place of the "%s" that two of the messages carry.
 */
#include "core/failure.h"

namespace s3m2qrn {

FailureText failure_text(Failure failure) {
    switch (failure) {
        case Failure::none:
            // No message and exit code 0, so a successful run prints nothing extra.
            return {"", 0};
        case Failure::bad_parameters_count:
            return {"Error - bad parameters count!\n\n", 1};
        // Nothing was converted, so a build script must see a failure.
        case Failure::invalid_maxinstr:
            return {"Error - invalid \"-maxinstr\" value!\n\n", 1};
        case Failure::source_not_s3m:
            return {"Error - source is not S3M!\n\n", 1};
        case Failure::identical_paths:
            return {"Error - source and destination paths can't be identical!\n\n", 1};
        case Failure::destination_is_s3m:
            return {"Error - destination can't be an S3M file!\n\n", 1};
        case Failure::destination_is_console:
            return {"Error - destination is the console output!\n\n", 1};
        case Failure::unknown_option:
            return {"Error - unknown option \"%s\"!\n\n", 1, "ARG"};
        case Failure::two_songs_one_module:
            return {"Error - two songs would write \"%s\"!\n\n", 1, "DIR/NAME.qrn"};
        case Failure::cant_read_source:
            return {"Error - can't read source file!\n\n", 2};
        case Failure::not_scream_tracker:
            return {"Error - not scream tracker 3!\n\n", 3};
        case Failure::channel_count:
            return {"Error - invalid data in source (channel count)!\n\n", 3};
        case Failure::too_many_orders:
            return {"Error - invalid data in source (to much orders)!\n\n", 3};
        case Failure::too_many_instruments:
            return {"Error - invalid data in source (to much instruments)!\n\n", 3};
        case Failure::invalid_pattern_data:
            return {"Error - invalid data in source (invalid pattern data)!\n\n", 3};
        case Failure::cant_create_output:
            return {"Error - can't create output file!\n\n", 4};
        case Failure::cant_write_output:
            return {"Error - can't write output file!\n\n", 4};
        case Failure::too_many_patterns:
            return {"Error - too many patterns for output format!\n\n", 5};
        case Failure::sample_too_long:
            return {"Error - sample too long for output format!\n\n", 5};
        case Failure::memory:
            return {"Error - memory allocation failed!\n\n", 10};
    }
    // Reached only for a value outside the listed enumerators, which is then treated like none.
    return {"", 0};
}

std::string failure_message(Failure failure, const std::string& detail) {
    std::string message = failure_text(failure).message;
    // Only the first "%s" is replaced; a message without one comes back unchanged and ignores
    // detail. For example, unknown_option with "-x" gives Error - unknown option "-x"! followed by
    // the blank line.
    if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, detail);
    return message;
}

}  // namespace s3m2qrn
