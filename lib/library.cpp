// The public library interface over the conversion run.
#include "s3m2qrn/s3m2qrn.h"

#include "convert/file_conversion.h"
#include "convert/run.h"

namespace s3m2qrn {

// Fills a FileConversion from the arguments. An empty destination leaves its destination_path as
// FileConversion sets it, so the run picks the destination itself. The run's console and hints are
// moved into the result.
Conversion convert_file(const std::string& source_path, const std::string& destination_path,
                        int max_instruments) {
    FileConversion conversion;
    conversion.source_path = source_path;
    if (!destination_path.empty()) conversion.destination_path = destination_path;
    conversion.max_instruments = max_instruments;
    RunResult run = run_file_conversion(conversion);
    return {run.exit_code, std::move(run.console), std::move(run.hints)};
}

Conversion convert_data(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& output,
                        int max_instruments) {
    // Cleared first, so whatever the caller's vector held is dropped before the run writes into
    // it.
    output.clear();
    RunResult run = convert_bytes(source, output, max_instruments);
    return {run.exit_code, std::move(run.console), std::move(run.hints)};
}

}  // namespace s3m2qrn
