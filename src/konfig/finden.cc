/*
 * Gives the programs' locator rules their building blocks and applies those rules. A rule can
 * expand a folder pattern into candidates with muster_pfade, starting at the home folder or at a
 * root from laufwerke, and let neueste choose among them. finde puts a path set by hand ahead of
 * the rule. File system queries report through an error_code, so a folder that cannot be read
 * shortens the result instead of ending the search.
 */
#include "konfig/finden.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/umgebung.h"
#include "konfig/programm.h"

namespace kelvo::konfig {

namespace fs = std::filesystem;

bool ist_ordner(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool existiert(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

namespace {

// Whether `name` matches `muster`, in which "*" stands for any run of
// characters (also none) and everything else for itself.
bool passt(std::string_view name, std::string_view muster) {
  // n and m are the positions in name and pattern; stern is the last "*" seen, and ab is where in
  // the name the text after it is currently being tried.
  std::size_t n = 0, m = 0;
  std::size_t stern = std::string_view::npos, ab = 0;
  while (n < name.size()) {
    if (m < muster.size() && muster[m] == '*') {
      stern = m++;
      ab = n;
    } else if (m < muster.size() && muster[m] == name[n]) {
      ++m;
      ++n;
    } else if (stern != std::string_view::npos) {
      // On a mismatch the last "*" takes one more character and the rest is tried again. For "aab"
      // against "*ab", the first "a" matches but the second is no "b", so the retry starts at
      // position 1 and succeeds.
      m = stern + 1;
      n = ++ab;
    } else {
      return false;
    }
  }
  while (m < muster.size() && muster[m] == '*') ++m;
  return m == muster.size();
}

}  // namespace

Suchorte Suchorte::echt() {
  Suchorte o;
  o.heim = heimordner();
  o.lokale_appdaten = umgebung("LOCALAPPDATA").value_or("");
  return o;
}

std::vector<std::string> laufwerke(const Suchorte& orte) {
  std::vector<std::string> wurzeln;
  if (orte.plattform == Plattform::windows) {
    for (char c = 'A'; c <= 'Z'; ++c) {
      std::string wurzel = orte.laufwerk(c);
      if (ist_ordner(wurzel)) wurzeln.push_back(std::move(wurzel));
    }
    return wurzeln;
  }
  std::error_code ec;
  // increment(ec) is used because ++ would throw. An error ends the loop and keeps the drives
  // found so far.
  for (fs::directory_iterator it(orte.volumes, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (ist_ordner(it->path())) wurzeln.push_back(it->path().string());
  }
  return wurzeln;
}

std::vector<fs::path> muster_pfade(const fs::path& basis,
                                   std::initializer_list<std::string_view> stufen) {
  // Works level by level: each round replaces the list with its matches one level deeper. Without
  // any levels the result is basis itself.
  std::vector<fs::path> aktuell{basis};
  std::size_t i = 0;
  for (std::string_view stufe : stufen) {
    const bool letzte = ++i == stufen.size();
    std::vector<fs::path> naechste;
    for (const fs::path& p : aktuell) {
      if (stufe.find('*') == std::string_view::npos) {
        // Appended without looking at the disk. If the folder is missing, a later "*" level fails
        // to list it and adds nothing.
        naechste.push_back(p / stufe);
        continue;
      }
      std::error_code ec;
      for (fs::directory_iterator it(p, ec), ende; !ec && it != ende; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || !passt(name, stufe)) continue;
        // A file cannot contain the next level, so it is dropped here; on the last level it may be
        // the match itself.
        if (!letzte && !ist_ordner(it->path())) continue;
        naechste.push_back(it->path());
      }
    }
    aktuell = std::move(naechste);
  }
  return aktuell;
}

std::optional<std::string> neueste(const std::vector<fs::path>& kandidaten, bool nur_dateien) {
  std::optional<std::string> bester;
  fs::file_time_type bester_stand{};
  for (const fs::path& p : kandidaten) {
    std::error_code ec;
    if (nur_dateien ? !fs::is_regular_file(p, ec) : !fs::exists(p, ec)) continue;
    const fs::file_time_type stand = fs::last_write_time(p, ec);
    // Covers a file that disappears between the check and the reading of its time.
    if (ec) continue;
    // The first usable candidate is taken whatever its time, as file times can lie before the
    // starting value. The strict comparison then keeps the earlier candidate on a tie.
    if (!bester || stand > bester_stand) {
      bester = p.string();
      bester_stand = stand;
    }
  }
  return bester;
}

std::optional<std::string> finde(const DjProgramm& programm, const std::optional<std::string>& hand,
                                 const Suchorte& orte) {
  // Checked here even if the caller has already looked, since finde_bibliotheken may pass a path
  // that does not exist.
  if (hand && !hand->empty() && (programm.ordner ? ist_ordner(*hand) : existiert(*hand)))
    return *hand;
  return programm.finde ? programm.finde(orte) : std::nullopt;
}

}  // namespace kelvo::konfig
