// s3m2qrn: converts one ScreamTracker 3 module into a Quarnel module.
#include <cstdio>
#include <string>
#include <vector>

#include "convert/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return s3m2qrn::run_command_line(args, stdout).exit_code;
}
