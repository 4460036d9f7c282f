// Live playback. Three threads take part: the renderer's, which keeps the sample ring filled a
// little ahead of the device and notes where in the song each block it writes begins; the
// device's callback, which only copies from the ring; and the main thread, which reads keys,
// watches the song file, and shows the position the device is playing.
#include "programs/qrnplay/live.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/text.h"
#include "play/renderer.h"
#include "programs/qrninfo/qrninfo.h"
#include "programs/qrnplay/audio.h"
#include "programs/qrnplay/qrnplay.h"
#include "programs/qrnplay/terminal.h"
#include "programs/qrnplay/watch.h"

namespace s3m2qrn {

namespace {

constexpr uint32_t rate = default_render_rate;
constexpr int channels = 2;
constexpr size_t block_frames = 256;  // what the renderer writes at a time: 6 ms
constexpr int max_channels = 32;

// Where the song is, as the display shows it.
struct Place {
    size_t order = 0;
    int pattern = 0;
    int row = 0;
    bool operator==(const Place&) const = default;
};

Place place_of(const Renderer& renderer) {
    const PlayPosition p = renderer.position();
    return {p.order, p.pattern, p.row};
}

// The place a seek to (order, row) goes to in `module`.
Place place_in(const QrnModule& module, size_t order, int row) {
    return {order, order < module.orders.size() ? int(module.orders[order]) : 0, row};
}

// A module with everything the renderer reads from it, kept alive as long as it plays.
struct LoadedSong {
    QrnModule module;
};

// What the main thread hands the renderer's thread.
struct Request {
    std::optional<PlayControls> controls;
    std::optional<std::pair<size_t, int>> seek;  // order, row
    std::shared_ptr<const LoadedSong> song;      // replaces the song, from the same place
};

// Where the song was at a frame of the sample stream, and the channels' levels there.
struct Moment {
    uint64_t frame = 0;
    Place place;
    std::array<float, max_channels> levels{};
    bool ended = false;  // the song ended before this frame
};

// The renderer's thread and what it shares with the main thread.
class Player {
public:
    Player(std::shared_ptr<const LoadedSong> song, const PlayControls& controls, size_t start_order,
           uint64_t frame_limit, SampleRing& ring, AudioFeed& feed)
        : ring_(ring), feed_(feed), frame_limit_(frame_limit) {
        load(std::move(song), controls, start_order, 0);
    }
    ~Player() { stop(); }

    // Fills the ring up to `ahead` frames before the device starts.
    void fill(size_t ahead) {
        while (!finished_ && ring_.queued_frames() + block_frames <= ahead) render_block();
    }
    // Keeps the ring filled `ahead` frames ahead of the device, on a thread of its own.
    void start(size_t ahead) {
        ahead_ = ahead;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        stopping_.store(true);
        if (thread_.joinable()) thread_.join();
    }

    void ask(Request request) {
        std::lock_guard<std::mutex> lock(requests_mutex_);
        requests_.push_back(std::move(request));
    }

    // The moment the device is at: the last noted at or before `frame`.
    Moment moment_at(uint64_t frame) {
        std::lock_guard<std::mutex> lock(moments_mutex_);
        while (moments_.size() > 1 && moments_[1].frame <= frame) moments_.pop_front();
        return moments_.empty() ? Moment{} : moments_.front();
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
              int row) {
        auto renderer = std::make_unique<Renderer>(song->module, RenderSettings{});
        renderer->controls() = controls;
        const size_t orders = song->module.orders.size();
        if (order != 0 || row != 0) renderer->seek(std::min(order, orders - 1), row);
        renderer_ = std::move(renderer);
        std::lock_guard<std::mutex> lock(moments_mutex_);
        song_ = std::move(song);
    }

    void run() {
        const auto nap = std::chrono::milliseconds(2);
        while (!stopping_.load()) {
            take_requests();
            if (finished_ || ring_.queued_frames() + block_frames > ahead_) {
                std::this_thread::sleep_for(nap);
                continue;
            }
            render_block();
        }
    }

    void take_requests() {
        std::vector<Request> requests;
        {
            std::lock_guard<std::mutex> lock(requests_mutex_);
            requests.swap(requests_);
        }
        for (Request& r : requests) {
            if (r.controls) renderer_->controls() = *r.controls;
            if (r.song) {
                const Place at = r.seek ? Place{r.seek->first, 0, r.seek->second} : Place{};
                restart([&] { load(r.song, renderer_->controls(), at.order, at.row); });
            } else if (r.seek) {
                restart([&] { renderer_->seek(r.seek->first, r.seek->second); });
            }
            if (r.seek) seeks_taken_.fetch_add(1);
        }
    }

    // Throws away what the ring holds and what was noted for it, and plays on from `change`.
    template <class Change>
    void restart(Change change) {
        change();
        ring_.discard();
        const uint64_t at = ring_.write_position();
        discarded_at_.store(at);
        {
            // The new place is noted at once: the display (and the next key) goes from there
            // even while the ring is not played, paused.
            Moment m;
            m.frame = at;
            m.place = place_of(*renderer_);
            std::lock_guard<std::mutex> lock(moments_mutex_);
            while (!moments_.empty() && moments_.back().frame >= at) moments_.pop_back();
            moments_.push_back(m);
        }
        finished_ = renderer_->finished();
        end_frame_.store(0);
        feed_.ending.store(false);
    }

    void render_block() {
        Moment m;
        m.frame = ring_.write_position();
        m.place = place_of(*renderer_);
        for (int ch = 0; ch < renderer_->channel_count(); ++ch)
            m.levels[size_t(ch)] = renderer_->level(ch);
        {
            std::lock_guard<std::mutex> lock(moments_mutex_);
            moments_.push_back(m);
        }
        size_t want = block_frames;
        if (frame_limit_ > 0) want = size_t(std::min<uint64_t>(want, frame_limit_ - rendered_));
        const size_t got = want > 0 ? renderer_->render(block_.data(), want) : 0;
        ring_.write(block_.data(), got);
        rendered_ += got;
        if (got < block_frames) {
            finished_ = true;
            const uint64_t end = ring_.write_position();
            m.frame = end;
            m.ended = true;
            {
                std::lock_guard<std::mutex> lock(moments_mutex_);
                moments_.push_back(m);
            }
            end_frame_.store(end);
            feed_.ending.store(true);
        }
    }

    SampleRing& ring_;
    AudioFeed& feed_;
    const uint64_t frame_limit_;
    uint64_t rendered_ = 0;
    size_t ahead_ = 0;
    std::array<int16_t, block_frames * channels> block_{};

    // The renderer's thread alone.
    std::unique_ptr<Renderer> renderer_;
    bool finished_ = false;

    std::mutex requests_mutex_;
    std::vector<Request> requests_;

    std::mutex moments_mutex_;
    std::deque<Moment> moments_;
    std::shared_ptr<const LoadedSong> song_;

    std::atomic<uint64_t> discarded_at_{0};
    std::atomic<uint64_t> seeks_taken_{0};
    std::atomic<uint64_t> end_frame_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// ---- The display.

std::string level_bar(float level) {
    const int width = 16;
    const int n = std::clamp(int(std::lround(level * width)), 0, width);
    return std::string(size_t(n), '#') + std::string(size_t(width - n), ' ');
}

struct View {
    std::string name;
    const QrnModule* module = nullptr;
    Moment moment;
    PlayControls controls;
    int cursor = 0;
    bool paused = false;
    std::vector<std::string> notes;  // the last save's errors, or what -o DIR could not write
};

std::vector<std::string> screen(const View& v) {
    const QrnModule& m = *v.module;
    std::vector<std::string> lines;
    lines.push_back("qrnplay  " + v.name + "  \"" + printable_text(m.title.data(), m.title.size()) +
                    "\"");
    const Place& p = v.moment.place;
    std::string state = v.moment.ended ? "ended" : v.paused ? "paused" : "playing";
    if (v.controls.loop_pattern) state += "  loop pattern";
    if (v.controls.loop_song) state += "  loop song";
    lines.push_back(format_text("order %zu/%zu  pattern %d  row %2d    ", p.order, m.orders.size(),
                                p.pattern, p.row) +
                    state);
    lines.emplace_back();
    const QrnRow* row = nullptr;
    if (size_t(p.pattern) < m.patterns.size() &&
        size_t(p.row) < m.patterns[size_t(p.pattern)].rows.size())
        row = &m.patterns[size_t(p.pattern)].rows[size_t(p.row)];
    for (int ch = 0; ch < m.channel_count; ++ch) {
        const QrnEntry* cell = nullptr;
        if (row != nullptr) {
            for (const QrnEntry& e : row->entries)
                if (e.channel == ch) cell = &e;
        }
        const ChannelSwitches& switches = v.controls.channels;
        const char mark = switches.muted(ch) ? 'M' : switches.soloed(ch) ? 'S' : ' ';
        lines.push_back(format_text("%c%2d %c  ", ch == v.cursor ? '>' : ' ', ch + 1, mark) +
                        cell_text(cell) + "  " +
                        level_bar(switches.audible(ch) ? v.moment.levels[size_t(ch)] : 0.0f));
    }
    lines.emplace_back();
    lines.push_back("space pause  left/right order  up/down row (paused)  l loop pattern  q quit");
    lines.push_back("1-9,0 mute channel 1-10  tab/shift-tab cursor  m mute it  s solo it");
    for (const std::string& note : v.notes) lines.push_back(note);
    return lines;
}

// ---- The run.

std::string name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

struct Loaded {
    std::shared_ptr<const LoadedSong> song;
    int exit_code = 0;
    std::string error;  // for standard error, or the display
};

Loaded load_module(const std::string& path) {
    Loaded out;
    std::vector<uint8_t> bytes;
    if (!read_module_file(path, bytes)) {
        out.exit_code = qrnplay_exit::unreadable;
        out.error = "qrnplay: can't read \"" + path + "\"\n";
        return out;
    }
    auto song = std::make_shared<LoadedSong>();
    song->module = read_quarnel(bytes);
    if (!song->module.valid()) {
        out.exit_code = qrnplay_exit::invalid;
        out.error = "qrnplay: \"" + path + "\" is " + violation_list(song->module);
        return out;
    }
    out.song = std::move(song);
    return out;
}

Loaded from_conversion(const WatchedSong& converted) {
    Loaded out;
    out.exit_code = converted.exit_code;
    out.error = converted.error;
    if (converted.exit_code != 0) return out;
    auto song = std::make_shared<LoadedSong>();
    song->module = read_quarnel(converted.module);
    out.song = std::move(song);
    return out;
}

}  // namespace

int run_live(const LiveOptions& options) {
    std::unique_ptr<SongWatch> watch;
    Loaded first;
    if (options.watch) {
        watch =
            std::make_unique<SongWatch>(options.path, options.max_instruments, options.output_dir);
        first = from_conversion(watch->convert());
    } else {
        first = load_module(options.path);
    }
    if (!first.song) {
        std::fputs(first.error.c_str(), stderr);
        return first.exit_code;
    }
    const size_t order_count = first.song->module.orders.size();
    if (options.start_order < 0 || size_t(options.start_order) >= order_count) {
        std::fprintf(stderr, "qrnplay: --start %d: the song has orders 0 to %zu\n",
                     options.start_order, order_count - 1);
        return qrnplay_exit::usage;
    }

    const uint32_t buffer_ms = options.buffer_ms ? options.buffer_ms : default_buffer_ms;
    AudioRequest request;
    request.rate = rate;
    request.channels = channels;
    request.buffer_frames = uint32_t(uint64_t(rate) * buffer_ms / 1000);
    request.device = options.device;
    // The renderer keeps twice the device buffer ahead: one for the device to play, one it
    // fills meanwhile.
    SampleRing ring(size_t(request.buffer_frames) * 4 + block_frames * 2, channels);
    AudioFeed feed(ring);
    PlayControls controls;
    controls.loop_song = options.loop;
    const uint64_t frame_limit =
        options.seconds > 0 ? uint64_t(std::llround(options.seconds * rate)) : 0;
    Player player(first.song, controls, size_t(options.start_order), frame_limit, ring, feed);
    // Filled before the device opens: a device plays silence from its opening to its start,
    // so the two follow each other at once.
    player.fill(std::max<size_t>(2 * request.buffer_frames, 4 * block_frames));
    std::string why;
    std::unique_ptr<AudioOutput> audio = open_audio(request, feed, why);
    if (!audio) {
        std::fprintf(stderr,
                     "qrnplay: no sound device: %s\n"
                     "qrnplay: to write the song into a WAV file instead: qrnplay %s -o OUT.wav\n",
                     why.c_str(), options.path.c_str());
        return qrnplay_exit::no_device;
    }
    audio->start();
    const size_t device_frames = audio->buffer_frames();
    catch_signals();
    player.start(std::min(ring.capacity() - block_frames,
                          std::max<size_t>(2 * device_frames, 4 * block_frames)));

    std::unique_ptr<Terminal> terminal = Terminal::open();
    View view;
    view.name = name_of(options.path);

    int exit_code = qrnplay_exit::ok;
    int last_order_printed = -1;  // without a terminal: the order last printed
    uint64_t drained_at = 0;      // frames played when the ring ran out at the end, plus one
    bool controls_changed = false;
    uint64_t seeks_asked = 0;  // requests with a seek handed to the player
    Place sought;              // where the last of them goes
    for (;;) {
        if (caught_signal() != 0) break;
        const std::vector<Key> keys = terminal ? terminal->keys(20) : std::vector<Key>{};
        if (!terminal) pause_for(20);
        const std::string failure = audio->failure();
        if (!failure.empty()) {
            terminal.reset();
            std::fprintf(stderr, "qrnplay: %s: %s\n", audio->system_name().c_str(),
                         failure.c_str());
            exit_code = qrnplay_exit::no_device;
            break;
        }

        // The frame the listener hears: the device holds up to a buffer it has not played yet.
        const uint64_t taken = ring.read_position();
        const uint64_t heard =
            std::max(taken > device_frames ? taken - device_frames : 0, player.discarded_at());
        view.moment = player.moment_at(heard);
        const std::shared_ptr<const LoadedSong> song = player.song();
        view.module = &song->module;
        view.paused = feed.paused.load();
        const int song_channels = std::max<int>(song->module.channel_count, 1);
        view.cursor = std::min(view.cursor, song_channels - 1);

        bool quit = false;
        Request ask;
        // Keys step from the place last sought until the player has gone there, and from each
        // other within one read, so that two quick Downs move two rows.
        Place at = player.seeks_taken() < seeks_asked ? sought : view.moment.place;
        const auto seek_to = [&](size_t order, int row) {
            ask.seek = {order, row};
            at = place_in(song->module, order, row);
        };
        for (const Key& k : keys) {
            switch (k.kind) {
                case KeyKind::left:
                case KeyKind::right: {
                    const size_t n = song->module.orders.size();
                    size_t order = at.order;
                    if (k.kind == KeyKind::left && order > 0) --order;
                    if (k.kind == KeyKind::right && order + 1 < n) ++order;
                    seek_to(order, 0);
                    break;
                }
                case KeyKind::up:
                case KeyKind::down: {
                    if (!view.paused) break;
                    const int rows =
                        size_t(at.pattern) < song->module.patterns.size()
                            ? int(song->module.patterns[size_t(at.pattern)].rows.size())
                            : 64;
                    const int row = std::clamp(at.row + (k.kind == KeyKind::up ? -1 : 1), 0,
                                               std::max(rows - 1, 0));
                    seek_to(at.order, row);
                    break;
                }
                case KeyKind::tab:
                    view.cursor = (view.cursor + 1) % song_channels;
                    break;
                case KeyKind::backtab:
                    view.cursor = (view.cursor + song_channels - 1) % song_channels;
                    break;
                case KeyKind::character: {
                    const char c = k.character;
                    if (c == 'q' || c == 'Q' || c == 3) quit = true;
                    if (c == ' ') feed.paused.store(!feed.paused.load());
                    int mute = -1;
                    if (c >= '0' && c <= '9') mute = c == '0' ? 9 : c - '1';
                    if (c == 'm' || c == 'M') mute = view.cursor;
                    if (mute >= 0 && mute < song_channels) {
                        controls.channels.toggle_mute(mute);
                        controls_changed = true;
                    }
                    if (c == 's' || c == 'S') {
                        controls.channels.toggle_solo(view.cursor);
                        controls_changed = true;
                    }
                    if (c == 'l' || c == 'L') {
                        controls.loop_pattern = !controls.loop_pattern;
                        controls_changed = true;
                    }
                    break;
                }
            }
        }
        if (quit) break;
        if (controls_changed) ask.controls = controls;
        controls_changed = false;
        view.controls = controls;

        if (watch) {
            if (std::optional<WatchedSong> changed = watch->poll()) {
                Loaded next = from_conversion(*changed);
                if (next.song) {
                    ask.song = next.song;
                    // From where the listener is; a song that has ended starts again.
                    if (view.moment.ended) ask.seek = {0, 0};
                    if (!ask.seek) ask.seek = {view.moment.place.order, view.moment.place.row};
                    view.notes = changed->notes;
                } else {
                    view.notes = {"the save does not convert; still playing the last good one:"};
                    for (size_t b = 0, e; b < next.error.size(); b = e + 1) {
                        e = next.error.find('\n', b);
                        if (e == std::string::npos) e = next.error.size();
                        view.notes.push_back("  " + next.error.substr(b, e - b));
                    }
                }
                if (!terminal)
                    for (const std::string& note : view.notes)
                        std::fprintf(stderr, "qrnplay: %s\n", note.c_str());
            }
        }
        if (ask.seek) {
            ++seeks_asked;
            sought =
                place_in((ask.song ? ask.song : song)->module, ask.seek->first, ask.seek->second);
        }
        if (ask.controls || ask.seek || ask.song) player.ask(std::move(ask));

        if (terminal) {
            terminal->draw(screen(view));
        } else if (!view.moment.ended && int(view.moment.place.order) != last_order_printed) {
            last_order_printed = int(view.moment.place.order);
            std::printf("order %zu/%zu: pattern %d\n", view.moment.place.order,
                        song->module.orders.size(), view.moment.place.pattern);
            std::fflush(stdout);
        }

        // The end: the device has taken the song's last frame and played its buffer out.
        // Watching, the display stays for the next save.
        const uint64_t end = player.end_frame();
        if (end == 0 || ring.read_position() < end) {
            drained_at = 0;
        } else if (drained_at == 0) {
            drained_at = feed.frames_played.load() + 1;
        } else if (feed.frames_played.load() + 1 >= drained_at + device_frames && !options.watch) {
            break;
        }
    }
    terminal.reset();
    player.stop();
    audio.reset();
    const uint64_t underruns = feed.underruns.load();
    if (underruns > 0)
        std::fprintf(stderr,
                     "qrnplay: the sound device ran dry %llu times: a larger --buffer than %u ms "
                     "may play without gaps\n",
                     static_cast<unsigned long long>(underruns), buffer_ms);
    if (caught_signal() != 0) end_by_signal(caught_signal());
    return exit_code;
}

}  // namespace s3m2qrn
