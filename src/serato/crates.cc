/*
 * Finds crate files and turns them into member paths and readable names. crate_dateien lists the
 * files; crate_pfade loads one and passes its bytes to crate_pfade_aus, which walks the nested
 * chunks and decodes each path with serato_str. artist_titel_aus_pfad and crate_name work on path
 * text alone and share the two helpers for cutting off folder and extension.
 */
#include "serato/crates.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "base/datei.h"
#include "base/text.h"
#include "serato/chunks.h"

namespace kelvo::serato {
namespace {

namespace fs = std::filesystem;

std::string_view dateiname(std::string_view pfad) {
  // Serato on Windows may store either separator.
  auto p = pfad.find_last_of("/\\");
  return p == std::string_view::npos ? pfad : pfad.substr(p + 1);
}

// The name without its extension: the part from the last dot on, where dots
// at the very start of the name do not begin an extension (".mp3" stays).
std::string_view ohne_endung(std::string_view name) {
  std::size_t start = 0;
  while (start < name.size() && name[start] == '.') ++start;
  // For ".mp3" the last dot is at 0 and `start` is 1, so the name stays whole.
  auto p = name.rfind('.');
  if (p == std::string_view::npos || p < start) return name;
  return name.substr(0, p);
}

}  // namespace

std::vector<std::string> crate_dateien(const std::string& ordner) {
  std::vector<std::string> crates;
  std::error_code ec;
  if (!fs::is_directory(ordner, ec)) return crates;
  fs::recursive_directory_iterator it(ordner, fs::directory_options::skip_permission_denied, ec);
  // An error while advancing ends the walk; the crates found up to then are still returned.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string n = it->path().filename().string();
    // The size check comes first because the subtraction would wrap around for names shorter than
    // six bytes.
    if (n.size() >= 6 && ascii_klein(n.substr(n.size() - 6)) == ".crate" && !it->is_directory(ec))
      crates.push_back(it->path().string());
  }
  std::sort(crates.begin(), crates.end());
  return crates;
}

std::string serato_str(Bytes b) {
  auto s = utf16be_strikt(b);
  if (!s) return {};
  while (!s->empty() && s->back() == '\0') s->pop_back();
  return *s;
}

// A path that does not decode stays in the list as an empty text, so entries still match the
// "ptrk" chunks one to one.
std::vector<std::string> crate_pfade_aus(Bytes crate) {
  std::vector<std::string> pfade;
  for (const auto& aussen : chunks(crate)) {
    if (aussen.tag != "otrk") continue;
    for (const auto& innen : chunks(aussen.body))
      if (innen.tag == "ptrk") pfade.push_back(serato_str(innen.body));
  }
  return pfade;
}

std::vector<std::string> crate_pfade(const std::string& pfad) {
  std::optional<std::string> bytes = lies_datei_ganz(pfad);
  if (!bytes) return {};
  return crate_pfade_aus(*bytes);
}

std::pair<std::string, std::string> artist_titel_aus_pfad(std::string_view pfad) {
  std::string_view rest = ohne_endung(dateiname(pfad));
  // A leading track number: digits, then at least one blank, dot, underscore
  // or hyphen.
  std::size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  if (i > 0) {
    std::size_t j = i;
    while (j < rest.size() &&
           (rest[j] == ' ' || rest[j] == '.' || rest[j] == '_' || rest[j] == '-'))
      ++j;
    // Digits go only with a separator behind them: "2Pac" stays, "1999 - Prince - 1999" becomes
    // "Prince - 1999".
    if (j > i) rest.remove_prefix(j);
  }
  auto p = rest.find(" - ");
  if (p == std::string_view::npos) return {"", trim(rest)};
  return {trim(rest.substr(0, p)), trim(rest.substr(p + 3))};
}

std::string crate_name(std::string_view pfad) {
  std::string_view roh = ohne_endung(dateiname(pfad));
  std::string name;
  for (std::size_t i = 0; i < roh.size(); ++i) {
    // Pairs are taken from the left, so "100%%%" gives "100 / %".
    if (roh.compare(i, 2, "%%") == 0) {
      name += " / ";
      ++i;
    } else {
      name += roh[i];
    }
  }
  return name;
}

}  // namespace kelvo::serato
