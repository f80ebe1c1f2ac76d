#include "konfig/finden.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/umgebung.h"

namespace kelvo::konfig {

namespace {

namespace fs = std::filesystem;

bool ist_ordner(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool existiert(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Whether `name` matches `muster`, in which "*" stands for any run of
// characters (also none) and everything else for itself.
bool passt(std::string_view name, std::string_view muster) {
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
      m = stern + 1;
      n = ++ab;
    } else {
      return false;
    }
  }
  while (m < muster.size() && muster[m] == '*') ++m;
  return m == muster.size();
}

// The paths under `basis` that match the pattern given as its folder levels.
// A level with "*" matches the names in that folder that do not begin with
// "." (and, before the last level, are folders), in the order the file system
// lists them; other levels are joined as they stand. Unreadable folders give
// nothing. Whether the last level exists is left to the caller.
std::vector<fs::path> muster_pfade(const fs::path& basis, std::initializer_list<std::string_view> stufen) {
  std::vector<fs::path> aktuell{basis};
  std::size_t i = 0;
  for (std::string_view stufe : stufen) {
    const bool letzte = ++i == stufen.size();
    std::vector<fs::path> naechste;
    for (const fs::path& p : aktuell) {
      if (stufe.find('*') == std::string_view::npos) {
        naechste.push_back(p / stufe);
        continue;
      }
      std::error_code ec;
      for (fs::directory_iterator it(p, ec), ende; !ec && it != ende; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || !passt(name, stufe)) continue;
        if (!letzte && !ist_ordner(it->path())) continue;
        naechste.push_back(it->path());
      }
    }
    aktuell = std::move(naechste);
  }
  return aktuell;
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
  for (fs::directory_iterator it(orte.volumes, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    if (ist_ordner(it->path())) wurzeln.push_back(it->path().string());
  }
  return wurzeln;
}

std::optional<std::string> finde_serato(const Suchorte& orte) {
  std::vector<fs::path> kandidaten;
  const fs::path heim(orte.heim);
  kandidaten.push_back(heim / "Music" / "_Serato_");
  kandidaten.push_back(heim / "Musik" / "_Serato_");
  for (const std::string& wurzel : laufwerke(orte)) {
    const fs::path w(wurzel);
    kandidaten.push_back(w / "_Serato_");
    kandidaten.push_back(w / "Music" / "_Serato_");
    kandidaten.push_back(w / "Musik" / "_Serato_");
  }
  // A folder with recorded history is the one Serato actually uses.
  for (const fs::path& k : kandidaten)
    if (ist_ordner(k / "History" / "Sessions")) return k.string();
  for (const fs::path& k : kandidaten)
    if (ist_ordner(k)) return k.string();
  return std::nullopt;
}

std::optional<std::string> finde_djay(const Suchorte& orte) {
  const fs::path heim(orte.heim);
  std::vector<fs::path> treffer;
  for (const char* musik : {"Music", "Musik"})
    for (fs::path& p : muster_pfade(heim, {musik, "djay", "*.djayMediaLibrary", "MediaLibrary.db"}))
      treffer.push_back(std::move(p));
  for (fs::path& p :
       muster_pfade(heim, {"Library", "Containers", "com.algoriddim.*", "Data", "Library",
                           "Application Support", "*", "MediaLibrary.db"}))
    treffer.push_back(std::move(p));

  std::optional<std::string> bester;
  fs::file_time_type bester_stand{};
  for (const fs::path& p : treffer) {
    std::error_code ec;
    if (!fs::exists(p, ec)) continue;
    fs::file_time_type stand = fs::last_write_time(p, ec);
    if (ec) continue;
    if (!bester || stand > bester_stand) {
      bester = p.string();
      bester_stand = stand;
    }
  }
  return bester;
}

std::optional<std::string> finde_mixxx(const Suchorte& orte) {
  const fs::path heim(orte.heim);
  std::vector<fs::path> kandidaten;
  switch (orte.plattform) {
    case Plattform::andere:
      kandidaten = {heim / ".mixxx", heim / ".var/app/org.mixxx.Mixxx/.mixxx"};
      break;
    case Plattform::mac:
      kandidaten = {heim / "Library/Containers/org.mixxx.mixxx/Data/Library/Application Support/Mixxx",
                    heim / "Library/Application Support/Mixxx"};
      break;
    case Plattform::windows:
      kandidaten = {(orte.lokale_appdaten.empty() ? heim / "AppData" / "Local" : fs::path(orte.lokale_appdaten)) /
                    "Mixxx"};
      break;
  }
  std::optional<std::string> bester;
  fs::file_time_type bester_stand{};
  for (const fs::path& ordner : kandidaten) {
    const fs::path p = ordner / "mixxxdb.sqlite";
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    const fs::file_time_type stand = fs::last_write_time(p, ec);
    if (ec) continue;
    if (!bester || stand > bester_stand) {
      bester = p.string();
      bester_stand = stand;
    }
  }
  return bester;
}

Bibliotheken finde_alles(const std::optional<std::string>& serato_ordner,
                         const std::optional<std::string>& djay_db, const Suchorte& orte,
                         const std::optional<std::string>& mixxx_db) {
  Bibliotheken b;
  if (serato_ordner && !serato_ordner->empty() && ist_ordner(*serato_ordner)) {
    b.serato = *serato_ordner;
  } else {
    b.serato = finde_serato(orte);
  }
  if (djay_db && !djay_db->empty() && existiert(*djay_db)) {
    b.djay = *djay_db;
  } else {
    b.djay = finde_djay(orte);
  }
  if (mixxx_db && !mixxx_db->empty() && existiert(*mixxx_db)) {
    b.mixxx = *mixxx_db;
  } else {
    b.mixxx = finde_mixxx(orte);
  }
  return b;
}

}  // namespace kelvo::konfig
