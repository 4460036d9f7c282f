// The converter's rules for paths: the module a song makes, the ".s3m" ending, how Windows
// reads a name that ends in dots or spaces, and when two paths name one file. The command line
// and the library's file conversion both go by them.
#pragma once

#include <optional>
#include <string>

namespace s3m2qrn {

// The path as the system opens it. Windows drops the dots and spaces that end a file name
// ("a.s3m." and "a.s3m " open a.s3m); elsewhere a path means what it says.
std::string as_opened(const std::string& path);

// The module named after a song whose path ends in ".s3m" (any letter case): that ending
// becomes ".qrn". None for any other path.
std::optional<std::string> derive_destination(const std::string& song);

// The module a song makes inside `folder` (-o): the song's file name, its ".s3m" ending made
// ".qrn". None when the song's name does not end in ".s3m".
std::optional<std::string> destination_in(const std::string& folder, const std::string& song);

// Whether the path, as the system opens it, ends in ".s3m" (any letter case).
bool names_an_s3m_file(const std::string& path);

// Whether Windows opens `path` as the console: its file name is CON in any letter case, alone
// or with an extension ("con.qrn", "CON.a.b"), in any folder. Windows' rule on every system, so
// that it can be tested anywhere.
bool is_windows_console_name(const std::string& path);
// Whether the system opens `path` as the console by its name alone: the rule above on Windows;
// never elsewhere, where the console output is found by what a path names (is_standard_output).
bool names_the_console(const std::string& path);

// Identical paths (ignoring letter case, as some file systems do), or two paths naming one
// existing file.
bool same_file(const std::string& source, const std::string& destination);

}  // namespace s3m2qrn
