// The destination appears whole or not at all: failed, interrupted and concurrent runs,
// links, permission bits, and destinations that are a song or the console itself. These run
// the built s3m2qrn as a child process; signals, links and permission bits are POSIX here.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/s3m_builder.h"
#include "tests/support/child_runs.h"
#include "tests/support/test_files.h"

namespace s3m2qrn {
namespace {

using testing::has_temporary_file;
using testing::names_in;
using testing::read_file;
using testing::run_executable;
using testing::S3mBuilder;
using testing::S3mInstrument;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string banner =
    "ScreamTracker3 to Quarnel convertor.\n"
    "Version V1.00 2011-10-22, made anew by the s3m2qrn developers.\n";

// A song whose module is `sample_count` samples of `instruments` instruments, most of it
// silence the source does not hold: a short file that makes a long write.
std::vector<uint8_t> song(const std::string& title, int instruments, int32_t sample_count,
                          uint8_t fill = 0) {
    S3mBuilder b;
    b.title = title;
    for (int i = 0; i < instruments; ++i) {
        S3mInstrument s = S3mInstrument::sample8(
            "s", std::vector<uint8_t>(fill ? size_t(sample_count) : 0, fill));
        s.length = sample_count;
        b.instruments.push_back(s);
    }
    b.patterns = {std::nullopt};
    return b.build();
}

struct Launch {
    Launch(std::vector<std::string> arguments, std::string folder)
        : args(std::move(arguments)), dir(std::move(folder)) {}
    std::vector<std::string> args;
    std::string dir;
    // With a value: standard output is a pipe filled so that exactly this many more bytes fit,
    // so the run stops in the write of the console text that follows them. Else /dev/null.
    std::optional<size_t> output_room;
    rlim_t file_size_limit = RLIM_INFINITY;
    bool ignore_file_size_signal = false;
    mode_t umask_bits = 022;
    bool as_nobody = false;  // the run as the user "nobody" (for a root test run)
    std::string program = S3M2QRN_EXE;
};

// A running s3m2qrn. Its signals start at their defaults, whatever the test runner ignores.
class Child {
public:
    explicit Child(const Launch& launch) {
        std::vector<std::string> strings = {launch.program};
        strings.insert(strings.end(), launch.args.begin(), launch.args.end());
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);

        int channel[2] = {-1, -1};
        if (launch.output_room) {
            // Close-on-exec, so the run itself holds no reading end of its own output.
            if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            int capacity = fcntl(channel[1], F_GETPIPE_SZ);
            if (capacity < 0 || size_t(capacity) < *launch.output_room)
                throw std::runtime_error("pipe size");
            std::vector<char> fill(size_t(capacity) - *launch.output_room, 'x');
            if (write(channel[1], fill.data(), fill.size()) != ssize_t(fill.size())) {
                throw std::runtime_error("pipe fill");
            }
        }
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(launch.output_room ? channel[1] : null, 1);
            dup2(null, 2);
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
            if (launch.ignore_file_size_signal) signal(SIGXFSZ, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            umask(launch.umask_bits);
            rlimit limit{launch.file_size_limit, launch.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            if (launch.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
            if (chdir(launch.dir.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (launch.output_room) {
            close(channel[1]);
            output_ = channel[0];
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Whether, within `seconds`, the run has filled its standard output and stopped in the
    // write that follows: everything before that write has happened.
    bool output_full(double seconds) const {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        int capacity = fcntl(output_, F_GETPIPE_SZ);
        while (Clock::now() < end) {
            int queued = 0;
            if (ioctl(output_, FIONREAD, &queued) == 0 && queued == capacity && writing_output()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    // Whether the run waits in a write to its standard output, as /proc tells; where it cannot
    // tell, a full output has to do.
    bool writing_output() const {
        std::ifstream call("/proc/" + std::to_string(pid_) + "/syscall");
        if (!call) return true;
        // "running" while it runs, else the call's number and arguments.
        std::string number, descriptor;
        call >> number >> descriptor;
        return number == std::to_string(SYS_write) && descriptor == "0x1";
    }

    // Reads standard output to its end, letting a stopped run go on; at most `seconds`.
    void drain(double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        fcntl(output_, F_SETFL, O_NONBLOCK);
        char buffer[65536];
        while (Clock::now() < end) {
            ssize_t n = read(output_, buffer, sizeof buffer);
            if (n == 0) return;
            if (n < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ADD_FAILURE() << "standard output not closed after " << seconds << " s";
    }

    // Closes the reading end of standard output, as `| head` does when it has read enough.
    void close_output() {
        close(output_);
        output_ = -1;
    }

    // The wait status; a run still going after `seconds` is killed and fails the test.
    int finish(double seconds = 60) {
        const testing::ChildEnd end = testing::wait_for_child(pid_, seconds);
        if (end.killed) ADD_FAILURE() << "s3m2qrn still running after " << seconds << " s";
        pid_ = -1;
        return end.status;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

std::string describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// A folder with a small song, a big one, the old module of the small one at out.qrn, and the
// module the big one makes with the console text of that run.
class Destination : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir.path("small.s3m"), song("small", 1, 64, 7));
        write_file(dir.path("big.s3m"), song("big", 4, 16000000));
        auto made = run_executable({"big.s3m", "out.qrn"}, dir.dir().string());
        ASSERT_EQ(made.exit_code, 0) << made.output;
        big_text = made.output;
        big_module = read_file(dir.path("out.qrn"));
        ASSERT_GT(big_module.size(), 60000000u);
        ASSERT_EQ(run_executable({"small.s3m", "out.qrn"}, dir.dir().string()).exit_code, 0);
        old_module = read_file(dir.path("out.qrn"));
    }

    // The length of the big run's console text up to and including `line`.
    size_t text_through(const std::string& line) const {
        size_t at = big_text.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return at + line.size();
    }

    bool destination_is(const std::vector<uint8_t>& module) const {
        return fs::file_size(dir.path("out.qrn")) == module.size() &&
               read_file(dir.path("out.qrn")) == module;
    }

    TempDir dir;
    std::string big_text;
    std::vector<uint8_t> big_module, old_module;
};

TEST_F(Destination, InterruptedRunsLeaveTheOldModuleOrTheNewOneAndDieByTheSignal) {
    // Where the run is stopped: in the console write after the named line, so the signal comes
    // while it reads the song, right after it made its temporary file, or when every sample is
    // written but the file not yet renamed; or at a delay after the start, anywhere.
    struct Moment {
        const char* after_line;  // null: a delay instead
        int delay_ms;
        bool temporary_exists;
    };
    const Moment moments[] = {
        {"Processing file \"big.s3m\":\n", 0, false},
        {"Writting output file \"out.qrn\":\n", 0, true},
        {"  - patterns written\n", 0, true},
        {nullptr, 0, false},
        {nullptr, 3, false},
        {nullptr, 15, false},
    };
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        int killed = 0;
        for (const Moment& m : moments) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + " after " +
                         (m.after_line ? m.after_line : std::to_string(m.delay_ms) + " ms"));
            write_file(dir.path("out.qrn"), old_module);
            Launch launch{{"big.s3m", "out.qrn"}, dir.dir().string()};
            if (m.after_line) launch.output_room = text_through(m.after_line);
            Child child(launch);
            if (m.after_line) {
                ASSERT_TRUE(child.output_full(20));
                auto end = Clock::now() + std::chrono::seconds(5);
                while (m.temporary_exists && !has_temporary_file(dir.dir()) && Clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                EXPECT_EQ(has_temporary_file(dir.dir()), m.temporary_exists);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(m.delay_ms));
            }
            kill(child.pid(), signal_number);
            int status = child.finish();

            bool died = WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
            killed += died;
            if (m.after_line) {
                EXPECT_TRUE(died) << describe(status);
                EXPECT_TRUE(destination_is(old_module));
            } else {
                // A run the signal came too late for has finished its module. One it reached
                // after the rename (while the run still printed and freed the song) died with
                // the new module in place, whole.
                EXPECT_TRUE(died || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                    << describe(status);
                EXPECT_TRUE(destination_is(big_module) || (died && destination_is(old_module)))
                    << describe(status);
            }
            EXPECT_FALSE(has_temporary_file(dir.dir()));
        }
        EXPECT_GE(killed, 3);
    }
}

TEST_F(Destination, BrokenPipeAndFileSizeLimitEndTheRunByTheirSignal) {
    // `s3m2qrn big.s3m out.qrn | head -n 13`: the reader goes away while the module is written.
    {
        write_file(dir.path("out.qrn"), old_module);
        Launch launch{{"big.s3m", "out.qrn"}, dir.dir().string()};
        launch.output_room = text_through("Writting output file \"out.qrn\":\n");
        Child child(launch);
        ASSERT_TRUE(child.output_full(20));
        child.close_output();
        int status = child.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << describe(status);
        EXPECT_TRUE(destination_is(old_module));
        EXPECT_FALSE(has_temporary_file(dir.dir()));
    }
    // A file-size limit below the module's size: SIGXFSZ, or with that signal ignored, a write
    // that fails.
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ");
        write_file(dir.path("out.qrn"), old_module);
        Launch launch{{"big.s3m", "out.qrn"}, dir.dir().string()};
        launch.file_size_limit = 1 << 20;
        launch.ignore_file_size_signal = ignored;
        int status = Child(launch).finish();
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << describe(status);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << describe(status);
        }
        EXPECT_TRUE(destination_is(old_module));
        EXPECT_FALSE(has_temporary_file(dir.dir()));
    }
}

TEST_F(Destination, ConcurrentRunsOntoOneDestinationLeaveOneCompleteModule) {
    // Modules of different lengths, so that one written over the other shows.
    write_file(dir.path("one.s3m"), song("one", 1, 1000000, 0x11));
    write_file(dir.path("two.s3m"), song("two", 1, 3000000, 0x22));
    const auto one_run = run_executable({"one.s3m", "out.qrn"}, dir.dir().string());
    ASSERT_EQ(one_run.exit_code, 0);
    const std::vector<uint8_t> one = read_file(dir.path("out.qrn"));
    ASSERT_EQ(run_executable({"two.s3m", "out.qrn"}, dir.dir().string()).exit_code, 0);
    const std::vector<uint8_t> two = read_file(dir.path("out.qrn"));

    // One run held in the middle of its writing while the other runs from start to end: the
    // one that finishes last gives the module, whole.
    {
        Launch held{{"one.s3m", "out.qrn"}, dir.dir().string()};
        const std::string line = "Writting output file \"out.qrn\":\n";
        held.output_room = one_run.output.find(line) + line.size();
        Child first(held);
        ASSERT_TRUE(first.output_full(20));
        auto end = Clock::now() + std::chrono::seconds(5);
        while (!has_temporary_file(dir.dir()) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(run_executable({"two.s3m", "out.qrn"}, dir.dir().string()).exit_code, 0);
        EXPECT_TRUE(destination_is(two));
        first.drain(30);
        EXPECT_EQ(describe(first.finish()), "exit code 0");
        EXPECT_TRUE(destination_is(one));
        EXPECT_FALSE(has_temporary_file(dir.dir()));
    }
    // Both at once, as they come.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child first(Launch{{"one.s3m", "out.qrn"}, dir.dir().string()});
        Child second(Launch{{"two.s3m", "out.qrn"}, dir.dir().string()});
        int status_first = first.finish(), status_second = second.finish();
        EXPECT_EQ(describe(status_first), "exit code 0");
        EXPECT_EQ(describe(status_second), "exit code 0");
        EXPECT_TRUE(destination_is(one) || destination_is(two));
        EXPECT_FALSE(has_temporary_file(dir.dir()));
    }
}

// A read error reaches the executable as "can't read source file": here the song shrinks
// while the run, held after opening it, has yet to read its samples.
TEST_F(Destination, ASourceThatShrinksWhileReadEndsTheRunAndKeepsTheOldModule) {
    const std::vector<uint8_t> shrinking = song("shrink", 1, 200000, 5);
    write_file(dir.path("shrink.s3m"), shrinking);
    Launch launch{{"shrink.s3m", "out.qrn"}, dir.dir().string()};
    launch.output_room = (banner + "\nProcessing file \"shrink.s3m\":\n").size();
    Child child(launch);
    ASSERT_TRUE(child.output_full(20));
    fs::resize_file(dir.path("shrink.s3m"), shrinking.size() / 2);
    child.drain(30);
    EXPECT_EQ(describe(child.finish()), "exit code 2");
    EXPECT_TRUE(destination_is(old_module));
    EXPECT_FALSE(has_temporary_file(dir.dir()));
}

// What a destination leaves after a run: the kind of file and its bytes; for a link, where it
// points and the file it names.
struct LinkCase {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string target;  // the file that must receive the module
};

TEST_F(Destination, LinksAreFollowedOrReplacedNeverWrittenThrough) {
    const std::vector<uint8_t> other = {'o', 't', 'h', 'e', 'r'};
    const LinkCase cases[] = {
        {"hard link to another file",
         [&](const TempDir& d) {
             write_file(d.path("other.bin"), other);
             fs::create_hard_link(d.path("other.bin"), d.path("out.qrn"));
         },
         "out.qrn"},
        {"symbolic link to a file in another folder",
         [&](const TempDir& d) {
             fs::create_directory(d.path("store"));
             write_file(d.path("store/real.qrn"), other);
             fs::create_symlink("store/real.qrn", d.path("out.qrn"));
         },
         "store/real.qrn"},
        {"dangling symbolic link",
         [&](const TempDir& d) {
             fs::create_directory(d.path("store"));
             fs::create_symlink("store/new.qrn", d.path("out.qrn"));
         },
         "store/new.qrn"},
    };
    for (bool fails : {false, true}) {
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fails ? ", write fails" : ""));
            TempDir d;
            write_file(d.path("big.s3m"), song("big", 1, 3000000));
            ASSERT_EQ(run_executable({"big.s3m", "made.qrn"}, d.dir().string()).exit_code, 0);
            const std::vector<uint8_t> module = read_file(d.path("made.qrn"));
            c.prepare(d);
            const bool was_link = fs::is_symlink(d.path("out.qrn"));
            const std::optional<std::vector<uint8_t>> target_before =
                fs::exists(d.path(c.target)) ? std::optional(read_file(d.path(c.target)))
                                             : std::nullopt;

            Launch launch{{"big.s3m", "out.qrn"}, d.dir().string()};
            if (fails) {
                launch.file_size_limit = 1 << 20;
                launch.ignore_file_size_signal = true;
            }
            int status = Child(launch).finish();
            EXPECT_EQ(describe(status), fails ? "exit code 4" : "exit code 0");

            EXPECT_EQ(fs::is_symlink(d.path("out.qrn")), was_link);
            if (fs::exists(d.dir() / "other.bin")) {
                EXPECT_EQ(read_file(d.path("other.bin")), other);
            }
            if (fails) {
                EXPECT_EQ(fs::exists(d.path(c.target)), target_before.has_value());
                if (target_before) {
                    EXPECT_EQ(read_file(d.path(c.target)), *target_before);
                }
            } else {
                EXPECT_EQ(read_file(d.path(c.target)), module);
            }
            EXPECT_FALSE(has_temporary_file(d.dir()));
            if (fs::exists(d.path("store"))) {
                EXPECT_FALSE(has_temporary_file(d.path("store")));
            }
        }
    }
}

TEST_F(Destination, NewFilesGetTheUmaskAndExistingOnesKeepTheirPermissionBits) {
    struct Case {
        std::optional<mode_t> existing;  // the destination's bits before, if it exists
        mode_t umask_bits;
        mode_t expected;
    };
    for (const Case& c :
         {Case{std::nullopt, 022, 0644}, Case{std::nullopt, 027, 0640}, Case{std::nullopt, 0, 0666},
          Case{0604, 022, 0604}, Case{0751, 077, 0751}}) {
        SCOPED_TRACE(std::to_string(c.umask_bits) + " " + std::to_string(c.existing.value_or(0)));
        fs::remove(dir.path("out.qrn"));
        if (c.existing) {
            write_file(dir.path("out.qrn"), old_module);
            chmod(dir.path("out.qrn").c_str(), *c.existing);
        }
        Launch launch{{"small.s3m", "out.qrn"}, dir.dir().string()};
        launch.umask_bits = c.umask_bits;
        EXPECT_EQ(describe(Child(launch).finish()), "exit code 0");
        struct stat status {};
        ASSERT_EQ(stat(dir.path("out.qrn").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.expected);
        EXPECT_EQ(read_file(dir.path("out.qrn")), old_module);  // the same song, made anew
    }
}

TEST_F(Destination, UnwritableFoldersAndFilesAreRefusedAndLeftAsTheyWere) {
    struct Case {
        const char* what;
        mode_t folder_bits, file_bits;
    };
    // A writable file in a folder that cannot be written: no temporary file can be made beside
    // it. A read-only file in a writable folder: refused as opening it for writing refuses it.
    for (const Case& c : {Case{"locked folder", 0555, 0666}, Case{"read-only file", 0777, 0444}}) {
        SCOPED_TRACE(c.what);
        TempDir d;
        fs::permissions(d.dir(), fs::perms(0755));
        fs::create_directory(d.path("place"));
        fs::copy_file(dir.path("small.s3m"), d.path("place/small.s3m"));
        write_file(d.path("place/out.qrn"), big_module);
        chmod(d.path("place/out.qrn").c_str(), c.file_bits);
        chmod(d.path("place").c_str(), c.folder_bits);

        Launch launch{{"small.s3m", "out.qrn"}, d.path("place")};
        launch.as_nobody = geteuid() == 0;  // root writes into any folder and any file
        if (launch.as_nobody) {
            // The build may lie in a folder "nobody" cannot enter: run a copy from here.
            fs::copy_file(S3M2QRN_EXE, d.path("s3m2qrn"));
            launch.program = d.path("s3m2qrn");
        }
        int status = Child(launch).finish();
        chmod(d.path("place").c_str(), 0755);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 126) GTEST_SKIP() << "can't run as nobody";
        EXPECT_EQ(describe(status), "exit code 4");
        EXPECT_EQ(read_file(d.path("place/out.qrn")), big_module);
        EXPECT_FALSE(has_temporary_file(d.path("place")));
    }
}

TEST_F(Destination, AFullDiskKeepsTheOldModuleByteForByte) {
    fs::create_directory(dir.path("small-disk"));
    if (mount("tmpfs", dir.path("small-disk").c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "can't mount a small tmpfs here (" << strerror(errno)
                     << "); the file-size-limit cases cover a failing write";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir.path("small-disk")};
    fs::copy_file(dir.path("big.s3m"), dir.path("small-disk/big.s3m"));
    write_file(dir.path("small-disk/out.qrn"), old_module);

    auto run = run_executable({"big.s3m", "out.qrn"}, dir.path("small-disk"));
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_TRUE(run.output.ends_with("\nError - can't write output file!\n\n")) << run.output;
    EXPECT_EQ(run.error, "s3m2qrn: can't write \"out.qrn\": No space left on device\n");
    EXPECT_EQ(read_file(dir.path("small-disk/out.qrn")), old_module);
    EXPECT_EQ(names_in(dir.path("small-disk")), (std::vector<std::string>{"big.s3m", "out.qrn"}));
}

TEST_F(Destination, SongsAndTheConsoleOutputAreNeverDestinations) {
    // `s3m2qrn *.s3m` in a folder of songs: the second song would be the destination.
    write_file(dir.path("c.s3m"), song("c", 1, 64, 3));
    const std::vector<std::string> before = names_in(dir.dir());
    const std::vector<uint8_t> small = read_file(dir.path("small.s3m"));
    auto songs = run_executable({"big.s3m", "c.s3m", "small.s3m"}, dir.dir().string());
    EXPECT_EQ(songs.exit_code, 1);
    EXPECT_EQ(songs.output, banner + "\nError - destination can't be an S3M file!\n\n");
    EXPECT_EQ(names_in(dir.dir()), before);
    EXPECT_EQ(read_file(dir.path("small.s3m")), small);

    // The console text would land inside the module.
    fs::create_symlink("console.txt", dir.path("link.qrn"));
    for (const char* destination : {"/dev/stdout", "console.txt", "link.qrn"}) {
        SCOPED_TRACE(destination);
        auto run = run_executable({"small.s3m", destination}, dir.dir().string(), "console.txt");
        EXPECT_EQ(run.exit_code, 1);
        std::vector<uint8_t> console = read_file(dir.path("console.txt"));
        EXPECT_EQ(std::string(console.begin(), console.end()),
                  banner + "\nError - destination is the console output!\n\n");
    }
    // The null device takes both and keeps neither.
    EXPECT_EQ(run_executable({"small.s3m", "/dev/null"}, dir.dir().string(), "/dev/null").exit_code,
              0);
}

}  // namespace
}  // namespace s3m2qrn

#endif  // _WIN32
