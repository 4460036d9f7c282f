// The sound device through SDL2, everywhere but Windows (whose build has no SDL2 to link;
// CMake picks this file or audio_windows.cpp).
// SDL's drivers are picked as SDL picks them: SDL_AUDIODRIVER chooses one (the tests use
// "disk", which writes what it is given to SDL_DISKAUDIOFILE, and "dummy").

#include <SDL2/SDL.h>

#include <algorithm>

#include "programs/qrnplay/audio.h"

namespace s3m2qrn {

namespace {

// SDL's audio subsystem for the life of the device: initialised with the device, quit after
// it is closed.
class SdlAudio final : public AudioOutput {
public:
    SdlAudio(SDL_AudioDeviceID device, uint32_t frames) : device_(device), frames_(frames) {}
    ~SdlAudio() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void start() override { SDL_PauseAudioDevice(device_, 0); }
    uint32_t buffer_frames() const override { return frames_; }
    std::string failure() override {
        if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED) return "";
        const char* why = SDL_GetError();
        return std::string("the sound device stopped") +
               (why && *why ? std::string(": ") + why : "");
    }
    std::string system_name() const override {
        const char* driver = SDL_GetCurrentAudioDriver();
        return std::string("SDL (") + (driver ? driver : "no driver") + ")";
    }

private:
    SDL_AudioDeviceID device_;
    uint32_t frames_;
};

// SDL's callback: the feed does all of it.
void SDLCALL callback(void* feed, Uint8* stream, int bytes) {
    auto* f = static_cast<AudioFeed*>(feed);
    const size_t frames = size_t(bytes) / (sizeof(int16_t) * size_t(f->ring.channels()));
    f->fill(reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace

std::unique_ptr<AudioOutput> open_audio(const AudioRequest& request, AudioFeed& feed,
                                        std::string& error) {
    // SIGINT and SIGTERM stay qrnplay's: SDL would otherwise turn them into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("SDL: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = int(request.rate);
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(request.channels);
    want.samples = Uint16(std::min<uint32_t>(request.buffer_frames, 32768));
    want.callback = callback;
    want.userdata = &feed;
    SDL_AudioSpec got{};
    // Everything stays as asked: SDL converts and rebuffers when the device differs. (Letting
    // the buffer size change makes SDL 2.26's dummy driver hand the callback a buffer larger
    // than it allocated.)
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        request.device.empty() ? nullptr : request.device.c_str(), 0, &want, &got, 0);
    if (device == 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        error = std::string("SDL (") + (driver ? driver : "no driver") + "): " + SDL_GetError();
        if (!request.device.empty()) {
            error += "; the devices are:";
            const int n = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < n; ++i) {
                const char* name = SDL_GetAudioDeviceName(i, 0);
                error += std::string(" \"") + (name ? name : "") + "\"";
            }
            if (n <= 0) error += " (none named)";
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlAudio>(device, got.samples);
}

}  // namespace s3m2qrn
