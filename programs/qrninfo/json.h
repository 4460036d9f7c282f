// qrninfo's reports for programs: the same facts as the text, numbered as the file stores them
// (channels, patterns, rows and orders from 0; instruments from 1). The keys are documented in
// qrninfo(1) and stay as they are.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "convert/losses.h"
#include "qrn/reader.h"

namespace s3m2qrn {

nlohmann::ordered_json module_json(const QrnModule& module);
// The groups and totals of a report that converts; nothing for a refused one.
nlohmann::ordered_json losses_json(const LossReport& report);
// Just its "totals".
nlohmann::ordered_json loss_totals_json(const LossReport& report);

// JSON text laid out as qrninfo writes it (dump with two spaces an indentation level), appended
// a piece at a time: with --all a report can have hundreds of thousands of places, whose tree
// takes about eight times the memory of their text, so no tree of them is built and no text is
// copied.
// Appends the value of `key` at `depth` and gives true, or gives false for a value the tree has.
using MemberText = std::function<bool(std::string& out, const std::string& key, int depth)>;
// `object` at `depth` levels of indentation, the values of some members from `text`.
void append_object_text(std::string& out, const nlohmann::ordered_json& object, int depth,
                        const MemberText& text = {});
// The text of losses_json(report) at `depth`, and just its "groups" array.
void append_losses_text(std::string& out, const LossReport& report, int depth);
void append_loss_groups_text(std::string& out, const LossReport& report, int depth);

}  // namespace s3m2qrn
