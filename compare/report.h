// The comparison for people: whose rules the tracker played by, one line per difference with
// what explains it on the next, a summary, and the count of what explains them.
#pragma once

#include <string>

#include "compare/compare.h"

namespace s3m2qrn {

// One difference in words, as its line says it (without the line's end).
std::string divergence_text(const Divergence& d);

std::string compare_report(const CompareResult& result, const std::string& song_name);

}  // namespace s3m2qrn
