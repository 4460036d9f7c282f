// s3m2qrn: converts ScreamTracker 3 modules into Quarnel modules.
#include <cstdio>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "core/utf8_console.h"
#include "programs/s3m2qrn/command_line.h"

int main(int argc, char** argv) {
    // Song names print as they are on a Windows console.
    s3m2qrn::Utf8Console utf8_console;
    // An interrupted run leaves no temporary file and ends by its signal, as shells and make
    // expect.
    s3m2qrn::remove_partial_output_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return s3m2qrn::run_command_line(args, stdout, stderr).exit_code;
}
