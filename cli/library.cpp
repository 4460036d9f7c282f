// The public library interface over the in-process run of the driver.
#include "s3m2qrn/s3m2qrn.h"

#include "cli/driver.h"

namespace s3m2qrn {

Conversion convert_file(const std::string& source_path, const std::string& destination_path,
                        int max_instruments) {
    // The option is always given, so the source path is never taken for the option itself.
    std::vector<std::string> args = {"-maxinstr", std::to_string(max_instruments), source_path};
    if (!destination_path.empty()) args.push_back(destination_path);
    RunResult run = run_command_line(args);
    return {run.exit_code, std::move(run.console)};
}

Conversion convert_data(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& output,
                        int max_instruments) {
    output.clear();
    RunResult run = convert_bytes(source, output, max_instruments);
    return {run.exit_code, std::move(run.console)};
}

}  // namespace s3m2qrn
