// The console shows the programs' text as UTF-8 on Windows too.
//
// Song titles, instrument names and paths are UTF-8 (the programs' manifest makes it their code
// page), but a Windows console shows bytes in its own output code page, so "Überlied" would
// come out as "Ãœberlied". A program's main holds a Utf8Console for its run: the console's
// output code page is UTF-8 until the program ends and then what it was, so the code page of
// the cmd or PowerShell window it ran in stays as the user had it. Elsewhere it does nothing.
#pragma once

#include <cstdio>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace s3m2qrn {

class Utf8Console {
public:
#ifdef _WIN32
    // 0: no console (output to a file or a pipe), nothing to set or give back.
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (previous_ == 0) return;
        // What is still buffered is shown in the code page it was written for.
        std::fflush(stdout);
        std::fflush(stderr);
        SetConsoleOutputCP(previous_);
    }
#else
    Utf8Console() {}
    ~Utf8Console() {}
#endif
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
#ifdef _WIN32
    UINT previous_;
#endif
};

}  // namespace s3m2qrn
