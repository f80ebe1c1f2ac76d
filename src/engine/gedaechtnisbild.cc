/*
 * Adds up transition memories, derives from the sum the lookups by library title key, and reads
 * the collective memory from JSON. merge_gedaechtnis works on display keys as written; als_bild
 * then takes the sum over and normalises with keys::titel_nk, where different spellings of a title
 * fall together. gemeinsam_aus_json is independent of both and uses the same title keys.
 */
#include "engine/gedaechtnisbild.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/geordnet.h"
#include "base/text.h"
#include "base/zahl.h"
#include "keys/gedaechtnis.h"
#include "keys/schluessel.h"

namespace kelvo::engine {

keys::Gedaechtnis merge_gedaechtnis(const std::vector<const keys::Gedaechtnis*>& teile) {
  keys::Gedaechtnis out;
  for (const keys::Gedaechtnis* t : teile) {
    if (!t) continue;
    for (const auto& [k, n] : t->gesamt) out.gesamt[k] += n;
  }
  // Followers are summed in the order first met; a per-key index is only
  // built for long lists, short ones are searched.
  constexpr std::size_t KURZ = 24;
  // Per display key, the position of each follower in its list. Positions stay right while the
  // list grows, where pointers would not survive a reallocation.
  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> lang;
  for (const keys::Gedaechtnis* t : teile) {
    if (!t) continue;
    for (const auto& [k, folger] : t->folgt) {
      auto& liste = out.folgt[k];
      for (const auto& f : folger) {
        keys::Folger* da = nullptr;
        if (liste.size() <= KURZ) {
          for (auto& x : liste)
            if (x.key == f.key) {
              da = &x;
              break;
            }
        } else {
          // The index is built at the first lookup after the list has passed KURZ: the 25th
          // follower is still added by searching, the 26th finds 25 entries and indexes them.
          auto& idx = lang[k];
          if (idx.empty())
            for (std::size_t i = 0; i < liste.size(); ++i) idx.emplace(liste[i].key, i);
          auto it = idx.find(f.key);
          if (it != idx.end()) da = &liste[it->second];
        }
        if (da) {
          da->n += f.n;
        } else {
          liste.push_back(f);
          // Once an index exists, it must learn of every appended follower, or a later equal key
          // would be added twice.
          if (auto it = lang.find(k); it != lang.end()) it->second.emplace(f.key, liste.size() - 1);
        }
      }
    }
  }
  // Sorting moves the entries and makes the positions in the index wrong, so it comes after all
  // parts are added.
  keys::sortiere_folger(out);
  return out;
}

Gedaechtnisbild als_bild(keys::Gedaechtnis g) {
  Gedaechtnisbild s;
  // Moves only the base part in. This must come first, because the views taken below point at keys
  // stored in s.
  static_cast<keys::Gedaechtnis&>(s) = std::move(g);
  std::unordered_map<std::string_view, std::string> nk;
  nk.reserve(s.gesamt.size());
  for (const auto& [k, n] : s.gesamt) {
    auto it = nk.try_emplace(k, keys::titel_nk(k)).first;
    // Display keys with the same title key add up: "A — X" with 3 and "a — x" with 4 give 7 under
    // a|x.
    s.gespielt[it->second] += n;
  }
  for (const auto& [k, liste] : s.folgt) {
    auto it = nk.find(k);
    // The first display key in the order of folgt keeps the title key; later ones are ignored. A
    // key that has followers but no played count is normalised here.
    s.folgt_nk.try_emplace(it != nk.end() ? it->second : keys::titel_nk(k), k);
  }
  return s;
}

GespieltNk gespielt_neu(const keys::Gedaechtnis& g) {
  GespieltNk out;
  for (const auto& [k, n] : g.gesamt) out[keys::titel_nk(k)] += n;
  return out;
}

namespace {

// Cuts a fraction toward zero, so 2.9 gives 2, and reads text after trimming, so "12" gives 12.
// Values of other kinds raise.
long zahl_aus(const Json& n) {
  if (n.is_number_integer()) return n.get<long>();
  if (n.is_number_float()) {
    const double d = n.get<double>();
    if (!std::isfinite(d)) throw std::runtime_error("Anzahl ist keine Zahl");
    return static_cast<long>(std::trunc(d));
  }
  if (auto z = n.is_string() ? ganze_zahl(trim(n.get<std::string>())) : std::nullopt) return *z;
  throw std::runtime_error("Anzahl ist keine Zahl: " + n.dump());
}

// A missing name gives empty text, which leads to the key "|" and drops the transition; a name of
// another type raises.
std::string text_feld(const Json& el, const char* name) {
  const Json* f = vorhandenes_feld(el, name);
  if (!f) return "";
  if (!f->is_string()) throw std::runtime_error(std::string("Feld ") + name + " ist kein Text");
  return f->get<std::string>();
}

}  // namespace

Gemeinsam gemeinsam_aus_json(const Json& daten) {
  if (!daten.is_object()) throw std::runtime_error("gemeinsame Daten sind kein Objekt");
  Gemeinsam out;
  const Json& liste = feld(daten, "uebergaenge");
  if (liste.is_null()) return out;
  if (!liste.is_array()) throw std::runtime_error("uebergaenge ist keine Liste");
  for (const Json& el : liste) {
    if (!el.is_object()) throw std::runtime_error("Uebergang ist kein Objekt");
    const std::string von = keys::titel_nk(text_feld(el, "von"));
    const std::string nach = keys::titel_nk(text_feld(el, "nach"));
    const Json* n_feld = vorhandenes_feld(el, "n");
    const long n = n_feld ? zahl_aus(*n_feld) : 1;
    // Dropped only after the count was read, so an unreadable n raises even for a transition
    // without a usable name.
    if (von == "|" || nach == "|") continue;
    out[von].emplace_back(nach, n);
  }
  return out;
}

}  // namespace kelvo::engine
