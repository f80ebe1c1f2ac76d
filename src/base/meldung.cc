#include "base/meldung.h"

#include <iostream>
#include <utility>

namespace kelvo {

namespace {

// Past this many remembered lines the expired ones are dropped, so a long
// run with many different causes keeps a small table.
constexpr std::size_t AUFRAEUMEN_AB = 256;

}  // namespace

Melder::Melder(std::ostream& aus, Uhr uhr, std::chrono::steady_clock::duration abstand)
    : aus_(aus), uhr_(std::move(uhr)), abstand_(abstand) {
  if (!uhr_) uhr_ = [] { return std::chrono::steady_clock::now(); };
}

bool Melder::melde(std::string_view praefix, std::string_view text) {
  try {
    std::string zeile;
    zeile.reserve(praefix.size() + text.size() + 3);
    zeile.append(praefix).append(": ").append(text);
    std::lock_guard<std::mutex> l(mu_);
    const auto jetzt = uhr_();
    if (auto it = zuletzt_.find(zeile); it != zuletzt_.end() && jetzt - it->second < abstand_)
      return false;
    if (zuletzt_.size() >= AUFRAEUMEN_AB)
      std::erase_if(zuletzt_, [&](const auto& e) { return jetzt - e.second >= abstand_; });
    aus_ << zeile << '\n' << std::flush;
    zuletzt_.insert_or_assign(std::move(zeile), jetzt);
    return true;
  } catch (...) {
    // Reporting must never become the error of the caller that reports.
    return false;
  }
}

void melde(std::string_view praefix, std::string_view text) {
  // Never destroyed: detached threads may still report while the process ends.
  static Melder* melder = new Melder(std::cerr);
  melder->melde(praefix, text);
}

}  // namespace kelvo
