/*
 * Turns the analysis's findings into words: commands and effects as short text, sorted numbers as
 * ranges, and each loss group's title, audibility, why and hint. describe fills a group from the
 * table of kinds and puts the song's detail in place of the title's "{}". For dropped commands and
 * S subcommands it then takes the why and hint from that command's own entry instead. detail
 * chooses, by the group's kind, which fact about the song the title names.
 */
#include "convert/losses_analysis.h"

#include "core/text.h"

namespace s3m2qrn::loss_analysis {

namespace {

// Masked to the low byte, so any value prints as exactly two uppercase hex digits: 0x1A5 gives
// "A5".
std::string hex2(unsigned v) { return format_text("%02X", v & 0xFF); }

}  // namespace

// Commands 1 to 26 become letters A to Z, so command 5 with info 0x20 gives "E20"; any other
// number prints as "#" and its number, as in "#30FF".
std::string command_text(uint8_t cmd, uint8_t info) {
    // format_text rather than "#" + std::to_string: MinGW's GCC 12 warns of a false overlap
    // (-Wrestrict) in the inlined string concatenation.
    const std::string letter = cmd >= 1 && cmd <= 26 ? std::string(1, char('A' + cmd - 1))
                                                     : format_text("#%u", unsigned(cmd));
    return letter + hex2(info);
}

std::string effect_text(Effect e) {
    // A zero code and parameter is "no effect" and is never looked up.
    if (e.code == 0 && e.parameter == 0) return "no effect";
    // Where effect_name gives null, the word "effect" takes the place of a name.
    const char* name = effect_name(e.code, e.parameter);
    return std::string(name ? name : "effect") + " " + hex2(e.parameter) + " (code " +
           std::to_string(e.code) + ")";
}

// Each run of consecutive values becomes "a to b", so {1, 2, 3, 5, 7, 8} gives "1 to 3, 5, 7 to
// 8". Only ascending steps of one join a run, so unsorted or repeated numbers are listed apart; an
// empty vector gives an empty string.
std::string number_ranges(const std::vector<int>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(numbers[i]);
        if (j > i) out += " to " + std::to_string(numbers[j]);
        i = j + 1;
    }
    return out;
}

// Only the first "{}" is replaced; a text without one comes back unchanged.
std::string with_detail(const char* text, const std::string& detail) {
    std::string out = text;
    if (size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, detail);
    return out;
}

// Title, audibility, why and hint of each group, from the table of kinds.
void Analysis::describe(LossGroup& g) const {
    const LossKindRow& row = loss_kind_row(g.kind, g.key);
    g.audibility = row.audibility;
    g.title = with_detail(row.title, detail(g));
    g.why = row.why;
    // Only memory_shared hints get shared_fix_; for any other kind a "{}" in the hint becomes
    // empty.
    g.hint = with_detail(row.hint, g.kind == LossKind::memory_shared ? shared_fix_ : "");
    if (g.kind == LossKind::command_dropped) {
        // A dropped command's key is its one letter; a key of any other length is looked up as
        // command 0.
        const S3mCommand& command_row = s3m_command(g.key.size() == 1 ? command(g.key[0]) : 0);
        g.why = command_row.lost;
        g.hint = command_row.hint;
    } else if (g.kind == LossKind::s_subcommand_dropped) {
        // The key's second character is read as a hex digit and shifted into the high nibble, so
        // '8' looks up subcommand 0x80; std::stoul throws if that character is missing or not hex.
        const uint8_t high = uint8_t(std::stoul(g.key.substr(1, 1), nullptr, 16));
        const S3mSubcommand& sub = s3m_subcommand(uint8_t(high << 4));
        g.why = sub.lost;
        g.hint = sub.hint;
        // A seldom played subcommand lowers the group to may_change, whatever its row in the table
        // says.
        if (sub.seldom_played) g.audibility = Audibility::may_change;
    } else if (g.kind == LossKind::memory_shared && shared_uncertain_) {
        // The tracker that saved the song keeps separate memories, like the module.
        g.audibility = Audibility::may_change;
        g.why += " (" + other_tracker_ + " saved the song; it keeps separate memories)";
    }
}

// What a group's title says of this song.
std::string Analysis::detail(const LossGroup& g) const {
    switch (g.kind) {
        case LossKind::file_cut: {
            std::vector<std::string> parts = cut_sections_;
            if (!cut_samples_.empty())
                parts.push_back(std::string(cut_samples_.size() == 1
                                                ? "the sample data of instrument "
                                                : "the sample data of instruments ") +
                                number_ranges(cut_samples_));
            if (!cut_patterns_.empty())
                parts.push_back(std::string(cut_patterns_.size() == 1 ? "pattern " : "patterns ") +
                                number_ranges(cut_patterns_));
            std::string list;
            for (size_t k = 0; k < parts.size(); ++k) {
                // The first part stands alone, the last follows " and ", the rest follow ", ":
                // three parts give "a, b and c".
                list += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
            }
            return std::to_string(raw_.size()) + "; past that end lie " + list;
        }
        case LossKind::saved_by_other_tracker:
            return other_tracker_;
        case LossKind::equal_step_pitch:
            return rules_.tracker;
        case LossKind::command_dropped: {
            const uint8_t cmd = g.key.size() == 1 ? command(g.key[0]) : 0;
            return g.key + " (" + s3m_command(cmd).name + ")";
        }
        case LossKind::s_subcommand_dropped: {
            const uint8_t high = uint8_t(std::stoul(g.key.substr(1, 1), nullptr, 16));
            return g.key + " (" + s3m_subcommand(uint8_t(high << 4)).name + ")";
        }
        case LossKind::fast_volume_slides:
            return rules_.fast_slides_why;
        case LossKind::channel_above_count:
            // The title names the number one past channel_count: 9 for a song of 8 channels.
            return std::to_string(song_.channel_count + 1);
        case LossKind::global_volume_ignored:
            return global_volume_;
        case LossKind::initial_speed_tempo:
            return start_;
        case LossKind::playback_flag_ignored: {
            std::string list;
            // Unlike the list of cut sections, every flag after the first follows " and ".
            for (size_t k = 0; k < flag_names_.size(); ++k) {
                list += (k == 0 ? "" : " and ") + flag_names_[k];
            }
            return list;
        }
        case LossKind::order_list_cut:
            // The "end mark" key gives only the position; any other key also names the missing
            // pattern from order_end_entry_.
            return g.key == "end mark"
                       ? std::to_string(order_end_at_)
                       : std::to_string(order_end_at_) + ", which names pattern " +
                             std::to_string(order_end_entry_) + " that the song does not have";
        case LossKind::instrument_above_count:
            return std::to_string(song_.instrument_count);
        case LossKind::lowest_period_cut:
            return rules_.cuts_lowest_period;
        case LossKind::restored_volume_ramped:
            return rules_.ramps_restored_volume;
        case LossKind::slide_in_hertz:
            return rules_.tracker;
        default:
            return "";
    }
}

}  // namespace s3m2qrn::loss_analysis
