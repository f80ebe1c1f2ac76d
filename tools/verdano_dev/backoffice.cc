/*
 * Serves a development back office over HTTP, with its accounts, tokens and upload counts held in
 * memory. The command line is parsed into settings that the server object takes over; one POST and
 * one GET handler then pick the action from the query parameter "route". A login turns name and
 * password into a random token, and the remaining routes map that token back to a user index,
 * under which uploaded sessions are counted. Handlers run on the server's threads, so tokens,
 * accounts and the recording number are touched there only under one mutex, while the settings
 * stay unchanged after construction and are read without it.
 */
#include "verdano_dev/backoffice.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/json.h"

namespace fs = std::filesystem;

namespace kelvo::verdano_dev {
namespace {

// High nibble first, two digits per byte: 0x0f becomes "0f", so n bytes give 2n characters.
std::string hex(const unsigned char* p, std::size_t n) {
  static const char* ziffern = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += ziffern[p[i] >> 4];
    s += ziffern[p[i] & 15];
  }
  return s;
}

// Binary mode keeps the bytes exact, which the MD5 version and the archive download depend on. An
// empty file yields an empty string; none means that it could not be opened.
std::optional<std::string> lies(const std::string& pfad) {
  std::ifstream in(pfad, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void antworte(httplib::Response& res, const Json& j, int status = 200) {
  res.status = status;
  res.set_content(json_ascii(j), "application/json");
}

void fehler(httplib::Response& res, int status, const std::string& text) {
  antworte(res, Json{{"ok", false}, {"fehler", text}}, status);
}

}  // namespace

Benutzer benutzer_aus(std::string_view angabe) {
  auto erster = angabe.find(':');
  auto letzter = angabe.rfind(':');
  // Equal positions mean a single colon. With "anna:a:b:Anna B" the colons used are at 4 and 8,
  // which leaves "a:b" as password; a display name therefore cannot hold a colon.
  if (erster == std::string_view::npos || erster == letzter || erster == 0)
    throw std::invalid_argument("Benutzer als name:passwort:Anzeigename angeben");
  return Benutzer{std::string(angabe.substr(0, erster)),
                  std::string(angabe.substr(erster + 1, letzter - erster - 1)),
                  std::string(angabe.substr(letzter + 1))};
}

std::vector<Benutzer> lies_benutzer_datei(const std::string& pfad) {
  auto text = lies(pfad);
  if (!text) throw std::runtime_error("Benutzerdatei nicht lesbar: " + pfad);
  std::vector<Benutzer> out;
  std::istringstream zeilen(*text);
  std::string z;
  while (std::getline(zeilen, z)) {
    // Stripped before the empty test, so that a blank line with a Windows line ending is skipped
    // too.
    if (!z.empty() && z.back() == '\r') z.pop_back();
    if (z.empty() || z[0] == '#') continue;
    // A malformed line throws std::invalid_argument and rejects the whole file.
    out.push_back(benutzer_aus(z));
  }
  return out;
}

std::string zufalls_token() {
  unsigned char b[32];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("keine Zufallszahlen");
  return hex(b, sizeof b);
}

std::string md5_hex(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 fehlgeschlagen");
  return hex(d, n);
}

std::optional<std::string> neuestes_bundle(const std::string& ordner) {
  std::error_code ec;
  std::optional<std::pair<fs::file_time_type, std::string>> best;
  // With the error code, a folder that cannot be opened gives an empty iteration and so no result.
  for (const auto& e : fs::directory_iterator(ordner, ec)) {
    if (e.path().extension() != ".zip" || !e.is_regular_file(ec)) continue;
    auto t = e.last_write_time(ec);
    // A file that vanishes between listing and reading its time is passed over.
    if (ec) continue;
    std::pair<fs::file_time_type, std::string> k{t, e.path().string()};
    // Pairs compare by time first and by path second, which settles equal times.
    if (!best || k > *best) best = k;
  }
  if (!best) return std::nullopt;
  return best->second;
}

Backoffice::Backoffice(Einstellungen e) : e_(std::move(e)) {
  for (const auto& t : e_.tokens) tokens_[t] = 0;
}

// Takes m_ itself, so a caller must not hold it: std::mutex is not recursive.
std::optional<std::size_t> Backoffice::dj_von(const std::string& token) {
  std::lock_guard l(m_);
  auto it = tokens_.find(token);
  // A request without the header arrives here as an empty string, which is refused even if an
  // empty token was configured.
  if (token.empty() || it == tokens_.end()) return std::nullopt;
  return it->second;
}

void Backoffice::registriere(httplib::Server& s) {
  auto post = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string route = req.get_param_value("route");
    Json body;
    try {
      // Parsed before the route is looked at, so a broken body gets 400 even on an unknown route.
      body = Json::parse(req.body);
    } catch (const std::exception&) {
      return fehler(res, 400, "Anfrage ist kein JSON");
    }
    if (!body.is_object()) return fehler(res, 400, "Anfrage ist kein JSON-Objekt");

    if (route == "dj-anmelden") {
      // Missing or non-string fields become empty, and an empty name matches no user.
      auto text = [&](const char* k) {
        auto it = body.find(k);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      const std::string name = text("username"), passwort = text("password");
      for (std::size_t i = 0; i < e_.benutzer.size(); ++i) {
        const auto& b = e_.benutzer[i];
        if (b.name == name && b.passwort == passwort && !name.empty()) {
          std::string token = zufalls_token();
          {
            std::lock_guard l(m_);
            // Adds to the earlier tokens of this user, which stay valid until the process ends.
            tokens_[token] = i;
          }
          return antworte(res, Json{{"ok", true},
                                    {"token", token},
                                    {"name", b.anzeige},
                                    {"dj_id", static_cast<int>(i) + 1}});
        }
      }
      return fehler(res, 401, "Benutzername oder Passwort falsch.");
    }

    if (route == "dj-sessions/upload") {
      auto dj = dj_von(req.get_header_value("X-Upload-Token"));
      if (!dj) return fehler(res, 403, "Token ungueltig.");
      auto it = body.find("sessions");
      if (it == body.end() || !it->is_array()) return fehler(res, 400, "sessions fehlt");
      // Checks the entire list before anything is stored, so a 400 leaves the account untouched.
      // The counting loop below relies on it when it reads the keys without testing.
      for (const auto& ses : *it) {
        if (!ses.is_object() || !ses.contains("source") || !ses["source"].is_string() ||
            !ses.contains("source_uuid") || !ses["source_uuid"].is_string() ||
            !ses.contains("tracks") || !ses["tracks"].is_array())
          return fehler(res, 400, "Session ohne source, source_uuid oder tracks");
      }
      // Held to the end of the answer, so that recording numbers stay unique and the totals match
      // this upload.
      std::lock_guard l(m_);
      if (e_.mitschnitt) {
        std::ofstream aus(fs::path(*e_.mitschnitt) /
                              ("upload-" + std::to_string(++mitschnitt_nr_) + ".json"),
                          std::ios::binary);
        aus << req.body;
      }
      Konto& k = konten_[*dj];
      int neu = 0, schon = 0;
      std::size_t titel = 0;
      for (const auto& ses : *it) {
        // Only a new (source, source_uuid) pair counts, also within one upload. Two new sessions
        // with 3 and 5 tracks give neu 2, titel 8; sent again they give schon 2, titel 0, and the
        // totals stay at 2 and 8.
        if (k.sessions.emplace(ses["source"].get<std::string>(), ses["source_uuid"].get<std::string>()).second) {
          ++neu;
          titel += ses["tracks"].size();
        } else {
          ++schon;
        }
      }
      k.titel += titel;
      return antworte(res, Json{{"ok", true},
                                {"neu", neu},
                                {"schon", schon},
                                {"titel", titel},
                                {"stand", {{"sessions", k.sessions.size()}, {"titel", k.titel}}}});
    }
    fehler(res, 404, "unbekannte Route");
  };

  auto get = [this](const httplib::Request& req, httplib::Response& res) {
    const std::string route = req.get_param_value("route");
    if (route != "dj-sessions/collective" && route != "rirovizova-code" &&
        route != "kelvomusic-code")
      return fehler(res, 404, "unbekannte Route");
    if (!dj_von(req.get_header_value("X-Upload-Token"))) return fehler(res, 403, "Token ungueltig.");

    if (route == "dj-sessions/collective") {
      Json liste = Json::array();
      if (e_.gemeinsam) {
        auto text = lies(*e_.gemeinsam);
        if (!text) return fehler(res, 500, "gemeinsam-Datei nicht lesbar");
        try {
          Json j = Json::parse(*text);
          // Accepts either an object with the key or a bare array.
          if (j.is_object() && j.contains("uebergaenge")) liste = j["uebergaenge"];
          else if (j.is_array()) liste = j;
          else return fehler(res, 500, "gemeinsam-Datei ohne uebergaenge");
        } catch (const std::exception& e) {
          return fehler(res, 500, std::string("gemeinsam-Datei: ") + e.what());
        }
      }
      return antworte(res, Json{{"uebergaenge", liste}});
    }

    // No folder, no archive and an unreadable archive all leave bytes empty: the version query
    // then answers "" with status 200, the download 404.
    std::optional<std::string> pfad;
    if (e_.bundles) pfad = neuestes_bundle(*e_.bundles);
    std::optional<std::string> bytes;
    if (pfad) bytes = lies(*pfad);
    if (req.get_param_value("nur") == "version")
      return antworte(res, Json{{"version", bytes ? md5_hex(*bytes) : std::string()}});
    if (!bytes) return fehler(res, 404, "kein Bundle");
    res.status = 200;
    res.set_content(*bytes, "application/zip");
  };

  s.Post("/api/", post);
  s.Post("/api", post);
  s.Get("/api/", get);
  s.Get("/api", get);
}

int haupt(const std::vector<std::string>& args) {
  Einstellungen e;
  std::optional<int> port;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Moves the loop's own index, so the value is not parsed as an argument again, even if it
      // starts with "--".
      auto wert = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " braucht einen Wert");
        return args[++i];
      };
      const std::string& a = args[i];
      if (a == "--benutzer") e.benutzer.push_back(benutzer_aus(wert()));
      else if (a == "--benutzer-datei") {
        auto v = lies_benutzer_datei(wert());
        e.benutzer.insert(e.benutzer.end(), v.begin(), v.end());
      } else if (a == "--token") e.tokens.push_back(wert());
      else if (a == "--gemeinsam") e.gemeinsam = wert();
      else if (a == "--bundles") e.bundles = wert();
      else if (a == "--mitschnitt") e.mitschnitt = wert();
      else if (!port && !a.empty() && a.find_first_not_of("0123456789") == std::string::npos &&
               a.size() <= 5)
        port = std::stoi(a);
      else throw std::invalid_argument("unbekanntes Argument: " + a);
    }
    // The five-digit limit above keeps stoi in range but lets 70000 through, which is refused
    // here. A second number is already rejected as an unknown argument, because port is set.
    if (!port || *port > 65535) throw std::invalid_argument("Port fehlt");
  } catch (const std::exception& ex) {
    std::cerr << "verdano_dev: " << ex.what() << "\n"
              << "Aufruf: verdano_dev <port> [--benutzer name:passwort:Anzeigename]... "
                 "[--benutzer-datei datei] [--token t]... [--gemeinsam datei] "
                 "[--bundles ordner] [--mitschnitt ordner]"
              << std::endl;
    return 2;
  }

  // SIGINT and SIGTERM end the server through a waiting thread; the server's
  // own threads inherit the blocked mask.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  // Must precede every thread start; an unblocked signal would end the process by its default
  // action instead of reaching sigwait.
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);

  // Declared before the server and thus destroyed after it, as the registered handlers keep a
  // pointer to it.
  Backoffice bo(std::move(e));
  httplib::Server s;
  s.set_logger([](const httplib::Request&, const httplib::Response&) {});
  bo.registriere(s);
  // Holds the port really bound, which differs from the argument when that is 0; zero or less
  // means failure.
  int gebunden = *port;
  if (*port == 0) gebunden = s.bind_to_any_port("127.0.0.1");
  else if (!s.bind_to_port("127.0.0.1", *port)) gebunden = -1;
  if (gebunden <= 0) {
    std::cerr << "verdano_dev: Port " << *port << " nicht verfuegbar" << std::endl;
    return 1;
  }
  std::cout << "Verdano-Entwicklung auf http://127.0.0.1:" << gebunden << std::endl;
  std::thread warte([&] {
    int sig = 0;
    sigwait(&signale, &sig);
    s.stop();
  });
  // Detached because listening may also end without a signal, and a join would then wait in
  // sigwait.
  warte.detach();
  s.listen_after_bind();
  return 0;
}

}  // namespace kelvo::verdano_dev
