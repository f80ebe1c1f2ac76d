/*
 * Splits the query part of a request target into decoded names and values and reads typed values
 * back out. aus_ziel does the splitting into pairs and the decoding once; the readers go through
 * wert on the stored map, so to them an empty parameter looks the same as an absent one. Lists are
 * split at commas only when asked for, after decoding, so a comma sent as %2C separates pieces
 * too.
 */
#include "service/parameter.h"

#include "base/text.h"
#include "base/zahl.h"

namespace kelvo::service {
namespace {

std::vector<std::string> teile(const std::string& s) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (true) {
    std::size_t k = s.find(',', a);
    std::string stueck = s.substr(a, k == std::string::npos ? std::string::npos : k - a);
    if (!stueck.empty()) out.push_back(std::move(stueck));
    if (k == std::string::npos) break;
    // After a trailing comma this equals s.size(), where substr still gives an empty piece instead
    // of throwing.
    a = k + 1;
  }
  return out;
}

}  // namespace

std::string query_dekodiert(std::string_view s) { return utf8_ersatz(prozent_dekodiert(s, true)); }

Parameter Parameter::aus_ziel(std::string_view ziel) {
  Parameter p;
  std::size_t q = ziel.find('?');
  if (q == std::string_view::npos) return p;
  std::string_view rest = ziel.substr(q + 1);
  // A fragment never reaches the server, but cut it if a client sends one.
  if (auto h = rest.find('#'); h != std::string_view::npos) rest = rest.substr(0, h);
  while (!rest.empty()) {
    // Pairs are cut before decoding, so an escaped separator stays in the value: "q=a%26b" gives q
    // the text "a&b".
    std::size_t amp = rest.find('&');
    std::string_view paar = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    std::size_t eq = paar.find('=');
    if (eq == std::string_view::npos) continue;  // no value: dropped like an empty one
    std::string name = query_dekodiert(paar.substr(0, eq));
    std::string wert = query_dekodiert(paar.substr(eq + 1));
    // Skipped before the emplace, so an empty value does not take the name: "a=&a=x" gives "x".
    if (wert.empty()) continue;
    p.werte_.emplace(std::move(name), std::move(wert));  // first value wins
  }
  return p;
}

std::optional<std::string> Parameter::wert(const std::string& name) const {
  auto it = werte_.find(name);
  if (it == werte_.end()) return std::nullopt;
  return it->second;
}

std::string Parameter::text(const std::string& name) const { return wert(name).value_or(""); }

std::optional<std::vector<std::string>> Parameter::genre_wahl(const std::string& name) const {
  auto w = wert(name);
  if (!w) return std::nullopt;
  std::vector<std::string> out;
  for (auto& s : teile(*w))
    if (s != "auto") out.push_back(std::move(s));
  if (out.empty()) return std::nullopt;
  return out;
}

long long Parameter::id(const std::string& name) const {
  auto w = wert(name);
  if (!w) return 0;
  const std::string s = trim(*w);
  // One "+" may come first, even before a minus sign ("+-5" is -5).
  std::string_view z = s;
  if (!z.empty() && z[0] == '+') z.remove_prefix(1);
  return ganze_zahl(z, {.max_ziffern = BELIEBIG_VIELE, .vorzeichen = Vorzeichen::minus})
      .value_or(0);
}

std::vector<std::string> Parameter::liste(const std::string& name) const {
  auto w = wert(name);
  if (!w) return {};
  return teile(*w);
}

}  // namespace kelvo::service
