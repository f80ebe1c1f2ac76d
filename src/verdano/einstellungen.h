// The back office's settings, resolved once at start: the configuration file
// (VERDANO_CONF or --conf, lines "VERDANO_NAME=value" as systemd's
// EnvironmentFile reads them), then the environment (VERDANO_NAME), then the
// command line (--name value). Later sources win.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "verdano/sicherheit.h"

namespace kelvo::verdano {

struct Einstellungen {
  // SQLite file, or a PostgreSQL URI "postgresql://…".
  std::string datenbank = "verdano.sqlite";
  std::string adresse = "127.0.0.1";
  int port = 8780;
  int threads = 8;         // request workers
  int warteschlange = 64;  // accepted connections waiting for a worker
  std::size_t max_body = 64u << 20;
  int max_sessions = 20000;     // per upload
  int max_titel = 5000;         // per session
  std::size_t max_text = 1000;  // bytes of one text field
  int lese_timeout_s = 30;
  int pool = 8;                 // PostgreSQL connections per process
  int warte_ms = 10000;         // wait for a connection or SQLite's lock
  int mindest_djs = 3;          // collective: a transition made by at least K DJs
  int hoechstens = 20000;       // collective: the N most frequent
  std::string code_schluessel;  // Ed25519 public key of the bundles (hex)
  std::string tls_zertifikat, tls_schluessel;
  PasswortKosten passwort;
  int versuche = 5;                 // failed logins per minute, per account and per address
  std::vector<std::string> proxys;  // reverse proxies whose X-Forwarded-For counts
  bool zugriffslog = true;
  // The pages: the address customers' links begin with (empty: the address
  // the DJ's browser used), the time zone of the bookings' dates (empty: the
  // system's), the hours a login in the browser lasts.
  std::string oeffentliche_url;
  std::string zeitzone;
  int sitzung_stunden = 12;
};

// One setting: its name (option "--name", variable VERDANO_NAME), its
// meaning, and how a text sets it.
struct Einstellung {
  const char* name;
  const char* bedeutung;
  std::function<void(Einstellungen&, const std::string&)> setze;
  std::function<std::string(const Einstellungen&)> zeige;
};
const std::vector<Einstellung>& alle_einstellungen();

// Resolves the settings; the options it recognises are removed from `args`
// (what is left are command words and their arguments). Raises
// std::invalid_argument for an unknown option, a missing or malformed value,
// or an unreadable configuration file.
Einstellungen lies_einstellungen(
    std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& umgebung);

// The database setting for messages: a password in a URI replaced by "***".
std::string ohne_passwort(const std::string& datenbank);

}  // namespace kelvo::verdano
