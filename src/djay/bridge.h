// djay's play history: the running title, the last titles, the running
// evening, the evenings for the upload, the transition memory, and the DJ's
// hand-set energy marks.
//
// djay logs every title it plays as a row of the collection
// `historySessionItems` in `database2`; the newest row has the highest rowid.
// Everything here only reads djay's database and keeps no state between
// calls. The live readers take a connection that the caller opened with
// djay_verbindung and owns; they raise store::DbFehler (opening, query) and
// FastCoderFehler (a blob the reader rejects) to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cursor.h"
#include "base/json.h"
#include "base/zeit.h"
#include "djay/verbindung.h"
#include "keys/gedaechtnis.h"
#include "store/db.h"

namespace kelvo::djay {

// The newest history item, texts as djay logged them (possibly empty).
struct NeuesterTitel {
  std::int64_t rowid = 0;
  std::string artist, title;
  std::optional<Mikros> start;  // `startTime` when it is an instant
  bool operator==(const NeuesterTitel&) const = default;
};

// One of the last titles.
struct LetzterTitel {
  std::string artist, title;
  std::optional<Mikros> start;
  bool operator==(const LetzterTitel&) const = default;
};

// (artist, title)
using TitelPaar = std::pair<std::string, std::string>;

// The history item with the highest rowid, or none when there is none. No
// item is skipped. Raises. Any thread, own connection.
std::optional<NeuesterTitel> neuester_titel(store::Db& db);

// The n newest history items, newest first, without those whose artist and
// title are both empty (so possibly fewer than n). Raises. Any thread.
std::vector<LetzterTitel> letzte_titel(store::Db& db, int n = 8);

// (artist, title) of the running evening, newest first: walks up to `limit`
// items newest first and stops at the first gap of more than `max_gap_h`
// hours between two start times; items without a start time neither stop the
// walk nor move the previous instant. Items with both texts empty are left
// out. Raises. Any thread.
std::vector<TitelPaar> session_titel(store::Db& db, double max_gap_h = 4.0, int limit = 500);

// The transition memory (`gesamt` and `folgt` of keys::Gedaechtnis) of djay's
// whole history at `pfad`:
// items grouped by `sessionUUID` (sessions in the order of their first item,
// rowid order inside), items without a session or a title left out. A history
// item whose blob the reader rejects is skipped. When the database cannot be
// opened or read, the memory is empty. Either is reported on the error
// stream (base/meldung.h). Never raises for djay's sake. Any
// thread; opens and closes its own connection.
keys::Gedaechtnis lade_gedaechtnis_djay(const std::string& pfad);

// One played title of an upload session record.
struct UploadTrack {
  int position = 0;                      // from 1
  std::optional<std::string> played_at;  // UTC text, none without a start instant
  std::string artist, title;
  bool operator==(const UploadTrack&) const = default;
};

// An upload session record: one djay evening.
struct UploadSession {
  std::string source = "djay";
  std::string source_uuid;                          // the `sessionUUID`
  std::optional<std::string> started_at, ended_at;  // UTC texts of the earliest and latest start
  std::vector<UploadTrack> tracks;                  // in start order, untimed first
  bool operator==(const UploadSession&) const = default;
};

// Every djay session with at least one item that has a session and a title,
// in the order of each session's first item; tracks sorted stably by start
// instant, items without one first. Raises. Any thread.
std::vector<UploadSession> djay_sessions(store::Db& db);

// The record as the upload sends it: keys source, source_uuid, started_at,
// ended_at, tracks (position, played_at, artist, title), null for none.
Json als_json(const UploadSession& s);

// The raw text before a field name in a blob: the bytes before the first
// occurrence of `name`, after stepping back over bytes below 0x20 and then
// over bytes of 0x20 and above, decoded as UTF-8 with invalid sequences
// dropped and trimmed. Empty when the name is missing or at offset 0.
std::string feld_vor(Bytes blob, std::string_view name = "grouping");

// Energy level 1-10 from a grouping text: the whole-word forms "E8",
// "Energy 10", "energie7" (word boundaries after Unicode letters, digits and
// "_"); else "chill"/"lounge" gives 2 and "mega-hit"/"mega hit"/"megahit" 9;
// else none. Pure.
std::optional<int> energie_aus_grouping(std::optional<std::string_view> text);

// nkey -> hand-set energy level of djay's media items at `pfad` (a later item
// with the same key replaces an earlier one). Items whose record cannot be
// read are skipped; when opening or reading fails, the map gathered so far is
// the result; both reported on the error stream. Never raises for djay's
// sake. Any thread.
std::unordered_map<std::string, int> hand_energie_map(const std::string& pfad);

}  // namespace kelvo::djay
