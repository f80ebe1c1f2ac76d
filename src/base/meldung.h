// Error lines of the parts that go on after an error.
//
// An optional source that cannot be read, a refresh that keeps the previous
// state, a request that is answered without the data it asked for: each
// leaves one line "<Praefix>: <Text>" on the error stream, the German name of
// its component as the prefix. The same line is written at most once a
// minute, so a source that stays missing does not flood the log.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvo {

class Melder {
 public:
  using Uhr = std::function<std::chrono::steady_clock::time_point()>;

  // Writes to `aus` (which must outlive the melder), reading the time from
  // `uhr` (none: the steady clock); a line is repeated after `abstand`.
  explicit Melder(std::ostream& aus, Uhr uhr = {},
                  std::chrono::steady_clock::duration abstand = std::chrono::minutes(1));

  // Writes "<praefix>: <text>" and a line break, unless the same prefix and
  // text were written less than `abstand` ago. Returns whether it wrote.
  // Raises nothing. Any thread; lines of concurrent callers never mix.
  bool melde(std::string_view praefix, std::string_view text);

 private:
  std::ostream& aus_;
  Uhr uhr_;
  std::chrono::steady_clock::duration abstand_;
  std::mutex mu_;
  // "<praefix>: <text>" -> when it was last written.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> zuletzt_;
};

// Melder::melde on the process's melder, which writes to std::cerr. Any
// thread, also while the process ends.
void melde(std::string_view praefix, std::string_view text);

}  // namespace kelvo
