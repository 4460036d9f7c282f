// qrnplay's WAV file appears whole or not at all, as the converter's modules do: a render that
// fails on a full disk keeps the old file byte for byte and says why, and one stopped by a
// signal leaves no temporary file. POSIX: a small tmpfs, signals and a child process.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "convert/run.h"
#include "programs/qrnplay/qrnplay.h"
#include "testkit/s3m_builder.h"
#include "tests/support/child_runs.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::has_temporary_file;
using testing::names_in;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A module that plays for hours: the slowest speed and tempo, one pattern played `orders`
// times, a note at its start.
std::vector<uint8_t> long_module(int orders) {
    testing::S3mBuilder b;
    b.initial_speed = 255;
    b.initial_tempo = 33;
    b.instruments = {testing::S3mInstrument::sample8("hit", std::vector<uint8_t>(800, 0xC0))};
    testing::S3mPattern p;
    p.note(0, 0, testing::s3m_note(4, 0), 1);
    b.add_pattern(p);
    b.orders.assign(size_t(orders), 0);
    std::vector<uint8_t> qrn;
    EXPECT_EQ(convert_bytes(b.build(), qrn).exit_code, 0);
    return qrn;
}

TEST(PlayOutput, AFullDiskKeepsTheOldWavByteForByteAndSaysWhy) {
    TempDir dir;
    const std::string disk = dir.path("small-disk");
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "can't mount a small tmpfs here (" << std::strerror(errno) << ")";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    write_file(disk + "/song.qrn", long_module(1));
    const std::string wav = disk + "/song.wav";
    // The old WAV file: a second of the song, which the disk holds.
    ASSERT_EQ(run_qrnplay({disk + "/song.qrn", "-o", wav, "--seconds", "1"}, "test").exit_code,
              qrnplay_exit::ok);
    const std::vector<uint8_t> old_wav = read_file(wav);
    ASSERT_GT(old_wav.size(), 100000u);

    // A minute of it is ten megabytes.
    const QrnplayRun run = run_qrnplay({disk + "/song.qrn", "-o", wav, "--seconds", "60"}, "test");
    EXPECT_EQ(run.exit_code, qrnplay_exit::unwritable);
    EXPECT_EQ(run.err, "qrnplay: can't write \"" + wav + "\": No space left on device\n");
    EXPECT_EQ(read_file(wav), old_wav);
    EXPECT_EQ(names_in(disk), (std::vector<std::string>{"song.qrn", "song.wav"}));
}

// A running qrnplay, started with its signals at their defaults, whatever the test runner
// ignores; its output goes nowhere, and no file it writes can pass 256 MB.
class Render {
public:
    Render(const std::string& folder, const std::vector<std::string>& args) {
        std::vector<std::string> strings = {QRNPLAY_EXE};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            rlimit limit{rlim_t(256) << 20, rlim_t(256) << 20};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || chdir(folder.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Render() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    pid_t pid() const { return pid_; }

    // The wait status; a render still going after `seconds` is killed and fails the test.
    int finish(double seconds) {
        const testing::ChildEnd end = testing::wait_for_child(pid_, seconds);
        if (end.killed) ADD_FAILURE() << "qrnplay still running after " << seconds << " s";
        pid_ = -1;
        return end.status;
    }

private:
    pid_t pid_ = -1;
};

TEST(PlayOutput, ASignalDuringTheRenderLeavesTheOldWavAndNoTemporaryFile) {
    TempDir dir;
    const std::string folder = dir.dir().string();
    // Hours of sound: the render is still writing when the signal comes.
    write_file(dir.path("song.qrn"), long_module(100));
    const std::vector<uint8_t> old_wav = {'o', 'l', 'd'};
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        write_file(dir.path("song.wav"), old_wav);
        Render render(folder, {"song.qrn", "--render", "--seconds", "86400"});
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (!has_temporary_file(folder) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(has_temporary_file(folder)) << "no temporary file within 20 s";
        kill(render.pid(), signal_number);
        const int status = render.finish(20);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(names_in(folder), (std::vector<std::string>{"song.qrn", "song.wav"}));
        EXPECT_EQ(read_file(dir.path("song.wav")), old_wav);
    }
}

}  // namespace
}  // namespace s3m2qrn

#endif  // _WIN32
