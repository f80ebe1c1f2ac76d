/*
 * Builds the lines of a learning run's log and reads such a log back as a status in JSON. The
 * functions in lernlog only return text. lernstand loads the file, splits it with zeilen, takes
 * the newest line for each kind of result by searching from the end, and counts the lines that
 * ist_fehler recognises, among them those made by lernlog::fehler.
 */
#include "engine/lernlog.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "base/text.h"

namespace kelvo::engine {

namespace lernlog {

std::string beginn(std::string_view zeit) { return "Lernlauf " + std::string(zeit) + "\n"; }

std::string schritt(std::string_view name, std::string_view befehl) {
  return "== " + std::string(name) + ": " + std::string(befehl) + "\n";
}

std::string fehler(std::string_view text) { return "FEHLER: " + std::string(text) + "\n"; }

std::string ende(int ohne_fehler, int schritte) {
  return "Lernlauf fertig: " + std::to_string(ohne_fehler) + " von " + std::to_string(schritte) +
         " Schritten ohne Fehler\n";
}

}  // namespace lernlog

// The search respects case: "FEHLER: ..." counts, while the closing line with "ohne Fehler" does
// not.
bool ist_fehler(std::string_view l) {
  return l.find("Traceback") != std::string_view::npos ||
         l.find("Error") != std::string_view::npos || l.find("FEHLER") != std::string_view::npos;
}

std::string lernstand_pfad(Plattform p, const std::string& home, const std::string& appdata) {
  if (p == Plattform::mac) return home + "/Library/Logs/rirovizova-lernen.log";
  return pfad_verbinden(p, datenordner_fuer(p, home, appdata), "rirovizova-lernen.log");
}

// Works on code points because some of the line breaks, such as U+2028, take several bytes in
// UTF-8. "\r\n" is one break, empty lines are kept, and a break at the end adds no further line:
// "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> zeilen(const std::string& text) {
  std::vector<std::string> out;
  const std::u32string u = zu_u32(text);
  std::u32string z;
  // Tells whether characters follow the last break and still have to be added as a line.
  bool offen = false;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char32_t c = u[i];
    const bool umbruch = c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C ||
                         c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (umbruch) {
      out.push_back(zu_utf8(z));
      z.clear();
      offen = false;
      if (c == U'\r' && i + 1 < u.size() && u[i + 1] == U'\n') ++i;
    } else {
      z.push_back(c);
      offen = true;
    }
  }
  if (offen) out.push_back(zu_utf8(z));
  return out;
}

Json lernstand(const std::string& pfad) {
  Json j;
  j["ok"] = true;
  struct stat st {};
  // Without a file the answer holds only ok and gelaufen, the latter null.
  if (::stat(pfad.c_str(), &st) != 0) {
    j["gelaufen"] = nullptr;
    return j;
  }
  std::string text;
  {
    // If the file exists but cannot be read, the text stays empty: gelaufen still gets its time,
    // the results are null and the error count is 0.
    std::ifstream in(pfad, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      if (!in.bad()) text = utf8_ohne_fehler(s.str());
    }
  }
  const auto z = zeilen(text);
  // The marks have no rank among each other: the line nearest the end that holds one of them wins,
  // so a later "Nichts Neues" hides an earlier "GELERNT".
  auto letzte_mit = [&](std::initializer_list<std::string_view> marken) -> Json {
    for (auto it = z.rbegin(); it != z.rend(); ++it)
      for (auto m : marken)
        if (it->find(m) != std::string::npos) return trim(*it);
    return nullptr;
  };
  Json serato = nullptr;
  for (auto it = z.rbegin(); it != z.rend(); ++it)
    if (it->rfind("nachgetragen:", 0) == 0) {
      serato = trim(*it);
      break;
    }
  long fehler = 0;
  for (const auto& l : z)
    if (ist_fehler(l)) ++fehler;
  std::tm tm{};
  // The file's last change stands for the time of the run, shown in local time without the year,
  // as in "05.03. 14:07".
  const std::time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m. %H:%M", &tm);
  j["gelaufen"] = buf;
  j["djay"] = letzte_mit({"GELERNT (djay)", "GELERNT", "Nichts Neues"});
  j["bibliothek"] = letzte_mit({"Katalog jetzt"});
  j["serato"] = serato;
  j["fehler"] = fehler;
  return j;
}

}  // namespace kelvo::engine
