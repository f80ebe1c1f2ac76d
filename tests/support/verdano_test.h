// Test support: the real back office `verdano serve` as a child process on
// 127.0.0.1 with a fresh SQLite database in a temporary folder. Accounts
// are created and bundles published with the operator commands, as an
// operator would; the tests then speak to it over HTTP like the app does.
// Password hashes use the cheapest Argon2id cost, so logins stay fast.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/prozess.h"

namespace kelvo::testing {

struct VerdanoKonto {
  std::string name, passwort, anzeige;  // the password needs 8 characters
};

struct VerdanoStart {
  // Created in this order before the start, so the first has dj_id 1.
  std::vector<VerdanoKonto> konten;
  // Further settings for the server and every command: "--name", "wert", ...
  std::vector<std::string> einstellungen;
  // Public key (hex) the bundles are checked against; empty: the built-in one.
  std::string code_schluessel;
  // Signed archives published before the start, oldest first.
  std::vector<std::string> bundles;
};

// What an operator command printed and its exit code.
struct VerdanoAusgang {
  int code = -1;
  std::string aus, fehler;
};

// One operator command of `verdano` run to its end, `eingabe` on standard
// input; VERDANO_ settings of the caller's environment do not apply.
VerdanoAusgang verdano_befehl(const std::vector<std::string>& args,
                              const std::string& eingabe = "");

class Verdano {
 public:
  // Creates the database, the accounts and the bundles, then starts the
  // server on a free port and waits for its start line. Raises
  // std::runtime_error with the program's output when a step fails.
  explicit Verdano(const VerdanoStart& s = {});
  Verdano(const Verdano&) = delete;
  Verdano& operator=(const Verdano&) = delete;

  int port() const { return port_; }
  const std::string& url() const { return url_; }  // "http://127.0.0.1:PORT"
  const std::string& datenbank() const { return datenbank_; }
  Prozess& prozess() { return *p_; }

  // An operator command on the same database with the same settings;
  // `eingabe` on standard input. Runs while the server runs, too.
  VerdanoAusgang befehl(const std::vector<std::string>& args,
                        const std::string& eingabe = "") const;
  // `dj-anlegen` with the password on standard input; raises on failure.
  void konto_anlegen(const VerdanoKonto& k) const;
  // `bundle-veroeffentlichen`; the version (MD5 of the archive), raises
  // when the back office refuses the archive.
  std::string bundle_veroeffentlichen(const std::string& archiv) const;

  // The routes as the app calls them; each raises unless the answer is 200.
  // A fresh token for name and password.
  std::string anmelden(const std::string& name, const std::string& passwort) const;
  // An upload of `sessions` (a list); the back office's answer.
  Json hochladen(const std::string& token, const Json& sessions) const;
  // The collective transitions the back office gives the DJ of `token`.
  Json gemeinsam(const std::string& token) const;

 private:
  TempOrdner ordner_;
  std::string datenbank_;
  std::vector<std::string> einstellungen_;
  std::unique_ptr<Prozess> p_;
  int port_ = 0;
  std::string url_;
};

}  // namespace kelvo::testing
