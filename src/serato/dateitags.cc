/*
 * Gets tempo, key, genre, artist and title out of audio files by searching raw byte blocks for tag
 * names rather than parsing the containers. datei_id3 takes the file's modification time and asks
 * the cache; on a miss lies_tag_map reads a block from the start of the file and, on demand, one
 * from its end. tag_map runs the format steps over these blocks, and fuelle merges their results
 * so that earlier steps win. tags_aus_datei and namen_aus_datei pick their fields from the same
 * cached map. The cache is shared by all threads and does its own locking.
 */
#include "serato/dateitags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/datei.h"
#include "base/text.h"

namespace kelvo::serato {
namespace {

// The position is the genre number, so entries must not be moved or removed. With fewer than 192
// names the rest would be null pointers, which id3v1_genre must not turn into strings.
constexpr std::array<const char*, 192> ID3V1_GENRES = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer",
    "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock",
    // Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop", "Abstract", "Art Rock", "Baroque", "Bhangra",
    "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro",
    "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth",
    "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",
    "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music",
    "Neoclassical", "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock",
    "G-Funk", "Dubstep", "Garage Rock", "Psybient"};

// Unlike std::isdigit this is independent of the locale and defined for bytes above 0x7F, which
// may be negative as char.
bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }

// The first run of ASCII digits, optionally with "." and more digits.
std::optional<double> erste_zahl(std::string_view s) {
  // Anything before the first digit is skipped, a sign included: "ca. 128.5 bpm" gives 128.5.
  std::size_t a = 0;
  while (a < s.size() && !ist_ziffer(s[a])) ++a;
  if (a == s.size()) return std::nullopt;
  std::size_t b = a;
  while (b < s.size() && ist_ziffer(s[b])) ++b;
  // The dot belongs to the number only when a digit follows, so "128." gives 128.
  if (b + 1 < s.size() && s[b] == '.' && ist_ziffer(s[b + 1])) {
    b += 1;
    while (b < s.size() && ist_ziffer(s[b])) ++b;
  }
  // strtod needs a terminating zero, which a view into the block does not have.
  std::string zahl(s.substr(a, b - a));
  return std::strtod(zahl.c_str(), nullptr);
}

// Turns an empty text into no value, so that a later source gets its turn.
std::optional<std::string> nicht_leer(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Text up to the first U+0000 of decoded text.
std::string bis_null(std::string s) {
  auto p = s.find('\0');
  if (p != std::string::npos) s.resize(p);
  return s;
}

// End of an ID3v2.4 tag at the start of the block (header plus sync-safe
// tag size), or 0 when the block does not start with one.
std::size_t id3v24_ende(Bytes d) {
  // Byte 3 is the major version. Any version but 4 gives 0, and frame_roh then takes frame sizes
  // as plain numbers.
  if (d.size() < 10 || d.substr(0, 3) != "ID3" || d[3] != 4) return 0;
  std::size_t n = 0;
  // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag ends at 267.
  for (int i = 6; i < 10; ++i) n = (n << 7) | (std::uint8_t(d[i]) & 0x7F);
  return 10 + n;
}

std::uint32_t syncsafe(std::uint32_t v) {
  // Drops the top bit of each byte and closes the gaps: 0x00000201 becomes 257.
  return ((v >> 24) & 0x7F) << 21 | ((v >> 16) & 0x7F) << 14 | ((v >> 8) & 0x7F) << 7 | (v & 0x7F);
}

bool ist_leer(const std::optional<std::string>& v) { return !v || v->empty(); }
// A tempo of 0 counts as missing, so a "TBPM" of 0 can still be replaced by a later source.
bool ist_leer(const std::optional<double>& v) { return !v || *v == 0; }

template <class T>
void nimm(std::optional<T>& ziel, const std::optional<T>& quelle) {
  if (ist_leer(ziel) && !ist_leer(quelle)) ziel = quelle;
}

// Per key, the first source that yields a value wins.
void fuelle(TagMap& m, const TagMap& q) {
  // A value that is already set stays, which makes the order of the calls in tag_map the order of
  // priority.
  nimm(m.bpm, q.bpm);
  nimm(m.tonart, q.tonart);
  nimm(m.genre, q.genre);
  nimm(m.artist, q.artist);
  nimm(m.title, q.title);
}

bool enthaelt(Bytes d, std::string_view s) { return d.find(s) != Bytes::npos; }

}  // namespace

std::optional<std::string> id3v1_genre(int code) {
  // The lower bound matters for MP4: a stored genre of 0 arrives here as -1 and gives none.
  if (code < 0 || code >= static_cast<int>(ID3V1_GENRES.size())) return std::nullopt;
  return std::string(ID3V1_GENRES[static_cast<std::size_t>(code)]);
}

std::optional<std::string> frame_roh(Bytes d, std::string_view id) {
  // Takes the first place where the four letters occur, without walking the frames; later
  // occurrences are not tried.
  std::size_t pos = d.find(id);
  if (pos == Bytes::npos) return std::nullopt;
  Cursor c(d, pos + id.size());
  auto groesse = c.u32be();
  if (!groesse) return std::nullopt;
  std::uint32_t n = *groesse;
  // Inside an ID3v2.4 tag sizes are sync-safe; a size with a high bit set
  // cannot be, and comes from a writer that wrote it plainly.
  if (pos < id3v24_ende(d) && (n & 0x80808080u) == 0) n = syncsafe(n);
  // A size of zero or beyond the limit yields no value.
  if (n == 0 || n > ID3_FRAME_MAX) return std::nullopt;
  // A frame head is 10 bytes: name, size and two flag bytes. "TPE1" with size 11 and "Tag Artist"
  // has its encoding byte at pos + 10 and ten bytes of text after it.
  if (pos + 10 >= d.size()) return std::nullopt;
  Bytes body = d.substr(pos + 10, n);
  if (body.empty()) return std::nullopt;
  std::uint8_t kodierung = std::uint8_t(body[0]);
  Bytes text = body.substr(1);
  if (kodierung == 1 || kodierung == 2) {
    // Encoding 1 without a byte-order mark is read as little-endian; a mark overrides the encoding
    // byte in either case.
    bool be = kodierung == 2;
    if (text.size() >= 2 && text.substr(0, 2) == "\xFF\xFE") {
      be = false;
      text.remove_prefix(2);
    } else if (text.size() >= 2 && text.substr(0, 2) == "\xFE\xFF") {
      be = true;
      text.remove_prefix(2);
    }
    // The cut at U+0000 has to follow the decoding, since in UTF-16 a zero byte is half of many
    // ordinary characters.
    return trim(bis_null(utf16_tolerant(text, be)));
  }
  // In the one-byte encodings and UTF-8 a zero byte can only be U+0000, so the cut may come before
  // decoding. Without one, npos keeps the whole text.
  text = text.substr(0, text.find('\0'));
  if (kodierung == 3) return trim(utf8_ohne_fehler(text));
  // Any encoding byte other than 1, 2 or 3 ends up here as Latin-1.
  return trim(latin1_zu_utf8(text));
}

std::optional<std::string> frame_text(Bytes d, std::string_view id) {
  auto t = frame_roh(d, id);
  if (!t || t->empty()) return std::nullopt;
  return t;
}

std::optional<double> frame_zahl(Bytes d, std::string_view id) {
  auto t = frame_roh(d, id);
  if (!t) return std::nullopt;
  return erste_zahl(*t);
}

// None means that the name or its "data" was not found; an empty value means that it was found but
// holds nothing usable.
std::optional<Bytes> mp4_wert(Bytes d, std::string_view key) {
  std::size_t pos = d.find(key);
  if (pos == Bytes::npos) return std::nullopt;
  // "data" must end within the 80 bytes that start at the name.
  Bytes fenster = d.substr(pos, 80);
  std::size_t rel = fenster.find("data");
  if (rel == Bytes::npos) return std::nullopt;
  std::size_t q = pos + rel;
  if (q < 4) return std::nullopt;
  // The size field stands in front of "data" and counts from its own first byte.
  std::size_t start = q - 4;
  std::uint32_t groesse = Cursor::load_u32be(d.substr(start, 4));
  if (groesse < 16) return Bytes();
  // Behind "data" come four bytes of type and four of locale. A two-byte tempo has size 18, and
  // its value runs from start + 16 to start + 18.
  std::size_t von = q + 12;
  std::size_t bis = start + groesse;
  if (bis > d.size()) bis = d.size();
  // Also keeps substr from throwing when the value would begin past the end of the block.
  if (von >= bis) return Bytes();
  return d.substr(von, bis - von);
}

TagMap mp4_felder(Bytes d) {
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    auto w = mp4_wert(d, key);
    if (!w) return std::nullopt;
    return nicht_leer(trim(utf8_ohne_fehler(*w)));
  };
  TagMap m;
  if (auto w = mp4_wert(d, "tmpo"); w && w->size() >= 2) {
    // Big-endian 16-bit number: the bytes 00 80 give 128.
    unsigned v = (unsigned(std::uint8_t((*w)[0])) << 8) | std::uint8_t((*w)[1]);
    if (v != 0) m.bpm = v;
  }
  m.genre = text("\xA9gen");
  if (!m.genre) {
    if (auto w = mp4_wert(d, "gnre"); w && w->size() >= 2) {
      int code = (int(std::uint8_t((*w)[0])) << 8) | std::uint8_t((*w)[1]);
      // The stored number starts at 1 while the table starts at 0, so 1 is "Blues".
      m.genre = id3v1_genre(code - 1);
    }
  }
  // The literal is split because "A" is a hex digit and would otherwise be read as part of the
  // escape.
  m.artist = text(
      "\xA9"
      "ART");
  m.title = text("\xA9nam");
  return m;
}

namespace {

// `klein` must be the lower-case copy of `d` with the same length, because positions found in it
// are used in `d`.
std::optional<std::string> vorbis_klein(Bytes d, Bytes klein, std::string_view feld) {
  std::string nadel = ascii_klein(feld);
  nadel += '=';
  std::size_t pos = klein.find(nadel);
  if (pos == Bytes::npos) return std::nullopt;
  std::size_t a = pos + nadel.size(), b = a;
  // A comment ends before the first byte below 0x20, which is where the next
  // comment's 4-byte length usually has its zero high bytes. Its low byte
  // comes first, though, and may be a printable letter; so when the 4 bytes
  // before the name hold a length that fits this comment, the value also
  // ends there.
  std::size_t grenze = d.size();
  if (pos >= 4) {
    std::uint32_t n = Cursor::load_u32le(d.substr(pos - 4, 4));
    // "BPM=122" has length 7, so the value ends at pos + 7. A number shorter than the name or
    // longer than the rest is no length, and then just the control-byte rule applies.
    if (n >= nadel.size() && n <= d.size() - pos) grenze = pos + n;
  }
  while (b < grenze && std::uint8_t(d[b]) >= 0x20) ++b;
  return nicht_leer(trim(utf8_ohne_fehler(d.substr(a, b - a))));
}

// The Vorbis step on one block.
TagMap vorbis_felder(Bytes d, Bytes klein) {
  TagMap m;
  if (auto b = vorbis_klein(d, klein, "BPM")) m.bpm = erste_zahl(*b);
  m.tonart = vorbis_klein(d, klein, "INITIALKEY");
  // The general name is a fallback for files without INITIALKEY.
  if (!m.tonart) m.tonart = vorbis_klein(d, klein, "KEY");
  m.genre = vorbis_klein(d, klein, "GENRE");
  m.artist = vorbis_klein(d, klein, "ARTIST");
  m.title = vorbis_klein(d, klein, "TITLE");
  return m;
}

}  // namespace

std::optional<std::string> vorbis(Bytes d, std::string_view feld) {
  // Copies the whole block on each call; tag_map therefore makes one copy and uses vorbis_klein
  // for several fields.
  std::string klein = ascii_klein(d);
  return vorbis_klein(d, klein, feld);
}

std::optional<std::string> riff(Bytes d, std::string_view tag) {
  std::size_t pos = d.find(tag);
  if (pos == Bytes::npos) return std::nullopt;
  Cursor c(d, pos + tag.size());
  auto n = c.u32le();
  if (!n || *n == 0 || *n >= RIFF_MAX) return std::nullopt;
  std::string s = utf8_ohne_fehler(c.take_upto(*n));
  // `v` points into `s`, so `s` has to live until the result is copied out. Zeros and blanks are
  // stripped in any mixture, as both may serve as padding.
  std::string_view v = s;
  while (!v.empty() && (v.front() == '\0' || v.front() == ' ')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.remove_suffix(1);
  return nicht_leer(std::string(v));
}

TagMap tag_map(Bytes kopf, const std::function<std::optional<Bytes>()>& schwanz) {
  TagMap m;
  // "TIT2" anywhere in the head admits ID3 tags that do not start the file, such as one inside an
  // AIFF chunk.
  if (kopf.substr(0, 3) == "ID3" || enthaelt(kopf, "TIT2")) {
    TagMap q;
    q.bpm = frame_zahl(kopf, "TBPM");
    q.tonart = frame_text(kopf, "TKEY");
    q.genre = frame_text(kopf, "TCON");
    q.artist = frame_text(kopf, "TPE1");
    q.title = frame_text(kopf, "TIT2");
    fuelle(m, q);
  }
  if (kopf.size() >= 8 && kopf.substr(4, 4) == "ftyp") {
    // The metadata of an MP4 file may stand before or after the audio. No title name in the head
    // sends the search to the tail.
    if (enthaelt(kopf, "\xA9nam")) {
      fuelle(m, mp4_felder(kopf));
    } else {
      auto t = schwanz();
      // An unreadable tail ends the whole search with the values gathered so far.
      if (!t) return m;
      fuelle(m, mp4_felder(*t));
    }
  }
  // Lowered once and used twice, for the title test and for the field search.
  std::string kopf_klein = ascii_klein(kopf);
  bool titel_im_kopf = kopf_klein.find("title=") != std::string::npos;
  if (kopf.substr(0, 4) == "fLaC" || kopf.substr(0, 4) == "OggS" || titel_im_kopf) {
    if (titel_im_kopf) {
      fuelle(m, vorbis_felder(kopf, kopf_klein));
    } else {
      // A FLAC file without a title also comes here. When it is short, the tail is the head again,
      // so its other fields are still found.
      auto t = schwanz();
      if (!t) return m;
      fuelle(m, vorbis_felder(*t, ascii_klein(*t)));
    }
  }
  // Runs just when no earlier step gave a title; artist and genre then fill only the gaps.
  if (ist_leer(m.title) && enthaelt(kopf, "INAM")) {
    TagMap q;
    q.title = riff(kopf, "INAM");
    q.artist = riff(kopf, "IART");
    q.genre = riff(kopf, "IGNR");
    fuelle(m, q);
  }
  return m;
}

namespace {

// A file opened for its head and, on demand, its tail.
class Datei {
 public:
  explicit Datei(const std::string& pfad) : fd_(oeffne_datei(pfad)) {}
  ~Datei() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Datei(const Datei&) = delete;
  Datei& operator=(const Datei&) = delete;

  bool offen() const { return fd_ >= 0; }

  // Must be called before schwanz() and kurz(), which rely on the size stored here. The size is
  // taken from the open descriptor, so it belongs to the file being read.
  std::optional<std::string> kopf() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    groesse_ = static_cast<std::size_t>(st.st_size);
    return lies(0, std::min(groesse_, TAG_BLOCK));
  }

  std::optional<std::string> schwanz() {
    // For files shorter than two blocks the tail overlaps the head.
    std::size_t ab = groesse_ > TAG_BLOCK ? groesse_ - TAG_BLOCK : 0;
    return lies(static_cast<off_t>(ab), groesse_ - ab);
  }

  bool kurz() const { return groesse_ <= TAG_BLOCK; }

 private:
  std::optional<std::string> lies(off_t ab, std::size_t n) {
    std::string out(n, '\0');
    std::size_t gelesen = 0;
    while (gelesen < n) {
      // pread may deliver less than asked for, hence the loop; each round continues behind the
      // bytes already read.
      ssize_t r = ::pread(fd_, out.data() + gelesen, n - gelesen, ab + static_cast<off_t>(gelesen));
      if (r < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (r == 0) break;  // the file shrank meanwhile
      gelesen += static_cast<std::size_t>(r);
    }
    out.resize(gelesen);
    return out;
  }

  int fd_;
  std::size_t groesse_ = 0;
};

// The tags read last, by path: an entry holds the modification time it was
// read at and is replaced when the file has another; past GRENZE entries the
// one used longest ago goes. So rescans of changed files do not grow it.
class TagCache {
 public:
  static constexpr std::size_t GRENZE = 50000;

  // Returns null for an unknown path or another modification time. The shared pointer keeps the
  // map alive for the caller even after the entry has been dropped.
  std::shared_ptr<const TagMap> finde(const std::string& pfad, std::int64_t zeit) {
    std::lock_guard<std::mutex> l(sperre_);
    auto it = eintraege_.find(pfad);
    if (it == eintraege_.end() || it->second.zeit != zeit) return nullptr;
    // Splicing moves the list node without invalidating the stored `platz`.
    reihe_.splice(reihe_.begin(), reihe_, it->second.platz);
    return it->second.tags;
  }

  void lege_ab(const std::string& pfad, std::int64_t zeit, std::shared_ptr<const TagMap> tags) {
    std::lock_guard<std::mutex> l(sperre_);
    auto [it, neu] = eintraege_.try_emplace(pfad);
    if (neu) {
      // The list holds the address of the key inside the map, which stays valid when the map
      // rehashes.
      reihe_.push_front(&it->first);
      it->second.platz = reihe_.begin();
    } else {
      reihe_.splice(reihe_.begin(), reihe_, it->second.platz);
    }
    it->second.zeit = zeit;
    it->second.tags = std::move(tags);
    // The entry just stored is at the front, so it is not the one that goes.
    while (eintraege_.size() > GRENZE) {
      const std::string* alt = reihe_.back();
      reihe_.pop_back();
      eintraege_.erase(*alt);
    }
  }

  std::size_t groesse() {
    std::lock_guard<std::mutex> l(sperre_);
    return eintraege_.size();
  }

 private:
  struct Eintrag {
    std::int64_t zeit = 0;
    std::shared_ptr<const TagMap> tags;
    std::list<const std::string*>::iterator platz;
  };
  // Guards the map and the list together. Lookups need it as well, because a hit changes the
  // order.
  std::mutex sperre_;
  std::unordered_map<std::string, Eintrag> eintraege_;  // node keys stay put
  std::list<const std::string*> reihe_;                 // most recently used first
};

TagCache& cache() {
  // Created at the first call, which the language makes thread-safe, and kept for the life of the
  // process.
  static TagCache c;
  return c;
}

std::shared_ptr<const TagMap> lies_tag_map(const std::string& pfad) {
  // The result is never null: a file that cannot be opened or read gives an empty map.
  auto m = std::make_shared<TagMap>();
  Datei f(pfad);
  if (!f.offen()) return m;
  auto kopf = f.kopf();
  if (!kopf) return m;
  // Declared outside the lambda because the returned view points into it while tag_map is still
  // searching.
  std::optional<std::string> schwanz;
  bool versucht = false;
  *m = tag_map(*kopf, [&]() -> std::optional<Bytes> {
    if (f.kurz()) return Bytes(*kopf);
    if (!versucht) {
      // Set before the read, so the tail is read at most once even when two steps ask for it or
      // the read fails.
      versucht = true;
      schwanz = f.schwanz();
    }
    if (!schwanz) return std::nullopt;
    return Bytes(*schwanz);
  });
  return m;
}

}  // namespace

std::shared_ptr<const TagMap> datei_id3(const std::string& pfad) {
  struct stat st {};
  // A file that cannot be examined gives an empty map that is not cached, so the next call tries
  // again.
  if (::stat(pfad.c_str(), &st) != 0) return std::make_shared<const TagMap>();
  // Taken before the file is read: if it changes in between, the entry carries the older time and
  // the next call reads again.
  const std::int64_t zeit = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (auto m = cache().finde(pfad, zeit)) return m;
  auto m = lies_tag_map(pfad);
  // No lock is held while reading, so two threads may read the same file at once; the later result
  // replaces the earlier.
  cache().lege_ab(pfad, zeit, m);
  return m;
}

std::size_t tag_cache_groesse() { return cache().groesse(); }

Merkmale tags_aus_datei(const std::string& pfad) {
  auto m = datei_id3(pfad);
  return {m->bpm, m->tonart, m->genre};
}

// A missing artist or title comes back as an empty text.
std::pair<std::string, std::string> namen_aus_datei(const std::string& pfad) {
  auto m = datei_id3(pfad);
  return {m->artist.value_or(""), m->title.value_or("")};
}

}  // namespace kelvo::serato
