// The page's view of s3m2qrn, qrninfo and qrnplay: the same command-line functions the three
// programs call, run on Emscripten's in-memory file system, a player that renders a module
// a block at a time for Web Audio, and qrnplay's comparison with libopenmpt's browser build as
// its reference player. The page writes a dropped song into a folder of its own and
// runs "s3m2qrn NAME.s3m" there, so it converts exactly as the command does in the song's folder.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compare/openmpt.h"
#include "compare/reference_player.h"
#include "core/version.h"
#include "play/renderer.h"
#include "programs/qrninfo/qrninfo.h"
#include "programs/qrnplay/compare_command.h"
#include "programs/qrnplay/qrnplay.h"
#include "programs/s3m2qrn/command_line.h"
#include "qrn/reader.h"

namespace s3m2qrn::web {

// What a command gives: its exit code, standard output and standard error.
struct CommandRun {
    int exit_code = 0;
    std::string out;
    std::string err;
};

CommandRun run_s3m2qrn_command(const std::vector<std::string>& args) {
    RunResult run = run_command_line(args);
    return {run.exit_code, std::move(run.console), std::move(run.hints)};
}

CommandRun run_qrninfo_command(const std::vector<std::string>& args) {
    QrninfoRun run = run_qrninfo(args, version);
    return {run.exit_code, std::move(run.out), std::move(run.err)};
}

// The page's qrnplay renders into WAV files: it has no sound device or terminal for live
// playback, and compares only through qrnplayCompare, which is given the reference player.
CommandRun run_qrnplay_command(const std::vector<std::string>& args) {
    const QrnplayRequest request = parse_qrnplay(args, version);
    QrnplayRun run;
    if (const auto* answer = std::get_if<QrnplayRun>(&request)) {
        run = *answer;
    } else if (const auto* render = std::get_if<RenderRequest>(&request)) {
        run = run_render(*render);
    } else {
        run = {qrnplay_exit::usage, "",
               "qrnplay: the page writes WAV files (-o OUT.wav); it does not play live or "
               "compare\n"};
    }
    return {run.exit_code, std::move(run.out), std::move(run.err)};
}

// A view of bytes in this module's memory for JavaScript, valid while nothing here allocates.
emscripten::val bytes_view(std::span<const uint8_t> bytes) {
    return emscripten::val(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

// One render of libopenmpt's browser build, read from JavaScript a block at a time into this
// module's memory.
class JsReferenceStream : public ReferenceStream {
public:
    JsReferenceStream(emscripten::val stream, size_t frame_limit)
        : stream_(std::move(stream)), left_(frame_limit) {}
    ~JsReferenceStream() override { stream_.call<void>("close"); }
    JsReferenceStream(const JsReferenceStream&) = delete;
    JsReferenceStream& operator=(const JsReferenceStream&) = delete;

    size_t read(float* out, size_t frames) override {
        const size_t want = std::min(frames, left_);
        if (want == 0) return 0;
        const emscripten::val block = stream_.call<emscripten::val>("read", double(want));
        const size_t got = std::min(want, block["length"].as<size_t>() / 2);
        emscripten::val(emscripten::typed_memory_view(2 * got, out))
            .call<void>("set", block.call<emscripten::val>("subarray", 0, double(2 * got)));
        left_ -= got;
        return got;
    }
    TrackerPosition position() const override {
        const emscripten::val at = stream_.call<emscripten::val>("position");
        return {at["order"].as<int>(), at["row"].as<int>(), at["speed"].as<int>(),
                at["tempo"].as<int>()};
    }

private:
    emscripten::val stream_;
    size_t left_;  // frames still to give
};

// libopenmpt's browser build as the comparison's reference player: its own WebAssembly module,
// which openmpt.js's OpenmptReference plays in JavaScript with the render parameters the
// native comparison sets on the system's library.
class JsReferencePlayer : public ReferencePlayer {
public:
    explicit JsReferencePlayer(emscripten::val js) : js_(std::move(js)) {}

    std::string name() const override { return js_.call<std::string>("name"); }

    bool inspect(std::span<const uint8_t> song, ReferenceSongInfo& info,
                 std::string& error) const override {
        const emscripten::val got = js_.call<emscripten::val>("inspect", bytes_view(song));
        if (failed(got, error)) return false;
        info.channels = got["channels"].as<int>();
        info.tracker = got["tracker"].as<std::string>();
        info.seconds = got["seconds"].as<double>();
        return true;
    }

    std::unique_ptr<ReferenceStream> open(std::span<const uint8_t> song, int channel, uint32_t rate,
                                          size_t frame_limit, size_t,
                                          std::string& error) const override {
        emscripten::val params = emscripten::val::array();
        for (const OpenmptRenderParam& param : openmpt_tracker_params) {
            emscripten::val pair = emscripten::val::array();
            pair.call<void>("push", param.key, param.value);
            params.call<void>("push", pair);
        }
        emscripten::val stream =
            js_.call<emscripten::val>("open", bytes_view(song), channel, rate, params);
        if (failed(stream, error)) return nullptr;
        return std::make_unique<JsReferenceStream>(std::move(stream), frame_limit);
    }

    bool render_mix(std::span<const uint8_t> song, uint32_t rate, size_t frame_limit, size_t step,
                    ReferenceRender& out, std::string& error) const override {
        return render(song, -1, rate, frame_limit, step, out, error);
    }
    bool render_channel(std::span<const uint8_t> song, int channel, uint32_t rate,
                        size_t frame_limit, size_t step, ReferenceRender& out,
                        std::string& error) const override {
        return render(song, channel, rate, frame_limit, step, out, error);
    }

private:
    static bool failed(const emscripten::val& answer, std::string& error) {
        if (answer["error"].isUndefined()) return false;
        error = answer["error"].as<std::string>();
        return true;
    }

    // A whole render, read through open a `step` at a time.
    bool render(std::span<const uint8_t> song, int channel, uint32_t rate, size_t frame_limit,
                size_t step, ReferenceRender& out, std::string& error) const {
        const std::unique_ptr<ReferenceStream> stream =
            open(song, channel, rate, frame_limit, step, error);
        if (!stream) return false;
        read_whole(*stream, frame_limit, step, out);
        return true;
    }

    emscripten::val js_;
};

// "qrnplay --compare ..." with `tracker` (an OpenmptReference) as the reference player, on this
// one thread; `progress` is called with the share done, 0 to 1, each time a thousandth more is.
CommandRun run_qrnplay_compare(const std::vector<std::string>& args, emscripten::val tracker,
                               emscripten::val progress) {
    const QrnplayRequest request = parse_qrnplay(args, version);
    QrnplayRun run;
    if (const auto* answer = std::get_if<QrnplayRun>(&request)) {
        run = *answer;
    } else if (const auto* compare = std::get_if<CompareRequest>(&request)) {
        const JsReferencePlayer player(std::move(tracker));
        CompareHost host;
        host.tracker = &player;
        host.threads = 1;
        host.progress = [&progress](double share) { progress(share); };
        run = run_compare(*compare, host);
    } else {
        run = {qrnplay_exit::usage, "", "qrnplay: this call only compares (--compare)\n"};
    }
    return {run.exit_code, std::move(run.out), std::move(run.err)};
}

// A module played a block at a time: the page asks for the next block of frames and hands it
// to Web Audio. A module with violations is not played (qrnplay refuses it too).
class Player {
public:
    Player(const std::string& module_bytes, uint32_t rate)
        : module_(read_quarnel(std::span(reinterpret_cast<const uint8_t*>(module_bytes.data()),
                                         module_bytes.size()))) {
        if (module_.valid()) {
            renderer_ = std::make_unique<Renderer>(module_, RenderSettings{rate, false});
        }
    }

    bool valid() const { return renderer_ != nullptr; }
    bool finished() const { return !renderer_ || renderer_->finished(); }

    // The listener's controls, from the next block on (play/controls.h).
    void seek(uint32_t order, int row) {
        if (renderer_) renderer_->seek(order, row);
    }
    void set_muted(int channel, bool muted) {
        if (renderer_) renderer_->controls().channels.set_muted(channel, muted);
    }
    void set_soloed(int channel, bool soloed) {
        if (renderer_ && renderer_->controls().channels.soloed(channel) != soloed) {
            renderer_->controls().channels.toggle_solo(channel);
        }
    }
    void set_loop_pattern(bool loop) {
        if (renderer_) renderer_->controls().loop_pattern = loop;
    }
    // Rows `first` to `last` of `order` (the module's numbers) played again and again, each
    // pass as the song plays there (play/controls.h); `last` below `first` ends the loop.
    void set_loop_rows(uint32_t order, int first, int last) {
        if (renderer_) renderer_->controls().loop_rows = {order, first, last};
    }
    // The row the next block starts in.
    PlayPosition position() const { return renderer_ ? renderer_->position() : PlayPosition{}; }
    // Frames played since the song's start: the song's time, however the player got there (a
    // loop of rows going back counts from its first row again).
    double frames_played() const { return renderer_ ? double(renderer_->played_frames()) : 0; }

    // Plays on, silently, until `row` of `order` is being played (or the song ends, or `limit`
    // frames have passed), so that the notes sounding there, their slides and the effect
    // memory are as when the song plays through: a switch from the original or a jump
    // lands in the music, not in the silence of a stopped player. Gives whether it got there.
    bool advance_to(uint32_t order, int row, double limit) {
        if (!renderer_) return false;
        const ChannelSwitches kept = renderer_->controls().channels;
        for (int channel = 0; channel < renderer_->channel_count(); ++channel)
            renderer_->controls().channels.set_muted(channel, true);
        constexpr size_t step = 32;
        std::array<int16_t, step * 2> scratch{};
        bool reached = false;
        for (;;) {
            const PlayPosition at = renderer_->position();
            reached = at.order == order && at.row >= row;
            if (reached || renderer_->finished() || frames_played() >= limit) break;
            renderer_->render(scratch.data(), step);
        }
        renderer_->controls().channels = kept;
        return reached;
    }

    // Renders up to `frames` stereo frames and gives them as interleaved 16-bit values, a view
    // into the player's memory that the page copies before the next call.
    emscripten::val render(uint32_t frames) {
        block_.assign(size_t(frames) * 2, 0);
        const size_t made = renderer_ ? renderer_->render(block_.data(), frames) : 0;
        return emscripten::val(emscripten::typed_memory_view(made * 2, block_.data()));
    }

private:
    QrnModule module_;
    std::unique_ptr<Renderer> renderer_;
    std::vector<int16_t> block_;
};

}  // namespace s3m2qrn::web

EMSCRIPTEN_BINDINGS(s3m2qrn) {
    using namespace emscripten;
    using namespace s3m2qrn::web;
    register_vector<std::string>("StringList");
    value_object<CommandRun>("CommandRun")
        .field("exitCode", &CommandRun::exit_code)
        .field("out", &CommandRun::out)
        .field("err", &CommandRun::err);
    function("s3m2qrn", &run_s3m2qrn_command);
    function("qrninfo", &run_qrninfo_command);
    function("qrnplay", &run_qrnplay_command);
    function("qrnplayCompare", &run_qrnplay_compare);
    value_object<s3m2qrn::PlayPosition>("PlayPosition")
        .field("order", &s3m2qrn::PlayPosition::order)
        .field("pattern", &s3m2qrn::PlayPosition::pattern)
        .field("row", &s3m2qrn::PlayPosition::row);
    class_<Player>("Player")
        .constructor<const std::string&, uint32_t>()
        .function("valid", &Player::valid)
        .function("finished", &Player::finished)
        .function("render", &Player::render)
        .function("seek", &Player::seek)
        .function("setMuted", &Player::set_muted)
        .function("setSoloed", &Player::set_soloed)
        .function("setLoopPattern", &Player::set_loop_pattern)
        .function("setLoopRows", &Player::set_loop_rows)
        .function("position", &Player::position)
        .function("framesPlayed", &Player::frames_played)
        .function("advanceTo", &Player::advance_to);
}
