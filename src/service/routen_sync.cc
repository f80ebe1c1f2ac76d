// Routes /setup/status, /setup/login, /setup/setpfad, /setup/upload: the setup
// assistant's login, library paths and first upload. Each request works on a
// freshly loaded configuration, so it sees the file as it is now.
#include "service/dienste.h"
#include "sync/client.h"
#include "konfig/konfig.h"
#include "sync/upload.h"

namespace kelvo::service {

void registriere_sync(Routen& r, Zustand&) {
  r.get("/setup/status",
        [](const Anfrage&) { return Antwort::json(sync::cmd_status(konfig::lade_conf())); });
  r.post("/setup/login", [](const Anfrage& a) {
    return Antwort::json(sync::cmd_login(konfig::lade_conf(), a.body));
  });
  r.post("/setup/upload",
         [](const Anfrage&) { return Antwort::json(sync::cmd_upload(konfig::lade_conf())); });
  r.post("/setup/setpfad", [](const Anfrage& a) {
    return Antwort::json(sync::cmd_setpfad(a.body));
  });
}

}  // namespace kelvo::service
