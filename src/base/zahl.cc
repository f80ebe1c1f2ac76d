#include "base/zahl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvo {
namespace {

bool ist_ziffer(char c) { return c >= '0' && c <= '9'; }

bool ist_hexzeichen(char c) {
  return ist_ziffer(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' ||
         c == 'X' || c == 'p' || c == 'P';
}

}  // namespace

std::optional<std::int64_t> ganze_zahl(std::string_view text, const Ganzzahlform& form) {
  std::size_t i = 0;
  bool negativ = false;
  if (!text.empty() && form.vorzeichen != Vorzeichen::keins &&
      (text[0] == '-' || (text[0] == '+' && form.vorzeichen == Vorzeichen::beide))) {
    negativ = text[0] == '-';
    i = 1;
  }
  if (i == text.size() || text.size() - i > form.max_ziffern) return std::nullopt;
  // The magnitude up to 2^63, the magnitude of the smallest 64-bit value.
  constexpr std::uint64_t GRENZE = std::uint64_t{1} << 63;
  std::uint64_t betrag = 0;
  for (; i < text.size(); ++i) {
    if (!ist_ziffer(text[i])) return std::nullopt;
    const auto ziffer = static_cast<std::uint64_t>(text[i] - '0');
    if (betrag > (GRENZE - ziffer) / 10) return std::nullopt;
    betrag = betrag * 10 + ziffer;
  }
  std::int64_t wert = 0;
  if (!negativ) {
    if (betrag == GRENZE) return std::nullopt;
    wert = static_cast<std::int64_t>(betrag);
  } else {
    wert = betrag == GRENZE ? std::numeric_limits<std::int64_t>::min()
                            : -static_cast<std::int64_t>(betrag);
  }
  if (wert < form.kleinste || wert > form.groesste) return std::nullopt;
  return wert;
}

std::optional<double> kommazahl(std::string_view text, Kommaform form) {
  if (text.empty()) return std::nullopt;
  // The characters of the allowed spellings only: this also keeps out the
  // white space strtod would skip.
  for (char c : text) {
    const bool erlaubt = ist_ziffer(c) || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                         c == '-' || (form == Kommaform::auch_hex && ist_hexzeichen(c));
    if (!erlaubt) return std::nullopt;
  }
  const std::string t(text);
  char* ende = nullptr;
  const double wert = std::strtod(t.c_str(), &ende);
  if (ende != t.c_str() + t.size() || !std::isfinite(wert)) return std::nullopt;
  return wert;
}

double runde_dezimal(double x, int stellen) {
  // printf rounds the exact binary value correctly, exact ties to even;
  // reading the text back gives the double nearest that decimal. A text
  // longer than the buffer is cut.
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, "%.*f", stellen, x);
  return std::strtod(puffer, nullptr);
}

}  // namespace kelvo
