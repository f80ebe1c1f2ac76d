// Online finds in the local service: similar titles for the running or a
// chosen title behind a two-level cache, the played filter, and the table of
// every title ever suggested (online_funde) with its list and key groups.
//
// The memory cache (ONLINE_CACHE) lives for the life of the process and is
// shared by every request thread under one lock; the discovery itself runs
// outside the lock, so two first requests for one title may both run it (the
// later insertion stays). The table online_cache keeps the raw answers so a
// title seen before loads without network after a restart.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.h"
#include "online/entdecken.h"

namespace kelvo::online {

// What the DJ's library knows of a title (tempo, key index, genre).
struct BibMerkmal {
  double bpm = 0;
  std::optional<int> keyidx;
  std::optional<std::string> genre;
};

// What the online finds need from the rest of the program. Every function
// may raise; the finds treat a raising source as described at each use.
struct FundeQuellen {
  std::string db_pfad = online::db_pfad();
  // Whether the discovery is available at all.
  bool geladen = true;
  std::function<bool()> hat_schluessel = [] { return online::hat_schluessel(); };
  // The discovery of one title (default: entdecken on db_pfad).
  std::function<Entdeckung(const std::string&, const std::string&)> entdecken;
  // Library title keys of djay's running set (a failure filters nothing).
  std::function<std::unordered_set<std::string>()> session_gespielt;
  // The library's feature of a title, or none.
  std::function<std::optional<BibMerkmal>(const std::string&, const std::string&)> feature_von;
  // djay's newest history item (artist, title), none without one; raises
  // when djay's database cannot be read.
  std::function<std::optional<std::pair<std::string, std::string>>()> neuester_titel;
};

// The online answer for a title: ok, quelle_online ("lastfm" after a fresh
// discovery, "db" from online_cache), passt, neu; the played filter applied
// on a copy. Failures: "Online-Modul nicht geladen"; without a key ok false
// with kein_schluessel; a discovery that failed twice gives the error's
// text. Raises nothing. Any thread.
Json online_zu(const FundeQuellen& q, const std::string& artist, const std::string& title);

// The online answer for djay's newest history title; ok true and titel null
// without one; ok false and the error's text when djay cannot be read.
// Raises nothing. Any thread.
Json online_fuer_jetzt(const FundeQuellen& q);

// The online suggestion records of a discovery result (passt: all; neu: at
// most 12). Pure; any thread.
std::pair<Json, Json> online_records(const Entdeckung& e);

// Stores the finds of one fresh discovery in online_funde, all in one
// transaction (passt with vorhanden 1, then neu with 0). Raises
// store::DbFehler; then nothing is stored. Any thread; own connection.
void speichere_online_funde(const std::string& db_pfad, const Json& passt, const Json& neu);

// The raw answer of a title key from online_cache: {passt, neu} or none (no
// row, unreadable database, damaged JSON). Raises nothing. Any thread.
std::optional<Json> online_cache_lesen(const std::string& db_pfad, const std::string& nkey);
// Inserts or replaces the raw answer of a title key. Raises store::DbFehler.
// Any thread; own connection.
void online_cache_schreiben(const std::string& db_pfad, const std::string& nkey, const Json& passt,
                            const Json& neu);

// The finds list: newest first, filtered ("vorhanden", "neu", else all) and
// searched (`q` in artist or title, any letter case), at most `limit`
// records, with the counts of the whole table (an unreadable database gives
// an empty list and zero counts). Raises nothing. Any thread.
Json funde_liste(const std::string& db_pfad, const std::string& filter_wahl = "alle",
                 const std::string& q = "", std::size_t limit = 400);

// The finds grouped by the library's Camelot key, groups in wheel order
// (1A, 1B, 2A ... 12B), each by descending tempo; finds without a key in
// `ohne` by artist (at most 80). An unreadable database gives empty groups.
// Raises nothing. Any thread.
Json funde_gruppen(const FundeQuellen& q);

// Forgets the memory cache, as a restart of the service does (tests). Any
// thread.
void vergiss_online_cache();
// Number of answers kept in memory (at most 256; the learned database keeps all).
std::size_t online_cache_groesse();

}  // namespace kelvo::online
