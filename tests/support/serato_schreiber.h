// Writers of Serato-shaped files and of tagged audio-file bytes, for tests
// and benchmarks only.
//
// They build bytes from the published layouts (Serato's chunk container,
// ID3v2 frames, MP4 atoms, FLAC Vorbis comments, RIFF INFO) and Serato DJ 4's
// SQLite library from its real schema, and know nothing of the readers under
// src/serato, so a reader fault cannot hide in a shared helper.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.h"

namespace kelvo::testhilfe {

// ---- Serato chunk container ----

// tag (4 bytes), body length (u32 BE), body.
std::string chunk(std::string_view tag, std::string_view body);
// field number (u32 BE), value length (u32 BE), value.
std::string feld(std::uint32_t nummer, std::string_view wert);
// UTF-8 text as UTF-16 BE without a mark.
std::string utf16be(std::string_view utf8);
std::string u32be(std::uint32_t v);
std::string u64be(std::uint64_t v);
std::string u32le(std::uint32_t v);

struct SessionZeile {
  std::string artist;  // empty: field 7 left out
  std::string title;
  std::uint64_t start = 0;
  int start_breite = 4;  // bytes of field 28: 4 (macOS), 8 (Windows); 0: left out
  std::string pfad = "/Music/x.mp3";
};
// A session file: a "vrsn" chunk, then one "oent" with one "adat" per row
// (fields 1 row number, 2 path, 6 title, 7 artist, 28 start, 29 end).
std::string session_datei(const std::vector<SessionZeile>& zeilen);

struct BibZeile {
  std::string artist, title, bpm, key, genre;  // empty: chunk left out
  std::string pfad = "Music/x.mp3";
};
// "database V2": "vrsn", then one "otrk" per row (ttyp, pfil, tsng, tart,
// tbpm, tkey, tgen).
std::string datenbank_v2(const std::vector<BibZeile>& zeilen);

// A crate: "vrsn" header, then one "otrk" holding a "ptrk" path per track.
std::string crate(const std::vector<std::string>& pfade);

// Serato log lines ("I20250901 21:05:09.123456 ..." with the given stamp
// "YYYYMMDD hh:mm:ss").
std::string log_lokal(std::string_view stempel, std::string_view pfad, bool stem = false);
std::string log_stream(std::string_view stempel, std::string_view dienst, std::string_view id);
std::string log_sonstiges(std::string_view stempel);

// ---- audio tags ----

// An ID3v2 frame: id, size (plain, or sync-safe for v2.4), two flag bytes,
// encoding byte, text bytes.
std::string id3_frame(std::string_view id, std::uint8_t kodierung, std::string_view text,
                      bool syncsafe = false);
// An ID3v2 tag (version 3 or 4) around frames, with `nachspann` bytes of
// silence-like audio after it.
std::string id3_tag(std::string_view frames, int version = 3, std::size_t nachspann = 64);

// An iTunes-style text atom (name, data atom of type 1) and numeric ones.
std::string mp4_text(std::string_view name, std::string_view text);
std::string mp4_u16(std::string_view name, std::uint16_t v);
// A minimal M4A: ftyp, then moov/udta/meta/ilst around `atome`; with
// `fuell_vorne` bytes of media data before the metadata (so it lies at the
// end of a large file).
std::string m4a_datei(std::string_view atome, std::size_t fuell_vorne = 0);

// A FLAC file: "fLaC", STREAMINFO, a VORBIS_COMMENT block of "KEY=value"
// texts, and a little audio.
std::string flac_datei(const std::vector<std::string>& kommentare);

// A WAV file: RIFF/WAVE, fmt, a LIST/INFO of (id, value) chunks written with
// their sizes as given (size none: the value's length plus a NUL), data.
std::string wav_datei(const std::vector<std::pair<std::string, std::string>>& info,
                      std::optional<std::uint32_t> feste_groesse = std::nullopt);

// Writes bytes to a file, creating parent folders.
void schreibe(const std::string& pfad, std::string_view bytes);

// ---- Serato DJ 4's Library/master.sqlite ----

// The CREATE statements of the schema fixture
// tests/fixtures/serato4/serato4_schema.sql (a dump of Serato DJ Pro 4.0.6's
// history tables). Raises std::runtime_error when the fixture is missing:
// a test never runs on a made-up schema instead.
std::string master_schema();

struct MasterZeile {
  std::int64_t session = -1;               // history_session.id
  std::optional<std::string> artist = "";  // none: NULL
  std::optional<std::string> name = "";    // the title; none: NULL
  std::int64_t start = 0;                  // Unix seconds
  bool gespielt = true;                    // played = 1, else 0
  std::optional<double> bpm;
  std::string key;
  std::optional<std::int64_t> ort;  // location_id; none: NULL
  std::string portable_id;
  std::optional<std::string> file_name;
};

// A master.sqlite at a path, created (parent folders too) with `schema`
// when missing; rows written with Serato's column names, each call
// committed on its own unless a transaction is open. Keeps its connection
// open for its life, as a running Serato does.
class MasterSchreiber {
 public:
  // `wal`: write-ahead logging, as Serato DJ 4 runs it; the "-wal" file
  // stays beside the database while this writer is open and goes with it.
  explicit MasterSchreiber(const std::string& pfad, bool wal = false,
                           const std::string& schema = master_schema());

  // A history_session row; returns its id.
  std::int64_t session(std::int64_t start, std::optional<std::int64_t> ende = std::nullopt);
  // A location row with the drive root `pfad`; returns its id.
  std::int64_t ort(const std::string& pfad);
  // A history_entry row; returns its id.
  std::int64_t eintrag(const MasterZeile& z);
  // Any statement, for databases Serato would not write.
  void sql(std::string_view anweisung) { db_.exec(anweisung); }

  store::Db& db() { return db_; }

 private:
  store::Db db_;
};

}  // namespace kelvo::testhilfe
