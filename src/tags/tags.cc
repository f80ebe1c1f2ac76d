/*
 * Turns the names of playlists and crates into tags and adds them up per title. tag_fabrik first
 * gathers the lists of the programs found; ernte then derives tags from each list name and counts
 * them for the members in one shared Aggregat. vorlagen_anwenden adds the confirmed templates to
 * the same aggregate, and schreiben replaces the stored table with it. The order matters:
 * templates come after the harvest, so spellings from the programs are already in place, and
 * writing comes last, so an error while reading leaves the old rows.
 */
#include "tags/tags.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "base/json.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "base/zeit.h"
#include "keys/anlass.h"
#include "keys/schluessel.h"
#include "quellen/programme.h"
#include "store/db.h"
#include "store/schema.h"
#include "tags/vorlagen.h"

namespace kelvo::tags {
namespace {

using namespace std::string_view_literals;

// The keyword tables. Accented keywords are written composed (one code point
// per accented letter), as names typed on a keyboard usually are.
const Tabelle TAB_REGION = {
    {"afro", {"afro", "afrobeat", "afropop", "amapiano"}},
    {"cameroun", {"cameroun", "cmr", "makossa", "bikutsi", "mbole", "mbol\u00e9"}},
    {"congo", {"congo", "rumba", "ndombolo"}},
    {"naija", {"naija", "nigeria", "afrobeats"}},
    {"ivoir",
     {"coupe", "coup\u00e9", "decale", "d\u00e9cal\u00e9", "ivoir", "zouglou", "mapouka",
      "gnakpa"}},
    {"francais", {"francophone", "franc", "fran\u00e7ais"}},
    {"afrofrench", {"afro-french", "afro french", "french afro", "afrofrench", "frenchafro"}},
    {"latin", {"latino", "latin", "salsa", "reggaeton", "bachata", "kizomba"}},
    {"antilles", {"zouk", "kompa", "antilles"}},
    {"dancehall", {"dancehall", "reggae", "ragga"}},
    {"rnb", {"rnb", "r&b", "soul"}},
    {"rap", {"hip hop", "hip-hop", "rap"}},
    {"international", {"international", "english", "us", "charts", "pop"}},
    {"deutsch", {"schlager", "deutsch", "allemand"}},
    {"arabe", {"arabe", "arabic", "oriental"}},
    {"gospel", {"gospel"}},
};

// "vin d" stops before the apostrophe and so is found in "vin d'honneur"; that name also gives
// `einzug` through "honneur". One name can give several phases.
const Tabelle TAB_PHASE = {
    {"empfang",
     {"cocktail", "vin d", "aperitif", "ap\u00e9ritif", "apero", "brunch", "accueil", "empfang",
      "sekt"}},
    {"dinner", {"repas", "buffet", "diner", "d\u00eener", "dinner", "abendessen", "essen"}},
    {"eroeffnungstanz", {"ouverture", "first dance", "eroeffnung", "er\u00f6ffnung", "bal"}},
    {"einzug",
     {"entree", "entr\u00e9e", "einzug", "honneur", "hommes", "filles", "maries", "mari\u00e9s",
      "cortege", "cort\u00e8ge"}},
    {"spiele", {"jeux", "jeu", "animation", "spiel", "game"}},
    {"warmup", {"warm", "warmup"}},
    {"party", {"soiree", "soir\u00e9e", "dancefloor", "danse", "party", "club", "peak"}},
    {"finale", {"finale", "fin de", "closing", "ende"}},
};

// A stem serves several languages at once: "romant" is found in "romantik" as well as in
// "romantique".
const Tabelle TAB_STIMMUNG = {
    {"chic", {"chic"}},
    {"elegant", {"elegance", "\u00e9l\u00e9gance", "elegant"}},
    {"romantik", {"love", "amour", "romant", "slow"}},
    {"party", {"party", "fun", "ambiance", "hits"}},
    {"klassiker", {"classic", "klassiker", "oldies"}},
    {"chill", {"chill", "lounge", "soft"}},
};

// These tags double as keys: anlaesse compares them with the `key` of the booking occasions, so a
// tag renamed here alone loses its booking names.
const Tabelle TAB_ANLASS = {
    {"hochzeit", {"mariage", "wedding", "hochzeit"}},
    {"geburtstag", {"anniversaire", "birthday", "geburtstag"}},
    {"taufe", {"bapteme", "bapt\u00eame"}},
    {"firma", {"entreprise", "corporate"}},
};

// Expects `text` in lower case, like the keywords. The result follows the table, not the words of
// the text: "party nach dem dinner" gives `dinner`, then `party`. Leaving a row at its first hit
// keeps a tag from appearing twice when several of its keywords match.
std::vector<std::string> finde(const Tabelle& t, std::string_view text) {
  std::vector<std::string> tags;
  for (const auto& zeile : t)
    for (std::string_view w : zeile.woerter)
      if (text.find(w) != std::string_view::npos) {
        tags.emplace_back(zeile.tag);
        break;
      }
  return tags;
}

// Artist and title are filled independently, so an entry that has a title but no artist can still
// gain the artist from a later membership.
void fuelle_namen(Eintrag& e, const std::string& artist, const std::string& title) {
  if (e.artist.empty()) e.artist = artist;
  if (e.title.empty()) e.title = title;
}

// Going through Json escapes quotes, backslashes and control characters, so any tag or source name
// gives a valid JSON string.
std::string json_string(std::string_view s) { return json_text(Json(std::string(s))); }

// A text as a console list shows it: in single quotes, or in double quotes
// when it holds a single quote and no double quote.
std::string zitiert(std::string_view s) {
  bool einfach = s.find('\'') != std::string_view::npos;
  bool doppelt = s.find('"') != std::string_view::npos;
  // it's becomes "it's" in double quotes; a text holding both kinds of quote stays in single
  // quotes and has its single quotes escaped below.
  char q = (einfach && !doppelt) ? '"' : '\'';
  std::string out(1, q);
  for (char c : s) {
    if (c == q || c == '\\') out += '\\';
    out += c;
  }
  out += q;
  return out;
}

}  // namespace

// The tables are built during static initialisation, so these accessors must not be called from
// another file's static initialiser, which may run earlier.
const Tabelle& REGION() { return TAB_REGION; }
const Tabelle& PHASE() { return TAB_PHASE; }
const Tabelle& STIMMUNG() { return TAB_STIMMUNG; }
const Tabelle& ANLASS() { return TAB_ANLASS; }

namespace {

// The occasions of a name: the keywords of the table, and the occasion
// names of a booking (keys/anlass.h) for the occasions the table knows, so a
// playlist "Firmenfeier …" has the occasion a booking "Firmenfeier" has.
std::vector<std::string> anlaesse(std::string_view text) {
  std::vector<std::string> tags;
  for (const auto& zeile : TAB_ANLASS) {
    // `da` joins the hits of both sources, so a row gives its tag once however many match. In
    // "firmenfeier dinner" neither "entreprise" nor "corporate" occurs; `firma` comes from a
    // booking name, lower-cased here because the text already is.
    bool da = false;
    for (std::string_view w : zeile.woerter) da = da || text.find(w) != std::string_view::npos;
    for (const auto& a : keys::ANLASS_NAMEN)
      da = da || (a.key == zeile.tag && text.find(keys::klein(a.name)) != std::string_view::npos);
    if (da) tags.emplace_back(zeile.tag);
  }
  return tags;
}

}  // namespace

TagQuadrupel tags_aus_name(std::optional<std::string_view> name) {
  std::string text = " " + keys::klein(name.value_or(""sv)) + " ";
  return {finde(TAB_REGION, text), finde(TAB_PHASE, text), finde(TAB_STIMMUNG, text),
          anlaesse(text)};
}

// ---- aggregate ----

Aggregat neu_agg() { return Aggregat{}; }

// A tag's first count creates its counter, which fixes its place in the stored JSON and in the
// ties of top_zehn.
void zaehle(Eintrag& e, const TagQuadrupel& q, std::int64_t gewicht) {
  for (const auto& t : q.regionen) e.regionen[t] += gewicht;
  for (const auto& t : q.phasen) e.phasen[t] += gewicht;
  for (const auto& t : q.stimmungen) e.stimmungen[t] += gewicht;
  for (const auto& t : q.anlaesse) e.anlaesse[t] += gewicht;
}

Ernte ernte(Aggregat& agg, const std::vector<konfig::Liste>& listen, const std::string& quelle,
            bool vorrang) {
  Ernte e;
  for (const konfig::Liste& l : listen) {
    // Counted before the tag test, so lists without tags are included.
    ++e.gelesen;
    TagQuadrupel q = tags_aus_name(l.name);
    // Leaving here creates no entries, so a title found just in untagged lists does not reach the
    // aggregate through this step.
    if (q.leer()) continue;
    for (const auto& [artist, title] : l.titel) {
      // Members without artist and title would all fall under one key and pile up as a single
      // false title.
      if (artist.empty() && title.empty()) continue;
      Eintrag& ein = agg[keys::nkey(artist, title)];
      if (vorrang) {
        ein.artist = artist;
        ein.title = title;
      } else {
        fuelle_namen(ein, artist, title);
      }
      zaehle(ein, q);
      // Counts memberships, not lists: a title standing twice in one playlist adds 2 here and 2 to
      // each of the playlist's tags.
      ein.quellen[quelle] += 1;
      ++e.gezaehlt;
    }
  }
  return e;
}

// ---- writing ----

std::string json_objekt(const Zaehler& z) {
  std::string s = "{";
  bool erst = true;
  for (const auto& [tag, n] : z) {
    if (!erst) s += ", ";
    erst = false;
    s += json_string(tag);
    s += ": ";
    s += std::to_string(n);
  }
  s += "}";
  return s;
}

void schreiben(const Aggregat& agg, const std::string& kelvo_db, const std::string& stand) {
  store::Db db = store::Db::schreiben(kelvo_db, store::BUSY_TAGS);
  store::lege_an(db, store::Tabelle::track_tags);
  // Readers see the old table or the new one, never a half-written one;
  // an error before COMMIT leaves the old rows (closing rolls back).
  store::Transaktion t(db, store::Transaktion::Art::sofort);
  // Deleting every row first also removes titles that are no longer in any tagged list; the
  // inserts below could not do that.
  db.exec("DELETE FROM track_tags");
  auto st = db.prepare(
      "INSERT INTO track_tags (nkey, artist, title, regionen, phasen, stimmungen, anlaesse, "
      "playlists, quellen, stand) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& [nk, e] : agg) {
    // The `playlists` column is the sum over all sources: 3 from djay and 1 from serato give 4.
    std::int64_t summe = 0;
    for (const auto& [q, n] : e.quellen) summe += n;
    // A statement that has been stepped must be reset before SQLite accepts new values for it; on
    // the first round this changes nothing.
    st.reset();
    st.bind_alle({nk, e.artist, e.title, json_objekt(e.regionen), json_objekt(e.phasen),
                  json_objekt(e.stimmungen), json_objekt(e.anlaesse), summe, json_objekt(e.quellen),
                  stand});
    st.step();
  }
  t.commit();
}

void schreiben(const Aggregat& agg, const std::string& kelvo_db) {
  schreiben(agg, kelvo_db, lokal_stempel());
}

// ---- one harvest ----

Orte Orte::aus(const konfig::Einstellungen& e) { return {e.bibliotheken, e.db}; }

std::string top_zehn(const Aggregat& agg, Zaehler Eintrag::*feld) {
  Zaehler titel_je_tag;
  // Each entry adds 1 per tag whatever its count, so a title with `afro` 7 weighs as much as one
  // with `afro` 1.
  for (const auto& [nk, e] : agg)
    for (const auto& [tag, n] : e.*feld) titel_je_tag[tag] += 1;
  std::vector<std::pair<std::string, std::int64_t>> liste(titel_je_tag.begin(), titel_je_tag.end());
  // The sort must be stable, since it compares nothing but the counts and ties have to keep the
  // order of first meeting.
  std::stable_sort(liste.begin(), liste.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (liste.size() > 10) liste.resize(10);
  std::string s = "{";
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (i) s += ", ";
    s += zitiert(liste[i].first) + ": " + std::to_string(liste[i].second);
  }
  return s + "}";
}

Bericht tag_fabrik(const Orte& orte, std::ostream& aus, const Vorgelesen* vorgelesen) {
  auto start = std::chrono::steady_clock::now();
  // Every list is read before anything is counted or written.
  struct Gelesen {
    const konfig::DjProgramm* programm;
    std::vector<konfig::Liste> listen;
  };
  // Kept in a local because `gelesen` stores pointers to its elements; it must outlive them and
  // stay unchanged.
  const std::vector<konfig::DjProgramm> programme = quellen::programme();
  std::vector<Gelesen> gelesen;
  for (const konfig::DjProgramm& p : programme) {
    const auto pfad = orte.bibliotheken.gefunden(p.id);
    // A program without a library or a reader is left out entirely and gets neither a report entry
    // nor a summary line.
    if (!pfad || !p.listen) continue;
    // An entry in `vorgelesen` counts even when its list is empty: the program is then not read
    // again.
    if (vorgelesen)
      if (auto it = vorgelesen->find(p.id); it != vorgelesen->end()) {
        gelesen.push_back({&p, it->second});
        continue;
      }
    gelesen.push_back({&p, p.listen(*pfad)});
  }

  Bericht b;
  Aggregat agg = neu_agg();
  // Points into the lists owned by `gelesen`, so nothing may be added there from here on.
  std::vector<const konfig::Liste*> alle;
  for (const Gelesen& g : gelesen) {
    b.programme.emplace_back(
        g.programm->id, ernte(agg, g.listen, g.programm->id, g.programm->schreibweise_vorrang));
    for (const konfig::Liste& l : g.listen) alle.push_back(&l);
  }
  b.vorlagen = vorlagen_anwenden(agg, alle, orte.kelvo_db);
  schreiben(agg, orte.kelvo_db);
  b.titel = static_cast<long>(agg.size());

  double sek = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char dauer[32];
  std::snprintf(dauer, sizeof dauer, "%.1f", sek);
  aus << "Tag-Fabrik fertig in " << dauer << "s -> " << orte.kelvo_db << "\n";
  // `b.programme` was filled in the order of `gelesen`, so the same index means the same program
  // in both.
  for (std::size_t i = 0; i < gelesen.size(); ++i) {
    const konfig::DjProgramm& p = *gelesen[i].programm;
    const Ernte& e = b.programme[i].second;
    std::string kopf = "  " + p.name + ":";
    // Pads to ten columns, with at least one blank after the colon: a name of four letters makes 7
    // characters and gets 3 blanks, one of nine makes 12 and gets 1.
    kopf.resize(std::max<std::size_t>(kopf.size() + 1, 10), ' ');
    aus << kopf << e.gelesen << " " << p.listen_wort << ", " << e.gezaehlt << " Zuordnungen\n";
  }
  aus << "  Vorlagen: " << b.vorlagen << " Titel bestaetigt (+5 gewichtet)\n"
      << "  getaggte Titel gesamt: " << b.titel << "\n"
      << "  Regionen (Titel je Tag): " << top_zehn(agg, &Eintrag::regionen) << "\n"
      << "  Phasen   (Titel je Tag): " << top_zehn(agg, &Eintrag::phasen) << "\n";
  aus.flush();
  return b;
}

}  // namespace kelvo::tags
