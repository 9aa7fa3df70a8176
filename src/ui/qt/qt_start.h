#pragma once
// Qt's start without a display. When no platform plugin starts (no X server
// nor Wayland compositor to reach) Qt ends the program with abort(), which a
// shell reports as a crash (status 134) and may leave a core dump; the
// dialog ends instead with a line naming DISPLAY and WAYLAND_DISPLAY.
#include <QApplication>
#include <memory>
#include <string>

namespace quillet {

// The line for standard error when no display opened, from the two
// variables' values (nullptr when unset).
std::string NoDisplayLine(const char* display, const char* waylandDisplay);

// Starts Qt for the program named by `argv0`, taking none of Qt's own
// options from the command line (the dialog's arguments are its own; Qt's
// environment variables, QT_QPA_PLATFORM and the like, still apply). When no
// display opens, the program ends with `statusWithoutDisplay` after
// NoDisplayLine on standard error; `quiet`: without a word, Qt's own
// warnings of the start left out too (the program has said why it ends).
std::unique_ptr<QApplication> StartQt(char* argv0, int statusWithoutDisplay, bool quiet = false);

// Whether a desktop can be what started the program: a display is named
// and standard error is no terminal that someone reads.
bool StartedFromDesktop();

}  // namespace quillet
