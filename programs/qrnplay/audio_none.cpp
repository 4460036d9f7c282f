// A build without a sound device (the page's WebAssembly, where the browser plays the
// samples itself): live playback says so, as it does on a machine whose device cannot open.
#include "programs/qrnplay/audio.h"

namespace s3m2qrn {

std::unique_ptr<AudioOutput> open_audio(const AudioRequest&, AudioFeed&, std::string& error) {
    error = "this build of qrnplay has no sound device";
    return nullptr;
}

}  // namespace s3m2qrn
