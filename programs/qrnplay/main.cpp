// qrnplay: plays a Quarnel module through the sound device, or renders it into a WAV file.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define QRNPLAY_ISATTY(f) _isatty(_fileno(f))
#else
#include <unistd.h>
#define QRNPLAY_ISATTY(f) isatty(fileno(f))
#endif

#include "core/output_file.h"
#include "core/utf8_console.h"
#include "core/version.h"
#include "programs/qrnplay/qrnplay.h"

int main(int argc, char** argv) {
    // Song names print as they are on a Windows console.
    s3m2qrn::Utf8Console utf8_console;
    // An interrupted render leaves no temporary file and ends by its signal.
    s3m2qrn::remove_partial_output_on_signals();
    std::vector<std::string> args(argv + 1, argv + argc);
    // Progress only where someone watches it.
    std::FILE* progress = QRNPLAY_ISATTY(stderr) ? stderr : nullptr;
    const s3m2qrn::QrnplayRequest request = s3m2qrn::parse_qrnplay(args, s3m2qrn::version);
    const s3m2qrn::QrnplayRun run = s3m2qrn::run_request(request, {progress, stdout, stderr});
    std::fwrite(run.out.data(), 1, run.out.size(), stdout);
    std::fwrite(run.err.data(), 1, run.err.size(), stderr);
    return run.exit_code;
}
