// qrninfo's reports for programs: the same facts as the text, numbered as the file stores them
// (channels, patterns, rows and orders from 0; instruments from 1). The keys are documented in
// qrninfo(1) and stay as they are.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "convert/losses.h"
#include "qrn/reader.h"

namespace s3m2qrn {

nlohmann::ordered_json module_json(const QrnModule& module);
// The groups and totals of a report that converts; nothing for a refused one.
nlohmann::ordered_json losses_json(const LossReport& report);

}  // namespace s3m2qrn
