// libopenmpt as the reference player. It is loaded at run time, and only for a comparison, so
// that qrnplay runs where it is not installed; it plays linear interpolation, no volume
// ramping, full stereo separation, as a tracker does.
#pragma once

#include <memory>
#include <string>

#include "compare/reference_player.h"

namespace s3m2qrn {

// Loads the shared library; null with `why` filled when it is not installed or lacks what a
// comparison needs (and always on Windows, where the comparison is not available).
std::unique_ptr<ReferencePlayer> load_openmpt(std::string& why);

}  // namespace s3m2qrn
