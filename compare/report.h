// The comparison for people: whose rules the tracker played by, one line per difference, and a
// summary.
#pragma once

#include <string>

#include "compare/compare.h"

namespace s3m2qrn {

std::string compare_report(const CompareResult& result, const std::string& song_name);

}  // namespace s3m2qrn
