/*
 * Runs qrninfo over a command line and returns its output, error text and exit code instead of
 * printing them. run_qrninfo reads options through take_option and checks them with
 * combination_error. It then hands off either to run_sizes or to report_files, which calls
 * report_file on each path and joins the results. report_file opens the file under a MemoryReserve
 * and passes it to losses_of for songs or to module_of for modules, and each fills a FileReport. A
 * file's JSON becomes text as soon as that file is done, so only text builds up across files.
 */
#include "programs/qrninfo/qrninfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "convert/hints.h"
#include "core/song.h"
#include "core/source.h"
#include "programs/common/arguments.h"
#include "programs/qrninfo/json.h"
#include "programs/qrninfo/sizes.h"
#include "s3m/layout.h"

namespace s3m2qrn {

namespace {

using json = nlohmann::ordered_json;

constexpr const char* usage_text =
    "usage: qrninfo [--patterns | --pattern N] [--channels A-B] [--json] FILE.qrn...\n"
    "       qrninfo --losses [--all] [--check] [--trim] [--maxinstr N] [--json] SONG.s3m...\n"
    "       qrninfo --sizes | --budget BYTES [--losses [--maxinstr N]] [--json] FILE...\n"
    "       qrninfo --legend | --help | --version\n";

constexpr const char* help_text =
    "Shows and validates Quarnel modules, or lists what converting S3M songs loses.\n"
    "Channels count from 1, patterns, rows and orders from 0, instruments from 1;\n"
    "--json counts as the file stores things (channels from 0).\n"
    "\n"
    "Options:\n"
    "  --patterns     also show every pattern, one row a line, channels side by side,\n"
    "                 with a line naming the effects shown\n"
    "  --pattern N    show only pattern N (from 0)\n"
    "  --channels A-B show only channels A to B (from 1; one number for one channel)\n"
    "  --legend       show what every effect code of the pattern view means\n"
    "  --losses       read each SONG.s3m as s3m2qrn does (nothing is written) and list what\n"
    "                 the conversion drops or changes, grouped by what it does to the sound,\n"
    "                 with what to change in the song and the first places of each\n"
    "  --all          with --losses: list every place, not the first three\n"
    "  --check        with --losses: exit with 5 when something changes the sound\n"
    "  --maxinstr N   with --losses: the instrument limit of s3m2qrn's -maxinstr (1 to 128,\n"
    "                 default 48); -maxinstr N is the same\n"
    "  --trim         with --losses: also list what s3m2qrn -trim leaves out, which\n"
    "                 changes nothing audible (-trim is the same)\n"
    "  --sizes        what each module's bytes are (frame and headers, each pattern, each\n"
    "                 instrument's sample data), largest first, and what can go without\n"
    "                 changing the sound; with --losses, of the module s3m2qrn makes of\n"
    "                 each SONG.s3m; a total over all the files\n"
    "  --budget BYTES --sizes, and exit with 6 when the files together take more than\n"
    "                 BYTES (64K and 1M count K as 1024), with the cuts that bring them\n"
    "                 under: first those that change nothing audible, then those that do\n"
    "  --json         one JSON document on standard output: an object for one file, an\n"
    "                 array of objects for several\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Exit codes (with several files: the code of the first file that fails):\n"
    "  0  the module is valid; the losses report was made; --help; --version; --legend\n"
    "  1  the command line is wrong\n"
    "  2  the file cannot be read, or memory ran out\n"
    "  3  the module is not valid (its violations are listed with their file offsets), or\n"
    "     the file is an S3M song given without --losses\n"
    "  4  --losses: s3m2qrn refuses the song (its message and what to do are shown)\n"
    "  5  --check --losses: the conversion changes the sound\n"
    "  6  --budget: the files together take more bytes than the budget\n";

// --pattern and --channels fill view. channels_given and max_given record that an option was given
// at all, which module_of and combination_error check.
struct Options {
    bool patterns = false, losses = false, all = false, check = false, json = false, legend = false;
    PatternView view;
    bool channels_given = false;
    int max_instruments = default_max_instruments;
    bool max_given = false;
    bool trim = false, sizes = false;
    std::optional<uint64_t> budget;
};

// What one file gives. Its implicit move is noexcept through json's, which clang-tidy reads as
// able to throw because json checks its invariant on the way; that check only asserts.
struct FileReport {  // NOLINT(bugprone-exception-escape)
    int exit_code = qrninfo_exit::ok;
    std::string out, err;
    // Holds the file's JSON tree until it is written out into out as text, and is set back to null
    // once that is done.
    json doc;
};

// A number of at most 4 digits from `low` to `high` into `value`.
bool parse_number(const std::string& text, int low, int high, int& value) {
    // With at most four digits, any accepted value fits an int before the range check.
    const std::optional<long> n = digits_number(text, low, high, 4);
    if (n) value = int(*n);
    return n.has_value();
}

// "A-B" or "A", channels from 1 to 32, into channels counted from 0.
bool parse_channels(const std::string& text, PatternView& view) {
    // With no dash, substr(0, npos) is the whole text and the last channel equals the first. The
    // second number's lower bound is first, so "5-3" is refused, and "5-" is refused because the
    // empty second part has no digits.
    const size_t dash = text.find('-');
    int first = 0, last = 0;
    if (!parse_number(text.substr(0, dash), 1, max_channels, first)) return false;
    last = first;
    if (dash != std::string::npos &&
        !parse_number(text.substr(dash + 1), first, max_channels, last))
        return false;
    // Stored counting from 0, as the pattern view and the JSON count.
    view.first_channel = first - 1;
    view.last_channel = last - 1;
    return true;
}

void fail_file(FileReport& r, int code, const std::string& path, const std::string& line,
               const char* error_key) {
    r.exit_code = code;
    // Output made before the failure is dropped, so the report holds only the error line and a
    // short document.
    r.out.clear();
    r.err = "qrninfo: " + line + "\n";
    r.doc = {{"file", path}, {"error", error_key}, {"exit_code", code}};
}

void can_not_read(FileReport& r, const std::string& path) {
    fail_file(r, qrninfo_exit::unreadable, path, "can't read \"" + path + "\"", "can't read");
}

// Each report is made only in the form asked for: with --all a song can have hundreds of
// thousands of places, and the JSON tree of them is several times the size of the text.
void losses_of(Source& source, const std::string& path, const Options& o, FileReport& r) {
    // With --all every place is kept; otherwise only the first few of each group are kept.
    const size_t kept = o.all ? all_loss_places : loss_places_kept;
    LossReport report = analyze_losses(source, o.max_instruments, kept);
    // A read failure during the analysis is reported as an unreadable file, not as a loss report.
    if (source.failed()) return can_not_read(r, path);
    // The groups with their places are written from the report into the document's text.
    MemberText losses_text;
    if (o.json) {
        r.doc = {{"file", path}, {"format", "s3m"}, {"maxinstr", o.max_instruments}};
    } else {
        r.out = format_losses(report, path);
    }
    if (report.failure != Failure::none) {
        r.exit_code = qrninfo_exit::refused;
        std::string message = failure_text(report.failure).message;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        json refused = {
            {"message", message}, {"hint", nullptr}, {"converts_with_maxinstr", nullptr}};
        if (report.failure == Failure::too_many_instruments) {
            // For too many instruments, the count the song declares is used to suggest a
            // -maxinstr.
            const InstrumentCountFacts facts = instrument_count_facts(source, o.max_instruments);
            const std::string hint = instrument_count_hint(facts);
            if (o.json) {
                refused["hint"] = hint;
            } else {
                r.out += "  " + hint + "\n";
            }
            // The song is analysed again with its declared count as the limit, when that count
            // lies from 1 to instrument_slots. The result is shown only if that attempt converts
            // and reads cleanly.
            if (facts.declared >= 1 && facts.declared <= instrument_slots) {
                // report is replaced here, so the losses that the callback writes later for JSON
                // are those of this second attempt.
                report = analyze_losses(source, facts.declared, kept);
                if (report.failure == Failure::none && !source.failed()) {
                    if (o.json) {
                        refused["converts_with_maxinstr"] = facts.declared;
                        // This placeholder gives losses its place in refused's key order, and the
                        // losses_text callback fills it.
                        refused["losses"] = nullptr;  // written from the report below
                    } else {
                        const std::string text = format_losses(report, path);
                        // The second report's text is kept only from after its first line, under
                        // this line that names the -maxinstr.
                        r.out += "With -maxinstr " + std::to_string(facts.declared) +
                                 " it converts, and then:\n" + text.substr(text.find('\n') + 1);
                    }
                }
            }
        }
        if (o.json) r.doc["refused"] = std::move(refused);
        // At the top level only refused takes over, and only when it has a losses member. It
        // writes refused's object with an inner callback that writes losses from report. r and
        // report outlive its use, which ends at the append below.
        losses_text = [&](std::string& out, const std::string& key, int depth) {
            if (key != "refused" || !r.doc["refused"].contains("losses")) return false;
            append_object_text(out, r.doc["refused"], depth,
                               [&](std::string&, const std::string& inner, int inner_depth) {
                                   if (inner != "losses") return false;
                                   append_losses_text(out, report, inner_depth);
                                   return true;
                               });
            return true;
        };
    } else {
        // Only groups that change the sound make --check fail; groups that may change it do not.
        const bool audible =
            std::any_of(report.groups.begin(), report.groups.end(),
                        [](const LossGroup& g) { return g.audibility == Audibility::changes; });
        if (o.check && audible) r.exit_code = qrninfo_exit::audible;
        if (o.json) {
            // The null placeholders fix the key order: refused first, then groups, then totals.
            r.doc["refused"] = nullptr;
            r.doc["groups"] = nullptr;  // written from the report below
            r.doc["totals"] = loss_totals_json(report);
        }
        losses_text = [&](std::string& out, const std::string& key, int depth) {
            if (key != "groups") return false;
            append_loss_groups_text(out, report, depth);
            return true;
        };
        if (o.trim) {
            SongSizes sizes;
            // --trim needs the sizes of the converted module, and failing to read them makes the
            // file unreadable.
            if (!converted_sizes(source, o.max_instruments, sizes)) return can_not_read(r, path);
            if (o.json) {
                r.doc["trim"] = trim_losses_json(sizes);
            } else {
                r.out += format_trim_losses(sizes);
            }
        }
    }
    if (o.json) {
        // The exit code is set last, so it follows the other keys and reflects --check.
        r.doc["exit_code"] = r.exit_code;
        // The document is written to text here, with groups or refused losses coming from the
        // callbacks. The tree is then cleared so report_file does not dump it a second time.
        append_object_text(r.out, r.doc, 0, losses_text);
        r.doc = nullptr;
    }
}

void module_of(Source& source, const std::string& path, const Options& o, FileReport& r) {
    const QrnModule module = read_quarnel(source);
    if (source.failed()) return can_not_read(r, path);
    if (!module.valid()) {
        // An invalid module that has the S3M signature at the S3M header's position is refused
        // with a pointer to --losses, not with a list of violations.
        uint8_t signature[4] = {};
        source.read_at(s3m_layout::header::signature, signature, sizeof signature);
        if (std::memcmp(signature, s3m_layout::signature, 4) == 0) {
            return fail_file(r, qrninfo_exit::invalid, path,
                             "\"" + path +
                                 "\" is an S3M song, not a Quarnel module: to see what "
                                 "converting it loses, run qrninfo --losses \"" +
                                 path + "\"",
                             "S3M song, not a Quarnel module");
        }
    }
    // A pattern number beyond the module's patterns is a usage error for this file, not a sign of
    // an invalid module.
    if (o.view.pattern >= int(module.patterns.size())) {
        return fail_file(r, qrninfo_exit::usage, path,
                         "\"" + path + "\" has no pattern " + std::to_string(o.view.pattern) +
                             " (it has " + std::to_string(module.patterns.size()) + ")",
                         "no such pattern");
    }
    // first_channel counts from 0, and the message shows it counted from 1.
    if (o.channels_given && o.view.first_channel >= module.channel_count) {
        return fail_file(r, qrninfo_exit::usage, path,
                         "\"" + path + "\" has no channel " +
                             std::to_string(o.view.first_channel + 1) + " (it has " +
                             std::to_string(module.channel_count) + ")",
                         "no such channel");
    }
    // An invalid module still gets its summary, patterns and verdict, with the invalid exit code.
    r.exit_code = module.valid() ? qrninfo_exit::ok : qrninfo_exit::invalid;
    if (o.json) {
        r.doc = {{"file", path}, {"format", "quarnel"}};
        // update adds module_json's keys after file and format, keeping their order.
        r.doc.update(module_json(module));
        r.doc["exit_code"] = r.exit_code;
    } else {
        r.out = format_summary(module, path);
        if (o.patterns) r.out += format_patterns(module, o.view) + "\n";
        r.out += format_verdict(module);
    }
}

// Titles, names and paths are bytes, not always UTF-8 (a tracker writes its own code page):
// bytes that are no UTF-8 become U+FFFD rather than an error.
std::string json_text(const json& doc) {
    return doc.dump(2, ' ', false, json::error_handler_t::replace);
}

// Memory set aside while a file is reported. When an allocation fails, the new-handler gives
// it back before the failure is thrown, so that what unwinding tears down can be torn down:
// a JSON tree is freed through a stack of its nodes that itself takes memory, and a failure
// there would end the program instead of reaching the handler that reports the shortage.
class MemoryReserve {
public:
    // Sets the block aside and installs release as the new-handler, keeping the handler it
    // replaces so the destructor can put it back.
    MemoryReserve() {
        block_ = std::malloc(reserve_size);
        previous_ = std::set_new_handler(&MemoryReserve::release);
    }
    ~MemoryReserve() {
        std::set_new_handler(previous_);
        std::free(block_);
        block_ = nullptr;
    }
    MemoryReserve(const MemoryReserve&) = delete;
    MemoryReserve& operator=(const MemoryReserve&) = delete;

private:
    // 32 MiB.
    static constexpr size_t reserve_size = size_t(32) << 20;
    // On the first failed allocation the block is freed and bad_alloc is thrown. Because free does
    // nothing with null, any later call simply throws.
    static void release() {
        std::free(block_);
        block_ = nullptr;
        throw std::bad_alloc();
    }
    // Static because a new-handler is a plain function with no object to reach.
    static inline void* block_ = nullptr;
    std::new_handler previous_;
};

FileReport report_file(const std::string& path, const Options& o) {
    FileReport r;
    // The reserve stays in place through the try block and the catch, so the handler works both
    // while the file is reported and while its tree is torn down.
    MemoryReserve reserve;
    try {
        std::unique_ptr<FileSource> source = FileSource::open(path);
        if (!source) {
            can_not_read(r, path);
        } else if (o.losses) {
            losses_of(*source, path, o, r);
        } else {
            module_of(*source, path, o, r);
        }
        // The tree is written out at once: only its text is kept for the run. A losses report
        // has written its text already.
        if (o.json && !r.doc.is_null()) {
            r.out = json_text(r.doc);
            r.doc = nullptr;
        }
    } catch (const std::bad_alloc&) {
        // The partial report is dropped first, freeing its memory, before the small failure report
        // is built.
        r = FileReport{};
        fail_file(r, qrninfo_exit::unreadable, path, "\"" + path + "\": out of memory",
                  "out of memory");
        // This failure report is turned into text right away, as a successful one would have been
        // above.
        if (o.json) r.out = json_text(r.doc);
    }
    return r;
}

// One option, with its value when it takes one; the usage error when it is wrong.
std::optional<std::string> take_option(const std::string& a, Arguments& args, Options& o) {
    if (a == "--patterns") {
        o.patterns = true;
    } else if (a == "--losses") {
        o.losses = true;
    } else if (a == "--all") {
        o.all = true;
    } else if (a == "--check") {
        o.check = true;
    } else if (a == "--json") {
        o.json = true;
    } else if (a == "--trim" || a == "-trim") {
        o.trim = true;
    } else if (a == "--sizes") {
        o.sizes = true;
    } else if (a == "--legend") {
        o.legend = true;
    } else if (a == "--budget") {
        const std::string* v = args.value();
        uint64_t bytes = 0;
        if (!v) return "--budget needs a number of bytes";
        if (!parse_byte_count(*v, bytes))
            return "--budget takes bytes as 65536, 64K or 1M, not \"" + *v + "\"";
        o.budget = bytes;
        // --budget implies --sizes.
        o.sizes = true;
    } else if (a == "--pattern") {
        const std::string* v = args.value();
        if (!v) return "--pattern needs a pattern number";
        if (!parse_number(*v, 0, 9999, o.view.pattern))
            return "--pattern takes a pattern number from 0, not \"" + *v + "\"";
        // --pattern implies --patterns, and so does --channels, so combination_error treats them
        // as --patterns.
        o.patterns = true;
    } else if (a == "--channels") {
        const std::string* v = args.value();
        if (!v) return "--channels needs A-B";
        if (!parse_channels(*v, o.view))
            return "--channels takes A-B, channels from 1 to 32 with A not above B, not \"" + *v +
                   "\"";
        o.channels_given = o.patterns = true;
    } else if (a == "--maxinstr" || a == "-maxinstr") {
        // -maxinstr as well: the converter's spelling, which its hints give.
        const std::string* v = args.value();
        if (!v) return a + " needs a number";
        if (!parse_number(*v, 1, instrument_slots, o.max_instruments))
            return a + " takes a number from 1 to 128, not \"" + *v + "\"";
        // Recorded so that combination_error can refuse -maxinstr without --losses; the default
        // value alone cannot tell.
        o.max_given = true;
    } else {
        return "unknown option " + a;
    }
    return std::nullopt;
}

// The options that do not go together; the first such pair found.
std::optional<std::string> combination_error(const Options& o, bool no_files) {
    // --legend alone needs no file.
    if (no_files && !o.legend) return "no file given";
    if (o.losses && o.patterns) return "--patterns and --losses go separately";
    if (o.json && o.patterns) return "--patterns and --json go separately";
    if (o.json && o.legend) return "--legend and --json go separately";
    if (!o.losses) {
        if (o.max_given) return "--maxinstr goes with --losses";
        if (o.all) return "--all goes with --losses";
        if (o.check) return "--check goes with --losses";
        if (o.trim) return "--trim goes with --losses";
    }
    if (o.sizes) {
        if (o.patterns) return "--patterns and --sizes go separately";
        if (o.legend) return "--legend and --sizes go separately";
        // --budget has set sizes, so it falls under these checks too.
        if (o.all || o.check || o.trim)
            return "--sizes and --budget go without --all, --check and --trim";
    }
    return std::nullopt;
}

// Each file's report in turn, joined; the exit code of the first file that fails.
QrninfoRun report_files(const std::vector<std::string>& files, const Options& o) {
    QrninfoRun run;
    if (o.legend) run.out = format_legend();
    bool failed = false;
    for (size_t k = 0; k < files.size(); ++k) {
        FileReport r = report_file(files[k], o);
        // With --json and several files, each file's text is indented two spaces and joined into
        // one array. A single file's object stands alone.
        if (o.json && files.size() > 1) {
            // One array of the files' objects, each indented one step into it.
            run.out += k == 0 ? "[\n  " : ",\n  ";
            for (char c : r.out) {
                run.out += c;
                if (c == '\n') run.out += "  ";
            }
            if (k + 1 == files.size()) run.out += "\n]";
        } else if (!r.out.empty()) {
            // Text reports are separated by an extra newline.
            if (!run.out.empty()) run.out += "\n";
            // The first file's text is taken over, not copied: it can be large.
            if (run.out.empty()) {
                run.out = std::move(r.out);
            } else {
                run.out += r.out;
            }
        }
        run.err += r.err;
        // The first file that fails gives the exit code, as in the converter's batches.
        if (!failed && r.exit_code != qrninfo_exit::ok) {
            run.exit_code = r.exit_code;
            failed = true;
        }
    }
    // JSON output ends with a newline, which neither json_text nor append_object_text adds.
    if (o.json) run.out += "\n";
    return run;
}

}  // namespace

QrninfoRun run_qrninfo(const std::vector<std::string>& args, const std::string& version) {
    QrninfoRun run;
    // Returns a copy of run that holds the message, the usage text and the usage exit code.
    auto usage_error = [&](const std::string& what) {
        run.err = "qrninfo: " + what + "\n" + usage_text;
        run.exit_code = qrninfo_exit::usage;
        return run;
    };
    Options o;
    std::vector<std::string> files;
    for (Arguments line(args); line.more();) {
        const std::string& a = line.next();
        // --help and --version answer as soon as they are seen: options before them have already
        // been checked, and arguments after them are not read.
        if (a == "--help") {
            run.out = std::string(usage_text) + "\n" + help_text;
            return run;
        }
        if (a == "--version") {
            run.out = "qrninfo " + version + "\n";
            return run;
        }
        // "-" alone is taken as a file.
        if (!is_option(a)) {
            files.push_back(a);
        } else if (const std::optional<std::string> error = take_option(a, line, o)) {
            return usage_error(*error);
        }
    }
    if (const std::optional<std::string> error = combination_error(o, files.empty()))
        return usage_error(*error);
    // --sizes and --budget go to their own report, which takes only the losses flag, the
    // instrument limit, the JSON flag and the budget.
    if (o.sizes) return run_sizes(files, {o.losses, o.max_instruments, o.json, o.budget});
    return report_files(files, o);
}

}  // namespace s3m2qrn
