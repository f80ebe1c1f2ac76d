/*
 * Derives folder locations by joining path text, with the platform passed in as a value, and picks
 * the place of the delivered files by looking at the file system. lieferorte() feeds
 * programmordner() into lieferorte_fuer(), so the layout rule itself works on any folder given to
 * it.
 */
#include "base/plattform.h"

#include <unistd.h>

#include <filesystem>

#include "base/umgebung.h"

namespace kelvo {

Plattform diese_plattform() {
#if defined(__APPLE__)
  return Plattform::mac;
#elif defined(_WIN32)
  return Plattform::windows;
#else
  return Plattform::andere;
#endif
}

std::string pfad_verbinden(Plattform p, const std::string& a, const std::string& b) {
  const char sep = p == Plattform::windows ? '\\' : '/';
  // Without this an empty first piece would turn the relative `b` into a path from the root.
  if (a.empty()) return b;
  // Windows takes both slashes as separators: "C:/" and "x" give "C:/x", with no backslash added.
  if (a.back() == sep || (p == Plattform::windows && a.back() == '/')) return a + b;
  return a + sep + b;
}

std::string datenordner_fuer(Plattform p, const std::string& home, const std::string& appdata) {
  switch (p) {
    case Plattform::mac:
      return pfad_verbinden(
          p, pfad_verbinden(p, pfad_verbinden(p, home, "Library"), "Application Support"),
          "RirovIzova");
    case Plattform::windows:
      return pfad_verbinden(p, appdata.empty() ? home : appdata, "RirovIzova");
    case Plattform::andere:
      return pfad_verbinden(p, pfad_verbinden(p, home, ".config"), "rirovizova");
  }
  return {};
}

std::string programmordner() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Where the link cannot be read, the working directory stands in for the program's folder.
  if (ec) return std::filesystem::current_path().string();
  return p.parent_path().string();
}

Lieferorte lieferorte_fuer(const std::string& programmordner) {
  namespace fs = std::filesystem;
  const fs::path ordner = programmordner;
  std::error_code ec;
  const fs::path beiliegend = ordner / "resources";
  // parent_path() only cuts the last piece of the text: "/usr/bin" leads to
  // "/usr/share/kelvo-dovar", but "/usr/bin/" with a trailing slash would lead to
  // "/usr/bin/share/kelvo-dovar".
  const fs::path geteilt = ordner.parent_path() / "share" / "kelvo-dovar";
  if (!fs::is_directory(beiliegend, ec) && fs::is_directory(geteilt, ec))
    return {geteilt.string(), (ordner.parent_path() / "lib" / "kelvo-dovar").string()};
  return {beiliegend.string(), ordner.string()};
}

Lieferorte lieferorte() { return lieferorte_fuer(programmordner()); }

}  // namespace kelvo
