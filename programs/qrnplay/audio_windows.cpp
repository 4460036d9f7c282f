// The sound device on Windows: the system's waveOut API. The device buffer is split into four
// blocks; a thread of its own, woken by the device each time a block has been played, refills
// that block from the ring and queues it again. It does what SDL's callback does and no more.

// mmsystem.h needs windows.h first.
#include <windows.h>
// (apart, so that sorting keeps the order)
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "programs/qrnplay/audio.h"

namespace s3m2qrn {

namespace {

// The device buffer is split into this many blocks, so one can be refilled while the others play.
constexpr int block_count = 4;

// Falls back to the numeric code when the system has no text for it.
std::string wave_error(MMRESULT result) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR)
        return "error " + std::to_string(result);
    return text;
}

// Owns the waveOut handle and the event the device signals. The blocks are prepared once, in the
// constructor, and are refilled and requeued by the feeder thread that start() launches.
class WaveOut final : public AudioOutput {
public:
    WaveOut(HWAVEOUT wave, HANDLE event, AudioFeed& feed, uint32_t block_frames)
        : wave_(wave), event_(event), feed_(feed), block_frames_(block_frames) {
        // A block holds block_frames frames of interleaved 16-bit values, one per channel.
        const size_t values = size_t(block_frames) * size_t(feed.ring.channels());
        for (int b = 0; b < block_count; ++b) {
            data_[b].assign(values, 0);
            WAVEHDR& h = headers_[b];
            h = WAVEHDR{};
            h.lpData = reinterpret_cast<LPSTR>(data_[b].data());
            h.dwBufferLength = DWORD(values * sizeof(int16_t));
            waveOutPrepareHeader(wave_, &h, sizeof h);
        }
    }
    // The stop flag and the event must wake the feeder and let it end before the join.
    // waveOutReset then takes back the queued blocks, which must happen before they can be
    // unprepared and the device closed.
    ~WaveOut() override {
        stopping_.store(true);
        SetEvent(event_);
        if (feeder_.joinable()) feeder_.join();
        waveOutReset(wave_);
        for (WAVEHDR& h : headers_) waveOutUnprepareHeader(wave_, &h, sizeof h);
        waveOutClose(wave_);
        CloseHandle(event_);
    }
    void start() override {
        feeder_ = std::thread([this] { feed(); });
    }
    // Reports the four blocks together: e.g. 4 × 1102 = 4408 frames.
    uint32_t buffer_frames() const override { return block_frames_ * block_count; }
    // The atomic flag is checked without the lock. The string is read under the mutex because the
    // feeder thread writes it.
    std::string failure() override {
        if (!failed_.load()) return "";
        std::lock_guard<std::mutex> lock(failure_mutex_);
        return failure_;
    }
    std::string system_name() const override { return "waveOut"; }

private:
    // Queues every block once, then each again as the device gives it back.
    void feed() {
        for (WAVEHDR& h : headers_) {
            if (!queue(h)) return;
        }
        while (!stopping_.load()) {
            // The 100 ms timeout lets the loop notice stopping_ even when the device signals
            // nothing.
            WaitForSingleObject(event_, 100);
            for (WAVEHDR& h : headers_) {
                // The device sets WHDR_DONE on a block once it has played it; only such blocks are
                // refilled, and only while not stopping.
                if ((h.dwFlags & WHDR_DONE) != 0 && !stopping_.load() && !queue(h)) return;
            }
        }
    }
    bool queue(WAVEHDR& h) {
        feed_.fill(reinterpret_cast<int16_t*>(h.lpData), block_frames_);
        // Clearing the flag means the loop will not pick this block again until the device has
        // played it once more.
        h.dwFlags &= ~DWORD(WHDR_DONE);
        const MMRESULT result = waveOutWrite(wave_, &h, sizeof h);
        if (result == MMSYSERR_NOERROR) return true;
        std::lock_guard<std::mutex> lock(failure_mutex_);
        failure_ = "the sound device stopped: " + wave_error(result);
        // The flag is set after the message, under the lock, so a caller who sees failed_ true
        // finds the message already written.
        failed_.store(true);
        return false;
    }

    HWAVEOUT wave_;
    HANDLE event_;
    AudioFeed& feed_;
    uint32_t block_frames_;
    std::vector<int16_t> data_[block_count];
    WAVEHDR headers_[block_count];
    std::thread feeder_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::mutex failure_mutex_;
    std::string failure_;
};

// The device named `name` (as its capabilities name it), or WAVE_MAPPER for the default.
bool find_device(const std::string& name, UINT& id, std::string& error) {
    // An empty name keeps WAVE_MAPPER. Otherwise the name must equal a device's capability name
    // exactly, and on no match the error lists every name that was read.
    id = WAVE_MAPPER;
    if (name.empty()) return true;
    const UINT n = waveOutGetNumDevs();
    std::string names;
    for (UINT d = 0; d < n; ++d) {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        if (name == caps.szPname) {
            id = d;
            return true;
        }
        names += std::string(" \"") + caps.szPname + "\"";
    }
    error = "waveOut: no device \"" + name +
            "\"; the devices are:" + (names.empty() ? std::string(" (none)") : names);
    return false;
}

}  // namespace

std::unique_ptr<AudioOutput> open_audio(const AudioRequest& request, AudioFeed& feed,
                                        std::string& error) {
    UINT id = WAVE_MAPPER;
    if (!find_device(request.device, id, error)) return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(request.channels);
    format.nSamplesPerSec = request.rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(format.nChannels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        error = "waveOut: can't create an event";
        return nullptr;
    }
    HWAVEOUT wave = nullptr;
    const MMRESULT result =
        waveOutOpen(&wave, id, &format, reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR) {
        CloseHandle(event);
        error = "waveOut: " + wave_error(result);
        if (waveOutGetNumDevs() == 0) error += " (the system has no sound output device)";
        return nullptr;
    }
    // Each block gets a quarter of the requested buffer, but at least 64 frames: 4410 requested
    // gives blocks of 1102 frames.
    const uint32_t block = std::max<uint32_t>(request.buffer_frames / block_count, 64);
    return std::make_unique<WaveOut>(wave, event, feed, block);
}

}  // namespace s3m2qrn
