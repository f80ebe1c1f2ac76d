/*
 * Copies environment values into strings, so that a result does not depend on later changes to the
 * environment, and finds the home folder.
 */
#include "base/umgebung.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kelvo {

std::optional<std::string> umgebung(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> umgebung_gesetzt(const char* name) {
  auto v = umgebung(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::string heimordner() {
  // An empty HOME counts as unset; then the entry of the real user id decides, and "/" is the last
  // resort.
  if (auto h = umgebung_gesetzt("HOME")) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace kelvo
