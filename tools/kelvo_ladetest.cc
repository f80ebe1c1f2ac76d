// kelvo_ladetest <library> <version> — loads a service library in a process
// of its own and exits 0 when it reports the expected interface version. The
// self-update runs it on every library of a new bundle, so a library that
// crashes while loading takes down only this child.
#include <dlfcn.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!h) return 1;
  auto version = reinterpret_cast<int (*)()>(dlsym(h, "kelvo_backend_version"));
  if (!version) return 1;
  return version() == std::atoi(argv[2]) ? 0 : 1;
}
