// The page's view of s3m2qrn, qrninfo and qrnplay: the same command-line functions the three
// programs call, run on Emscripten's in-memory file system, and a player that renders a module
// a block at a time for Web Audio. The page writes a dropped song into a folder of its own and
// runs "s3m2qrn NAME.s3m" there, so it converts exactly as the command does in the song's folder.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/version.h"
#include "play/renderer.h"
#include "programs/qrninfo/qrninfo.h"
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
// playback, and the comparison is not linked into it.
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
    // The row the next block starts in.
    PlayPosition position() const { return renderer_ ? renderer_->position() : PlayPosition{}; }
    // Frames played since the song's start: the song's time, however the player got there.
    double frames_played() const { return double(played_); }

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
            if (reached || renderer_->finished() || double(played_) >= limit) break;
            played_ += renderer_->render(scratch.data(), step);
        }
        renderer_->controls().channels = kept;
        return reached;
    }

    // Renders up to `frames` stereo frames and gives them as interleaved 16-bit values, a view
    // into the player's memory that the page copies before the next call.
    emscripten::val render(uint32_t frames) {
        block_.assign(size_t(frames) * 2, 0);
        size_t made = renderer_ ? renderer_->render(block_.data(), frames) : 0;
        played_ += made;
        return emscripten::val(emscripten::typed_memory_view(made * 2, block_.data()));
    }

private:
    QrnModule module_;
    std::unique_ptr<Renderer> renderer_;
    std::vector<int16_t> block_;
    uint64_t played_ = 0;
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
        .function("position", &Player::position)
        .function("framesPlayed", &Player::frames_played)
        .function("advanceTo", &Player::advance_to);
}
