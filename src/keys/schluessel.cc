#include "keys/schluessel.h"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/text.h"
#include "base/zahl.h"

namespace kelvo::keys {

bool ist_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

namespace {

bool ascii_wort(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The same key algorithm runs on plain bytes for pure-ASCII text (no ICU, the
// common case on big libraries) and on code points for everything else; the
// overloads below are the only place where the two differ.
bool wort(char c) { return ascii_wort(static_cast<unsigned char>(c)); }
bool wort(char32_t c) { return ist_wortzeichen(c); }

// Full lowercase mapping into code points. ICU's root locale gives the
// language-independent full mapping, final sigma included.
std::u32string klein_u32(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::u32string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

std::string ascii_klein_kopie(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Removes "(...)" and "[...]" scanning from the left, without nesting; a
// part never reaches over a line feed and an opener without its closer on
// the same line stays. `fehlt_bis` remembers how far a closer of each kind is
// known to be missing, which keeps the scan linear on hostile input.
template <class C>
std::basic_string<C> ohne_klammern(const std::basic_string<C>& s) {
  std::basic_string<C> out;
  out.reserve(s.size());
  std::size_t fehlt_bis[2] = {0, 0};
  std::size_t i = 0;
  while (i < s.size()) {
    const C c = s[i];
    if (c == C('(') || c == C('[')) {
      const int art = c == C('(') ? 0 : 1;
      const C zu = art == 0 ? C(')') : C(']');
      if (i >= fehlt_bis[art]) {
        std::size_t j = i + 1;
        while (j < s.size() && s[j] != zu && s[j] != C('\n')) ++j;
        if (j < s.size() && s[j] == zu) {
          i = j + 1;
          continue;
        }
        fehlt_bis[art] = j;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Words that start the tail of a title that the library key ignores. Only
// "remaster" also counts with "ed" appended ("remastered"): "mixed",
// "edited" and "remixed" are ordinary words of a title ("Mixed Emotions")
// and must not cut it. The order does not matter: any of them starting at a
// place cuts from there.
constexpr std::array<std::string_view, 10> SCHNITTWOERTER = {
    "feat", "ft",  "featuring", "remix",    "radio edit",
    "edit", "mix", "version",   "remaster", "remastered"};

template <class C>
bool steht_an(const std::basic_string<C>& s, std::size_t i, std::string_view w) {
  if (s.size() - i < w.size()) return false;
  for (std::size_t k = 0; k < w.size(); ++k)
    if (s[i + k] != C(static_cast<unsigned char>(w[k]))) return false;
  return true;
}

// Whether a cut word stands as a whole word at s[i]; the caller has checked
// the character before.
template <class C>
bool schnittwort_an(const std::basic_string<C>& s, std::size_t i) {
  for (std::string_view w : SCHNITTWOERTER) {
    if (!steht_an(s, i, w)) continue;
    const std::size_t e = i + w.size();
    if (e == s.size() || !wort(s[e])) return true;
  }
  return false;
}

// Cuts every line at its first cut word: the word and the rest of its line
// go, the line feed stays.
template <class C>
std::basic_string<C> schneide(const std::basic_string<C>& s) {
  std::basic_string<C> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if ((i == 0 || !wort(s[i - 1])) && schnittwort_an(s, i)) {
      while (i < s.size() && s[i] != C('\n')) ++i;
      continue;
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

template <class C>
std::string nur_az09(const std::basic_string<C>& s) {
  std::string out;
  out.reserve(s.size());
  for (C c : s)
    if ((c >= C('a') && c <= C('z')) || (c >= C('0') && c <= C('9')))
      out.push_back(static_cast<char>(c));
  return out;
}

template <class C>
std::string norm_schritte(const std::basic_string<C>& klein, bool mit_schnitt) {
  std::basic_string<C> t = ohne_klammern(klein);
  if (mit_schnitt) t = schneide(t);
  return nur_az09(t);
}

std::string norm_titel(std::string_view s, bool mit_schnitt) {
  if (ist_ascii(s)) return norm_schritte(ascii_klein_kopie(s), mit_schnitt);
  return norm_schritte(klein_u32(s), mit_schnitt);
}

constexpr std::string_view GEDANKENSTRICH = " \xE2\x80\x94 ";  // blank, U+2014, blank

// ---- display clean-up ----------------------------------------------------

using U32 = std::u32string;

// Case-insensitive comparison of one character with an ASCII lower-case
// letter by Unicode simple case folding (so U+017F long s matches "s").
bool ci(char32_t c, char a) {
  return u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT) == static_cast<UChar32>(a);
}

bool ci_an(const U32& s, std::size_t i, std::string_view w) {
  if (s.size() < i || s.size() - i < w.size()) return false;
  for (std::size_t k = 0; k < w.size(); ++k)
    if (!ci(s[i + k], w[k])) return false;
  return true;
}

bool an(const U32& s, std::size_t i, std::string_view w) {
  if (s.size() < i || s.size() - i < w.size()) return false;
  for (std::size_t k = 0; k < w.size(); ++k)
    if (s[i + k] != static_cast<char32_t>(w[k])) return false;
  return true;
}

std::size_t ueber_leerraum(const U32& s, std::size_t i) {
  while (i < s.size() && ist_leerraum(s[i])) ++i;
  return i;
}

std::size_t bis_leerraum(const U32& s, std::size_t i) {
  while (i < s.size() && !ist_leerraum(s[i])) ++i;
  return i;
}

// Step 2: a download-site tail "|| ..." on the last line (a single final
// line feed does not count as a line of its own and stays).
U32 ohne_doppelstrich(const U32& s) {
  std::size_t ende = s.size();
  if (ende > 0 && s[ende - 1] == U'\n') --ende;
  std::size_t anfang = ende;
  while (anfang > 0 && s[anfang - 1] != U'\n') --anfang;
  for (std::size_t i = anfang; i + 1 < ende; ++i)
    if (s[i] == U'|' && s[i + 1] == U'|') return s.substr(0, i) + s.substr(ende);
  return s;
}

// Runs a left-to-right removal: `versuch(s, i)` returns the end of a piece
// that starts at i, or 0 when none starts there, plus how far the scan may
// jump on a miss (positions up to there are known to fail).
template <class F>
U32 entferne(const U32& s, F versuch) {
  U32 out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto [ende, weiter] = versuch(s, i);
    if (ende > i) {
      i = ende;
      continue;
    }
    if (weiter <= i) weiter = i + 1;
    out.append(s, i, weiter - i);
    i = weiter;
  }
  return out;
}

// Step 3: white space, then "www." at a word start, up to the next white space.
std::pair<std::size_t, std::size_t> www_am_wortanfang(const U32& s, std::size_t i) {
  const std::size_t j = ueber_leerraum(s, i);
  if (ci_an(s, j, "www.") && (j == 0 || !ist_wortzeichen(s[j - 1])))
    return {bis_leerraum(s, j + 4), 0};
  return {0, j};
}

// Step 4: "[", white space, "www." and everything up to the next "]" (line
// feeds included) and that "]".
std::pair<std::size_t, std::size_t> www_in_klammer(const U32& s, std::size_t i) {
  std::size_t j = i;
  if (s[j] == U'[') ++j;
  j = ueber_leerraum(s, j);
  if (!ci_an(s, j, "www.")) return {0, j};
  std::size_t e = j + 4;
  while (e < s.size() && s[e] != U']') ++e;
  if (e < s.size()) ++e;
  return {e, 0};
}

// Step 5: an http or https address up to the next white space.
std::pair<std::size_t, std::size_t> adresse(const U32& s, std::size_t i) {
  if (!ci_an(s, i, "http")) return {0, 0};
  std::size_t j = i + 4;
  if (j < s.size() && ci(s[j], 's') && an(s, j + 1, "://")) ++j;
  if (!an(s, j, "://")) return {0, 0};
  return {bis_leerraum(s, j + 3), 0};
}

// Step 6: a site ending (".com", ...) that ends a word, up to the next white
// space.
std::pair<std::size_t, std::size_t> endung(const U32& s, std::size_t i) {
  if (s[i] != U'.') return {0, 0};
  for (std::string_view e : {"com", "net", "org", "co", "de", "fr"}) {
    const std::size_t j = i + 1 + e.size();
    if (ci_an(s, i + 1, e) && (j == s.size() || !ist_wortzeichen(s[j])))
      return {bis_leerraum(s, j), 0};
  }
  return {0, 0};
}

bool dezimal(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

// Step 8: a year "(2007)", four decimal digits of any script.
std::pair<std::size_t, std::size_t> jahr(const U32& s, std::size_t i) {
  if (s[i] != U'(') return {0, 0};
  std::size_t j = ueber_leerraum(s, i + 1);
  for (int k = 0; k < 4; ++k, ++j)
    if (j >= s.size() || !dezimal(s[j])) return {0, 0};
  j = ueber_leerraum(s, j);
  if (j < s.size() && s[j] == U')') return {j + 1, 0};
  return {0, 0};
}

U32 ohne_fuehrende_striche(const U32& s) {
  std::size_t i = 0;
  while (i < s.size() && (ist_leerraum(s[i]) || s[i] == U'-' || s[i] == U'\u2013' || s[i] == U'_' ||
                          s[i] == U'.' || s[i] == U':'))
    ++i;
  return s.substr(i);
}

// Step 9: runs of two or more white-space characters become one blank (a
// single one stays as it is); both ends trimmed.
U32 leerraum_gefaltet(const U32& s) {
  U32 out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (ist_leerraum(s[i])) {
      const std::size_t j = ueber_leerraum(s, i);
      if (j - i >= 2)
        out.push_back(U' ');
      else
        out.push_back(s[i]);
      i = j;
    } else {
      out.push_back(s[i++]);
    }
  }
  std::size_t a = 0, b = out.size();
  while (a < b && ist_leerraum(out[a])) ++a;
  while (b > a && ist_leerraum(out[b - 1])) --b;
  return out.substr(a, b - a);
}

// ---- musical keys ----------------------------------------------------------

struct Tonart {
  std::string_view text;
  std::string_view code;
};

// Key text (lower case, no blanks, "min" shortened to "m", "maj" dropped) to
// Camelot code.
constexpr std::array<Tonart, 34> CAMELOT_TABELLE = {{
    {"abm", "1A"}, {"g#m", "1A"},  {"b", "1B"},    {"ebm", "2A"}, {"d#m", "2A"},  {"f#", "2B"},
    {"gb", "2B"},  {"bbm", "3A"},  {"a#m", "3A"},  {"db", "3B"},  {"c#", "3B"},   {"fm", "4A"},
    {"ab", "4B"},  {"g#", "4B"},   {"cm", "5A"},   {"eb", "5B"},  {"d#", "5B"},   {"gm", "6A"},
    {"bb", "6B"},  {"a#", "6B"},   {"dm", "7A"},   {"f", "7B"},   {"am", "8A"},   {"c", "8B"},
    {"em", "9A"},  {"g", "9B"},    {"bm", "10A"},  {"d", "10B"},  {"f#m", "11A"}, {"gbm", "11A"},
    {"a", "11B"},  {"c#m", "12A"}, {"dbm", "12A"}, {"e", "12B"},
}};

std::string ersetze_alle(std::string s, std::string_view von, std::string_view zu) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    const std::size_t p = s.find(von, i);
    if (p == std::string::npos) break;
    out.append(s, i, p - i);
    out.append(zu);
    i = p + von.size();
  }
  out.append(s, i, std::string::npos);
  return out;
}

}  // namespace

bool ist_wortzeichen(char32_t c) {
  if (c < 0x80) return ascii_wort(static_cast<unsigned char>(c));
  const auto u = static_cast<UChar32>(c);
  switch (u_charType(u)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return u_getNumericValue(u) != U_NO_NUMERIC_VALUE;
  }
}

std::string klein(std::string_view s) {
  if (ist_ascii(s)) return ascii_klein_kopie(s);
  return zu_utf8(klein_u32(s));
}

std::string norm_bibliothek(std::string_view s) { return norm_titel(s, true); }

std::string norm_anlass(std::string_view s) { return norm_titel(s, false); }

std::string norm_gedaechtnis(std::string_view s) {
  std::string out;
  if (ist_ascii(s)) {
    out.reserve(s.size());
    for (char c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (wort(c) && c != '_') out.push_back(c);
    }
    return out;
  }
  for (char32_t c : klein_u32(s))
    if (c != U'_' && ist_wortzeichen(c)) haenge_utf8_an(out, c);
  return out;
}

std::string nkey(std::string_view artist, std::string_view title) {
  return norm_bibliothek(artist) + "|" + norm_bibliothek(title);
}

std::string anlass_titelkey(std::string_view artist, std::string_view title) {
  return norm_anlass(artist) + "|" + norm_anlass(title);
}

std::string anzeige_key(std::string_view artist, std::string_view title) {
  std::string out;
  out.reserve(artist.size() + GEDANKENSTRICH.size() + title.size());
  out.append(artist);
  out.append(GEDANKENSTRICH);
  out.append(title);
  return out;
}

std::string titel_nk(std::string_view anzeige) {
  const std::size_t p = anzeige.find(GEDANKENSTRICH);
  if (p == std::string_view::npos) return nkey(anzeige, "");
  return nkey(anzeige.substr(0, p), anzeige.substr(p + GEDANKENSTRICH.size()));
}

std::string saeubere_anzeige(std::string_view s) {
  U32 t = ohne_doppelstrich(zu_u32(s));
  t = entferne(t, www_am_wortanfang);
  t = entferne(t, www_in_klammer);
  t = entferne(t, adresse);
  t = entferne(t, endung);
  t = ohne_fuehrende_striche(t);
  t = entferne(t, jahr);
  const U32 gefaltet = leerraum_gefaltet(t);
  // Only white space left: the text as it stood is shown rather than nothing.
  return zu_utf8(gefaltet.empty() ? t : gefaltet);
}

std::optional<std::string> camelot(std::optional<int> tonart_index) {
  if (!tonart_index) return std::nullopt;
  const int k = *tonart_index / 2;
  int nummer = ((7 * k + 8) % 12 + 12) % 12;
  if (nummer == 0) nummer = 12;
  return std::to_string(nummer) + (*tonart_index % 2 != 0 ? "A" : "B");
}

bool harmonisch(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // The number before the letter, as an int (a minus sign is read too).
  auto zahl = [](std::string_view c) {
    return ganze_zahl(c.substr(0, c.size() - 1), {.max_ziffern = BELIEBIG_VIELE,
                                                  .vorzeichen = Vorzeichen::minus,
                                                  .kleinste = std::numeric_limits<int>::min(),
                                                  .groesste = std::numeric_limits<int>::max()});
  };
  const auto za = zahl(a), zb = zahl(b);
  // A code that is not "number + letter" is no key at all, so never harmonic.
  if (!za || !zb) return false;
  const int na = static_cast<int>(*za), nb = static_cast<int>(*zb);
  const char la = a.back(), lb = b.back();
  if (na == nb && la != lb) return true;
  if (la == lb) {
    const int d = (na > nb ? na - nb : nb - na) % 12;
    if (d == 1 || d == 11) return true;
  }
  return false;
}

std::optional<int> tonart_index_aus_text(std::string_view tonart) {
  if (tonart.empty()) return std::nullopt;
  std::string t = klein(trim(tonart));
  std::string ohne_blank;
  for (char c : t)
    if (c != ' ') ohne_blank.push_back(c);
  t = ersetze_alle(ersetze_alle(std::move(ohne_blank), "min", "m"), "maj", "");
  for (const Tonart& e : CAMELOT_TABELLE) {
    if (e.text != t) continue;
    for (int tonart_index = 0; tonart_index < 24; ++tonart_index)
      if (camelot(tonart_index) == e.code) return tonart_index;
  }
  return std::nullopt;
}

}  // namespace kelvo::keys
