/*
 * Resolves one run's settings in dependency order: HOME fixes the data folder, the data folder
 * fixes the default places of the database and the configuration file, and that file then feeds
 * the library search. Lookups take a caller-supplied function, so a test can replace the
 * environment with a map. Both overloads of finde_bibliotheken end in the one taking a Konfig,
 * which hands each program to the locator in finden.cc. Values that do not parse or lie out of
 * range leave the default in place instead of raising an error.
 */
#include "konfig/einstellungen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/meldung.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "konfig/finden.h"
#include "konfig/konfig.h"
#include "konfig/programm.h"

namespace fs = std::filesystem;

namespace kelvo::konfig {
namespace {

// Treats an empty variable like an unset one. Where an empty value has to be told apart, or is
// trimmed first, the callers below ask u directly.
std::optional<std::string> gesetzt(const Umgebung& u, std::string_view name) {
  auto v = u(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::string basis(const Umgebung& u, std::string_view name, const std::string& standard) {
  std::string s = gesetzt(u, name).value_or(standard);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

Umgebung prozess_umgebung() {
  // The copy into a std::string supplies the terminating zero that a string_view does not promise.
  return [](std::string_view name) { return umgebung(std::string(name).c_str()); };
}

std::optional<std::string> Bibliotheksorte::gefunden(std::string_view id) const {
  for (const Ort& o : programme)
    if (o.id == id) return o.pfad;
  return std::nullopt;
}

std::string Bibliotheksorte::pfad(std::string_view id) const {
  for (const Ort& o : programme)
    if (o.id == id) return o.pfad.value_or(o.standard);
  return "";
}

bool Bibliotheksorte::eine() const {
  for (const Ort& o : programme)
    if (o.pfad) return true;
  return false;
}

// An unknown id changes nothing. Setting none makes pfad() fall back to the program's default
// place.
void Bibliotheksorte::setze(std::string_view id, std::optional<std::string> pfad) {
  for (Ort& o : programme)
    if (o.id == id) o.pfad = std::move(pfad);
}

Bibliotheksorte finde_bibliotheken(const std::vector<DjProgramm>& programme, const Umgebung& u,
                                   const std::string& conf, const std::string& heim) {
  Konfig k;
  try {
    // k is assigned only when loading succeeds. After an exception it is still empty, and the
    // search goes on with the environment and the locator rules.
    k = lade_conf(conf);
  } catch (const std::exception& e) {
    // A configuration that does not parse sets no path; the locator searches.
    melde("Konfiguration uebersprungen", e.what());
  }
  return finde_bibliotheken(programme, u, k, heim);
}

Bibliotheksorte finde_bibliotheken(const std::vector<DjProgramm>& programme, const Umgebung& u,
                                   const Konfig& k, const std::string& heim) {
  Suchorte orte = Suchorte::echt();
  // Replaces the home folder found by echt(), so that the locator rules search the same home the
  // defaults are built from.
  orte.heim = heim;
  Bibliotheksorte b;
  b.heim = heim;
  for (const DjProgramm& p : programme) {
    const auto env = gesetzt(u, p.variable);
    const auto datei = k.gesetzt("bibliothek", p.conf_schluessel);
    // The first hand-set path that exists is the one the locator is given.
    const bool env_da = env && (p.ordner ? ist_ordner(*env) : existiert(*env));
    // A configured path is passed on unchecked because finde tests it again and runs the locator
    // rule if it is missing. With the variable pointing nowhere and an existing configured path,
    // the configured path wins.
    auto gefunden = finde(p, env_da ? env : (datei ? datei : env), orte);
    // Only the environment's value survives a failed search; a configured path that does not exist
    // is dropped.
    b.programme.push_back({p.id, gefunden ? gefunden : env, p.standard ? p.standard(heim) : ""});
  }
  return b;
}

std::string lastfm_schluessel(const Umgebung& u, std::initializer_list<std::string> ordner) {
  // Asked without gesetzt because the value is trimmed first: one made of blanks only also falls
  // through to the files.
  if (auto v = u("LASTFM_KEY")) {
    std::string k = trim(*v);
    if (!k.empty()) return k;
  }
  for (const std::string& o : ordner) {
    std::ifstream in(fs::path(o) / "lastfm.key", std::ios::binary);
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) continue;
    // The first file to get here decides, even if its text trims to nothing; later folders are not
    // tried.
    return trim(utf8_ohne_fehler(s.str()));
  }
  return "";
}

double sekunden(const Umgebung& u, std::string_view name, double standard) {
  auto v = gesetzt(u, name);
  if (!v) return standard;
  char* ende = nullptr;
  const double d = std::strtod(v->c_str(), &ende);
  // The whole text must be a number above zero. "0.5" passes, while "2s" stops at the "s" and "-1"
  // is not positive, so both give the default.
  return (ende && *ende == '\0' && d > 0) ? d : standard;
}

Einstellungen lies_einstellungen(const std::vector<DjProgramm>& programme, const Umgebung& u,
                                 Aufloesung aufloesung) {
  Einstellungen e;
  e.heim = gesetzt(u, "HOME").value_or(heimordner());
  e.appdata = u("APPDATA").value_or("");
  e.datenordner = datenordner_fuer(e.plattform, e.heim, e.appdata);
  bool datenordner_da = ist_ordner(e.datenordner);
  if (!datenordner_da && aufloesung.datenordner_anlegen) {
    std::error_code ec;
    fs::create_directories(e.datenordner, ec);
    // Stays false when creation is switched off or fails, which moves the default database to the
    // resource folder.
    datenordner_da = !ec;
  }
  e.ressourcen = gesetzt(u, "KELVO_RESSOURCEN").value_or(lieferorte().ressourcen);
  if (auto db = gesetzt(u, "KELVO_DB")) {
    e.db = *db;
  } else {
    // Without a data folder the database lies beside the delivered files.
    const std::string& ordner = datenordner_da ? e.datenordner : e.ressourcen;
    e.db = (fs::path(ordner) / "kelvo_spielhistorie.db").string();
  }
  // Unlike the database, this path stays in the data folder even if that folder is missing;
  // lade_conf reads a missing file as empty.
  e.conf = gesetzt(u, "RIROVIZOVA_CONF")
               .value_or((fs::path(e.datenordner) / "rirovizova.conf").string());
  e.verdano_url = gesetzt(u, "RIROVIZOVA_URL").value_or(EINGEBAUTE_URL);
  if (aufloesung.bibliotheken) {
    e.bibliotheken = finde_bibliotheken(programme, u, e.conf, e.heim);
  } else {
    // Without the search neither the configuration nor the disk is consulted: the variables'
    // values are recorded unchecked.
    e.bibliotheken.heim = e.heim;
    for (const DjProgramm& p : programme)
      e.bibliotheken.programme.push_back(
          {p.id, gesetzt(u, p.variable), p.standard ? p.standard(e.heim) : ""});
  }
  e.lastfm_key = lastfm_schluessel(u, {e.ressourcen});

  const Hosts standard;
  e.hosts.lastfm = basis(u, "KELVO_LASTFM_URL", standard.lastfm);
  e.hosts.musicbrainz = basis(u, "KELVO_MUSICBRAINZ_URL", standard.musicbrainz);
  e.hosts.deezer = basis(u, "KELVO_DEEZER_URL", standard.deezer);
  e.hosts.itunes = basis(u, "KELVO_ITUNES_URL", standard.itunes);
  e.hosts.spotify_oembed = basis(u, "KELVO_SPOTIFY_OEMBED_URL", standard.spotify_oembed);
  e.hosts.spotify_track = basis(u, "KELVO_SPOTIFY_TRACK_URL", standard.spotify_track);
  e.hosts.kontakt = gesetzt(u, "KELVO_KONTAKT").value_or(KONTAKT_STANDARD);

  e.ffmpeg = gesetzt(u, "KELVO_FFMPEG");
  e.code_schluessel = gesetzt(u, "KELVO_CODE_KEY");
  if (auto p = gesetzt(u, "KELVO_PORT")) {
    const int v = std::atoi(p->c_str());
    // "x" converts to 0 and "70000" exceeds 65535, so both leave the port at its default of 8765.
    if (v > 0 && v < 65536) e.port = v;
  }
  // Mere presence counts here, so an empty value also switches it on.
  e.code_bereit = u("KELVO_CODE_BEREIT").has_value();
  // The field's own initial value is passed as the fallback, which keeps the defaults in the
  // header alone.
  e.auffrischen_s = sekunden(u, "KELVO_AUFFRISCHEN_S", e.auffrischen_s);
  e.gemeinsam_timeout_s = sekunden(u, "KELVO_GEMEINSAM_TIMEOUT_S", e.gemeinsam_timeout_s);
  return e;
}

}  // namespace kelvo::konfig
