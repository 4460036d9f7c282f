// Every way a run can end other than success, with its console message and exit code.
#pragma once

namespace s3m2qrn {

enum class Failure {
    none,
    bad_parameters_count,
    invalid_maxinstr,
    source_not_s3m,
    identical_paths,
    cant_read_source,
    not_scream_tracker,
    channel_count,
    too_many_orders,
    too_many_instruments,
    memory,
    invalid_pattern_data,
    cant_create_output,
    cant_write_output,
    too_many_patterns,
    sample_too_long,
};

struct FailureText {
    const char* message;  // printed as it stands, blank line included
    int exit_code;
};

FailureText failure_text(Failure failure);

}  // namespace s3m2qrn
