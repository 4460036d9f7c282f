// The player of live playback: the renderer's thread, which keeps the sample ring filled a
// little ahead of the device and notes where in the song each block it writes begins, and what
// it shares with the main thread (requests one way, the moments played the other).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "play/renderer.h"
#include "programs/qrnplay/audio.h"
#include "programs/qrnplay/live_place.h"
#include "programs/qrnplay/live_places.h"
#include "programs/qrnplay/live_tracker.h"

namespace s3m2qrn {

constexpr uint32_t live_rate = default_render_rate;
constexpr int live_channels = 2;
constexpr size_t live_block_frames = 256;  // what the renderer writes at a time: 6 ms

// A module with everything the renderer reads from it, kept alive as long as it plays.
struct LoadedSong {
    QrnModule module;
    std::shared_ptr<const TrackerSong> tracker;  // the S3M song's, when A/B listening is possible
    std::string no_tracker;                      // why it is not, when it is not
    SoundPlaces places;                          // where the conversion changes the sound
    std::vector<uint8_t> s3m;  // the S3M song, for the comparison while it plays; or nothing
};

// Where the renderer is.
inline LivePlace place_of(const Renderer& renderer) {
    const PlayPosition p = renderer.position();
    return {p.order, p.pattern, p.row};
}

// What the main thread hands the renderer's thread.
struct LivePlayerRequest {
    std::optional<PlayControls> controls;
    std::optional<std::pair<size_t, int>> seek;  // order, row
    std::shared_ptr<const LoadedSong> song;      // replaces the song, from the same place
    // The side to play from the place of `seek`: the tracker's playback (true) or the module.
    std::optional<bool> tracker;
};

// The renderer's thread and what it shares with the main thread.
class LivePlayer {
public:
    LivePlayer(std::shared_ptr<const LoadedSong> song, const PlayControls& controls,
               size_t start_order, uint64_t frame_limit, SampleRing& ring, AudioFeed& feed)
        : ring_(ring), feed_(feed), frame_limit_(frame_limit) {
        load(std::move(song), controls, start_order, 0);
    }
    ~LivePlayer() { stop(); }

    // Fills the ring up to `ahead` frames before the device starts.
    void fill(size_t ahead) {
        while (!finished_ && ring_.queued_frames() + live_block_frames <= ahead) render_block();
    }
    // Keeps the ring filled `ahead` frames ahead of the device, on a thread of its own.
    void start(size_t ahead) {
        ahead_ = ahead;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(requests_mutex_);
            stopping_.store(true);
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void ask(LivePlayerRequest request) {
        {
            std::lock_guard<std::mutex> lock(requests_mutex_);
            requests_.push_back(std::move(request));
        }
        wake_.notify_one();
    }

    // The moment the device is at: the last noted at or before `frame`.
    LiveMoment moment_at(uint64_t frame) {
        std::lock_guard<std::mutex> lock(moments_mutex_);
        while (moments_.size() > 1 && moments_[1].frame <= frame) moments_.pop_front();
        return moments_.empty() ? LiveMoment{} : moments_.front();
    }
    // Where the last seek or song change threw away what the ring held.
    uint64_t discarded_at() const { return discarded_at_.load(); }
    // How many requests with a seek the thread has carried out: once it has, moment_at shows
    // the place sought.
    uint64_t seeks_taken() const { return seeks_taken_.load(); }
    // The frame after the song's last, once it has ended; 0 before.
    uint64_t end_frame() const { return end_frame_.load(); }
    std::shared_ptr<const LoadedSong> song() {
        std::lock_guard<std::mutex> lock(moments_mutex_);
        return song_;
    }

private:
    void load(std::shared_ptr<const LoadedSong> song, const PlayControls& controls, size_t order,
              int row);
    void run();
    void take_requests();
    // Waits while the ring is full: until a quarter of what is ahead has played, or a request.
    void wait_for_room();
    // Throws away what the ring holds and what was noted for it, and plays on from `change`.
    template <class Change>
    void restart(Change change);
    // Goes to the row with the notes that sound there: from the pattern's start, silently.
    void lead_module_to(size_t order, int row);
    // Plays the side asked for from the row.
    void play_side(bool tracker, size_t order, int row);
    LivePlace current_place() const;
    void render_block();

    SampleRing& ring_;
    AudioFeed& feed_;
    const uint64_t frame_limit_;
    uint64_t rendered_ = 0;
    size_t ahead_ = 0;
    std::array<int16_t, live_block_frames * live_channels> block_{};

    // The renderer's thread alone.
    std::unique_ptr<Renderer> renderer_;
    TrackerSide tracker_;
    std::shared_ptr<const LoadedSong> playing_;
    bool finished_ = false;

    std::mutex requests_mutex_;
    std::condition_variable wake_;  // a request, or the end
    std::vector<LivePlayerRequest> requests_;

    std::mutex moments_mutex_;
    std::deque<LiveMoment> moments_;
    std::shared_ptr<const LoadedSong> song_;

    std::atomic<uint64_t> discarded_at_{0};
    std::atomic<uint64_t> seeks_taken_{0};
    std::atomic<uint64_t> end_frame_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace s3m2qrn
