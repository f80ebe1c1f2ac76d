#include "service/parameter.h"

#include <cctype>
#include <charconv>

#include "base/text.h"

namespace kelvo::service {
namespace {

int hexwert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> teile(const std::string& s) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (true) {
    std::size_t k = s.find(',', a);
    std::string stueck = s.substr(a, k == std::string::npos ? std::string::npos : k - a);
    if (!stueck.empty()) out.push_back(std::move(stueck));
    if (k == std::string::npos) break;
    a = k + 1;
  }
  return out;
}

}  // namespace

std::string query_dekodiert(std::string_view s) {
  std::string roh;
  roh.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      roh.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hexwert(s[i + 1]) >= 0 &&
               hexwert(s[i + 2]) >= 0) {
      roh.push_back(static_cast<char>(hexwert(s[i + 1]) * 16 + hexwert(s[i + 2])));
      i += 2;
    } else {
      roh.push_back(c);
    }
  }
  return utf8_ersatz(roh);
}

Parameter Parameter::aus_ziel(std::string_view ziel) {
  Parameter p;
  std::size_t q = ziel.find('?');
  if (q == std::string_view::npos) return p;
  std::string_view rest = ziel.substr(q + 1);
  // A fragment never reaches the server, but cut it if a client sends one.
  if (auto h = rest.find('#'); h != std::string_view::npos) rest = rest.substr(0, h);
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view paar = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    std::size_t eq = paar.find('=');
    if (eq == std::string_view::npos) continue;  // no value: dropped like an empty one
    std::string name = query_dekodiert(paar.substr(0, eq));
    std::string wert = query_dekodiert(paar.substr(eq + 1));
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
  std::string s = trim(*w);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty() || (s[0] != '-' && !std::isdigit(static_cast<unsigned char>(s[0])))) return 0;
  long long v = 0;
  auto [ende, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ende != s.data() + s.size()) return 0;
  return v;
}

std::vector<std::string> Parameter::liste(const std::string& name) const {
  auto w = wert(name);
  if (!w) return {};
  return teile(*w);
}

}  // namespace kelvo::service
