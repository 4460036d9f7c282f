// Live playback. Three threads take part: the renderer's (live_player), which keeps the sample
// ring filled a little ahead of the device; the device's callback, which only copies from the
// ring; and the main thread, the session here, which reads keys, watches the song file and
// shows the position the device is playing.
#include "programs/qrnplay/live.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "compare/openmpt.h"
#include "programs/common/arguments.h"
#include "programs/qrnplay/audio.h"
#include "programs/qrnplay/live_comparison.h"
#include "programs/qrnplay/live_display.h"
#include "programs/qrnplay/live_keys.h"
#include "programs/qrnplay/live_player.h"
#include "programs/qrnplay/qrnplay.h"
#include "programs/qrnplay/terminal.h"
#include "programs/qrnplay/watch.h"
#include "s3m/layout.h"
#include "s3m/reader.h"

namespace s3m2qrn {

namespace {

std::string name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

struct Loaded {
    std::shared_ptr<const LoadedSong> song;
    int exit_code = 0;
    std::string error;       // for standard error, or the display
    bool converted = false;  // an S3M song given without --watch, converted in memory
};

// What an S3M song gives besides its module: the tracker's playback for A/B listening (through
// libopenmpt, loaded once, at the first song) and the places its conversion changes the sound.
class SongSides {
public:
    explicit SongSides(const LiveOptions& options) : options_(options) {}

    void add(const std::vector<uint8_t>& s3m, LoadedSong& song) {
        song.places = sound_places(s3m, options_.max_instruments);
        song.s3m = s3m;
        if (!tried_) {
            tried_ = true;
            player_ = load_openmpt(no_player_);
        }
        if (!player_) {
            song.no_tracker = "the tracker's playback needs libopenmpt: " + no_player_;
            return;
        }
        std::string why;
        song.tracker = make_tracker_song(s3m, song.module, options_.as_st3, player_, why);
        if (!song.tracker) song.no_tracker = "libopenmpt cannot play the song: " + why;
    }

private:
    const LiveOptions& options_;
    bool tried_ = false;
    std::shared_ptr<const ReferencePlayer> player_;
    std::string no_player_;
};

Loaded from_conversion(const WatchedSong& converted, SongSides& sides) {
    Loaded out;
    out.exit_code = converted.exit_code;
    out.error = converted.error;
    if (converted.exit_code != 0) return out;
    auto song = std::make_shared<LoadedSong>();
    song->module = read_quarnel(converted.module);
    sides.add(converted.song, *song);
    out.song = std::move(song);
    return out;
}

// An S3M song by its signature, which no Quarnel module needs to hold.
bool is_s3m_song(const std::vector<uint8_t>& bytes) {
    const size_t at = size_t(s3m_layout::header::signature);
    return bytes.size() >= at + 4 &&
           std::equal(std::begin(s3m_layout::signature), std::end(s3m_layout::signature),
                      bytes.begin() + long(at));
}

// FILE.qrn as it is, or an S3M song that is no valid module converted in memory as --watch
// converts it.
Loaded load_module(const LiveOptions& options, SongSides& sides) {
    const std::string& path = options.path;
    Loaded out;
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes)) {
        out.exit_code = qrnplay_exit::unreadable;
        out.error = "qrnplay: can't read \"" + path + "\"\n";
        return out;
    }
    auto song = std::make_shared<LoadedSong>();
    song->module = read_quarnel(bytes);
    if (!song->module.valid() && is_s3m_song(bytes)) {
        Loaded converted =
            from_conversion(SongWatch(path, options.max_instruments, "").convert(), sides);
        converted.converted = true;
        return converted;
    }
    if (!song->module.valid()) {
        out.exit_code = qrnplay_exit::invalid;
        out.error = "qrnplay: \"" + path + "\" is " + violation_list(song->module);
        return out;
    }
    song->no_tracker = "the tracker's playback needs the S3M song: qrnplay SONG.s3m";
    out.song = std::move(song);
    return out;
}

uint32_t buffer_ms_of(const LiveOptions& options) {
    return options.buffer_ms ? options.buffer_ms : default_buffer_ms;
}

AudioRequest audio_request(const LiveOptions& options) {
    AudioRequest request;
    request.rate = live_rate;
    request.channels = live_channels;
    request.buffer_frames = uint32_t(uint64_t(live_rate) * buffer_ms_of(options) / 1000);
    request.device = options.device;
    return request;
}

// The renderer keeps twice the device buffer ahead: one for the device to play, one it fills
// meanwhile.
size_t ring_frames(const AudioRequest& request) {
    return size_t(request.buffer_frames) * 4 + live_block_frames * 2;
}

PlayControls first_controls(const LiveOptions& options) {
    PlayControls controls;
    controls.loop_song = options.loop;
    return controls;
}

uint64_t frame_limit(const LiveOptions& options) {
    return options.seconds > 0 ? uint64_t(std::llround(options.seconds * live_rate)) : 0;
}

// One playback: the player, the ring it fills, the device, the controls, the watched file, the
// terminal, and what the display shows.
class LiveSession {
public:
    LiveSession(const LiveOptions& options, std::shared_ptr<const LoadedSong> first,
                std::unique_ptr<SongWatch> watch, SongSides& sides, std::FILE* out, std::FILE* err)
        : options_(options),
          sides_(sides),
          out_(out),
          err_(err),
          watch_(std::move(watch)),
          request_(audio_request(options)),
          ring_(ring_frames(request_), live_channels),
          feed_(ring_),
          controls_(first_controls(options)),
          player_(std::move(first), controls_, size_t(options.start_order), frame_limit(options),
                  ring_, feed_) {
        view_.name = name_of(options.path);
    }

    // Opens the device and starts playing; false, with `why`, when no device opens.
    bool start(std::string& why);
    // One turn of the main thread's loop; false once playback is to end.
    bool step();
    // Stops playing and gives the terminal back; the exit code.
    int finish();

private:
    bool device_failed();
    std::shared_ptr<const LoadedSong> look();
    bool take_keys(const std::vector<Key>& keys, const LoadedSong& song, LivePlayerRequest& ask);
    void take_side(const LoadedSong& song, const LivePlace& at, LivePlayerRequest& ask);
    void take_save(LivePlayerRequest& ask);
    void hand_over(LivePlayerRequest ask, const QrnModule& module);
    void follow_comparison(const std::shared_ptr<const LoadedSong>& song);
    std::string comparing_words() const;
    void show(const LoadedSong& song);
    bool played_out();

    const LiveOptions& options_;
    SongSides& sides_;
    std::FILE* out_;
    std::FILE* err_;
    std::unique_ptr<SongWatch> watch_;
    AudioRequest request_;
    SampleRing ring_;
    AudioFeed feed_;
    PlayControls controls_;
    LivePlayer player_;
    std::unique_ptr<AudioOutput> audio_;
    size_t device_frames_ = 0;
    std::unique_ptr<Terminal> terminal_;
    LiveView view_;

    int exit_code_ = qrnplay_exit::ok;
    int last_order_printed_ = -1;  // without a terminal: the order last printed
    uint64_t drained_at_ = 0;      // frames played when the ring ran out at the end, plus one
    uint64_t seeks_asked_ = 0;     // requests with a seek handed to the player
    LivePlace sought_;             // where the last of them goes
    bool tracker_asked_ = false;   // b last asked for the tracker's playback
    int place_ = -1;               // the place that changes the sound last gone to
    // The places n and N go to: the song's, with the differences of the comparison that runs
    // in the background once it is done.
    SoundPlaces places_;
    const LoadedSong* places_of_ = nullptr;  // the song they are of
    std::unique_ptr<BackgroundComparison> comparison_;
    std::string comparison_failure_;  // why the last comparison could not be made
};

bool LiveSession::start(std::string& why) {
    // Filled before the device opens: a device plays silence from its opening to its start,
    // so the two follow each other at once.
    player_.fill(std::max<size_t>(2 * request_.buffer_frames, 4 * live_block_frames));
    audio_ = open_audio(request_, feed_, why);
    if (!audio_) return false;
    audio_->start();
    device_frames_ = audio_->buffer_frames();
    catch_signals();
    player_.start(std::min(ring_.capacity() - live_block_frames,
                           std::max<size_t>(2 * device_frames_, 4 * live_block_frames)));
    terminal_ = Terminal::open();
    return true;
}

bool LiveSession::step() {
    if (caught_signal() != 0) return false;
    const std::vector<Key> keys = terminal_ ? terminal_->keys(20) : std::vector<Key>{};
    if (!terminal_) pause_for(20);
    if (device_failed()) return false;
    const std::shared_ptr<const LoadedSong> song = look();
    follow_comparison(song);
    LivePlayerRequest ask;
    if (take_keys(keys, *song, ask)) return false;
    if (watch_) take_save(ask);
    hand_over(std::move(ask), song->module);
    show(*song);
    return !played_out();
}

int LiveSession::finish() {
    terminal_.reset();
    player_.stop();
    audio_.reset();
    const uint64_t underruns = feed_.underruns.load();
    if (underruns > 0)
        std::fprintf(err_,
                     "qrnplay: the sound device ran dry %llu times: a larger --buffer than %u ms "
                     "may play without gaps\n",
                     static_cast<unsigned long long>(underruns), buffer_ms_of(options_));
    return exit_code_;
}

bool LiveSession::device_failed() {
    const std::string failure = audio_->failure();
    if (failure.empty()) return false;
    terminal_.reset();
    std::fprintf(err_, "qrnplay: %s: %s\n", audio_->system_name().c_str(), failure.c_str());
    exit_code_ = qrnplay_exit::no_device;
    return true;
}

// Where the listener is: the device holds up to a buffer it has not played yet.
std::shared_ptr<const LoadedSong> LiveSession::look() {
    const uint64_t taken = ring_.read_position();
    const uint64_t heard =
        std::max(taken > device_frames_ ? taken - device_frames_ : 0, player_.discarded_at());
    view_.moment = player_.moment_at(heard);
    std::shared_ptr<const LoadedSong> song = player_.song();
    view_.module = &song->module;
    view_.paused = feed_.paused.load();
    return song;
}

// The keys read; true when they quit.
bool LiveSession::take_keys(const std::vector<Key>& keys, const LoadedSong& song,
                            LivePlayerRequest& ask) {
    const QrnModule& module = song.module;
    KeyState state;
    state.module = &module;
    // Keys step from the place last sought until the player has gone there.
    state.at = player_.seeks_taken() < seeks_asked_ ? sought_ : view_.moment.place;
    state.paused = view_.paused;
    state.cursor = view_.cursor;
    state.controls = controls_;
    state.places = &places_.located;
    state.place = place_;
    const KeyRequest r = request_for_keys(keys, state);
    if (r.quit) return true;
    if (!keys.empty()) view_.message.clear();
    if (r.toggle_pause) feed_.paused.store(!feed_.paused.load());
    view_.cursor = r.cursor;
    controls_ = r.controls;
    view_.controls = controls_;
    place_ = r.place;
    if (r.controls_changed) ask.controls = controls_;
    if (r.seek) ask.seek = {r.seek->order, r.seek->row};
    if (r.toggle_side) take_side(song, r.seek ? r.sought : state.at, ask);
    return false;
}

// b: the other side from the row the listener is at, or why there is none.
void LiveSession::take_side(const LoadedSong& song, const LivePlace& at, LivePlayerRequest& ask) {
    if (!song.tracker) {
        view_.message = "b: " + song.no_tracker;
        if (!terminal_) std::fprintf(err_, "qrnplay: %s\n", view_.message.c_str());
        return;
    }
    tracker_asked_ = !tracker_asked_;
    ask.tracker = tracker_asked_;
    if (!ask.seek) ask.seek = {at.order, at.row};
}

// A save of the watched song: played from where the listener is, or its errors shown.
void LiveSession::take_save(LivePlayerRequest& ask) {
    const std::optional<WatchedSong> changed = watch_->poll();
    if (!changed) return;
    const Loaded next = from_conversion(*changed, sides_);
    if (next.song) {
        ask.song = next.song;
        tracker_asked_ = tracker_asked_ && next.song->tracker;
        ask.tracker = tracker_asked_;
        place_ = -1;
        // A song that has ended starts again.
        if (view_.moment.ended) ask.seek = {0, 0};
        if (!ask.seek) ask.seek = {view_.moment.place.order, view_.moment.place.row};
        view_.notes = changed->notes;
    } else {
        view_.notes = failed_save_notes(next.error);
    }
    if (!terminal_)
        for (const std::string& note : view_.notes)
            std::fprintf(err_, "qrnplay: %s\n", note.c_str());
}

void LiveSession::hand_over(LivePlayerRequest ask, const QrnModule& module) {
    if (ask.seek) {
        ++seeks_asked_;
        sought_ = place_in(ask.song ? ask.song->module : module, ask.seek->first, ask.seek->second);
    }
    if (ask.controls || ask.seek || ask.song) player_.ask(std::move(ask));
}

void LiveSession::show(const LoadedSong& song) {
    const QrnModule& module = song.module;
    const LiveMoment& m = view_.moment;
    view_.side = m.tracker && song.tracker ? "tracker (" + song.tracker->words + ")" : "module";
    view_.verdict = place_lines(places_, place_, comparing_words());
    if (view_.verdict.size() == 1 && view_.verdict[0].empty()) view_.verdict.clear();
    if (terminal_) {
        view_.screen = terminal_->size();
        view_.first_channel = first_channel_shown(view_);
        terminal_->draw(live_screen(view_));
    } else if (!m.ended && int(m.place.order) != last_order_printed_) {
        last_order_printed_ = int(m.place.order);
        std::fputs(order_line(m.place, module.orders.size()).c_str(), out_);
        std::fflush(out_);
    }
}

// The places of the song playing, and its comparison in the background: started for each
// song that has the tracker's playback (an S3M song, libopenmpt there), its differences added
// to the places once it is done.
void LiveSession::follow_comparison(const std::shared_ptr<const LoadedSong>& song) {
    if (song.get() != places_of_) {
        comparison_.reset();
        comparison_failure_.clear();
        places_ = song->places;
        places_of_ = song.get();
        if (song->tracker && !song->s3m.empty()) {
            comparison_ = std::make_unique<BackgroundComparison>(
                song->s3m, options_.max_instruments, options_.as_st3);
        }
    }
    if (!comparison_) return;
    std::optional<CompareResult> heard = comparison_->take();
    if (!heard) return;
    const int was = place_;
    const SoundPlace before = was >= 0 ? places_.located[size_t(was)] : SoundPlace{};
    if (heard->outcome == CompareOutcome::same || heard->outcome == CompareOutcome::diverges) {
        add_heard(places_, *heard, song->s3m);
    } else {
        comparison_failure_ = heard->error;
    }
    comparison_.reset();
    // The place last gone to stays the one shown, wherever the differences put it.
    place_ = -1;
    for (size_t i = 0; was >= 0 && i < places_.located.size(); ++i) {
        const SoundPlace& p = places_.located[i];
        if (p.position == before.position && p.what == before.what) place_ = int(i);
    }
}

// How far the comparison is, or why there is none, for the places' line.
std::string LiveSession::comparing_words() const {
    if (comparison_)
        return "comparing with the tracker: " +
               std::to_string(int(std::lround(comparison_->share() * 100))) + " %";
    if (!comparison_failure_.empty()) return "no comparison: " + comparison_failure_;
    return "";
}

// The end: the device has taken the song's last frame and played its buffer out. Watching,
// the display stays for the next save.
bool LiveSession::played_out() {
    const uint64_t end = player_.end_frame();
    if (end == 0 || ring_.read_position() < end) {
        drained_at_ = 0;
        return false;
    }
    if (drained_at_ == 0) {
        drained_at_ = feed_.frames_played.load() + 1;
        return false;
    }
    return feed_.frames_played.load() + 1 >= drained_at_ + device_frames_ && !options_.watch;
}

}  // namespace

StartOrder start_order(int start, size_t module_orders, const OrderPositions* s3m) {
    StartOrder out;
    if (s3m == nullptr) {
        out.last = int(module_orders) - 1;
        if (start >= 0 && size_t(start) < module_orders) out.order = size_t(start);
        return out;
    }
    out.last = s3m->position_of(int(module_orders) - 1);
    // A separator plays on at the order after it, as the tracker passes over it.
    if (start >= 0 && start < s3m->count && s3m->target(uint8_t(start)) < module_orders) {
        out.order = s3m->target(uint8_t(start));
    }
    return out;
}

int run_live(const LiveOptions& options, std::FILE* out, std::FILE* err) {
    std::unique_ptr<SongWatch> watch;
    SongSides sides(options);
    Loaded first;
    if (options.watch) {
        watch =
            std::make_unique<SongWatch>(options.path, options.max_instruments, options.output_dir);
        first = from_conversion(watch->convert(), sides);
    } else {
        first = load_module(options, sides);
    }
    if (!first.song) {
        std::fputs(first.error.c_str(), err);
        return first.exit_code;
    }
    // An S3M song's orders are given as the tracker numbers them; a module keeps its own.
    OrderPositions positions;
    std::vector<uint8_t> bytes;
    if ((options.watch || first.converted) && read_whole_file(options.path, bytes)) {
        positions = s3m_order_positions(bytes);
    }
    const StartOrder start = start_order(options.start_order, first.song->module.orders.size(),
                                         options.watch || first.converted ? &positions : nullptr);
    if (!start.order) {
        std::fprintf(err, "qrnplay: --start %d: the song has orders 0 to %d\n", options.start_order,
                     start.last);
        return qrnplay_exit::usage;
    }
    LiveOptions played = options;
    played.start_order = int(*start.order);
    const bool converted = first.converted;
    LiveSession session(played, std::move(first.song), std::move(watch), sides, out, err);
    std::string why;
    if (!session.start(why)) {
        std::fprintf(err, "qrnplay: no sound device: %s\n", why.c_str());
        if (converted)
            std::fprintf(err,
                         "qrnplay: to write the song into a WAV file instead: s3m2qrn %s, then "
                         "qrnplay with its module and -o OUT.wav\n",
                         options.path.c_str());
        else
            std::fprintf(err,
                         "qrnplay: to write the song into a WAV file instead: qrnplay %s -o "
                         "OUT.wav\n",
                         options.path.c_str());
        return qrnplay_exit::no_device;
    }
    while (session.step()) {
    }
    const int exit_code = session.finish();
    if (caught_signal() != 0) end_by_signal(caught_signal());
    return exit_code;
}

}  // namespace s3m2qrn
