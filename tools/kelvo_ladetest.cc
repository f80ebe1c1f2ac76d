// kelvo_ladetest <library> <version> [haupt] — loads a service library in a
// process of its own and exits 0 when it reports the expected interface
// version (and, for the main service file, has all entry points). The
// self-update runs it on every library of a new bundle, so a library that
// crashes while loading takes down only this child.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) return 1;
  auto version = reinterpret_cast<int (*)()>(dlsym(h, "kelvo_backend_version"));
  if (!version || version() != std::atoi(argv[2])) return 1;
  if (argc == 4 && std::strcmp(argv[3], "haupt") == 0 &&
      (!dlsym(h, "kelvo_backend_starten") || !dlsym(h, "kelvo_backend_stoppen")))
    return 1;
  return 0;
}
