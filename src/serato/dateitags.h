// The system's own small readers of audio-file tags.
//
// Five values are pulled out of the common DJ formats without a tag library
// and without decoding audio: tempo, key, genre, artist and title. The
// readers do not parse containers in full; each searches a bounded block of
// the file for the byte signature of the item it wants and reads the value
// from fixed offsets around it, following the published layouts:
//
//   ID3v2 text frames   "TIT2" size(4, BE) flags(2) encoding(1) text
//   MP4 (iTunes) atoms  "\xA9nam" ... size(4, BE) "data" type(4) locale(4) value
//   Vorbis comments     "TITLE=value" (FLAC, Ogg Vorbis, Opus)
//   RIFF INFO chunks    "INAM" size(4, LE) value (WAV)
//
// The head block is the first 400000 bytes of a file, the tail block the
// last 400000 bytes, read only when a reader asks for it (the head stands in
// for a shorter file). Every search is bounded by its block and every size is
// limited (ID3 frames 300 bytes, RIFF values 500, MP4 values by the block),
// so no file can make a reader read outside its block or loop.
//
// Choices of this system beyond the plain layouts:
// - An ID3v2.4 tag (version byte 4 in the "ID3" header at the start of the
//   head) writes frame sizes sync-safe (7 bits per byte); frames inside such
//   a tag are read that way (unless a size byte has its high bit set, which
//   no sync-safe size has: some writers write plain sizes into v2.4 tags),
//   frames found anywhere else plainly.
// - ID3 text encoding 3 is UTF-8, as ID3v2.4 defines it; other unknown
//   encodings are read like encoding 0 (Latin-1).
// - The MP4 "gnre" atom holds an ID3v1 genre code plus one; it becomes the
//   genre's name from the ID3v1 list with the Winamp extensions (0-191), and
//   none outside it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/cursor.h"

namespace kelvo::serato {

// Tag map of an audio file.
struct TagMap {
  std::optional<double> bpm;
  std::optional<std::string> tonart;  // key as written in the file: "8A", "Am", "F#m"
  std::optional<std::string> genre;
  std::optional<std::string> artist;
  std::optional<std::string> title;
  bool operator==(const TagMap&) const = default;
};

// Size of the head and the tail block.
inline constexpr std::size_t TAG_BLOCK = 400000;
// Largest ID3 frame and RIFF INFO value read.
inline constexpr std::uint32_t ID3_FRAME_MAX = 300;
inline constexpr std::uint32_t RIFF_MAX = 500;

// The block readers below are pure, never raise, never read outside their
// block, and may be called from any thread.

// ID3 text frame `id` (four letters) in a block: its text (possibly empty),
// or none when the frame is missing, its size is 0 or above 300, or its body
// is empty.
std::optional<std::string> frame_roh(Bytes d, std::string_view id);
// The frame's text, none when empty.
std::optional<std::string> frame_text(Bytes d, std::string_view id);
// The first run of digits in the frame's text, optionally with "." and more
// digits, as a number; none without one.
std::optional<double> frame_zahl(Bytes d, std::string_view id);

// Value bytes of the MP4 atom `key` (four bytes, e.g. "\xA9nam"), or none.
std::optional<Bytes> mp4_wert(Bytes d, std::string_view key);
// The tag map from MP4 atoms (tonart is always none).
TagMap mp4_felder(Bytes d);

// Vorbis comment `feld` (any letter case), or none.
std::optional<std::string> vorbis(Bytes d, std::string_view feld);

// RIFF INFO chunk `tag` ("INAM"), or none.
std::optional<std::string> riff(Bytes d, std::string_view tag);

// ID3v1 genre name of a code 0-191, or none.
std::optional<std::string> id3v1_genre(int code);

// The tag map of a head block, asking `schwanz` for the tail block only when
// a reader needs it; when `schwanz` gives none (the tail cannot be read) the
// values found so far are returned. Pure apart from `schwanz`; any thread.
TagMap tag_map(Bytes kopf, const std::function<std::optional<Bytes>()>& schwanz);

// The tag map of a file, cached by path with its modification time (a file
// with another time is read again and replaces the entry; at most
// 50,000 files, the one used longest ago goes first) and shared: callers
// never change it. A missing file gives an empty map (not cached); a file
// that cannot be read, or that is no regular file (a pipe or a device named
// like audio), the values read before the failure (cached). Never raises,
// never blocks on a pipe. Any thread: the cache is locked for lookups and
// insertions only, never while a file is read.
std::shared_ptr<const TagMap> datei_id3(const std::string& pfad);

// Number of files in datei_id3's cache.
std::size_t tag_cache_groesse();

struct Merkmale {
  std::optional<double> bpm;
  std::optional<std::string> tonart;
  std::optional<std::string> genre;
};

// (bpm, tonart, genre) of a file's tag map. Any thread.
Merkmale tags_aus_datei(const std::string& pfad);
// (artist, title) of a file's tag map, the empty text where missing. Any
// thread.
std::pair<std::string, std::string> namen_aus_datei(const std::string& pfad);

}  // namespace kelvo::serato
