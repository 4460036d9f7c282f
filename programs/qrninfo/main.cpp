// qrninfo: shows and validates Quarnel modules, or lists what converting S3M songs loses.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/utf8_console.h"
#include "core/version.h"
#include "programs/qrninfo/qrninfo.h"

int main(int argc, char** argv) {
    s3m2qrn::Utf8Console utf8_console;  // song names print as they are on a Windows console
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        s3m2qrn::QrninfoRun run = s3m2qrn::run_qrninfo(args, s3m2qrn::version);
        std::fwrite(run.out.data(), 1, run.out.size(), stdout);
        std::fwrite(run.err.data(), 1, run.err.size(), stderr);
        return run.exit_code;
    } catch (const std::bad_alloc&) {
        // Each file's own shortage is reported with its name; this is memory running out
        // outside any one file (the arguments, the joined output).
        std::fputs("qrninfo: out of memory\n", stderr);
        return s3m2qrn::qrninfo_exit::unreadable;
    }
}
