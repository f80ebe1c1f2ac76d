/*
 * Renders a party plan as text, CSV and JSON files and publishes them as one folder.
 * partyplan_export obtains the plan, passes it to schreiben and then calls the opener; schreiben
 * fills a hidden temporary folder with the output of the text builders, and tausche_ein puts that
 * folder in the place of the previous export. The builders read the plan through feld and small
 * helpers, so an absent field turns into empty text, a zero or an empty list rather than an error.
 */
#include "gigs/export.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/meldung.h"
#include "base/text.h"
#include "gigs/partyplan.h"

namespace kelvo::gigs {
namespace {

namespace fs = std::filesystem;

// A plan value as the files show it: text as is, numbers in plain decimal,
// null or missing as the empty text.
std::string als_text(const Json* j) {
  if (!j || j->is_null()) return "";
  if (j->is_string()) return j->get<std::string>();
  if (j->is_boolean()) return j->get<bool>() ? "True" : "False";
  // The replace handler puts a substitute character where a string holds invalid UTF-8; the
  // default handler would throw. Arrays and objects come out as JSON on one line.
  return j->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string als_text(const Json& o, const char* name) { return als_text(feld(o, name)); }

std::string zahl_oder_null(const Json& o, const char* name) {
  const Json* j = feld(o, name);
  return j && !j->is_null() ? als_text(j) : "0";
}

const Json& liste(const Json& plan, const char* name) {
  // Static so that the returned reference stays valid after the call. Otherwise the result points
  // into `plan`, which therefore has to outlive it.
  static const Json leer = Json::array();
  const Json* l = feld(plan, name);
  return l && l->is_array() ? *l : leer;
}

bool ist_wahr(const Json& o, const char* name) {
  const Json* j = feld(o, name);
  return j && wahr(*j);
}

std::string verbunden(const std::vector<std::string>& zeilen, const char* trenner) {
  std::string s;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    if (i) s += trenner;
    s += zeilen[i];
  }
  return s;
}

// Right-aligned in a field of five characters; longer texts stay whole.
std::string rechts5(const std::string& s) {
  // Counts characters, not bytes, so that non-ASCII text lines up as well: "9:00" gets one blank
  // in front, "19:00" none.
  const std::size_t n = anzahl_zeichen(s);
  return n >= 5 ? s : std::string(5 - n, ' ') + s;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles inner quotes:
// `a"b` becomes `"a""b"`.
std::string csv_feld(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

void csv_zeile(std::string& out, const std::vector<std::string>& felder) {
  for (std::size_t i = 0; i < felder.size(); ++i) {
    if (i) out += ',';
    out += csv_feld(felder[i]);
  }
  out += "\r\n";
}

void datei_schreiben(const fs::path& pfad, const std::string& inhalt) {
  std::ofstream f(pfad, std::ios::binary | std::ios::trunc);
  if (f) f.write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
  // Closing belongs before the final check: write may only fill the buffer, so a full disk can
  // show up as late as this flush.
  if (f) f.close();
  if (!f) {
    const int e = errno;
    throw std::runtime_error(std::string(e ? std::strerror(e) : "Schreibfehler") + ": '" +
                             pfad.string() + "'");
  }
}

std::string liste_oder_keine(const std::vector<std::string>& zeilen) {
  return zeilen.empty() ? "(keine Titel)" : verbunden(zeilen, "\n");
}

}  // namespace

// Turns free text into one file name part, for example "AC/DC:  Live" into "AC-DC- Live". It works
// on whole code points, so no cut can split a character, and the result is never empty.
std::string sicher(std::string_view text) {
  const std::u32string t = zu_u32(trim(text));
  std::u32string s;
  for (std::size_t i = 0; i < t.size();) {
    const char32_t c = t[i];
    if (ist_leerraum(c)) {
      std::size_t j = i;
      while (j < t.size() && ist_leerraum(t[j])) ++j;
      // A single blank stays as it is; a run, or a single tab or line break,
      // becomes one blank.
      s += j - i >= 2 || c < 0x20 || (c >= 0x7f && c < 0xa0) ? std::u32string(U" ")
                                                             : std::u32string(1, c);
      i = j;
      continue;
    }
    // Control characters (ESC, DEL, C1) never reach a file name.
    const bool steuer = c < 0x20 || (c >= 0x7f && c < 0xa0);
    s += std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos || steuer ? U'-'
                                                                                            : c;
    ++i;
  }
  // 120 characters can still take 480 bytes in UTF-8, so the byte limit below is needed in
  // addition.
  if (s.size() > 120) s.resize(120);
  // File systems count bytes (255 per name): whole characters only, with
  // room left for the number and ending the callers add.
  std::string aus = zu_utf8(s);
  while (aus.size() > SICHER_MAX_BYTES) {
    s.pop_back();
    aus = zu_utf8(s);
  }
  while (!s.empty() && ist_leerraum(s.back())) s.pop_back();
  // A name made only of dots must not get through, since "." and ".." stand for the folder itself
  // and its parent.
  if (s.empty() || s.find_first_not_of(U'.') == std::u32string::npos) return "Event";
  return zu_utf8(s);
}

std::string zeile(const Json& k) {
  std::string kern = als_text(k, "artist") + " - " + als_text(k, "title");
  // Strips blanks and hyphens at both ends, so a missing artist leaves no dangling separator: " -
  // Intro" becomes "Intro". Hyphens at the outer ends of a real artist or title go as well.
  const std::size_t a = kern.find_first_not_of(" -");
  kern = a == std::string::npos ? "" : kern.substr(a, kern.find_last_not_of(" -") - a + 1);
  std::vector<std::string> details;
  for (const char* name : {"bpm", "key", "jahr"}) {
    const Json* j = feld(k, name);
    // Values that wahr rejects are dropped together with their comma; if none remain, the
    // parentheses go too.
    if (!j || !wahr(*j)) continue;
    details.push_back(als_text(j));
  }
  if (details.empty()) return kern;
  return kern + "  (" + verbunden(details, ", ") + ")";
}

// Collects the briefing line by line, empty strings serving as blank lines, and joins them at the
// end. `jetzt` is in microseconds and is shown in the machine's local time zone.
std::string briefing(const Json& plan, Mikros jetzt) {
  std::vector<std::string> z;
  z.push_back("KELVO MUSIC \u2014 PARTYPLAN");
  std::string kopf = als_text(plan, "kunde") + " \u00b7 " + als_text(plan, "datum") + " \u00b7 " +
                     als_text(plan, "occasion");
  if (ist_wahr(plan, "gaeste")) kopf += " \u00b7 " + als_text(plan, "gaeste") + " G\u00e4ste";
  z.push_back(kopf);
  if (ist_wahr(plan, "ankunft")) z.push_back("Ankunft: " + als_text(plan, "ankunft"));
  {
    const std::time_t t = static_cast<std::time_t>(jetzt / 1000000);
    std::tm lokal{};
    // Fills the local struct; plain localtime would hand out storage shared between threads.
    localtime_r(&t, &lokal);
    char puffer[32];
    std::strftime(puffer, sizeof puffer, "%d.%m.%Y %H:%M", &lokal);
    z.push_back(std::string("Erstellt: ") + puffer + " \u00b7 Kelvo Music");
  }
  z.push_back("");

  // Stands in for a section that is missing or not an object, so the lookups below run into their
  // defaults and need no checks of their own. Static, as references to it are kept.
  static const Json LEER = Json::object();
  const Json* b = feld(plan, "bereitschaft");
  const Json& bereit = b && b->is_object() ? *b : LEER;
  const Json* p = feld(bereit, "prozent");
  std::string zeile_b = "BEREITSCHAFT: " + (p && !p->is_null() ? als_text(p) : "100") + " %  (";
  if (ist_wahr(bereit, "offline_bereit"))
    zeile_b += "offline bereit";
  else
    zeile_b += "NICHT offline bereit \u2014 " + zahl_oder_null(bereit, "zu_beschaffen") +
               " Titel beschaffen";
  z.push_back(zeile_b + ")");
  const Json* s = feld(plan, "summe");
  const Json& summe = s && s->is_object() ? *s : LEER;
  z.push_back("Titel im Plan: " + zahl_oder_null(summe, "titel_gesamt") +
              " \u00b7 Must-Plays lokal: " + zahl_oder_null(summe, "mustplays_lokal") + "/" +
              zahl_oder_null(summe, "mustplays_gesamt"));
  z.push_back("");

  z.push_back("MUST-PLAYS & FESTE MOMENTE");
  for (const auto& m : liste(plan, "mustplays")) {
    // `offen` outranks `gefunden` in both the mark and the closing note, so an open entry never
    // shows as found. csv_text uses the same order for its status.
    const bool offen = ist_wahr(m, "offen"), gefunden = ist_wahr(m, "gefunden");
    std::string l = std::string("  ") +
                    (offen      ? "\u2026"
                     : gefunden ? "\u2713"
                                : "\u2717") +
                    " " + als_text(m, "title") + "  (" + als_text(m, "note") + ")";
    if (ist_wahr(m, "fest")) l += "  [FEST]";
    if (offen)
      l += "  \u2014 Version best\u00e4tigen";
    else if (!gefunden)
      l += "  \u2014 beschaffen";
    z.push_back(l);
  }
  z.push_back("");

  const Json& fehlend = liste(plan, "fehlend");
  // Heading and trailing blank line belong to the section, so an empty list leaves no trace in the
  // text.
  if (!fehlend.empty()) {
    z.push_back("FEHLENDE TITEL (vor dem Event beschaffen)");
    for (const auto& f : fehlend) {
      std::string l = "  " + als_text(f, "prioritaet") + "  " + als_text(f, "title") + "  \u00b7 " +
                      als_text(f, "note");
      if (ist_wahr(f, "url")) l += "  [" + als_text(f, "url") + "]";
      z.push_back(l);
    }
    z.push_back("");
  }

  z.push_back("ABLAUF");
  for (const auto& ph : liste(plan, "phasen")) {
    const std::string kopf_z = "  " + rechts5(als_text(ph, "zeit")) + "  " + als_text(ph, "titel");
    // Moments end here without a track list. Any other type is printed as a music block, whereas
    // csv_text and schreiben take only "musik".
    if (als_text(ph, "typ") == "moment") {
      z.push_back(kopf_z + "  (Moment)" + (ist_wahr(ph, "fest") ? "  [nie ersetzen]" : ""));
      continue;
    }
    const Json& tracks = liste(ph, "tracks");
    z.push_back(kopf_z + "  [" + als_text(ph, "energie") + " \u00b7 " +
                std::to_string(tracks.size()) + " Titel \u00b7 " + als_text(ph, "dauer_min") +
                "min]");
    for (const auto& t : tracks) z.push_back("        " + zeile(t));
  }
  z.push_back("");

  const Json& rettung = liste(plan, "rettung");
  if (!rettung.empty()) {
    z.push_back("RETTUNGSKISTE");
    for (const auto& t : rettung) z.push_back("  " + zeile(t));
    z.push_back("");
  }
  const Json& apple = liste(plan, "applemusic");
  if (!apple.empty()) {
    z.push_back("KUNDEN-PLAYLISTS (Apple Music)");
    for (const auto& a : apple)
      z.push_back("  " + als_text(a, "title") + "  " + als_text(a, "url"));
    z.push_back("");
  }
  return verbunden(z, "\n");
}

// Writes must-plays first, then the music phases, then the reserve, all with the same ten columns.
// Every row has to supply ten fields, blank ones included, or the columns shift.
std::string csv_text(const Json& plan) {
  std::string out;
  csv_zeile(out, {"phase_zeit", "phase", "energie", "pos", "interpret", "titel", "bpm", "tonart",
                  "jahr", "status"});
  for (const auto& m : liste(plan, "mustplays")) {
    static const Json LEER = Json::object();
    // The title comes from the must-play itself; artist, tempo and key exist only in the matched
    // track and stay blank without one.
    const Json* t = feld(m, "treffer");
    const Json& tr = t && t->is_object() ? *t : LEER;
    const std::string status = ist_wahr(m, "offen")      ? "offen"
                               : ist_wahr(m, "gefunden") ? "lokal"
                                                         : "fehlt";
    csv_zeile(out, {"", "Must-Play", "fest", "", als_text(tr, "artist"), als_text(m, "title"),
                    als_text(tr, "bpm"), als_text(tr, "key"), "", status});
  }
  for (const auto& ph : liste(plan, "phasen")) {
    if (als_text(ph, "typ") != "musik") continue;
    // Positions start again at 1 in each phase; the reserve below has its own count.
    int pos = 0;
    for (const auto& t : liste(ph, "tracks"))
      csv_zeile(out, {als_text(ph, "zeit"), als_text(ph, "titel"), als_text(ph, "energie"),
                      std::to_string(++pos), als_text(t, "artist"), als_text(t, "title"),
                      als_text(t, "bpm"), als_text(t, "key"), als_text(t, "jahr"), "lokal"});
  }
  int pos = 0;
  for (const auto& t : liste(plan, "rettung"))
    csv_zeile(out, {"", "Rettungskiste", "sicher", std::to_string(++pos), als_text(t, "artist"),
                    als_text(t, "title"), als_text(t, "bpm"), als_text(t, "key"),
                    als_text(t, "jahr"), "lokal"});
  return out;
}

// Dumps the whole plan indented by two, replacing invalid UTF-8 so that one bad string cannot stop
// the export.
std::string manifest_text(const Json& plan) {
  return plan.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string fehlend_text(const Json& plan) {
  std::vector<std::string> eintraege;
  for (const auto& f : liste(plan, "fehlend")) {
    std::string e =
        als_text(f, "prioritaet") + "  " + als_text(f, "title") + "  \u00b7 " + als_text(f, "note");
    // The address goes on its own indented line below the entry; without one the entry stays a
    // single line.
    if (ist_wahr(f, "url")) e += "\n     " + als_text(f, "url");
    eintraege.push_back(e);
  }
  return "FEHLENDE TITEL \u2014 vor dem Event beschaffen\n\n" + verbunden(eintraege, "\n");
}

std::string export_ordner(const std::string& heim) {
  return (fs::path(heim) / "Music" / "Kelvo Music Events").string();
}

std::string ordner_name(const Json& plan) {
  std::string name = sicher(als_text(plan, "datum") + " " + als_text(plan, "kunde"));
  const Json* id = feld(plan, "id");
  // Keeps bookings with the same date and customer in separate folders. Added after sicher has
  // shortened the name, so the number cannot be cut off: id 42 always ends in " #42".
  if (id && id->is_number_integer()) name += " #" + std::to_string(id->get<long long>());
  return name;
}

namespace {

// Puts the freshly written folder `neu` in the place of `ziel` in one step
// (an existing one is swapped out and removed), so the folder always holds
// one export whole.
void tausche_ein(const fs::path& neu, const fs::path& ziel) {
  // The exchange needs both paths to exist. On success `neu` names the old export, and failing to
  // delete that is only reported because the new one is already in place.
  if (::renameat2(AT_FDCWD, neu.c_str(), AT_FDCWD, ziel.c_str(), RENAME_EXCHANGE) == 0) {
    std::error_code ec;
    fs::remove_all(neu, ec);  // now the old export
    if (ec) melde("Alter Export nicht entfernt", ec.message());
    return;
  }
  // ENOENT is the normal first export, EINVAL a file system without the exchange, ENOSYS a system
  // without the call. These go on to the plain renames; other errors, such as missing permission,
  // are thrown.
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS)
    throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + ziel.string() + "'");
  // No export yet (or a file system without the exchange): moved aside first.
  std::error_code ec;
  fs::path alt;
  if (fs::exists(ziel, ec)) {
    // This hidden name is one that the sweep in schreiben recognises, so a leftover is removed by
    // the next export of the same booking.
    alt = ziel.parent_path() / ("." + ziel.filename().string() + ".alt");
    // A rename cannot replace a folder that still has content, so an older leftover has to go
    // first.
    fs::remove_all(alt, ec);
    fs::rename(ziel, alt);
  }
  fs::rename(neu, ziel);
  if (!alt.empty()) fs::remove_all(alt, ec);
}

}  // namespace

// Returns the path of the finished folder and the bare names of the files in it. Throws if the
// plan is not ok or a file step fails; the temporary folder is then removed and, up to the swap,
// the previous export is untouched.
std::pair<std::string, std::vector<std::string>> schreiben(const Json& plan, Mikros jetzt,
                                                           const std::string& heim) {
  const Json* ok = feld(plan, "ok");
  // Only a real boolean true passes; a 1 or a "true" does not.
  if (!ok || !ok->is_boolean() || !ok->get<bool>()) throw std::runtime_error("kein gueltiger Plan");
  const fs::path basis(export_ordner(heim));
  const fs::path ziel = basis / ordner_name(plan);
  fs::create_directories(basis);
  // Hidden folders of this booking's exports that a crash cut off.
  {
    // The closing dot keeps bookings apart: the prefix for "#4." does not match the folders of
    // "#42.".
    const std::string anfang = "." + ziel.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(basis, ec), e; !ec && it != e; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      std::error_code e2;
      // Six characters is the length of the suffix mkdtemp fills in, and "alt" is the name
      // tausche_ein uses. Symbolic links are left alone.
      if (n.starts_with(anfang) && (n.size() == anfang.size() + 6 || n == anfang + "alt") &&
          it->is_directory(e2) && !it->is_symlink(e2))
        fs::remove_all(it->path(), e2);
    }
  }
  // Written into a fresh hidden folder beside it, then swapped in whole.
  std::string muster = (basis / ("." + ziel.filename().string() + ".XXXXXX")).string();
  // mkdtemp replaces the X's inside `muster` itself, so the path may only be taken from it
  // afterwards. The folder lies in `basis` so that the later rename stays within one directory.
  if (!::mkdtemp(muster.data()))
    throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + basis.string() + "'");
  const fs::path ordner(muster);
  // Removes the temporary folder when an exception leaves the function. It uses the error code
  // form because a destructor that throws during unwinding would end the program.
  struct Aufraeumen {
    fs::path pfad;
    ~Aufraeumen() {
      std::error_code ec;
      if (!pfad.empty()) fs::remove_all(pfad, ec);
    }
  } aufraeumen{ordner};
  // mkdtemp creates the folder for its owner only, and this same folder becomes the export, so
  // reading is opened to group and others here.
  fs::permissions(ordner, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path phasen = ordner / "Phasen";
  fs::create_directories(phasen);

  std::vector<std::string> dateien;
  // Records a name only after its file is written. Names carry no folder, so files in "Phasen"
  // look the same as those beside it.
  auto schreibe = [&](const fs::path& pfad, const std::string& inhalt) {
    datei_schreiben(pfad, inhalt);
    dateien.push_back(pfad.filename().string());
  };
  schreibe(ordner / "Partyplan.txt", briefing(plan, jetzt));
  schreibe(ordner / "Partyplan.csv", csv_text(plan));
  schreibe(ordner / "event-manifest.json", manifest_text(plan));
  if (!liste(plan, "fehlend").empty()) schreibe(ordner / "Fehlende Titel.txt", fehlend_text(plan));

  std::vector<std::string> must;
  for (const auto& m : liste(plan, "mustplays")) {
    const Json* t = feld(m, "treffer");
    // A matched must-play is listed by the match's `such` text, an unmatched one by its title.
    must.push_back(t && t->is_object() ? als_text(*t, "such") : als_text(m, "title"));
  }
  schreibe(phasen / "00 Must-Plays.txt", liste_oder_keine(must));

  int nr = 0;
  for (const auto& ph : liste(plan, "phasen")) {
    if (als_text(ph, "typ") != "musik") continue;
    std::vector<std::string> zeilen;
    for (const auto& t : liste(ph, "tracks")) zeilen.push_back(zeile(t));
    char nummer[16];
    // Counts music phases only, so skipped moments leave no gaps. The number also keeps phases
    // with equal titles in separate files, and sorted by name they fall between the "00" and "99"
    // files as long as there are fewer than 99.
    std::snprintf(nummer, sizeof nummer, "%02d", ++nr);
    schreibe(phasen / (std::string(nummer) + " " + sicher(als_text(ph, "titel")) + ".txt"),
             liste_oder_keine(zeilen));
  }
  std::vector<std::string> reserve;
  for (const auto& t : liste(plan, "rettung")) reserve.push_back(zeile(t));
  schreibe(phasen / "99 Rettungskiste.txt", liste_oder_keine(reserve));
  // Comes last, once every file is written and closed, so a failure before this point never
  // reaches the visible folder.
  tausche_ein(ordner, ziel);
  // The folder has moved, so the cleanup is disarmed; if the swap throws, this line is not reached
  // and the cleanup still runs.
  aufraeumen.pfad.clear();
  return {ziel.string(), dateien};
}

// A plan that is not ok goes back unchanged with whatever it reports. A failed write becomes a
// record with ok false and the message in `fehler`, while an exception from partyplan itself
// passes through to the caller.
Json partyplan_export(const PartyplanDeps& d, long long id,
                      const std::function<void(const std::string&)>& oeffnen) {
  const Json plan = partyplan(d, id);
  if (!ist_wahr(plan, "ok")) return plan;
  std::pair<std::string, std::vector<std::string>> ergebnis;
  try {
    ergebnis = schreiben(plan, jetzt_mikros(), d.heim);
  } catch (const std::exception& e) {
    Json f;
    f["ok"] = false;
    f["fehler"] = e.what();
    return f;
  }
  try {
    // An empty function means that nothing is opened. Its own try block keeps a failure here from
    // turning a finished export into an error.
    if (oeffnen) oeffnen(ergebnis.first);
  } catch (const std::exception& e) {
    // Showing the folder is a courtesy; the export itself succeeded.
    melde("Ordner nicht geoeffnet", e.what());
  } catch (...) {
    melde("Ordner nicht geoeffnet", "unbekannter Fehler");
  }
  Json j;
  j["ok"] = true;
  j["ordner"] = ergebnis.first;
  j["dateien"] = ergebnis.second;
  const Json* s = feld(plan, "summe");
  const Json* t = s ? feld(*s, "titel_gesamt") : nullptr;
  // Falls back to 0, so the field is present in every successful answer.
  j["titel_gesamt"] = t && !t->is_null() ? *t : Json(0);
  return j;
}

}  // namespace kelvo::gigs
