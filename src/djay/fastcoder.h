// Reader of djay's FastCoder blobs (the objects in `database2`.`data`).
//
// A blob starts with the magic "TSAF", 8 bytes the reader does not interpret,
// and then a stream of tagged tokens:
//
//   offset 0   "TSAF"
//   offset 4   8 bytes, not interpreted
//   offset 12  tokens, each starting with one tag byte:
//     0x08 text      UTF-8 up to and including the next 0x00   -> str
//     0x2B class     when followed by 0x08: a text as above     -> class
//     0x13 float32   an optional 0x00 filler, 4 bytes LE         -> num
//     0x30 float64   a run of 0x00 filler (only while more than
//                    8 bytes remain), 8 bytes LE                 -> date or num
//     0x2D integer   nothing                                     -> int (no payload)
//     0x05 byte      the next byte, when there is one            -> no token
//     other          nothing                                     -> no token
//
// The reader does not rebuild djay's object graph: it scans once, forward,
// and takes a field's value from the token right before the field's name.
// That is enough for the handful of fields the program reads (artist, title,
// start time, session and item identifiers, playlist names). It only reads.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/cursor.h"
#include "base/zeit.h"

namespace kelvo::djay {

// Raised by the reader for the three ways a token stream can be cut short:
// a text without its terminating 0x00, a float32 or a float64 without enough
// bytes left.
struct FastCoderFehler : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 2001-01-01 00:00:00 UTC, the reference instant of djay's (Apple's) time
// stamps, in microseconds since the Unix epoch.
inline constexpr Mikros APPLE_EPOCH = 978307200LL * 1000000LL;

// A double counts as a date (seconds after APPLE_EPOCH) inside this window,
// both ends included: 2014-12-11 14:13:20 UTC to 2028-11-20 04:26:40 UTC.
inline constexpr double DATUM_MIN = 440000000.0;
inline constexpr double DATUM_MAX = 880000000.0;

// A class name, kept apart from a text so that a caller can tell them apart.
struct Klassenname {
  std::string name;
  bool operator==(const Klassenname&) const = default;
};

// The payload of a token, and a field's value in a record: none (after an
// integer marker), a text, a number, an instant (µs since the Unix epoch) or a
// class name.
using Wert = std::variant<std::monostate, std::string, double, Mikros, Klassenname>;

// Token kinds, named by the literals the format's users know them by.
enum class Art : std::uint8_t { str, klasse, num, date, int_ };

struct Token {
  Art art;
  Wert wert;  // string for str, Klassenname for klasse, double for num,
              // Mikros for date, none for int_
  bool operator==(const Token&) const = default;
};

// The field names a record recognises, in a fixed order (Feld indexes it).
enum class Feld : std::uint8_t {
  uuid,
  deckNumber,
  sessionUUID,
  isrc,
  startTime,
  endDate,
  name,
  startDate,
  title,
  artist,
  deviceName,
  deviceType,
  mediaItemUUID,
  duration,
  originSourceID,
  titleID,
  playlistUUID,
};
inline constexpr std::size_t ANZAHL_FELDER = 17;
inline constexpr std::array<std::string_view, ANZAHL_FELDER> FIELDS = {
    "uuid",          "deckNumber", "sessionUUID",    "isrc",    "startTime",    "endDate",
    "name",          "startDate",  "title",          "artist",  "deviceName",   "deviceType",
    "mediaItemUUID", "duration",   "originSourceID", "titleID", "playlistUUID",
};

// The field of a name, or none when the name is not one of FIELDS (exact,
// case-sensitive comparison).
std::optional<Feld> feld_von(std::string_view name);

// The result of as_record: the recognised fields that occur in the blob and
// `_class`, the last class name of the blob.
struct Record {
  std::array<std::optional<Wert>, ANZAHL_FELDER> felder;
  std::optional<std::string> klasse;  // `_class`; none when the blob has no class token

  // The value of a field, or nullptr when the field does not occur.
  const Wert* get(Feld f) const;
  const Wert* get(std::string_view name) const;
  bool hat(Feld f) const { return get(f) != nullptr; }
  // A field's text: the text or class name it holds; the empty text when the
  // field is missing or holds none, a number or an instant.
  std::string text(Feld f) const;
  // A field's instant, or none when it is missing or not an instant.
  std::optional<Mikros> datum(Feld f) const;
  // The whole record as a map, `_class` included (a Klassenname or none).
  std::map<std::string, Wert> als_map() const;

  bool operator==(const Record&) const = default;
};

// The tokens of a blob in document order; empty when the blob does not start
// with "TSAF". Raises FastCoderFehler as described above.
std::vector<Token> parse(Bytes blob);

// The record of a blob: every token that is a text equal to a field name
// (and not the first token) makes an entry whose value is the payload of the
// token before it; a later occurrence of a name replaces an earlier one.
// Raises FastCoderFehler where parse does.
Record as_record(Bytes blob);

// Texts of 36 characters with exactly four "-", in document order, except
// those directly followed by the text "uuid" or "sessionUUID". Raises
// FastCoderFehler where parse does.
std::vector<std::string> item_uuid_list(Bytes blob);

// Seconds after APPLE_EPOCH as an instant, rounded to the nearest
// microsecond with exact halves to the even one.
Mikros apple_zeit(double sekunden);

}  // namespace kelvo::djay
