/*
 * Reads event_kontext rows and turns their cells into JSON values. The two readers differ in how
 * they fail: the list catches a database error and returns the rows gathered so far, while the
 * single lookup lets it reach the caller. They also differ on a malformed plan, which the list
 * tolerates and the lookup rejects.
 */
#include "gigs/buchung.h"

#include <utility>

#include "base/meldung.h"
#include "base/text.h"
#include "gigs/plan_werte.h"
#include "keys/anlass.h"
#include "store/db.h"

namespace kelvo::gigs {
namespace {

// Follows the storage type of the single cell, not the declared column type, so a number stored as
// text comes out as a string. Blobs take the text branch too.
Json spalte_json(const store::Stmt& st, int col) {
  switch (sqlite3_column_type(st.roh(), col)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return *st.ganz(col);
    case SQLITE_FLOAT:
      return *st.real(col);
    default:
      return utf8_ersatz(st.text_oder_leer(col));
  }
}

}  // namespace

std::optional<std::string> anlass_art_von(std::string_view occasion) {
  return keys::anlass_key(trim(occasion));
}

Json auftraege_liste(const std::string& db_pfad) {
  Json liste = Json::array();
  try {
    store::Db db = store::Db::lesen(db_pfad);
    // `datum IS NULL` is 0 for dated rows and 1 for undated ones, which puts the undated last.
    store::Stmt st = db.prepare(
        "SELECT event_id, datum, occasion, kunde, gaeste, geladen_am, plan_json "
        "FROM event_kontext ORDER BY datum IS NULL, datum DESC");
    while (st.step()) {
      // The customer as the analysis names it (the plan's couple when the
      // column is empty), so list and detail agree; "—" when neither says.
      Json facts;
      if (!st.ist_null(6)) {
        // Parsing without exceptions keeps the row of a malformed plan in the list; its facts just
        // stay null.
        Json plan = Json::parse(utf8_ersatz(st.text_oder_leer(6)), nullptr, false);
        if (const Json* f = plan.is_discarded() ? nullptr : feld(plan, "facts")) facts = *f;
      }
      Json k = kunde_von(spalte_json(st, 3), facts);
      Json a;
      a["id"] = spalte_json(st, 0);
      a["datum"] = spalte_json(st, 1);
      a["occasion"] = spalte_json(st, 2);
      a["kunde"] = wahr(k) ? k : Json("\u2014");
      a["gaeste"] = spalte_json(st, 4);
      a["geladen"] = spalte_json(st, 5);
      liste.push_back(std::move(a));
    }
  } catch (const std::exception& e) {
    // The list ends where the error struck.
    melde("Auftraege uebersprungen", e.what());
  }
  return liste;
}

std::optional<Buchung> lies_buchung(const std::string& db_pfad, long long id) {
  Buchung b;
  // Carries the plan out of the inner block, so statement and connection are closed before parsing
  // starts or PlanFehler is thrown.
  std::optional<std::string> plan_text;
  {
    store::Db db = store::Db::lesen(db_pfad);
    store::Stmt st = db.prepare(
        "SELECT datum, occasion, kunde, ort, kontakt, gaeste, ankunft, plan_json "
        "FROM event_kontext WHERE event_id = ?");
    st.bind(1, static_cast<std::int64_t>(id));
    if (!st.step()) return std::nullopt;
    b.datum = spalte_json(st, 0);
    b.occasion = spalte_json(st, 1);
    b.kunde = spalte_json(st, 2);
    b.ort = spalte_json(st, 3);
    b.kontakt = spalte_json(st, 4);
    b.gaeste = spalte_json(st, 5);
    b.ankunft = spalte_json(st, 6);
    if (!st.ist_null(7)) plan_text = utf8_ersatz(st.text_oder_leer(7));
  }
  // A NULL or empty column leaves the plan as the empty object; valid JSON of another kind, such
  // as `[]`, is an error.
  if (plan_text && !plan_text->empty()) {
    Json p;
    try {
      p = Json::parse(*plan_text);
    } catch (const Json::exception& e) {
      throw PlanFehler(e.what());
    }
    if (!p.is_object()) throw PlanFehler("plan_json ist kein JSON-Objekt");
    b.plan = std::move(p);
  }
  return b;
}

}  // namespace kelvo::gigs
