/*
 * Builds binary blobs in djay's layout and stores them as rows of a database2 table. Each blob
 * encoder starts with the same header, adds a class marker and then appends fields, with the value
 * first and its field name after it. Optional fields are left out completely, name included.
 * Identifiers are computed from plain numbers, so the same number gives the same identifier in
 * every run. The insert statement is prepared once, after the table exists, and reused for each
 * row.
 */
#include "tests/support/djay_schreiber.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kelvo::djay::test {
namespace {

// Header as djay writes it: magic, 8 bytes of version data, then 4 zero
// bytes and an object count before the first token.
std::string kopf() { return std::string("TSAF\x03\0\x03\0\x03\0\0\0\0\0\0\0\x11\0\0\0", 20); }

// Writes the tag 0x08, the bytes and a closing zero. A zero inside the text would end it early for
// a reader, so such a text throws before anything is appended.
void text(std::string& b, std::string_view s) {
  if (s.find('\0') != std::string_view::npos)
    throw std::invalid_argument("djay-Schreiber: Text mit Nullbyte");
  b.push_back('\x08');
  b.append(s);
  b.push_back('\0');
}

void klasse(std::string& b, std::string_view name) {
  b.push_back('\x2B');
  text(b, name);
}

void le(std::string& b, const void* p, std::size_t n) {
  // The build machines are little-endian, as djay's files are.
  b.append(static_cast<const char*>(p), n);
}

void float32(std::string& b, float v) {
  b.append("\x13\0", 2);  // djay's zero filler after the tag
  le(b, &v, 4);
}

void float64(std::string& b, double v) {
  // djay pads doubles with zeros, and a reader skips every zero after the
  // tag; djay's own time stamps carry fractions of a second, so their lowest
  // byte is never 0. A whole-second value here would have one, so it is
  // moved by one unit in the last place (far below a microsecond).
  std::uint64_t bits;
  // For example 1.0 has the bits 0x3FF0000000000000 and becomes 0x3FF0000000000001. Even 0.0 gets
  // a non-zero lowest byte this way.
  std::memcpy(&bits, &v, 8);
  if ((bits & 0xFF) == 0) v = std::nextafter(v, INFINITY);
  b.append("\x30\0\0\0", 4);
  le(b, &v, 8);
}

// Appends the nested title object shared by history, media and analysis blobs. The duration is the
// same for every title. The zero byte that follows it in some blobs is left to the caller.
void titel_id(std::string& b, std::string_view artist, std::string_view title) {
  klasse(b, "ADCMediaItemTitleID");
  b.append("\x05\x01\x05\x02", 4);
  text(b, title);
  text(b, "title");
  text(b, artist);
  text(b, "artist");
  float32(b, 215.5f);
  text(b, "duration");
}

}  // namespace

std::string verlauf_blob(const Verlauf& v) {
  std::string b = kopf();
  klasse(b, "ADCHistorySessionItem");
  text(b, v.uuid);
  text(b, "uuid");
  if (!v.session.empty()) {
    text(b, v.session);
    text(b, "sessionUUID");
  }
  titel_id(b, v.artist, v.title);
  b.push_back('\0');
  text(b, "titleID");
  float32(b, static_cast<float>(v.deck));
  text(b, "deckNumber");
  if (v.start) {
    // Turns microseconds since 1970 into seconds since 1 January 2001 UTC, the reference date of
    // Apple's time stamps. A start of 978307201500000 gives 1.5. The subtraction is done in
    // integers, before any rounding to double.
    float64(b, static_cast<double>(*v.start - (978307200LL * 1000000LL)) / 1e6);
    text(b, "startTime");
  }
  text(b, "explorer");
  text(b, "originSourceID");
  return b;
}

std::string medium_blob(std::string_view uuid, std::string_view artist, std::string_view title,
                        std::optional<std::string_view> grouping) {
  std::string b = kopf();
  klasse(b, "ADCMediaItem");
  text(b, uuid);
  text(b, "uuid");
  titel_id(b, artist, title);
  if (grouping) {
    text(b, *grouping);
    text(b, "grouping");
  }
  return b;
}

std::string analyse_blob(std::string_view id, std::string_view artist, std::string_view title,
                         std::optional<float> bpm, std::optional<int> keyidx) {
  std::string b = kopf();
  klasse(b, "ADCMediaItemAnalyzedData");
  text(b, id);
  text(b, "uuid");
  // The explicit length is needed because the bytes contain zeros; without it append would stop at
  // the first one.
  b.append("\x0b\x01\0\0\0", 5);
  titel_id(b, artist, title);
  b.push_back('\0');
  text(b, "titleIDs");
  if (bpm) {
    float32(b, *bpm);
    text(b, "bpm");
  }
  if (keyidx) {
    b.push_back('\x0f');  // djay's one-byte integer
    b.push_back(static_cast<char>(*keyidx));
    text(b, "keySignatureIndex");
  }
  b.push_back('\x0d');
  text(b, "isStraightGrid");
  return b;
}

std::string ort_blob(std::string_view id32, std::string_view url) {
  std::string b = kopf();
  klasse(b, "ADCMediaItemLocation");
  text(b, id32);
  text(b, "uuid");
  b.append("\x0b\x01\0\0\0", 5);
  b.append("\x0b\0\0\x01\0\0\0\x21", 8);
  text(b, url);
  b.push_back('\0');
  text(b, "sourceURIs");
  return b;
}

std::string playlist_blob(std::string_view uuid, std::string_view name) {
  std::string b = kopf();
  klasse(b, "ADCMediaItemPlaylist");
  text(b, uuid);
  text(b, "uuid");
  text(b, name);
  text(b, "name");
  return b;
}

// Links a playlist to a medium by their uuids. Nothing here checks that either exists, so callers
// must pass the same texts they gave to the other two blobs.
std::string playlist_eintrag_blob(std::string_view uuid, std::string_view playlist_uuid,
                                  std::string_view medium_uuid) {
  std::string b = kopf();
  klasse(b, "ADCMediaItemPlaylistItem");
  text(b, uuid);
  text(b, "uuid");
  text(b, playlist_uuid);
  text(b, "playlistUUID");
  text(b, medium_uuid);
  text(b, "mediaItemUUID");
  return b;
}

namespace {
// The SplitMix64 mixing step: neighbouring numbers give very different results, and since every
// operation can be undone, different inputs stay different.
std::uint64_t misch(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}
}  // namespace

std::string uuid_aus(std::uint64_t n) {
  // All 64 bits of a fill the first three groups and b the last two: 32 digits and 4 hyphens,
  // which fit the buffer with the closing zero.
  std::uint64_t a = misch(n), b = misch(n ^ 0x5555);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32),
                unsigned((a >> 16) & 0xFFFF), unsigned(a & 0xFFFF), unsigned(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return buf;
}

std::string id32_aus(std::uint64_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(misch(n)),
                static_cast<unsigned long long>(misch(n + 0x1234567)));
  return buf;
}

std::string datei_url(std::string_view pfad) {
  std::string url = "file://";
  for (char ch : pfad) {
    auto c = static_cast<unsigned char>(ch);
    // The test for 0 is needed because strchr also finds the terminator of its list.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr("-._~/", c))) {
      url.push_back(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      url.append(buf);
    }
  }
  return url;
}

DjaySchreiber::DjaySchreiber(const std::string& pfad, bool wal)
    : db_([&] {
        store::Db db = store::Db::schreiben(pfad, 5000);
        if (wal) db.exec("PRAGMA journal_mode=WAL");
        db.exec("CREATE TABLE IF NOT EXISTS database2 (key TEXT, collection TEXT, data BLOB)");
        return db;
      }()),
      einfuegen_(db_.prepare("INSERT INTO database2 (key, collection, data) VALUES (?, ?, ?)")) {}

std::int64_t DjaySchreiber::einfuegen(std::string_view collection, std::string_view blob) {
  // SQLite refuses new bindings on a statement that was stepped and not reset.
  einfuegen_.reset();
  einfuegen_.bind(1, std::string_view("k" + std::to_string(++schluessel_)));
  einfuegen_.bind(2, collection);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's temporary blob may go away after
  // the call.
  sqlite3_bind_blob(einfuegen_.roh(), 3, blob.data(), static_cast<int>(blob.size()),
                    SQLITE_TRANSIENT);
  einfuegen_.step();
  return sqlite3_last_insert_rowid(db_.roh());
}

}  // namespace kelvo::djay::test
