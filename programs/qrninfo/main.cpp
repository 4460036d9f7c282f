// qrninfo: shows and validates a Quarnel module, or lists what converting an S3M song loses.
#include <cstdio>
#include <string>
#include <vector>

#include "programs/qrninfo/qrninfo.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    s3m2qrn::QrninfoRun run = s3m2qrn::run_qrninfo(args, QRNINFO_VERSION);
    std::fwrite(run.out.data(), 1, run.out.size(), stdout);
    std::fwrite(run.err.data(), 1, run.err.size(), stderr);
    return run.exit_code;
}
