// Test support: stand-ins for the service library inside logic bundles.
// BUNDLE_ART selects the behaviour: 1 = healthy, 2 = wrong interface version,
// 3 = crashes while loading, 4 = loads fine but dies when the service starts
// (before its port is bound).
#include <cstdlib>
#include <thread>

#if BUNDLE_ART == 3
namespace {
struct Absturz {
  Absturz() { std::abort(); }
} absturz;
}  // namespace
#endif

extern "C" __attribute__((visibility("default"))) int kelvo_backend_version(void) {
#if BUNDLE_ART == 2
  return 2;
#else
  return 1;
#endif
}

extern "C" __attribute__((visibility("default"))) int kelvo_backend_starten(int, int, const char*,
                                                                            char*, int) {
#if BUNDLE_ART == 4
  std::abort();
#else
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
#endif
}

extern "C" __attribute__((visibility("default"))) void kelvo_backend_stoppen(void) {}
