#include "djay/fastcoder.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/text.h"

namespace kelvo::djay {
namespace {

constexpr std::uint8_t TAG_TEXT = 0x08;
constexpr std::uint8_t TAG_KLASSE = 0x2B;
constexpr std::uint8_t TAG_FLOAT32 = 0x13;
constexpr std::uint8_t TAG_FLOAT64 = 0x30;
constexpr std::uint8_t TAG_INT = 0x2D;
constexpr std::uint8_t TAG_BYTE = 0x05;
constexpr std::size_t START = 12;

// A token as the scan sees it: texts still as raw bytes inside the blob, so
// that as_record decodes only the few texts that end up in the record.
struct RohToken {
  Art art = Art::int_;
  Bytes text;       // str, klasse
  double zahl = 0;  // num, date (seconds after APPLE_EPOCH)
};

// A NUL-terminated text from the cursor's position; the cursor ends behind
// the 0x00.
Bytes lies_cstr(Cursor& c) {
  std::size_t ende = c.data().find('\0', c.pos());
  if (ende == Bytes::npos)
    throw FastCoderFehler("FastCoder: Text ohne abschliessendes Nullbyte ab Byte " +
                          std::to_string(c.pos()));
  Bytes t = c.data().substr(c.pos(), ende - c.pos());
  c.seek(ende + 1);
  return t;
}

// One forward pass over the token stream; every step consumes at least the
// tag byte, so the loop ends after at most blob.size() steps.
template <class Ziel>
void scanne(Bytes blob, Ziel&& ziel) {
  if (blob.size() < 4 || blob.substr(0, 4) != "TSAF") return;
  Cursor c(blob, START);
  while (!c.at_end()) {
    const std::uint8_t tag = *c.u8();
    switch (tag) {
      case TAG_TEXT:
        ziel(RohToken{Art::str, lies_cstr(c), 0});
        break;
      case TAG_KLASSE:
        if (c.peek() == TAG_TEXT) {
          c.skip(1);
          ziel(RohToken{Art::klasse, lies_cstr(c), 0});
        }
        break;
      case TAG_FLOAT32: {
        if (c.at_end()) throw FastCoderFehler("FastCoder: float32-Marke am Ende des Blobs");
        // djay pads its floats with one zero byte; a zero right after the tag
        // is always that filler.
        if (c.peek() == 0) c.skip(1);
        auto b = c.take(4);
        if (!b)
          throw FastCoderFehler("FastCoder: float32 ohne 4 Bytes ab Byte " +
                                std::to_string(c.pos()));
        float f = std::bit_cast<float>(Cursor::load_u32le(*b));
        ziel(RohToken{Art::num, {}, static_cast<double>(f)});
        break;
      }
      case TAG_FLOAT64: {
        // Alignment padding: zeros are skipped while more than 8 bytes remain,
        // so a run reaching the end still leaves 8 bytes to read.
        while (c.remaining() > 8 && c.peek() == 0) c.skip(1);
        auto b = c.take(8);
        if (!b)
          throw FastCoderFehler("FastCoder: float64 ohne 8 Bytes ab Byte " +
                                std::to_string(c.pos()));
        double d = std::bit_cast<double>(Cursor::load_u64le(*b));
        bool datum = d >= DATUM_MIN && d <= DATUM_MAX;
        ziel(RohToken{datum ? Art::date : Art::num, {}, d});
        break;
      }
      case TAG_INT:
        ziel(RohToken{Art::int_, {}, 0});
        break;
      case TAG_BYTE:
        c.skip(1);
        break;
      default:
        break;
    }
  }
}

bool nur_ascii(Bytes b) {
  // Eight bytes at a time: most texts are ASCII and need no decoding.
  std::size_t i = 0;
  std::uint64_t oder = 0;
  for (; i + 8 <= b.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, b.data() + i, 8);
    oder |= w;
  }
  for (; i < b.size(); ++i) oder |= static_cast<unsigned char>(b[i]);
  return (oder & 0x8080808080808080ULL) == 0;
}

std::string text_von(Bytes roh) {
  if (nur_ascii(roh)) return std::string(roh);
  return utf8_ersatz(roh);
}

Wert wert_von(const RohToken& t) {
  switch (t.art) {
    case Art::str:
      return text_von(t.text);
    case Art::klasse:
      return Klassenname{text_von(t.text)};
    case Art::num:
      return t.zahl;
    case Art::date:
      return apple_zeit(t.zahl);
    case Art::int_:
      break;
  }
  return std::monostate{};
}

Token token_von(const RohToken& t) { return Token{t.art, wert_von(t)}; }

// Whether the token's payload is the given text (a class name's text counts:
// both are texts to the format).
bool ist_text(const RohToken& t, std::string_view s) {
  return (t.art == Art::str || t.art == Art::klasse) && t.text == s;
}

}  // namespace

std::optional<Feld> feld_von(std::string_view name) {
  // Every text token of a blob is tested, so the names are told apart by
  // length and first letter before a whole comparison.
  auto ist = [&](Feld f) { return name == FIELDS[static_cast<std::size_t>(f)]; };
  auto wenn = [&](Feld f) -> std::optional<Feld> {
    if (ist(f)) return f;
    return std::nullopt;
  };
  if (name.size() < 4 || name.size() > 14) return std::nullopt;
  switch (name.size()) {
    case 4:
      if (name[0] == 'u') return wenn(Feld::uuid);
      if (name[0] == 'i') return wenn(Feld::isrc);
      if (name[0] == 'n') return wenn(Feld::name);
      return std::nullopt;
    case 5:
      return wenn(Feld::title);
    case 6:
      return wenn(Feld::artist);
    case 7:
      if (name[0] == 'e') return wenn(Feld::endDate);
      return wenn(Feld::titleID);
    case 8:
      return wenn(Feld::duration);
    case 9:
      if (ist(Feld::startTime)) return Feld::startTime;
      return wenn(Feld::startDate);
    case 10:
      if (ist(Feld::deckNumber)) return Feld::deckNumber;
      if (ist(Feld::deviceName)) return Feld::deviceName;
      return wenn(Feld::deviceType);
    case 11:
      return wenn(Feld::sessionUUID);
    case 12:
      return wenn(Feld::playlistUUID);
    case 13:
      return wenn(Feld::mediaItemUUID);
    case 14:
      return wenn(Feld::originSourceID);
  }
  return std::nullopt;
}

Mikros apple_zeit(double sekunden) {
  // Whole seconds and the fraction apart, so the fraction's rounding to a
  // microsecond is exact and halves go to the even microsecond.
  double ganz;
  double bruch = std::modf(sekunden, &ganz);
  double us = std::nearbyint(bruch * 1e6);
  return APPLE_EPOCH + static_cast<Mikros>(ganz) * 1000000 + static_cast<Mikros>(us);
}

const Wert* Record::get(Feld f) const {
  const auto& w = felder[static_cast<std::size_t>(f)];
  return w ? &*w : nullptr;
}

const Wert* Record::get(std::string_view name) const {
  auto f = feld_von(name);
  return f ? get(*f) : nullptr;
}

std::string Record::text(Feld f) const {
  const Wert* w = get(f);
  if (!w) return {};
  if (auto* s = std::get_if<std::string>(w)) return *s;
  if (auto* k = std::get_if<Klassenname>(w)) return k->name;
  return {};
}

std::optional<Mikros> Record::datum(Feld f) const {
  const Wert* w = get(f);
  if (!w) return std::nullopt;
  if (auto* t = std::get_if<Mikros>(w)) return *t;
  return std::nullopt;
}

std::map<std::string, Wert> Record::als_map() const {
  std::map<std::string, Wert> m;
  for (std::size_t i = 0; i < ANZAHL_FELDER; ++i)
    if (felder[i]) m.emplace(std::string(FIELDS[i]), *felder[i]);
  if (klasse)
    m.emplace("_class", Klassenname{*klasse});
  else
    m.emplace("_class", std::monostate{});
  return m;
}

std::vector<Token> parse(Bytes blob) {
  std::vector<Token> tokens;
  scanne(blob, [&](const RohToken& t) { tokens.push_back(token_von(t)); });
  return tokens;
}

Record as_record(Bytes blob) {
  Record r;
  RohToken vorher;
  bool hat_vorher = false;
  Bytes klasse;
  bool hat_klasse = false;
  scanne(blob, [&](const RohToken& t) {
    if (t.art == Art::klasse) {
      klasse = t.text;
      hat_klasse = true;
    } else if (t.art == Art::str && hat_vorher) {
      // Field names are ASCII, so comparing the raw bytes is comparing the
      // decoded text: a name with invalid bytes decodes to U+FFFD.
      if (auto f = feld_von(t.text)) r.felder[static_cast<std::size_t>(*f)] = wert_von(vorher);
    }
    vorher = t;
    hat_vorher = true;
  });
  if (hat_klasse) r.klasse = text_von(klasse);
  return r;
}

std::vector<std::string> item_uuid_list(Bytes blob) {
  std::vector<std::string> liste;
  std::optional<std::string> kandidat;
  scanne(blob, [&](const RohToken& t) {
    if (kandidat) {
      if (!ist_text(t, "uuid") && !ist_text(t, "sessionUUID"))
        liste.push_back(std::move(*kandidat));
      kandidat.reset();
    }
    if (t.art != Art::str) return;
    std::string s = text_von(t.text);
    std::size_t striche = 0;
    for (char ch : s) striche += ch == '-';
    if (striche == 4 && anzahl_zeichen(s) == 36) kandidat = std::move(s);
  });
  if (kandidat) liste.push_back(std::move(*kandidat));
  return liste;
}

}  // namespace kelvo::djay
