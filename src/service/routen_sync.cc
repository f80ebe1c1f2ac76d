// Routes /setup/status, /setup/login, /setup/setpfad, /setup/upload: the setup
// assistant's login, library paths and first upload; /setup: the setup page
// itself, also after setup was finished (a new login, other library paths);
// /buchungen/holen: the bookings fetch of the gig view. Each request works on
// a freshly loaded configuration, so it sees the file as it is now.
#include <filesystem>

#include "konfig/konfig.h"
#include "service/dienste.h"
#include "sync/buchungen.h"
#include "sync/client.h"
#include "sync/upload.h"

namespace kelvo::service {

void registriere_sync(Routen& r, Zustand& z) {
  r.get("/setup/status", [&z](const Anfrage&) {
    return Antwort::json(sync::cmd_status(z.umfeld, konfig::lade_conf(z.umfeld.conf)));
  });
  r.get("/setup", [&z](const Anfrage&) {
    auto html = lies_datei((std::filesystem::path(z.hier) / "sync.html").string());
    if (!html) return Antwort::text(404, "sync.html fehlt");
    return Antwort{200, std::move(*html), "text/html"};
  });
  r.post("/setup/login", [&z](const Anfrage& a) {
    return Antwort::json(sync::cmd_login(z.umfeld, konfig::lade_conf(z.umfeld.conf), a.body));
  });
  // The upload and a path set by hand may change which libraries are in use.
  r.post("/setup/upload", [&z](const Anfrage&) {
    Json j = sync::cmd_upload(z.umfeld, konfig::lade_conf(z.umfeld.conf));
    z.orte_neu();
    return Antwort::json(j);
  });
  r.post("/setup/setpfad", [&z](const Anfrage& a) {
    Json j = sync::cmd_setpfad(z.umfeld, a.body);
    z.orte_neu();
    return Antwort::json(j);
  });
  r.post("/buchungen/holen", [&z](const Anfrage&) {
    return Antwort::json(sync::cmd_buchungen(z.umfeld, konfig::lade_conf(z.umfeld.conf)));
  });
}

}  // namespace kelvo::service
