// Every way a run can end other than success, with its console message and exit code.
#pragma once

#include <string>

namespace s3m2qrn {

enum class Failure {
    none,
    bad_parameters_count,
    invalid_maxinstr,
    source_not_s3m,
    identical_paths,
    destination_is_s3m,
    destination_is_console,
    unknown_option,
    two_songs_one_module,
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
    // Printed as it stands, blank line included; a "%s" in it stands for the one detail the
    // message names (the argument, the module path), written by fail().
    const char* message;
    int exit_code;
    // What the "%s" is called where the message is documented; null without one.
    const char* detail_name = nullptr;
};

FailureText failure_text(Failure failure);

// The failure's message as printed, `detail` in place of its "%s".
std::string failure_message(Failure failure, const std::string& detail = {});

}  // namespace s3m2qrn
