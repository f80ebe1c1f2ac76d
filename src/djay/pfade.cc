/*
 * Digs file paths out of djay's location records and joins them with the artist and title of the
 * media item each record points to. The names are loaded first, keyed by uuid; then each location
 * blob is scanned for a path and an identifier, and a complete match goes to a callback. The two
 * public maps share this walk and differ in the callback: one keeps the first existing file of a
 * title key, the other the last name seen for a lower-cased path.
 */
#include "djay/pfade.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "base/meldung.h"
#include "base/text.h"
#include "djay/fastcoder.h"
#include "keys/schluessel.h"
#include "store/db.h"

namespace kelvo::djay {
namespace {

using Namen = std::unordered_map<std::string, std::pair<std::string, std::string>>;

// Entries must be lower case, as only the blob's bytes are folded in the comparison. No entry is
// the beginning of another, so their order does not affect which length is found.
constexpr std::array<std::string_view, 9> ENDUNGEN = {"mp3", "m4a",  "flac", "wav", "aac",
                                                      "mp4", "aiff", "ogg",  "m4p"};

char klein(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The length test comes first, so a pattern that would run past the end of the blob is refused
// before a byte is read.
bool gleich_ohne_fall(Bytes b, std::size_t pos, std::string_view muster) {
  if (pos + muster.size() > b.size()) return false;
  for (std::size_t i = 0; i < muster.size(); ++i)
    if (klein(b[pos + i]) != muster[i]) return false;
  return true;
}

// Length of the extension at pos, or 0.
std::size_t endung_bei(Bytes b, std::size_t pos) {
  for (std::string_view e : ENDUNGEN)
    if (gleich_ohne_fall(b, pos, e)) return e.size();
  return 0;
}

// uuid -> (artist, title) of djay's media items.
Namen lies_namen(store::Db& db) {
  Namen namen;
  long beschaedigt = 0;
  auto st = db.prepare("SELECT data FROM database2 WHERE collection = ?");
  st.bind(1, std::string_view("mediaItems"));
  while (st.step()) {
    Record r;
    try {
      r = as_record(st.blob(0));
    } catch (const FastCoderFehler&) {
      // A damaged record costs only its own name; the loss is reported once after the loop, as a
      // count.
      ++beschaedigt;
      continue;
    }
    std::string uuid = r.text(Feld::uuid);
    if (uuid.empty()) continue;
    namen.insert_or_assign(std::move(uuid),
                           std::make_pair(r.text(Feld::artist), r.text(Feld::title)));
  }
  if (beschaedigt > 0)
    melde("djay-Titelnamen", std::to_string(beschaedigt) + " beschaedigte Eintraege uebersprungen");
  return namen;
}

// Calls ziel(path, artist, title) for every usable location, in the order
// djay's database returns them.
template <class Ziel>
void fuer_orte(const std::string& pfad, Ziel&& ziel) {
  store::Db db = djay_verbindung(pfad, BUSY_PFADE);
  Namen namen = lies_namen(db);
  auto st = db.prepare("SELECT data FROM database2 WHERE collection = ?");
  st.bind(1, std::string_view("localMediaItemLocations"));
  while (st.step()) {
    // roh and id are slices of this row's blob, so both are turned into strings before the
    // statement steps on.
    Bytes blob = st.blob(0);
    auto roh = ort_pfad(blob);
    if (!roh) continue;
    auto id = ort_id(blob);
    if (!id) continue;
    auto it = namen.find(std::string(*id));
    // An empty title drops the location; an empty artist does not.
    if (it == namen.end() || it->second.second.empty()) continue;
    ziel(url_dekodiert(*roh), it->second);
  }
}

}  // namespace

std::optional<Bytes> ort_pfad(Bytes blob) {
  constexpr std::string_view ANFANG = "file:///";
  std::size_t i = 0;
  while (i + ANFANG.size() <= blob.size()) {
    if (!gleich_ohne_fall(blob, i, ANFANG)) {
      ++i;
      continue;
    }
    const std::size_t schraeg = i + ANFANG.size() - 1;
    std::size_t k = schraeg + 1;
    for (; k < blob.size() && blob[k] != '\0'; ++k) {
      // At least one byte between the "/" and the ".".
      if (k >= schraeg + 2 && blob[k] == '.')
        if (std::size_t n = endung_bei(blob, k + 1))
          return blob.substr(schraeg, k + 1 + n - schraeg);
    }
    // Every later start before this 0x00 would scan the same bytes in vain.
    i = std::max(i + 1, k);
  }
  return std::nullopt;
}

std::optional<Bytes> ort_id(Bytes blob) {
  std::size_t lauf = 0;
  for (std::size_t i = 0; i < blob.size(); ++i) {
    char c = blob[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      // The count reaches 32 on the last character of the run, which therefore began 31 places
      // earlier.
      if (++lauf == 32) return blob.substr(i - 31, 32);
    } else {
      lauf = 0;
    }
  }
  return std::nullopt;
}

std::string url_dekodiert(Bytes roh) {
  std::string ascii;
  ascii.reserve(roh.size());
  // Dropping raw bytes from 0x80 up before decoding means that non-ASCII text can come only from
  // percent escapes, such as %C3%A4.
  for (char c : roh)
    if (static_cast<unsigned char>(c) < 0x80) ascii.push_back(c);
  return utf8_ersatz(prozent_dekodiert(ascii, false));
}

std::string pfad_klein(std::string_view pfad) {
  bool ascii = true;
  for (char c : pfad) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_klein(pfad);
  std::string aus;
  icu::UnicodeString::fromUTF8(icu::StringPiece(pfad.data(), static_cast<int32_t>(pfad.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(aus);
  return aus;
}

std::unordered_map<std::string, std::string> pfad_map(const std::string& pfad) {
  std::unordered_map<std::string, std::string> karte;
  fuer_orte(pfad, [&](std::string datei, const std::pair<std::string, std::string>& name) {
    std::string nk = keys::nkey(name.first, name.second);
    // Testing the key first saves a disk access for titles already settled. A missing file adds no
    // entry, so a later location can still fill the key.
    if (karte.count(nk)) return;
    std::error_code ec;
    if (std::filesystem::exists(datei, ec)) karte.emplace(std::move(nk), std::move(datei));
  });
  return karte;
}

std::unordered_map<std::string, std::pair<std::string, std::string>> pfad_zu_namen(
    const std::string& pfad) {
  Namen karte;
  fuer_orte(pfad, [&](std::string datei, const std::pair<std::string, std::string>& name) {
    karte.insert_or_assign(pfad_klein(datei), name);
  });
  return karte;
}

}  // namespace kelvo::djay
