// Running the audio decoder as a child process.
//
// The decoder (FFmpeg's command-line program) is started directly with an
// argument vector, never through a shell, so a file name cannot change the
// command. Its standard output comes through a pipe; a run that outlives its
// time limit is killed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::energy {

// The decoder's fixed path on macOS (Homebrew's prefix on Apple silicon).
inline constexpr const char* FFMPEG = "/opt/homebrew/bin/ffmpeg";

// The decoder program: `gesetzt` (the setting KELVO_FFMPEG) when given and
// not empty; on macOS FFMPEG; elsewhere "ffmpeg" found on the search path
// `suchpfad` (the first executable file), or the bare name when none is
// found (starting it then fails). Pure apart from looking at files.
std::string ffmpeg_programm(const std::optional<std::string>& gesetzt,
                            const std::optional<std::string>& suchpfad);

// The first executable regular file `name` in the folders of `suchpfad`
// (colon-separated; an empty entry means the current folder); none without one.
std::optional<std::string> im_suchpfad(std::string_view name, std::string_view suchpfad);

// What a child process wrote to its standard output.
struct Ausgabe {
  std::string daten;
  bool rechtzeitig = false;  // ended (or closed its output) within the time limit
};

// Runs `programm` (a path, not searched) with `args` (without the program
// name), standard input from /dev/null, standard error discarded, and
// collects at most `max_bytes` of its standard output; a child that writes
// more is stopped there. A child still running at the time limit is killed
// with SIGKILL and reaped. None when the program cannot be started. Raises
// nothing but std::bad_alloc. Any thread: the pipe is close-on-exec, so
// children started at the same time by other threads do not hold it open.
std::optional<Ausgabe> fuehre_aus(const std::string& programm, const std::vector<std::string>& args,
                                  std::chrono::milliseconds zeitlimit, std::size_t max_bytes);

// The decoder's arguments for one file: "-v" "quiet" ["-ss" start] "-t" dauer
// "-i" pfad "-ac" "1" "-ar" "22050" "-f" "f32le" "-". Pure.
std::vector<std::string> dekoder_argumente(const std::string& pfad, std::optional<int> start,
                                           int dauer);

// Decodes `dauer` seconds of `pfad` from `start` (from the beginning without
// one) to mono 32-bit float samples at 22050 Hz. None when the decoder cannot
// be run, runs into the time limit, or writes a number of bytes that is not a
// whole number of samples. The decoder's exit status is not read. Any thread.
std::optional<std::vector<float>> dekodiere(const std::string& programm, const std::string& pfad,
                                            std::optional<int> start, int dauer,
                                            std::chrono::milliseconds zeitlimit);

}  // namespace kelvo::energy
