// A small development back office that speaks the five routes the program
// calls under "/api/?route=...", for tests, the demo and the self-update
// tests. Real HTTP on 127.0.0.1; all state in memory.
//
//   dj-anmelden              POST {username, password} -> {ok, token, name, dj_id};
//                            401 {ok false, fehler} for unknown users or a wrong password
//   dj-sessions/upload       POST {sessions: [...]} with X-Upload-Token -> {ok, neu, schon,
//                            titel, stand {sessions, titel}}; sessions kept per DJ and
//                            (source, source_uuid), repeats refused; 403 for an unknown token,
//                            400 for a body of the wrong shape
//   dj-sessions/collective   GET with X-Upload-Token -> {uebergaenge: [...]} from the
//                            --gemeinsam file (read at every request), else an empty list
//   rirovizova-code, kelvomusic-code
//                            GET with X-Upload-Token: with nur=version {version: MD5 of the
//                            newest *.zip in the --bundles folder, or ""}; without it the
//                            archive's bytes (404 when there is none)
//
// Tokens are 32 random bytes as hexadecimal and never printed.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace httplib {
class Server;
}

namespace kelvo::verdano_dev {

struct Benutzer {
  std::string name, passwort, anzeige;
};

// "name:passwort:Anzeigename": the name up to the first ":", the display name
// after the last one, the password in between (it may hold ":"). Raises
// std::invalid_argument without two colons or with an empty name.
Benutzer benutzer_aus(std::string_view angabe);

// One user per line in the form above; empty lines and lines starting with
// "#" are skipped. Raises std::runtime_error when the file cannot be read.
std::vector<Benutzer> lies_benutzer_datei(const std::string& pfad);

struct Einstellungen {
  std::vector<Benutzer> benutzer;
  // Tokens accepted from the start for the first user (tests that write the
  // token straight into a configuration file).
  std::vector<std::string> tokens;
  std::optional<std::string> gemeinsam;   // JSON file of the shared transitions
  std::optional<std::string> bundles;     // folder of logic bundle archives
  std::optional<std::string> mitschnitt;  // folder that receives each upload body
};

// 32 random bytes from the operating system as 64 hexadecimal digits.
std::string zufalls_token();
// The MD5 digest of bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);
// The most recently modified "*.zip" directly in `ordner` (equal times: the
// greater name), or none.
std::optional<std::string> neuestes_bundle(const std::string& ordner);

class Backoffice {
 public:
  explicit Backoffice(Einstellungen e);
  // Registers the routes on a server. The Backoffice must outlive it.
  void registriere(httplib::Server& s);

 private:
  struct Konto {
    std::size_t titel = 0;
    std::set<std::pair<std::string, std::string>> sessions;  // (source, source_uuid)
  };
  // The user index of a token, or none.
  std::optional<std::size_t> dj_von(const std::string& token);

  Einstellungen e_;
  std::mutex m_;
  std::map<std::string, std::size_t> tokens_;  // token -> user index
  std::map<std::size_t, Konto> konten_;
  int mitschnitt_nr_ = 0;
};

// The program: verdano_dev <port> [--benutzer name:passwort:Anzeige]...
// [--benutzer-datei datei] [--token t]... [--gemeinsam datei]
// [--bundles ordner] [--mitschnitt ordner]. Port 0 takes any free port.
// Prints "Verdano-Entwicklung auf http://127.0.0.1:<port>" first and serves
// until SIGTERM or SIGINT. Returns the exit code.
int haupt(const std::vector<std::string>& args);

}  // namespace kelvo::verdano_dev
