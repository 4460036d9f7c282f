/*
 * Loads libopenmpt at run time and offers it as a ReferencePlayer that renders songs the way a
 * tracker plays them. load_openmpt opens the shared library with dlopen and resolves each function
 * it needs into one Api, which the Openmpt player then shares. render_mix and render_channel both
 * go through open(): it builds an OpenmptStream that opens the song from memory, plays it once
 * with tracker render settings and, for one channel, sets every other channel's volume to zero;
 * read_whole then drains the stream. open_playback builds an OpenmptPlayback for live playback
 * instead, and it also needs the two optional functions. Each Song must be destroyed before the
 * Api closes the library. On Windows, load_openmpt only reports that the comparison is
 * unavailable.
 */
#include "compare/openmpt.h"

#include <algorithm>
#include <cstdlib>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace s3m2qrn {

#ifdef _WIN32

// A null result is the only failure signal, and `why` says why for the caller to show.
std::unique_ptr<ReferencePlayer> load_openmpt(std::string& why) {
    why = "the comparison is not available in the Windows build";
    return nullptr;
}

#else

namespace {

// libopenmpt's C interface, as far as a comparison uses it. Its functions are looked up by name
// at run time, so only their types are declared here: nothing of libopenmpt is needed to build.
struct openmpt_module;
// The library's module types, only ever handled through pointers, so they need no definition.
struct openmpt_module_ext;
using log_func = void (*)(const char*, void*);
using error_func = int (*)(int, void*);

// The "interactive" interface of openmpt_module_ext, member for member as libopenmpt_ext.h
// declares it (the library fills as many bytes as it is given).
struct InteractiveInterface {
    // The library copies this interface field by field, so the order and types here must match its
    // declaration. Only set_channel_volume is ever called; the other fields are there so that it
    // sits at the right offset.
    int (*set_current_speed)(openmpt_module_ext*, int32_t);
    int (*set_current_tempo)(openmpt_module_ext*, int32_t);
    int (*set_tempo_factor)(openmpt_module_ext*, double);
    double (*get_tempo_factor)(openmpt_module_ext*);
    int (*set_pitch_factor)(openmpt_module_ext*, double);
    double (*get_pitch_factor)(openmpt_module_ext*);
    int (*set_global_volume)(openmpt_module_ext*, double);
    double (*get_global_volume)(openmpt_module_ext*);
    int (*set_channel_volume)(openmpt_module_ext*, int32_t, double);
    double (*get_channel_volume)(openmpt_module_ext*, int32_t);
    int (*set_channel_mute_status)(openmpt_module_ext*, int32_t, int);
    int (*get_channel_mute_status)(openmpt_module_ext*, int32_t);
    int (*set_instrument_mute_status)(openmpt_module_ext*, int32_t, int);
    int (*get_instrument_mute_status)(openmpt_module_ext*, int32_t);
    int32_t (*play_note)(openmpt_module_ext*, int32_t, int32_t, double, double);
    int (*stop_note)(openmpt_module_ext*, int32_t);
};

// Declared ahead so that Openmpt can hold a shared_ptr to it; the full definition follows the
// class.
struct Api;

// libopenmpt behind the reference player's interface.
class Openmpt : public ReferencePlayer {
public:
    explicit Openmpt(std::shared_ptr<Api> api);
    ~Openmpt() override;
    Openmpt(const Openmpt&) = delete;
    Openmpt& operator=(const Openmpt&) = delete;

    std::string name() const override;
    bool inspect(std::span<const uint8_t> song, ReferenceSongInfo& info,
                 std::string& error) const override;
    // A solo of -1 plays every channel.
    bool render_mix(std::span<const uint8_t> song, uint32_t rate, size_t frame_limit, size_t step,
                    ReferenceRender& out, std::string& error) const override {
        return render(song, rate, frame_limit, -1, step, out, error);
    }
    // The channel number becomes the solo, so only that channel is heard.
    bool render_channel(std::span<const uint8_t> song, int channel, uint32_t rate,
                        size_t frame_limit, size_t step, ReferenceRender& out,
                        std::string& error) const override {
        return render(song, rate, frame_limit, channel, step, out, error);
    }
    std::unique_ptr<ReferenceStream> open(std::span<const uint8_t> song, int channel, uint32_t rate,
                                          size_t frame_limit, size_t step,
                                          std::string& error) const override;
    std::unique_ptr<TrackerPlayback> open_playback(std::span<const uint8_t> song,
                                                   std::string& error) const override;

private:
    // Does the work for both render methods: it opens a stream with open() and reads all of it.
    bool render(std::span<const uint8_t> song, uint32_t rate, size_t frame_limit, int solo,
                size_t step, ReferenceRender& out, std::string& error) const;
    // Each OpenmptPlayback gets its own copy of this pointer, so the library stays loaded for as
    // long as any playback lives.
    std::shared_ptr<Api> api_;
};

// The dlopen handle and each resolved entry point. A null pointer means the symbol was not found;
// only the two optional ones may stay null in an Api that load_openmpt hands out.
struct Api {
    void* handle = nullptr;
    uint32_t (*get_library_version)() = nullptr;
    void (*free_string)(const char*) = nullptr;
    // Song passes null for the log and error callbacks and for the last argument, and reads only
    // the error code and message outputs.
    openmpt_module_ext* (*ext_create_from_memory)(const void*, size_t, log_func, void*, error_func,
                                                  void*, int*, const char**, const void*) = nullptr;
    void (*ext_destroy)(openmpt_module_ext*) = nullptr;
    openmpt_module* (*ext_get_module)(openmpt_module_ext*) = nullptr;
    int (*ext_get_interface)(openmpt_module_ext*, const char*, void*, size_t) = nullptr;
    int (*set_repeat_count)(openmpt_module*, int32_t) = nullptr;
    int (*set_render_param)(openmpt_module*, int, int32_t) = nullptr;
    size_t (*read_interleaved_float_stereo)(openmpt_module*, int32_t, size_t, float*) = nullptr;
    const char* (*get_metadata)(openmpt_module*, const char*) = nullptr;
    int32_t (*get_current_speed)(openmpt_module*) = nullptr;
    int32_t (*get_current_tempo)(openmpt_module*) = nullptr;
    int32_t (*get_current_order)(openmpt_module*) = nullptr;
    int32_t (*get_current_row)(openmpt_module*) = nullptr;
    int32_t (*get_num_channels)(openmpt_module*) = nullptr;
    double (*get_duration_seconds)(openmpt_module*) = nullptr;
    // What playing on from any row needs besides; a library without them still compares.
    double (*set_position_order_row)(openmpt_module*, int32_t, int32_t) = nullptr;
    float (*get_current_channel_vu_mono)(openmpt_module*, int32_t) = nullptr;

    // Runs when the last shared owner lets go. Any Song opened through this Api must already be
    // destroyed, because its destructor calls into the library.
    ~Api() {
        if (handle != nullptr) dlclose(handle);
    }

    // One song opened through openmpt_module_ext, destroyed with it.
    struct Song {
        // A reference, not an owner: the Api must outlive the Song.
        const Api& api;
        openmpt_module_ext* ext = nullptr;
        openmpt_module* mod = nullptr;
        // If the library cannot read the bytes, ext and mod stay null and `error` holds the
        // library's message or a fallback. Callers test mod to see whether opening worked.
        Song(const Api& a, std::span<const uint8_t> bytes, std::string& error) : api(a) {
            int code = 0;
            const char* message = nullptr;
            ext = api.ext_create_from_memory(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                             nullptr, &code, &message, nullptr);
            if (ext == nullptr) {
                error = message != nullptr ? message : "libopenmpt cannot read the song";
            } else {
                mod = api.ext_get_module(ext);
            }
            // The message is freed whether or not opening succeeded, after `error` has copied it
            // into its own storage.
            if (message != nullptr) api.free_string(message);
        }
        ~Song() {
            if (ext != nullptr) api.ext_destroy(ext);
        }
        Song(const Song&) = delete;
        Song& operator=(const Song&) = delete;
        // Returns an empty string when the library has nothing for `key`; the text is copied
        // before the library's string is freed.
        std::string metadata(const char* key) const {
            const char* text = api.get_metadata(mod, key);
            std::string value = text != nullptr ? text : "";
            if (text != nullptr) api.free_string(text);
            return value;
        }
    };
};

// Linear interpolation, no volume ramping, full stereo separation: as a tracker plays.
void set_tracker_params(const Api& api, openmpt_module* mod) {
    // Passes each key/value pair of openmpt_tracker_params to the library in turn; the return
    // values are not checked.
    for (const OpenmptRenderParam& param : openmpt_tracker_params)
        api.set_render_param(mod, param.key, param.value);
}

// True only when the library knows the interface and filled in set_channel_volume. Callers
// zero-initialize `interactive`, so any pointer the library leaves unfilled stays null.
bool interactive_of(const Api& api, openmpt_module_ext* ext, InteractiveInterface& interactive) {
    return api.ext_get_interface(ext, "interactive", &interactive, sizeof interactive) != 0 &&
           interactive.set_channel_volume != nullptr;
}

// One song played on, block by block, from any row: live playback's tracker side.
class OpenmptPlayback : public TrackerPlayback {
public:
    // The channel count is read once here and bounds every later channel argument. A repeat count
    // of 0 makes the song play once until set_loop_song changes it.
    OpenmptPlayback(std::shared_ptr<Api> api, std::unique_ptr<Api::Song> song,
                    const InteractiveInterface& interactive)
        : api_(std::move(api)),
          song_(std::move(song)),
          interactive_(interactive),
          channels_(api_->get_num_channels(song_->mod)) {
        api_->set_repeat_count(song_->mod, 0);
        set_tracker_params(*api_, song_->mod);
    }
    // The song goes before the library it was opened with.
    ~OpenmptPlayback() override { song_.reset(); }
    OpenmptPlayback(const OpenmptPlayback&) = delete;
    OpenmptPlayback& operator=(const OpenmptPlayback&) = delete;

    void go_to(int order, int row) override {
        api_->set_position_order_row(song_->mod, order, row);
    }
    void set_channel_volume(int channel, double volume) override {
        // libopenmpt logs a channel it does not have as an error.
        if (channel >= 0 && channel < channels_)
            interactive_.set_channel_volume(song_->ext, channel, volume);
    }
    // -1 repeats forever; 0 stops at the song's end.
    void set_loop_song(bool loop) override { api_->set_repeat_count(song_->mod, loop ? -1 : 0); }
    // Returns the number of frames read: fewer than asked at the song's end, and zero after it.
    size_t read(uint32_t rate, float* out, size_t frames) override {
        return api_->read_interleaved_float_stereo(song_->mod, int32_t(rate), frames, out);
    }
    TrackerPosition position() const override {
        const Api& api = *api_;
        return {api.get_current_order(song_->mod), api.get_current_row(song_->mod),
                api.get_current_speed(song_->mod), api.get_current_tempo(song_->mod)};
    }
    // A channel outside the song gives 0 without calling the library; other meter readings are
    // clamped to [0, 1].
    float level(int channel) const override {
        if (channel < 0 || channel >= channels_) return 0;
        return std::clamp(api_->get_current_channel_vu_mono(song_->mod, channel), 0.0f, 1.0f);
    }

private:
    // Declared before song_, so it is destroyed after it, and the library cannot be closed while
    // the song still lives.
    std::shared_ptr<Api> api_;
    std::unique_ptr<Api::Song> song_;
    InteractiveInterface interactive_;
    int channels_ = 0;
};

Openmpt::Openmpt(std::shared_ptr<Api> api) : api_(std::move(api)) {}
Openmpt::~Openmpt() = default;

// Checks the optional functions first, then opens the song, then looks for the interactive
// interface. A song that cannot be read leaves the Song's own message in `error`.
std::unique_ptr<TrackerPlayback> Openmpt::open_playback(std::span<const uint8_t> bytes,
                                                        std::string& error) const {
    if (api_->set_position_order_row == nullptr || api_->get_current_channel_vu_mono == nullptr) {
        error = "the installed libopenmpt cannot play on from any row (0.3 or later can)";
        return nullptr;
    }
    auto song = std::make_unique<Api::Song>(*api_, bytes, error);
    if (song->mod == nullptr) return nullptr;
    InteractiveInterface interactive{};
    if (!interactive_of(*api_, song->ext, interactive)) {
        error = "libopenmpt cannot mute channels (its interactive interface is missing)";
        return nullptr;
    }
    return std::make_unique<OpenmptPlayback>(api_, std::move(song), interactive);
}

// The version packs major, minor and patch into the top byte, the next byte and the low 16 bits:
// 0x01020003 becomes "1.2.3".
std::string Openmpt::name() const {
    const uint32_t v = api_->get_library_version();
    return "libopenmpt " + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
           std::to_string(v & 0xFFFF);
}

// Opens the whole song only to read its channel count, tracker and duration. It returns false with
// `error` set when the bytes are unreadable.
bool Openmpt::inspect(std::span<const uint8_t> bytes, ReferenceSongInfo& info,
                      std::string& error) const {
    Api::Song song(*api_, bytes, error);
    if (song.mod == nullptr) return false;
    info.channels = api_->get_num_channels(song.mod);
    info.tracker = song.metadata("tracker");
    info.seconds = api_->get_duration_seconds(song.mod);
    return true;
}

// One song played through libopenmpt, as a tracker plays it: with `solo` >= 0 every other
// channel is silenced through the interactive interface.
class OpenmptStream : public ReferenceStream {
public:
    // The song is opened right here, and any failure is written to `error`; start() then reports
    // it by returning false. left_ starts at the frame limit.
    OpenmptStream(const Api& api, std::span<const uint8_t> bytes, uint32_t rate, size_t frame_limit,
                  std::string& error)
        : song_(api, bytes, error), rate_(rate), left_(frame_limit) {}

    // Must be called once before read. It returns false when the song did not open, with the
    // message already in `error`, or when a solo is asked for but channel volumes cannot be set.
    bool start(int solo, std::string& error) {
        if (song_.mod == nullptr) return false;
        const Api& api = song_.api;
        api.set_repeat_count(song_.mod, 0);
        set_tracker_params(api, song_.mod);
        // A negative solo keeps the full mix, so the interactive interface is not needed.
        if (solo < 0) return true;
        InteractiveInterface interactive{};
        if (!interactive_of(api, song_.ext, interactive)) {
            error = "libopenmpt cannot mute channels (its interactive interface is missing)";
            return false;
        }
        const int channels = api.get_num_channels(song_.mod);
        // Silenced by their channel volume, not muted: by ScreamTracker 3's rules a muted
        // channel's commands are skipped too, so its breaks and tempo changes would be lost.
        for (int c = 0; c < channels; ++c) {
            // Setting the volume to zero happens before any frame is read, so the silenced
            // channels never sound.
            if (c != solo) interactive.set_channel_volume(song_.ext, c, 0.0);
        }
        return true;
    }

    size_t read(float* out, size_t frames) override {
        // The frame limit caps the total given, and once it is used up the library is not called
        // at all.
        const size_t want = std::min(frames, left_);
        const size_t got = want == 0 ? 0
                                     : song_.api.read_interleaved_float_stereo(
                                           song_.mod, int32_t(rate_), want, out);
        // Only the frames actually produced count against the limit, so a short read at the song's
        // end leaves the rest of left_ unused.
        left_ -= got;
        return got;
    }
    // Read after a block: before it, a row that starts with the block is not yet played.
    TrackerPosition position() const override {
        const Api& api = song_.api;
        return {api.get_current_order(song_.mod), api.get_current_row(song_.mod),
                api.get_current_speed(song_.mod), api.get_current_tempo(song_.mod)};
    }

private:
    Api::Song song_;
    uint32_t rate_;
    size_t left_;  // frames still to give
};

// The step is not used by this player: the stream stops at the frame limit or at the song's end,
// whichever comes first.
std::unique_ptr<ReferenceStream> Openmpt::open(std::span<const uint8_t> bytes, int channel,
                                               uint32_t rate, size_t frame_limit, size_t,
                                               std::string& error) const {
    // The stream's Song refers to the Api this player owns, so the stream must not outlive this
    // player.
    auto stream = std::make_unique<OpenmptStream>(*api_, bytes, rate, frame_limit, error);
    if (!stream->start(channel, error)) return nullptr;
    return stream;
}

// Hands the frame limit and step on to read_whole, which fills `out` from the stream.
bool Openmpt::render(std::span<const uint8_t> bytes, uint32_t rate, size_t frame_limit, int solo,
                     size_t step, ReferenceRender& out, std::string& error) const {
    const std::unique_ptr<ReferenceStream> stream =
        open(bytes, solo, rate, frame_limit, step, error);
    if (!stream) return false;
    read_whole(*stream, frame_limit, step, out);
    return true;
}

}  // namespace

std::unique_ptr<ReferencePlayer> load_openmpt(std::string& why) {
    // Held by a shared_ptr, so each early return below destroys the Api, and the library is closed
    // if it was opened.
    auto api = std::make_shared<Api>();
    // The versioned name: the unversioned one exists only where the development files are.
    // QRNPLAY_LIBOPENMPT names another file (a build of one's own; the tests, one that is not).
    const char* chosen = std::getenv("QRNPLAY_LIBOPENMPT");
    // An unset or empty variable falls back to the versioned name.
    const std::string name = chosen != nullptr && *chosen != 0 ? chosen : "libopenmpt.so.0";
    // RTLD_NOW resolves every symbol at load time, so a library with unresolved dependencies fails
    // here rather than partway through a render. RTLD_LOCAL keeps its symbols out of the global
    // namespace.
    api->handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (api->handle == nullptr) {
        const char* reason = dlerror();
        why = "libopenmpt is not installed (" + std::string(reason != nullptr ? reason : "") +
              "); install it (Debian: apt install libopenmpt0) to compare";
        return nullptr;
    }
    bool complete = true;
    // Casts dlsym's result to the exact pointer type of the field it fills. A missing symbol
    // clears `complete`, but the lookups go on, so a single check after them all is enough.
    auto find = [&](auto& function, const char* symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)> >(
            dlsym(api->handle, symbol));
        if (function == nullptr) complete = false;
    };
    find(api->get_library_version, "openmpt_get_library_version");
    find(api->free_string, "openmpt_free_string");
    find(api->ext_create_from_memory, "openmpt_module_ext_create_from_memory");
    find(api->ext_destroy, "openmpt_module_ext_destroy");
    find(api->ext_get_module, "openmpt_module_ext_get_module");
    find(api->ext_get_interface, "openmpt_module_ext_get_interface");
    find(api->set_repeat_count, "openmpt_module_set_repeat_count");
    find(api->set_render_param, "openmpt_module_set_render_param");
    find(api->read_interleaved_float_stereo, "openmpt_module_read_interleaved_float_stereo");
    find(api->get_metadata, "openmpt_module_get_metadata");
    find(api->get_current_speed, "openmpt_module_get_current_speed");
    find(api->get_current_tempo, "openmpt_module_get_current_tempo");
    find(api->get_current_order, "openmpt_module_get_current_order");
    find(api->get_current_row, "openmpt_module_get_current_row");
    find(api->get_num_channels, "openmpt_module_get_num_channels");
    find(api->get_duration_seconds, "openmpt_module_get_duration_seconds");
    // Looked up alone: without them only live playback's switch to the tracker is missing.
    api->set_position_order_row = reinterpret_cast<decltype(api->set_position_order_row)>(
        dlsym(api->handle, "openmpt_module_set_position_order_row"));
    // Left null if the library lacks it; open_playback checks for that before it uses either of
    // these two.
    api->get_current_channel_vu_mono = reinterpret_cast<decltype(api->get_current_channel_vu_mono)>(
        dlsym(api->handle, "openmpt_module_get_current_channel_vu_mono"));
    // Only the required functions decide this; the optional ones can be missing from an Api that
    // is handed out.
    if (!complete) {
        why = "the installed libopenmpt lacks functions a comparison needs (0.3 or later is)";
        return nullptr;
    }
    // The Api, with its handle, now belongs to the player and is shared with any playbacks it
    // opens.
    return std::make_unique<Openmpt>(std::move(api));
}

#endif

}  // namespace s3m2qrn
