// libopenmpt as the reference player. It is loaded at run time, and only for a comparison, so
// that qrnplay runs where it is not installed; it plays linear interpolation, no volume
// ramping, full stereo separation, as a tracker does.
#pragma once

#include <memory>
#include <string>

#include "compare/reference_player.h"

namespace s3m2qrn {

// How libopenmpt is set to play for a comparison, the system's library and the page's browser
// build alike: as a tracker plays, with linear interpolation, no volume ramping and full stereo
// separation. Values of openmpt_module_set_render_param, keys and values.
struct OpenmptRenderParam {
    int key;
    int value;
};
constexpr int openmpt_stereo_separation_percent = 2;
constexpr int openmpt_interpolation_filter_length = 3;
constexpr int openmpt_volume_ramping_strength = 4;
constexpr OpenmptRenderParam openmpt_tracker_params[] = {
    {openmpt_interpolation_filter_length, 2},
    {openmpt_volume_ramping_strength, 0},
    {openmpt_stereo_separation_percent, 100},
};

// Loads the shared library; null with `why` filled when it is not installed or lacks what a
// comparison needs (and always on Windows, where the comparison is not available).
std::unique_ptr<ReferencePlayer> load_openmpt(std::string& why);

}  // namespace s3m2qrn
