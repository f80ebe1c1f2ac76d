/*
 * Chooses the storage engine and supplies the transition logic, queries and finding texts that
 * engines share. Titles become ordered key pairs, which are then summed in a map the caller owns,
 * so several sessions can be counted before anything is written. The queries' columns are read by
 * position, so their order must match the readers.
 */
#include "verdano/speicher.h"

#include <algorithm>

#include "keys/schluessel.h"

namespace kelvo::verdano {

std::vector<std::pair<std::string, std::string>> uebergaenge_von(const Sitzung& s) {
  // Sorting pointers leaves the session untouched; the stable sort keeps titles with equal
  // positions in their given order.
  std::vector<const Titel*> folge;
  folge.reserve(s.titel.size());
  for (const auto& t : s.titel) folge.push_back(&t);
  std::stable_sort(folge.begin(), folge.end(),
                   [](const Titel* a, const Titel* b) { return a->position < b->position; });
  std::vector<std::pair<std::string, std::string>> out;
  // Starting at 1 yields nothing for fewer than two titles. Keys A, A, B, A give A to B and B to
  // A.
  for (std::size_t i = 1; i < folge.size(); ++i) {
    std::string von = keys::anzeige_key(folge[i - 1]->artist, folge[i - 1]->title);
    std::string nach = keys::anzeige_key(folge[i]->artist, folge[i]->title);
    if (von != nach) out.emplace_back(std::move(von), std::move(nach));
  }
  return out;
}

void zaehle_uebergaenge(const Sitzung& s, Paare& paare) {
  // A new pair starts at zero; existing counts grow, as the map is not cleared.
  for (auto& p : uebergaenge_von(s)) ++paare[std::move(p)];
}

const char* const SQL_KONTEN =
    "SELECT d.id, d.name, d.anzeige, d.gesperrt, d.angelegt,"
    " (SELECT count(*) FROM token t WHERE t.dj_id = d.id),"
    " (SELECT max(zuletzt) FROM token t WHERE t.dj_id = d.id),"
    " (SELECT count(*) FROM sitzung s WHERE s.dj_id = d.id),"
    " (SELECT coalesce(sum(titel), 0) FROM sitzung s WHERE s.dj_id = d.id)"
    " FROM dj d ORDER BY d.name";

// count(p.nr) skips the NULL row of the left join, so a session without plays counts 0.
const char* const SQL_SESSIONS_UNVOLLSTAENDIG =
    "SELECT s.id, s.titel, count(p.nr) FROM sitzung s LEFT JOIN play p ON p.sitzung_id = s.id"
    " GROUP BY s.id, s.titel HAVING count(p.nr) != s.titel LIMIT 100";

// Per-DJ counts of 3 and 2 require n = 5 and djs = 2; a total without such rows has d.n NULL.
const char* const SQL_SUMMEN_FALSCH =
    "SELECT u.von, u.nach FROM uebergang u LEFT JOIN"
    " (SELECT von, nach, sum(n) AS n, count(*) AS djs FROM uebergang_dj GROUP BY von, nach) d"
    " ON d.von = u.von AND d.nach = u.nach"
    " WHERE d.n IS NULL OR d.n != u.n OR d.djs != u.djs LIMIT 100";

std::string befund_session(const std::string& id, const std::string& gemeldet,
                           const std::string& gespeichert) {
  return "Session " + id + ": " + gemeldet + " Titel gemeldet, " + gespeichert + " gespeichert";
}

std::string befund_uebergang(const std::string& von, const std::string& nach) {
  return "Uebergang " + von + " -> " + nach + ": Summe passt nicht zu den DJ-Zeilen";
}

std::unique_ptr<Speicher> oeffne_speicher(const std::string& datenbank, const SpeicherOptionen& o) {
  if (datenbank.rfind("postgresql://", 0) == 0 || datenbank.rfind("postgres://", 0) == 0)
    return oeffne_postgres(datenbank, o);
  return oeffne_sqlite(datenbank, o);
}

}  // namespace kelvo::verdano
