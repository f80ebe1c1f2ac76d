/*
 * Gathers one booking and its loaded helpers into an Abend, then answers from it. lies_abend fills
 * the struct once and the later steps read it. wuensche and waehle share the set benutzt, so the
 * wishes have to run before the first phase chooses, or a phase could propose a title that was
 * wished for. phase_stile and auswahl prepare each choice, and a request made by auswahl must not
 * outlive its Abend.
 */
#include "gigs/plan_leser.h"

#include <utility>

#include "base/text.h"
#include "gigs/plan_werte.h"
#include "keys/schluessel.h"

namespace kelvo::gigs {
namespace {

// A false-like entry still leaves its blank: ["Soul", null, "80er"] gives two blanks between the
// words, which does not disturb a search for single words.
std::string verbunden(const Json& styles) {
  std::string s;
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (i) s += " ";
    s += text_von(&styles[i]);
  }
  return s;
}

// Here the plan wins over the column, the reverse of kunde_von, where the column wins.
Json ankunft_von(const Buchung& b, const Json& facts) {
  const Json* a = feld(facts, "djArrival");
  if (a && wahr(*a)) return *a;
  return b.ankunft;
}

}  // namespace

// The empty list is static because a reference is returned, which must stay valid after the call.
const engine::Bibliothek& Abend::bib() const {
  static const engine::Bibliothek LEER;
  return bib_liste ? *bib_liste : LEER;
}

const Json& Abend::liste(const char* name) const {
  static const Json leer = Json::array();
  const Json* l = feld(buchung.plan, name);
  return l && l->is_array() ? *l : leer;
}

std::optional<Abend> lies_abend(const PartyplanDeps& d, long long id, bool mit_tags) {
  std::optional<Buchung> b = lies_buchung(d.kelvo, id);
  if (!b) return std::nullopt;
  Abend a;
  a.id = id;
  a.buchung = std::move(*b);
  // Facts of another type leave a.facts the empty object, so later lookups in it simply find
  // nothing.
  const Json* facts = feld(a.buchung.plan, "facts");
  if (facts && facts->is_object()) a.facts = *facts;

  // These four have to be set before the styles are read below, since a.stile is already called
  // there.
  a.norm = d.norm ? d.norm : [](std::string_view s) { return keys::norm_bibliothek(s); };
  a.suche = d.mustplay_status ? d.mustplay_status : gigs::mustplay_status;
  a.stile = d.phase_styles ? d.phase_styles : gigs::phase_styles;
  a.waehler = d.playlist_phase ? d.playlist_phase : gigs::playlist_phase;

  a.styles_text = verbunden(a.liste("styles"));
  a.global = a.stile(a.styles_text);
  if (d.bibliothek) a.bib_liste = d.bibliothek();
  const Json& occasion = a.buchung.occasion;
  if (occasion.is_string() && d.anlass_art)
    a.anlass = d.anlass_art(trim(occasion.get<std::string>()));
  if (d.lade_online_info) a.online = d.lade_online_info();
  if (d.lade_anlass) a.profile = d.lade_anlass();
  if (mit_tags && d.lade_tags) a.tags = d.lade_tags();
  if (d.session_gespielt) a.gespielt = d.session_gespielt();
  return a;
}

std::vector<Wunsch> wuensche(Abend& a) {
  std::vector<Wunsch> aus;
  for (const auto& song : a.liste("songs")) {
    Wunsch w;
    w.song = &song;
    w.titel = trim(text_von(feld(song, "title")));
    if (w.titel.empty()) continue;
    w.note = text_von(feld(song, "note"));
    // A substring test on the lower-cased note, so "Noch OFFEN" counts as well. An open wish keeps
    // the default treffer, marks nothing used and is still listed.
    w.offen = keys::klein(w.note).find("offen") != std::string::npos;
    if (!w.offen) w.treffer = a.suche(a.bib(), w.titel);
    if (w.treffer.gefunden) {
      w.artist_n = a.norm(w.treffer.treffer["artist"].get<std::string>());
      a.benutzt.insert(w.artist_n + "|" + a.norm(w.treffer.treffer["title"].get<std::string>()));
      if (!w.treffer.nkey.empty()) a.benutzt.insert(w.treffer.nkey);
    }
    aus.push_back(std::move(w));
  }
  return aus;
}

Stile phase_stile(const Abend& a, std::string_view text) {
  Stile s = a.stile(text);
  // Families and decades fall back separately: with gigs' own reader, a phase "80er" in a plan
  // "Soul 90er" gets 1980 and rnb. Calmness is not inherited from the plan.
  if (s.familien.empty()) s.familien = a.global.familien;
  if (s.dekaden.empty()) s.dekaden = a.global.dekaden;
  return s;
}

Auswahl auswahl(const Abend& a, const Stile& s, std::size_t n) {
  Auswahl w;
  w.dekaden = s.dekaden;
  w.familien = s.familien;
  w.ruhig = s.ruhig;
  w.anlass = a.anlass;
  w.online = &a.online;
  w.profile = &a.profile;
  w.n = n;
  w.gespielt = &a.gespielt;
  return w;
}

Json waehle(Abend& a, const Auswahl& w) {
  Json titel = Json::array();
  for (auto& k : a.waehler(a.bib(), w, a.benutzt)) titel.push_back(std::move(k));
  return titel;
}

Json kopf(const Abend& a, bool mit_kontakt) {
  const Buchung& b = a.buchung;
  Json j;
  j["ok"] = true;
  j["id"] = a.id;
  j["datum"] = b.datum;
  j["occasion"] = b.occasion;
  j["ort"] = b.ort;
  // Without the flag the member is absent, not null.
  if (mit_kontakt) j["kontakt"] = b.kontakt;
  j["gaeste"] = b.gaeste;
  j["kunde"] = kunde_von(b.kunde, a.facts);
  j["ankunft"] = ankunft_von(b, a.facts);
  j["styles"] = a.liste("styles");
  return j;
}

Json fehler_antwort(const std::string& text) {
  Json f;
  f["ok"] = false;
  f["fehler"] = text;
  return f;
}

}  // namespace kelvo::gigs
