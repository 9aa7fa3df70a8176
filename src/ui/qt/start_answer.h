#pragma once
// The arguments the dialog answers on standard output without opening a
// window: --help (or -h) and --version, wherever they come before "--" (the
// first of them wins, by the shared rules). They are answered before Qt
// starts and before root rights are asked for, so they work with no
// display, without root and without pkexec.
#include <optional>
#include <string>
#include <vector>

namespace quillet {

inline constexpr const char* kStartHelp =
    "usage: quillet [--sector-size N] [PATH...]\n"
    "       quillet --help | -h\n"
    "       quillet --version\n"
    "Opens the partition dialog. Without PATH it lists the system's disks and,\n"
    "when not started as root, starts itself again through pkexec; with PATHs\n"
    "the k-th path is drive k (at most 10) and no root rights are asked for.\n"
    "--sector-size applies to image files (default 512); a block device\n"
    "reports its own.\n"
    "exit status: 0 done, 1 no display or pkexec failed, 2 usage\n";

// What to print for `args` (the arguments after the program name), or
// nothing when the dialog is to start or the arguments are refused.
std::optional<std::string> StartAnswer(const std::vector<std::string>& args);

}  // namespace quillet
