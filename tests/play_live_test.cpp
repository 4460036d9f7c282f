// qrnplay's live playback: keys from the bytes a terminal sends, the sample ring between the
// renderer and the device, the device through SDL's disk driver (which writes what it is
// given to a file), the display driven in tmux, --watch, and no device at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compare/openmpt.h"
#include "compare/reference_song.h"
#include "convert/run.h"
#include "play/renderer.h"
#include "programs/qrnplay/live_tracker.h"
#include "programs/qrnplay/qrnplay.h"
#include "programs/qrnplay/sample_ring.h"
#include "programs/qrnplay/terminal.h"
#include "testkit/s3m_builder.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::cmd;
using testing::s3m_note;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::S3mPattern;

TEST(LiveKeys, DecodesWhatTerminalsSend) {
    const Key up{KeyKind::up}, down{KeyKind::down}, left{KeyKind::left}, right{KeyKind::right};
    const Key tab{KeyKind::tab}, backtab{KeyKind::backtab};
    auto ch = [](char c) { return Key{KeyKind::character, c}; };
    struct Case {
        std::vector<std::string> reads;  // what each read gives
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {{"q"}, {ch('q')}},
        {{" 1s\t"}, {ch(' '), ch('1'), ch('s'), tab}},
        {{"\x1b[A\x1b[B\x1b[C\x1b[D"}, {up, down, right, left}},
        {{"\x1bOA\x1bOD"}, {up, left}},  // application cursor keys
        {{"\x1b[Z"}, {backtab}},
        {{"\x1b", "[", "C"}, {right}},  // a sequence cut between reads
        {{"\x1b[1;5C"}, {right}},       // with modifiers
        {{"\x1b[15~x"}, {ch('x')}},     // F5: no key of ours, dropped whole
        {{"\x1bq"}, {ch('q')}},         // a lone Esc, then q
        {{"\x03"}, {ch('\x03')}},       // Ctrl-C
        {{"\x1b[", "1;2", "A", "l"}, {up, ch('l')}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<Key> keys;
        for (const std::string& r : c.reads) {
            for (const Key& k : decoder.decode(r)) keys.push_back(k);
        }
        EXPECT_EQ(keys, c.keys) << ::testing::PrintToString(c.reads);
    }
}

// A writer and a reader on two threads, in chunks of awkward sizes across the wrap: every
// frame arrives once, in order, both values of it.
TEST(LiveRing, HandsOverEveryFrameInOrder) {
    SampleRing ring(1000, 2);  // 1024 frames
    ASSERT_EQ(ring.capacity(), 1024u);
    constexpr int total = 100000;
    std::atomic<bool> reader_failed{false};
    std::thread reader([&] {
        int expected = 0;
        std::vector<int16_t> out(2 * 333);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (expected < total && std::chrono::steady_clock::now() < give_up) {
            const size_t got = ring.read(out.data(), 1 + size_t(expected) % 333);
            for (size_t k = 0; k < got; ++k, ++expected) {
                if (out[2 * k] != int16_t(expected) || out[2 * k + 1] != int16_t(~expected)) {
                    reader_failed = true;
                    return;
                }
            }
        }
        if (expected != total) reader_failed = true;
    });
    int next = 0;
    std::vector<int16_t> in(2 * 257);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (next < total && std::chrono::steady_clock::now() < give_up) {
        const size_t want = std::min<size_t>(1 + size_t(next) % 257, size_t(total - next));
        for (size_t k = 0; k < want; ++k) {
            in[2 * k] = int16_t(next + int(k));
            in[2 * k + 1] = int16_t(~(next + int(k)));
        }
        next += int(ring.write(in.data(), want));
    }
    reader.join();
    EXPECT_EQ(next, total);
    EXPECT_FALSE(reader_failed);
}

// A seek throws away what the ring holds: the reader goes on with what was written after it,
// and the writer has room again once the reader has passed.
TEST(LiveRing, DiscardSkipsToWhatFollows) {
    SampleRing ring(8, 1);
    const int16_t old_frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int16_t out[8] = {};
    ASSERT_EQ(ring.write(old_frames, 8), 8u);
    ASSERT_EQ(ring.read(out, 2), 2u);  // 1, 2 played
    ASSERT_EQ(ring.write(old_frames, 8), 2u);
    ring.discard();
    EXPECT_EQ(ring.write(old_frames, 1), 0u);  // full until the reader skips
    EXPECT_EQ(ring.read(out, 0), 0u);          // a paused device only skips
    EXPECT_EQ(ring.read_position(), 10u);
    const int16_t new_frames[3] = {-1, -2, -3};
    ASSERT_EQ(ring.write(new_frames, 3), 3u);
    ASSERT_EQ(ring.read(out, 8), 3u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 3), std::vector<int16_t>({-1, -2, -3}));
}

// ---- The program.

std::vector<uint8_t> sine_bytes(int length, double cycle) {
    std::vector<uint8_t> out;
    for (int i = 0; i < length; ++i)
        out.push_back(uint8_t(128 + std::lround(100 * std::sin(2 * 3.14159265 * i / cycle))));
    return out;
}

S3mInstrument looped_tone(const char* name) {
    S3mInstrument ins = S3mInstrument::sample8(name, sine_bytes(2048, 32));
    ins.loop_begin = 0;
    ins.loop_end = 2048;
    ins.flags = 1;
    return ins;
}

// Every effect the format has, each where it is heard.
S3mBuilder every_effect_song() {
    S3mBuilder b;
    b.title = "every effect";
    b.channel_settings = S3mBuilder::default_channels(4);
    S3mInstrument hit = S3mInstrument::sample8("hit", sine_bytes(3000, 20));
    b.instruments = {looped_tone("tone"), hit};
    S3mPattern p;
    p.note(0, 0, s3m_note(4, 0), 1).command(0, 0, cmd('A'), 4);
    p.note(0, 1, s3m_note(5, 0), 2).command(0, 1, cmd('X'), 0x20);
    p.command(1, 0, cmd('D'), 0x04);
    p.command(2, 0, cmd('E'), 0x08);
    p.command(3, 0, cmd('F'), 0x08);
    p.note(4, 0, s3m_note(4, 7), 1).command(4, 0, cmd('G'), 0x10);
    p.command(5, 0, cmd('H'), 0x46);
    p.command(6, 0, cmd('U'), 0x46);
    p.command(7, 0, cmd('J'), 0x37);
    p.command(8, 0, cmd('K'), 0x02);
    p.command(9, 0, cmd('L'), 0x20);
    p.note(10, 1, s3m_note(5, 2), 2).command(10, 1, cmd('O'), 0x04);
    p.note(11, 1, s3m_note(5, 4), 2).command(11, 1, cmd('Q'), 0x03);
    p.command(12, 0, cmd('R'), 0x48);
    p.note(13, 2, s3m_note(4, 5), 1).command(13, 2, cmd('S'), 0xC3);
    p.note(14, 2, s3m_note(4, 9), 1).command(14, 2, cmd('S'), 0xD2);
    p.command(15, 2, cmd('S'), 0x8C);
    p.note(16, 3, s3m_note(3, 0), 1).volume(16, 3, 40).command(16, 3, cmd('T'), 150);
    p.command(18, 0, cmd('C'), 0);
    b.add_pattern(p);
    S3mPattern q;
    q.note(0, 0, s3m_note(4, 3), 2);
    q.command(3, 0, cmd('B'), 0);
    b.add_pattern(q);
    b.orders = {0, 1};
    return b;
}

// Four orders of 64 rows, each row of channel 1 a note of its own, so the display's cell tells
// the row: C-4 on row 0, C#4 on row 1, ... over four octaves.
S3mBuilder rows_song(const std::string& title) {
    S3mBuilder b;
    b.title = title;
    b.channel_settings = S3mBuilder::default_channels(2);
    b.instruments = {looped_tone("tone")};
    for (int pattern = 0; pattern < 4; ++pattern) {
        S3mPattern p;
        for (int row = 0; row < 64; ++row) p.note(row, 0, s3m_note(2 + row / 12, row % 12), 1);
        p.note(0, 1, s3m_note(5, pattern), 1);
        b.add_pattern(p);
    }
    b.orders = {0, 1, 2, 3};
    return b;
}

std::vector<uint8_t> module_of(const S3mBuilder& b) {
    std::vector<uint8_t> qrn;
    EXPECT_EQ(convert_bytes(b.build(), qrn).exit_code, 0);
    return qrn;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a shell command; its exit status, or -1.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> bytes = testing::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string qrnplay() { return quoted(QRNPLAY_EXE); }

class LiveProgram : public ::testing::Test {
protected:
    testing::TempDir dir;
};

// What the disk driver wrote is what the WAV file holds: the same samples from the first on,
// then silence to the end of the device's last buffer. A device may play a buffer of silence
// before the first is ready; whole buffers of it at the start are passed over.
TEST_F(LiveProgram, TheDeviceGetsTheSamplesOfTheWavFile) {
    struct Case {
        const char* name;             // the file played
        std::vector<uint8_t> played;  // what it holds
        std::vector<uint8_t> module;  // the module rendered into the WAV file
    };
    const std::vector<uint8_t> song =
        testing::read_file(std::string(S3M2QRN_SOURCE_DIR) + "/examples/sketch.s3m");
    std::vector<uint8_t> example;
    ASSERT_EQ(convert_bytes(song, example).exit_code, 0);
    const std::vector<uint8_t> effects = module_of(every_effect_song());
    const Case cases[] = {
        {"sketch.qrn", example, example},
        {"effects.qrn", effects, effects},
        // An S3M song alone: converted in memory, the module's samples played.
        {"sketch.s3m", song, example},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string module = dir.path("rendered.qrn");
        testing::write_file(module, c.module);
        testing::write_file(dir.path(c.name), c.played);
        const std::string wav = dir.path("render.wav"), raw = dir.path("disk.raw");
        ASSERT_EQ(shell(qrnplay() + " " + quoted(module) + " -o " + quoted(wav) +
                        " --seconds 2.5 2>/dev/null"),
                  0);
        ASSERT_EQ(shell("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(raw) + " timeout 60 " +
                        qrnplay() + " " + quoted(dir.path(c.name)) +
                        " --seconds 2.5 --buffer 500 </dev/null >" + quoted(dir.path("out.txt")) +
                        " 2>" + quoted(dir.path("err.txt"))),
                  0);
        // The renderer kept ahead of the device. (A buffer of 500 ms: at the default 100 ms,
        // a machine running the other tests beside at a load of 20 once let the device run dry.)
        EXPECT_EQ(text_of(dir.path("err.txt")).find("ran dry"), std::string::npos)
            << text_of(dir.path("err.txt"));
        // Without a terminal: one line per order.
        EXPECT_EQ(text_of(dir.path("out.txt")).rfind("order 0/", 0), 0u);

        const std::vector<uint8_t> rendered = testing::read_file(wav);
        const std::vector<uint8_t> expected(rendered.begin() + 44, rendered.end());
        std::vector<uint8_t> played = testing::read_file(raw);
        const size_t buffer_bytes = 22050 * 4;  // 500 ms
        while (played.size() >= buffer_bytes &&
               std::all_of(played.begin(), played.begin() + buffer_bytes,
                           [](uint8_t v) { return v == 0; }))
            played.erase(played.begin(), played.begin() + buffer_bytes);
        ASSERT_GE(played.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
        EXPECT_TRUE(std::all_of(played.begin() + long(expected.size()), played.end(),
                                [](uint8_t v) { return v == 0; }));
        EXPECT_LT(played.size() - expected.size(), 2 * buffer_bytes);
    }
}

TEST_F(LiveProgram, NoDeviceSaysWhyAndLeavesNothing) {
    testing::write_file(dir.path("song.qrn"), module_of(rows_song("quiet")));
    testing::write_file(dir.path("song.s3m"), rows_song("quiet").build());
    struct Case {
        std::string environment;
        std::string file;
        std::string reason;
        std::string hint;
    };
    const std::string disk =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(dir.path("no/such/folder/x.raw"));
    const Case cases[] = {
        {"SDL_AUDIODRIVER=nosuch", "song.qrn", "Audio target 'nosuch' not available",
         "instead: qrnplay song.qrn -o OUT.wav\n"},
        {disk, "song.qrn", "SDL (disk)", "instead: qrnplay song.qrn -o OUT.wav\n"},
        // A song converted in memory: no WAV file from it, but from its module.
        {disk, "song.s3m", "SDL (disk)",
         "instead: s3m2qrn song.s3m, then qrnplay with its module and -o OUT.wav\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell("cd " + quoted(dir.path("")) + " && " + c.environment + " timeout 60 " +
                        qrnplay() + " " + c.file + " </dev/null >out.txt 2>err.txt"),
                  qrnplay_exit::no_device);
        const std::string err = text_of(dir.path("err.txt"));
        EXPECT_NE(err.find("qrnplay: no sound device: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find(c.hint), std::string::npos) << err;
        EXPECT_EQ(text_of(dir.path("out.txt")), "");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.dir()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, std::vector<std::string>({"err.txt", "out.txt", "song.qrn", "song.s3m"}));
    }
}

// --start counts an S3M song's order list as the tracker numbers it, the +++ markers counted
// (a marker starts at the order after it); the song's module keeps its own numbering.
TEST_F(LiveProgram, StartCountsTheOrderListAsTheTrackerDoes) {
    S3mBuilder song = rows_song("markers");
    song.orders = {0, 254, 1, 254, 2, 3};
    testing::write_file(dir.path("song.s3m"), song.build());
    testing::write_file(dir.path("song.qrn"), module_of(song));
    struct Case {
        const char* file;
        int start;
        const char* first_line;  // without a terminal: the order and pattern it starts at
    };
    const Case cases[] = {
        {"song.s3m", 0, "order 0/4: pattern 0\n"}, {"song.s3m", 1, "order 1/4: pattern 1\n"},
        {"song.s3m", 2, "order 1/4: pattern 1\n"}, {"song.s3m", 3, "order 2/4: pattern 2\n"},
        {"song.s3m", 5, "order 3/4: pattern 3\n"}, {"song.qrn", 2, "order 2/4: pattern 2\n"},
    };
    const std::string disk = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted(dir.path("x.raw"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " --start " + std::to_string(c.start));
        ASSERT_EQ(shell("cd " + quoted(dir.path("")) + " && " + disk + " timeout 60 " + qrnplay() +
                        " " + c.file + " --start " + std::to_string(c.start) +
                        " --seconds 0.2 </dev/null >out.txt 2>err.txt"),
                  0)
            << text_of(dir.path("err.txt"));
        const std::string out = text_of(dir.path("out.txt"));
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.first_line) << out;
    }
    // Past the positions that play: the S3M's own count in the message.
    EXPECT_EQ(shell("cd " + quoted(dir.path("")) + " && " + disk + " timeout 60 " + qrnplay() +
                    " song.s3m --start 6 </dev/null >out.txt 2>err.txt"),
              qrnplay_exit::usage);
    EXPECT_EQ(text_of(dir.path("err.txt")), "qrnplay: --start 6: the song has orders 0 to 5\n");
}

// What fails before the device opens, with an S3M song or what only looks like one.
TEST_F(LiveProgram, ASongThatDoesNotConvertIsNotPlayed) {
    S3mBuilder two = rows_song("two instruments");
    two.instruments.push_back(looped_tone("second"));
    testing::write_file(dir.path("two.s3m"), two.build());
    testing::write_file(dir.path("noise.s3m"), std::vector<uint8_t>(200, 'x'));
    struct Case {
        std::string arguments;
        int exit_code;
        std::string err_begins;
    };
    const Case cases[] = {
        // The converter's own error, as --watch shows it.
        {"-maxinstr 1 two.s3m", qrnplay_exit::invalid,
         "Error - invalid data in source (to much instruments)!\n"},
        // No S3M signature: no module either, as before.
        {"noise.s3m", qrnplay_exit::invalid, "qrnplay: \"noise.s3m\" is not valid: "},
        {"missing.s3m", qrnplay_exit::unreadable, "qrnplay: can't read \"missing.s3m\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell("cd " + quoted(dir.path("")) +
                        " && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout 60 " +
                        qrnplay() + " " + c.arguments + " </dev/null >out.txt 2>err.txt"),
                  c.exit_code)
            << c.arguments;
        EXPECT_EQ(text_of(dir.path("err.txt")).rfind(c.err_begins, 0), 0u)
            << c.arguments << ": " << text_of(dir.path("err.txt"));
        EXPECT_EQ(text_of(dir.path("out.txt")), "") << c.arguments;
    }
}

// A tmux server of the test's own, with one window running a shell in the test's folder, the
// sound going to SDL's disk driver (which plays in real time) into /dev/null.
class Tmux {
public:
    explicit Tmux(const std::string& folder, int columns = 150, int lines = 50)
        : folder_(folder), socket_("qrnplay-test-" + std::to_string(getpid())) {
        shell(tmux() + " new-session -d -x " + std::to_string(columns) + " -y " +
              std::to_string(lines) + " -c " + quoted(folder) +
              " -e SDL_AUDIODRIVER=disk -e SDL_DISKAUDIOFILE=/dev/null sh 2>/dev/null");
    }
    // The window's new size, as when the user drags its corner.
    void resize(int columns, int lines) {
        shell(tmux() + " resize-window -x " + std::to_string(columns) + " -y " +
              std::to_string(lines) + " 2>/dev/null");
    }
    // Runs the lines of `script` in the window's shell.
    void run(const std::string& script) {
        std::string text = script + "\n";
        testing::write_file(folder_ + "/run.sh", std::vector<uint8_t>(text.begin(), text.end()));
        type("'sh run.sh' Enter");
    }
    ~Tmux() { shell(tmux() + " kill-server 2>/dev/null"); }
    void type(const std::string& keys) { shell(tmux() + " send-keys " + keys); }
    std::string screen() {
        std::string out;
        std::FILE* pipe = popen((tmux() + " capture-pane -p 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    // Looks at the screen every 50 ms for at most `seconds` until `seen` holds; the last
    // screen looked at.
    bool wait_for(const std::function<bool(const std::string&)>& seen, double seconds,
                  std::string* last = nullptr) {
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
        for (int n = 0; n < 10000; ++n) {
            const std::string s = screen();
            if (last != nullptr) *last = s;
            if (seen(s)) return true;
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_for_text(const std::string& text, double seconds, std::string* last = nullptr) {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; },
                        seconds, last);
    }

private:
    std::string tmux() const { return "tmux -f /dev/null -L " + socket_; }
    std::string folder_;
    std::string socket_;
};

struct Shown {
    int order = -1, pattern = -1, row = -1;
    std::string state;
};

Shown shown(const std::string& screen) {
    static const std::regex line("order (\\d+)/\\d+  pattern (\\d+)  row +(\\d+) +(\\w+)");
    std::smatch m;
    Shown s;
    if (std::regex_search(screen, m, line)) {
        s.order = std::stoi(m[1]);
        s.pattern = std::stoi(m[2]);
        s.row = std::stoi(m[3]);
        s.state = m[4];
    }
    return s;
}

// The cell of channel 1 in rows_song at `row`.
std::string cell_of_row(int row) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(names[row % 12]) + std::to_string(2 + row / 12) + " 01";
}

bool have_tmux() { return shell("tmux -V >/dev/null 2>&1") == 0; }

// The mark and number of the playing row, as the pattern view begins its line.
std::string playing_row(int row) { return (row < 10 ? ">0" : ">") + std::to_string(row); }

// The pattern view's rows on a screen: the row numbers of the lines drawn, top to bottom, and
// which of them is marked as playing (-1: none, -2: more than one).
struct RowsShown {
    std::vector<int> rows;
    int playing = -1;
    size_t widest = 0;  // the longest line of the screen
};

RowsShown rows_shown(const std::string& screen) {
    static const std::regex row_line("^([ >])(\\d\\d) \\| ");
    RowsShown out;
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        out.widest = std::max(out.widest, line.size());
        std::smatch m;
        if (!std::regex_search(line, m, row_line)) continue;
        out.rows.push_back(std::stoi(m[2]));
        if (m[1] == ">") out.playing = out.playing == -1 ? out.rows.back() : -2;
    }
    return out;
}

// Rows in a run, each the one after the line above, around a marked one, at least `fewest`.
bool scrolled_view(const std::string& screen, size_t fewest) {
    const RowsShown r = rows_shown(screen);
    if (r.rows.size() < fewest || r.playing < 0 || r.playing != shown(screen).row) return false;
    for (size_t k = 1; k < r.rows.size(); ++k)
        if (r.rows[k] != r.rows[k - 1] + 1) return false;
    return r.rows.front() < r.playing && r.playing < r.rows.back();
}

TEST_F(LiveProgram, TheDisplayFollowsTheSongAndTheKeysMoveIt) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    testing::write_file(dir.path("song.qrn"), module_of(rows_song("follow me")));
    Tmux tmux(dir.path(""));
    tmux.run("stty -g >before\n" + qrnplay() +
             " song.qrn\necho status $? >status\nstty -g >after\necho finished");
    std::string screen;
    ASSERT_TRUE(tmux.wait_for_text("\"follow me\"", 10, &screen)) << screen;

    // The rows go on as the song plays, in order 0.
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return shown(s).row >= 4; }, 10, &screen))
        << screen;
    const Shown early = shown(screen);
    EXPECT_EQ(early.order, 0);
    EXPECT_EQ(early.state, "playing");
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return shown(s).row >= early.row + 4; },
                              10, &screen))
        << screen;

    // Right: the next order, its pattern from its first rows.
    tmux.type("Right");
    ASSERT_TRUE(
        tmux.wait_for([](const std::string& s) { return shown(s).order == 1; }, 10, &screen))
        << screen;
    EXPECT_EQ(shown(screen).pattern, 1);
    EXPECT_LT(shown(screen).row, 20);

    // Paused, the row stands still; Down and Up step it, and the cell shown is that row's.
    tmux.type("Space");
    ASSERT_TRUE(tmux.wait_for_text("paused", 10, &screen)) << screen;
    pause_for(300);
    const Shown stopped = shown(tmux.screen());
    pause_for(300);
    EXPECT_EQ(shown(tmux.screen()).row, stopped.row);
    tmux.type("Down");
    tmux.type("Down");
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return shown(s).row == stopped.row + 2; },
                              10, &screen))
        << screen;
    EXPECT_NE(screen.find(playing_row(stopped.row + 2) + " | " + cell_of_row(stopped.row + 2)),
              std::string::npos)
        << screen;
    tmux.type("Up");
    ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return shown(s).row == stopped.row + 1; },
                              10, &screen))
        << screen;
    EXPECT_EQ(shown(screen).order, 1);

    // Mute channel 2 from its key, solo channel 1 from the cursor.
    tmux.type("2");
    ASSERT_TRUE(tmux.wait_for_text("|   2 M  ", 10, &screen)) << screen;
    tmux.type("s");
    ASSERT_TRUE(tmux.wait_for_text("| > 1 S ", 10, &screen)) << screen;

    // q: the terminal as it was, the display gone.
    tmux.type("q");
    ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
    EXPECT_EQ(text_of(dir.path("status")), "status 0\n");
    EXPECT_EQ(text_of(dir.path("before")), text_of(dir.path("after")));
    EXPECT_EQ(screen.find("follow me\""), std::string::npos) << screen;
}

// Twelve channels: channel 1 as in rows_song, a note on row 0 of each other one.
S3mBuilder wide_song(const std::string& title) {
    S3mBuilder b;
    b.title = title;
    b.channel_settings = S3mBuilder::default_channels(12);
    b.instruments = {looped_tone("tone")};
    for (int pattern = 0; pattern < 4; ++pattern) {
        S3mPattern p;
        for (int row = 0; row < 64; ++row) p.note(row, 0, s3m_note(2 + row / 12, row % 12), 1);
        for (int ch = 1; ch < 12; ++ch) p.note(0, ch, s3m_note(5, ch), 1);
        b.add_pattern(p);
    }
    b.orders = {0, 1, 2, 3};
    return b;
}

// At 80 by 24 and at 200 by 60: the rows scroll around the marked playing one, the channels
// shown follow the cursor, and a change of the window's size draws the view at the new size.
// The song is given as an S3M file, converted in memory.
TEST_F(LiveProgram, ThePatternScrollsFollowsTheCursorAndFitsTheWindow) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    testing::write_file(dir.path("wide.s3m"), wide_song("wide view").build());
    Tmux tmux(dir.path(""), 80, 24);
    tmux.run(qrnplay() + " wide.s3m --loop\necho finished");
    std::string screen;
    ASSERT_TRUE(tmux.wait_for_text("\"wide view\"", 10, &screen)) << screen;

    // 80 by 24: ten rows and more around the playing one, four channels, no line too wide.
    ASSERT_TRUE(tmux.wait_for(
        [](const std::string& s) { return scrolled_view(s, 10) && shown(s).row >= 10; }, 10,
        &screen))
        << screen;
    EXPECT_LE(rows_shown(screen).widest, 79u) << screen;
    EXPECT_NE(screen.find("channels 1-4 of 12"), std::string::npos) << screen;
    EXPECT_NE(screen.find("| > 1 "), std::string::npos) << screen;
    const int first_seen = rows_shown(screen).playing;
    ASSERT_TRUE(tmux.wait_for(
        [&](const std::string& s) {
            return scrolled_view(s, 10) && rows_shown(s).playing >= first_seen + 3;
        },
        10, &screen))
        << screen;

    // Shift-tab: the cursor on channel 12, the view with it.
    tmux.type("BTab");
    ASSERT_TRUE(tmux.wait_for_text("channels 9-12 of 12", 10, &screen)) << screen;
    EXPECT_NE(screen.find("| >12 "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("|   8 "), std::string::npos) << screen;

    // 200 by 60: ten channels, the cursor's among them, and the rows of the taller window.
    tmux.resize(200, 60);
    ASSERT_TRUE(tmux.wait_for(
        [](const std::string& s) {
            return s.find("channels 3-12 of 12") != std::string::npos && scrolled_view(s, 40);
        },
        10, &screen))
        << screen;
    EXPECT_GT(rows_shown(screen).widest, 150u) << screen;
    EXPECT_LE(rows_shown(screen).widest, 199u) << screen;
    EXPECT_NE(screen.find("| >12 "), std::string::npos) << screen;
    tmux.type("Tab");
    ASSERT_TRUE(tmux.wait_for_text("channels 1-10 of 12", 10, &screen)) << screen;
    EXPECT_NE(screen.find("| > 1 "), std::string::npos) << screen;

    // Back to 80 by 24: the view fits again.
    tmux.resize(80, 24);
    ASSERT_TRUE(tmux.wait_for(
        [](const std::string& s) {
            return s.find("channels 1-4 of 12") != std::string::npos && scrolled_view(s, 10) &&
                   rows_shown(s).widest <= 79;
        },
        10, &screen))
        << screen;

    tmux.type("q");
    ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
}

// SIGTERM ends the run by that signal, after the terminal is restored.
TEST_F(LiveProgram, ASignalRestoresTheTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    testing::write_file(dir.path("song.qrn"), module_of(rows_song("signalled")));
    Tmux tmux(dir.path(""));
    tmux.run("stty -g >before\nsh -c 'echo $$ >pid; exec \"$0\" song.qrn' " + qrnplay() +
             "\necho status $? >status\nstty -g >after\necho finished");
    std::string screen;
    ASSERT_TRUE(tmux.wait_for_text("\"signalled\"", 10, &screen)) << screen;
    const pid_t pid = pid_t(std::stol(text_of(dir.path("pid"))));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
    EXPECT_EQ(text_of(dir.path("status")), "status 143\n");
    EXPECT_EQ(text_of(dir.path("before")), text_of(dir.path("after")));
}

TEST_F(LiveProgram, WatchPlaysEachSaveAndKeepsTheLastGoodOne) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    const std::string song = dir.path("song.s3m");
    testing::write_file(song, rows_song("first take").build());
    std::filesystem::create_directory(dir.path("out"));
    Tmux tmux(dir.path(""));
    tmux.run(qrnplay() + " --watch song.s3m -o out\necho finished");
    std::string screen;
    ASSERT_TRUE(tmux.wait_for_text("\"first take\"", 10, &screen)) << screen;
    tmux.type("Right");
    tmux.type("Right");
    ASSERT_TRUE(
        tmux.wait_for([](const std::string& s) { return shown(s).order == 2; }, 10, &screen))
        << screen;

    // A new save: played on from the same order, and written to out/ as s3m2qrn writes it.
    testing::write_file(song, rows_song("second take").build());
    ASSERT_TRUE(tmux.wait_for_text("\"second take\"", 10, &screen)) << screen;
    EXPECT_EQ(shown(screen).order, 2);
    EXPECT_EQ(testing::read_file(dir.path("out/song.qrn")), module_of(rows_song("second take")));

    // A save that does not convert: its error shown, the last good one still playing.
    testing::write_file(song, std::vector<uint8_t>(200, 'x'));
    ASSERT_TRUE(tmux.wait_for_text("Error - not scream tracker 3!", 10, &screen)) << screen;
    EXPECT_NE(screen.find("\"second take\""), std::string::npos) << screen;
    const int row = shown(screen).row;
    ASSERT_TRUE(
        tmux.wait_for([&](const std::string& s) { return shown(s).row != row; }, 10, &screen))
        << screen;
    EXPECT_EQ(shown(screen).state, "playing");
    EXPECT_EQ(testing::read_file(dir.path("out/song.qrn")), module_of(rows_song("second take")));

    tmux.type("q");
    ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
}

// Two channels, one hard left and one hard right, each a held tone from row 0 at speed 10 (a
// row of 8820 frames); at row 32 the left one drops to a quarter (-12 dB) and the right one
// rises from half to full: each side's level tells its channel's, and the rows tell apart.
S3mBuilder two_sides_song() {
    S3mBuilder b;
    b.title = "a and b";
    b.initial_speed = 10;
    b.channel_settings = S3mBuilder::default_channels(2);
    S3mInstrument low = looped_tone("low");
    b.instruments = {low, looped_tone("high")};
    S3mPattern p;
    p.note(0, 0, s3m_note(4, 0), 1).command(0, 0, cmd('S'), 0x80);
    p.note(0, 1, s3m_note(4, 7), 2).volume(0, 1, 32).command(0, 1, cmd('S'), 0x8F);
    p.volume(32, 0, 16);
    p.volume(32, 1, 64);
    b.add_pattern(p);
    b.orders = {0, 255};  // an even count, as ScreamTracker 3 saves it
    return b;
}

constexpr size_t two_sides_row_frames = 8820;

std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t k = 0; k < out.size(); ++k) out[k] = int16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
    return out;
}

// The level of one side (0 left, 1 right) over `count` frames from `from`, full scale 1.
double side_level(const std::vector<float>& frames, size_t from, size_t count, int side) {
    double sum = 0;
    for (size_t k = from; k < from + count; ++k)
        sum += double(frames[2 * k + size_t(side)]) * double(frames[2 * k + size_t(side)]);
    return std::sqrt(sum / double(count));
}

double decibels(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// The longest run of silent frames (both sides 0) in frames [from, to).
size_t longest_silence(const std::vector<float>& frames, size_t from, size_t to) {
    size_t longest = 0, run = 0;
    for (size_t k = from; k < to; ++k) {
        run = frames[2 * k] == 0 && frames[2 * k + 1] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Where `part` (frames [at, at + length) of `played`) is found in `module` at the start of a
// row: the row, or -1.
int row_matching(const std::vector<int16_t>& played, size_t at, size_t length,
                 const std::vector<int16_t>& module) {
    for (size_t row = 0; (row * two_sides_row_frames + length) * 2 <= module.size(); ++row) {
        const size_t from = row * two_sides_row_frames * 2;
        if (std::equal(played.begin() + long(2 * at), played.begin() + long(2 * (at + length)),
                       module.begin() + long(from)))
            return int(row);
    }
    return -1;
}

// b with SDL's disk driver (the song played by ScreamTracker 3.20's rules: the builder's songs
// carry no mark of the tracker that libopenmpt takes for it): from the row where it is pressed,
// each channel sounds at libopenmpt's
// level there (as loud as the module, by the song's whole level), without a gap longer than the
// buffer, the note that began at row 0 sounding; b again: the module's own samples.
TEST_F(LiveProgram, BPlaysTheTrackersPlaybackFromTheRowAndBackTheModules) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    std::string no_openmpt;
    const std::unique_ptr<ReferencePlayer> openmpt = load_openmpt(no_openmpt);
    ASSERT_TRUE(openmpt) << no_openmpt;
    const std::vector<uint8_t> song = two_sides_song().build();
    testing::write_file(dir.path("song.s3m"), song);

    // The module's render, and libopenmpt's of the same copy of the song the program plays.
    const std::vector<uint8_t> qrn = module_of(two_sides_song());
    const QrnModule module = read_quarnel(qrn);
    Renderer renderer(module, RenderSettings{});
    std::vector<int16_t> module_frames(2 * 64 * two_sides_row_frames + 2 * 4096);
    module_frames.resize(2 * renderer.render(module_frames.data(), module_frames.size() / 2));
    ReferenceRender tracker;
    std::string why;
    ASSERT_TRUE(openmpt->render_mix(reference_song(song, true).bytes, 44100,
                                    64 * two_sides_row_frames, 1024, tracker, why))
        << why;
    std::vector<float> module_float(module_frames.size());
    for (size_t k = 0; k < module_frames.size(); ++k)
        module_float[k] = float(module_frames[k]) / 32768.0f;
    const size_t song_frames = std::min(module_float.size(), tracker.frames.size()) / 2;
    // As loud as the module: the song's whole level over libopenmpt's.
    const double gain = std::sqrt((std::pow(side_level(module_float, 0, song_frames, 0), 2) +
                                   std::pow(side_level(module_float, 0, song_frames, 1), 2)) /
                                  (std::pow(side_level(tracker.frames, 0, song_frames, 0), 2) +
                                   std::pow(side_level(tracker.frames, 0, song_frames, 1), 2)));

    const std::string raw = dir.path("disk.raw");
    Tmux tmux(dir.path(""));
    tmux.run("SDL_DISKAUDIOFILE=" + quoted(raw) + " " + qrnplay() +
             " song.s3m --as st3 --buffer 200 2>err.txt\necho finished");
    std::string screen;
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return shown(s).row >= 4; }, 20, &screen))
        << screen;
    EXPECT_NE(screen.find("plays: module"), std::string::npos) << screen;
    tmux.type("b");
    ASSERT_TRUE(tmux.wait_for_text("plays: tracker (libopenmpt", 10, &screen)) << screen;
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return shown(s).row >= 40; }, 20, &screen))
        << screen;
    tmux.type("b");
    ASSERT_TRUE(tmux.wait_for_text("plays: module", 10, &screen)) << screen;
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return shown(s).row >= 52; }, 20, &screen))
        << screen;
    tmux.type("q");
    ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
    // (A buffer of 200 ms: the other tests running beside on two cores.)
    EXPECT_EQ(text_of(dir.path("err.txt")).find("ran dry"), std::string::npos)
        << text_of(dir.path("err.txt"));

    // What the device played: whole buffers of silence at the start passed over.
    std::vector<int16_t> played = samples_of(testing::read_file(raw));
    const size_t buffer_frames = 8820;  // 200 ms
    while (played.size() >= 2 * buffer_frames &&
           std::all_of(played.begin(), played.begin() + long(2 * buffer_frames),
                       [](int16_t v) { return v == 0; }))
        played.erase(played.begin(), played.begin() + long(2 * buffer_frames));
    std::vector<float> played_float(played.size());
    for (size_t k = 0; k < played.size(); ++k) played_float[k] = float(played[k]) / 32768.0f;
    const size_t frames = played.size() / 2;

    // The module's samples up to the switch.
    size_t switched = 0;
    while (switched < frames && 2 * switched + 1 < module_frames.size() &&
           played[2 * switched] == module_frames[2 * switched] &&
           played[2 * switched + 1] == module_frames[2 * switched + 1])
        ++switched;
    ASSERT_GT(switched, 3 * two_sides_row_frames);
    ASSERT_LT(switched, 30 * two_sides_row_frames);

    // b again: from where the module's samples come back, to the end, all of them the module's.
    size_t back = switched + two_sides_row_frames;
    int back_row = -1;
    constexpr size_t probe = 2048;
    for (; back + probe < frames && back_row < 0; ++back)
        back_row = row_matching(played, back, probe, module_frames);
    ASSERT_GE(back_row, 36) << "the module's samples do not come back";
    --back;
    const size_t module_left = module_frames.size() / 2 - size_t(back_row) * two_sides_row_frames;
    const size_t after = std::min(frames - back, module_left);
    ASSERT_GT(after, 8 * two_sides_row_frames);
    EXPECT_TRUE(
        std::equal(played.begin() + long(2 * back), played.begin() + long(2 * (back + after)),
                   module_frames.begin() + long(2 * size_t(back_row) * two_sides_row_frames)));

    // Between: no gap longer than the buffer at either switch.
    EXPECT_LT(longest_silence(played_float, switched - 4410, switched + 3 * 4410), buffer_frames);
    EXPECT_LT(longest_silence(played_float, back - 4410, back + 3 * 4410), buffer_frames);

    // The tracker's part, from the row heard at the first b: each side's level, window by window,
    // within 3 dB of libopenmpt's at the same place (as loud as the module). The row is the one
    // the listener heard: at most the ring's and the device's lead (under a second) before the
    // module had got to.
    constexpr size_t window = 4410;
    auto worst_error = [&](size_t row) {
        double worst = 0;
        for (size_t at = switched + window / 4; at + window + window / 4 < back; at += window) {
            const size_t there = row * two_sides_row_frames + (at - switched);
            if (there + window > song_frames) break;
            for (int side = 0; side < 2; ++side) {
                const double heard = side_level(played_float, at, window, side);
                const double expected = gain * side_level(tracker.frames, there, window, side);
                // Both sides sound all along: a silent one is as wrong as can be.
                worst =
                    expected < 0.01 ? 1e9 : std::max(worst, std::abs(decibels(heard / expected)));
            }
        }
        return worst;
    };
    const size_t reached = switched / two_sides_row_frames;
    double best = 1e9;
    size_t best_row = 0;
    for (size_t row = reached >= 5 ? reached - 5 : 0; row <= reached; ++row) {
        const double error = worst_error(row);
        if (error < best) best = error, best_row = row;
    }
    EXPECT_LT(best, 3.0) << "from row " << best_row;
    // As loud as the module: the tracker's part against the module's samples at the same place
    // (this song's mixes are 2.5 dB apart).
    const size_t from_frame = best_row * two_sides_row_frames;
    const size_t length = std::min(back - switched, song_frames - from_frame) - window;
    double heard_power = 0, module_power = 0;
    for (int side = 0; side < 2; ++side) {
        heard_power += std::pow(side_level(played_float, switched, length, side), 2);
        module_power += std::pow(side_level(module_float, from_frame, length, side), 2);
    }
    EXPECT_LT(std::abs(decibels(std::sqrt(heard_power / module_power))), 1.0);
    EXPECT_GT(back - switched, (32 - best_row + 2) * two_sides_row_frames)
        << "the tracker's part passes row 32, where the levels change";
}

// The tracker's side as the keys drive it: mute and solo silence its channels, the pattern loop
// keeps it in its order, a seek goes to the row, and the place is told in the module's orders
// (a +++ separator in the S3M's list is not one of them).
TEST(LiveTracker, MuteSoloLoopAndSeekActOnTheTrackersPlayback) {
    std::string why;
    const std::shared_ptr<const ReferencePlayer> openmpt = load_openmpt(why);
    ASSERT_TRUE(openmpt) << why;
    S3mBuilder b = two_sides_song();
    S3mPattern second;
    second.note(0, 0, s3m_note(4, 0), 1).command(0, 0, cmd('S'), 0x80);
    second.note(0, 1, s3m_note(4, 7), 2).command(0, 1, cmd('S'), 0x8F);
    b.add_pattern(second);
    b.orders = {0, 254, 1, 255};
    const std::vector<uint8_t> song = b.build();
    const std::vector<uint8_t> qrn = module_of(b);
    const QrnModule module = read_quarnel(qrn);
    ASSERT_EQ(module.orders.size(), 2u);
    const std::shared_ptr<const TrackerSong> tracker =
        make_tracker_song(song, module, true, openmpt, why);
    ASSERT_TRUE(tracker) << why;
    EXPECT_NE(tracker->words.find("Scream Tracker 3"), std::string::npos) << tracker->words;

    // Levels of each side over 0.1 s, after 50 ms for a change to be heard (libopenmpt takes a
    // channel's volume at its next tick).
    auto levels = [](TrackerSide& side) {
        std::vector<int16_t> pcm(2 * 4410);
        EXPECT_EQ(side.render(pcm.data(), 2205), 2205u);
        EXPECT_EQ(side.render(pcm.data(), 4410), 4410u);
        std::vector<float> f(pcm.begin(), pcm.end());
        return std::array<double, 2>{side_level(f, 0, 4410, 0), side_level(f, 0, 4410, 1)};
    };
    PlayControls controls;
    TrackerSide side;
    ASSERT_TRUE(side.start(tracker, 1, 10, controls, 44100));
    EXPECT_EQ(side.place(module), (LivePlace{1, int(module.orders[1]), 10}));
    const std::array<double, 2> both = levels(side);
    EXPECT_GT(both[0], 300);
    EXPECT_GT(both[1], 300);
    controls.channels.toggle_mute(0);
    side.apply(controls);
    std::array<double, 2> heard = levels(side);
    EXPECT_LT(heard[0], 1);
    EXPECT_NEAR(heard[1], both[1], both[1] * 0.1);
    controls.channels = {};
    controls.channels.toggle_solo(0);
    side.apply(controls);
    heard = levels(side);
    EXPECT_NEAR(heard[0], both[0], both[0] * 0.1);
    EXPECT_LT(heard[1], 1);

    // Looped, the last rows of order 1 go back to its first; not looped, the song ends.
    controls.loop_pattern = true;
    side.apply(controls);
    side.seek(1, 62);
    EXPECT_EQ(side.place(module).row, 62);
    std::vector<int16_t> pcm(2 * 4410);
    for (int k = 0; k < 20; ++k) ASSERT_EQ(side.render(pcm.data(), 4410), 4410u) << k;
    EXPECT_EQ(side.place(module).order, 1u);
    EXPECT_LT(side.place(module).row, 62);
    controls.loop_pattern = false;
    side.apply(controls);
    side.seek(1, 62);
    size_t got = 0;
    for (int k = 0; k < 20; ++k) got += side.render(pcm.data(), 4410);
    EXPECT_LT(got, 20u * 4410);

    // Looped rows, in blocks as live playback renders them: from a seek before them the song
    // plays on to them, then stays within them, coming back to the first after the last, also
    // where the last rows end the song.
    struct RowCase {
        RowLoop loop;
        int from;  // the row sought
    };
    const RowCase row_cases[] = {{{1, 20, 23}, 18}, {{1, 60, 63}, 60}, {{0, 8, 11}, 8}};
    for (const RowCase& c : row_cases) {
        controls.loop_rows = c.loop;
        side.apply(controls);
        side.seek(c.loop.order, c.from);
        bool entered = false;
        int passes = 0;
        int last_row = -1;
        for (int block = 0; block < 2000 && passes < 3; ++block) {
            ASSERT_EQ(side.render(pcm.data(), 512), 512u) << c.loop.first << " " << block;
            const LivePlace at = side.place(module);
            const bool inside = c.loop.holds(at.order, at.row);
            ASSERT_TRUE(inside || !entered)
                << c.loop.first << ": order " << at.order << " row " << at.row;
            entered = entered || inside;
            if (inside && at.row == c.loop.first && last_row > c.loop.first) ++passes;
            last_row = at.row;
        }
        EXPECT_EQ(passes, 3) << c.loop.first;
    }
}

// Places that change the sound: a command V (global volume, which the module drops) on pattern 0
// row 3, pattern 1 row 5 and pattern 2 row 10 (`count` of them), each pattern a held tone; the
// order list 2, +++, 0, 1: the tracker's orders 0, 2 and 3, the module's 0, 1 and 2.
S3mBuilder places_song(int count) {
    S3mBuilder b;
    b.title = "places";
    b.channel_settings = S3mBuilder::default_channels(2);
    b.instruments = {looped_tone("tone")};
    const int rows[3] = {3, 5, 10};
    for (int pattern = 0; pattern < 3; ++pattern) {
        S3mPattern p;
        p.note(0, 0, s3m_note(4, pattern), 1);
        if (pattern < count) p.command(rows[pattern], pattern == 1 ? 1 : 0, cmd('V'), 0x20);
        b.add_pattern(p);
    }
    b.orders = {2, 254, 0, 1};
    return b;
}

// Watches the screen (for at most 10 s) while the rows `first` to `last` of `order` loop: every
// place shown is within them, and after a later row the first comes back. Empty when so, or
// what went wrong.
std::string loops_rows(Tmux& tmux, int order, int first, int last) {
    std::string screen;
    if (!tmux.wait_for(
            [&](const std::string& s) {
                const Shown at = shown(s);
                return at.order == order && at.row == first;
            },
            10, &screen))
        return "never at the first row:\n" + screen;
    Shown outside;
    bool passed = false, back = false;
    tmux.wait_for(
        [&](const std::string& s) {
            const Shown at = shown(s);
            if (at.order < 0) return false;  // a screen drawn halfway
            if (at.order != order || at.row < first || at.row > last) {
                outside = at;
                return true;
            }
            passed = passed || at.row > first;
            back = passed && at.row == first;
            return back;
        },
        10, &screen);
    if (outside.order >= 0)
        return "left the rows: order " + std::to_string(outside.order) + " row " +
               std::to_string(outside.row) + "\n" + screen;
    if (!back) return "never back at the first row:\n" + screen;
    return "";
}

// n goes to each place in the song's order, looping a beat from its row on both sides and
// showing its item; a save changes the line and playback goes on.
TEST_F(LiveProgram, NGoesToEachPlaceThatChangesTheSoundAndASaveUpdatesTheLine) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    const std::string song = dir.path("places.s3m");
    testing::write_file(song, places_song(3).build());
    Tmux tmux(dir.path(""));
    tmux.run(qrnplay() + " --watch places.s3m\necho finished");
    std::string screen;
    ASSERT_TRUE(tmux.wait_for_text("3 places change the sound: n next", 10, &screen)) << screen;
    // The comparison in the background hears the global volume the module drops from the first
    // of the report's items on: the places stay three, the first with what was heard there.
    ASSERT_TRUE(
        tmux.wait_for_text("3 places change the sound: n next; the comparison hears", 60, &screen))
        << screen;
    struct Expected {
        int order;  // the module's
        int row;
        const char* line;
    };
    const Expected places[] = {
        {0, 10, "place 1 of 3: order 0 pattern 2 row 10 channel 1: V20"},
        {1, 3, "place 2 of 3: order 2 pattern 0 row 3 channel 1: V20"},
        {2, 5, "place 3 of 3: order 3 pattern 1 row 5 channel 2: V20"},
    };
    for (const Expected& e : places) {
        tmux.type("n");
        ASSERT_TRUE(tmux.wait_for_text(e.line, 10, &screen)) << e.line << "\n" << screen;
        EXPECT_EQ(loops_rows(tmux, e.order, e.row, e.row + 3), "") << e.line;
        screen = tmux.screen();
        const std::string loop =
            "loop rows " + std::to_string(e.row) + "-" + std::to_string(e.row + 3);
        EXPECT_NE(screen.find(loop), std::string::npos) << screen;
        EXPECT_NE(screen.find("to change: "), std::string::npos) << screen;
        EXPECT_EQ(screen.find("  heard: level: ") != std::string::npos, e.order == 0) << screen;
    }
    // The tracker's side loops the same rows.
    tmux.type("b");
    ASSERT_TRUE(tmux.wait_for_text("plays: tracker", 10, &screen)) << screen;
    EXPECT_EQ(loops_rows(tmux, 2, 5, 8), "");
    // l ends the loop: the song plays on past the rows, to its end.
    tmux.type("l");
    ASSERT_TRUE(tmux.wait_for(
        [](const std::string& s) { return s.find("loop rows") == std::string::npos; }, 10, &screen))
        << screen;
    ASSERT_TRUE(tmux.wait_for([](const std::string& s) { return shown(s).row > 12; }, 10, &screen))
        << screen;
    tmux.type("b");
    ASSERT_TRUE(tmux.wait_for_text("plays: module", 10, &screen)) << screen;

    // A save with one place left: the line says so, and the song plays on.
    testing::write_file(song, places_song(1).build());
    ASSERT_TRUE(tmux.wait_for_text("1 place changes the sound: n next", 10, &screen)) << screen;
    const int row = shown(screen).row;
    ASSERT_TRUE(
        tmux.wait_for([&](const std::string& s) { return shown(s).row != row; }, 10, &screen))
        << screen;
    EXPECT_EQ(shown(screen).state, "playing");
    tmux.type("q");
    ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
}

// Without the S3M song or without libopenmpt, b says why and the song plays on.
TEST_F(LiveProgram, BSaysWhyTheTrackerCannotPlay) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (tools/install-deps tmux)";
    testing::write_file(dir.path("song.qrn"), module_of(rows_song("one side")));
    testing::write_file(dir.path("song.s3m"), rows_song("one side").build());
    struct Case {
        std::string command;
        std::string why;
    };
    const Case cases[] = {
        {qrnplay() + " song.qrn", "b: the tracker's playback needs the S3M song: qrnplay SONG.s3m"},
        {"QRNPLAY_LIBOPENMPT=/no/such/libopenmpt.so " + qrnplay() + " song.s3m",
         "b: the tracker's playback needs libopenmpt: libopenmpt is not installed"},
    };
    Tmux tmux(dir.path(""));
    for (const Case& c : cases) {
        tmux.run("clear\n" + c.command + "\necho finished");
        std::string screen;
        ASSERT_TRUE(
            tmux.wait_for([](const std::string& s) { return shown(s).row >= 2; }, 20, &screen))
            << screen;
        tmux.type("b");
        ASSERT_TRUE(tmux.wait_for_text(c.why, 10, &screen)) << c.command << "\n" << screen;
        EXPECT_NE(screen.find("plays: module"), std::string::npos) << screen;
        const int row = shown(screen).row;
        ASSERT_TRUE(tmux.wait_for([&](const std::string& s) { return shown(s).row > row + 2; }, 10,
                                  &screen))
            << screen;
        EXPECT_EQ(shown(screen).state, "playing");
        tmux.type("q");
        ASSERT_TRUE(tmux.wait_for_text("finished", 10, &screen)) << screen;
    }
}

}  // namespace
}  // namespace s3m2qrn
