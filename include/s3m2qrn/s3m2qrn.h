// s3m2qrn library: converts ScreamTracker 3 modules (.s3m) into Quarnel modules (.qrn) inside
// the calling program, with the same checks, console text and exit codes as the s3m2qrn
// command (see s3m2qrn(1)). Link the static library libs3m2qrn.a; C++20.
//
//   std::vector<std::uint8_t> qrn;
//   s3m2qrn::Conversion c = s3m2qrn::convert_data(s3m_bytes, qrn);
//   if (c.exit_code != 0) std::fputs(c.console.c_str(), stderr);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace s3m2qrn {

// How a conversion ended.
struct Conversion {
    // The exit code the command would end with: 0 converted, 1 bad arguments, 2 source
    // unreadable, 3 source not a valid S3M module, 4 destination cannot be created or written,
    // 5 song does not fit the Quarnel format, 10 out of memory.
    int exit_code = 0;
    // Everything the command would print on standard output, progress and error message
    // included.
    std::string console;
    // What the command would print on standard error: for a refused song, the reason and what
    // to do about it, one line each, beginning "s3m2qrn: ". Empty when it converted.
    std::string hints;
};

// Converts the file `source_path` into `destination_path` exactly like the command
// `s3m2qrn -maxinstr <max_instruments> <source_path> [<destination_path>]`: with an empty
// destination the destination is derived from the source (its ".s3m" ending becomes ".qrn");
// `max_instruments` must lie in 1..128. The console text starts with the command's banner.
// The destination is refused when it is the source, an S3M file (its name ends in ".s3m") or
// the process's standard output. It is replaced only once the new module is complete: a
// failed conversion leaves an existing destination as it was and no new file behind. (The
// library installs no signal handlers: s3m2qrn's removal of the temporary file on SIGINT and
// the like is the program's, not the library's.)
Conversion convert_file(const std::string& source_path, const std::string& destination_path = {},
                        int max_instruments = 48);

// Converts the bytes of an S3M module into the bytes of a Quarnel module without touching any
// file. The console text is the command's from "Processing file" on (no banner), naming the
// module "song.s3m" and the output "song.qrn". `output` holds the module when the exit code
// is 0 and is empty otherwise.
Conversion convert_data(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& output,
                        int max_instruments = 48);

}  // namespace s3m2qrn
