// Test support: stand-ins for the service library inside logic bundles.
// BUNDLE_ART selects the behaviour: 1 = healthy, 2 = wrong interface version,
// 3 = crashes while loading.
#include <cstdlib>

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
