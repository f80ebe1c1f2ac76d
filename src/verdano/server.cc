#include "verdano/server.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "base/bundle.h"
#include "base/zeit.h"
#include "verdano/sicherheit.h"
#include "verdano/web.h"

namespace kelvo::verdano {
namespace {

const char* const ANMELDUNG_FALSCH = "Benutzername oder Passwort falsch.";
const char* const DATENBANK_WEG = "Datenbank nicht erreichbar.";

void antworte(httplib::Response& res, const Json& j, int status = 200) {
  res.status = status;
  res.set_content(json_ascii(j), "application/json");
}

void fehler(httplib::Response& res, int status, const std::string& text) {
  antworte(res, Json{{"ok", false}, {"fehler", text}}, status);
}

// A bounded pool of request workers: at most `threads` requests run, at most
// `plaetze` accepted connections wait; when they are taken, the accepting
// thread waits too and further clients wait in the kernel's backlog.
class Warteschlange : public httplib::TaskQueue {
 public:
  Warteschlange(int threads, int plaetze) : plaetze_(static_cast<std::size_t>(plaetze)) {
    for (int i = 0; i < threads; ++i) arbeiter_.emplace_back([this] { arbeite(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock l(m_);
    platz_.wait(l, [&] { return aufgaben_.size() < plaetze_ || ende_; });
    aufgaben_.push_back(std::move(fn));
    l.unlock();
    da_.notify_one();
  }
  // Lets every accepted request finish, then ends the workers.
  void shutdown() override {
    {
      std::lock_guard l(m_);
      ende_ = true;
    }
    da_.notify_all();
    platz_.notify_all();
    for (auto& t : arbeiter_) t.join();
  }

 private:
  void arbeite() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock l(m_);
        da_.wait(l, [&] { return !aufgaben_.empty() || ende_; });
        if (aufgaben_.empty()) return;
        fn = std::move(aufgaben_.front());
        aufgaben_.pop_front();
      }
      platz_.notify_one();
      fn();
    }
  }
  std::size_t plaetze_;
  std::mutex m_;
  std::condition_variable da_, platz_;
  std::deque<std::function<void()>> aufgaben_;
  std::vector<std::thread> arbeiter_;
  bool ende_ = false;
};

// Log lines begin with the time in UTC.
std::string zeitstempel() { return utc_text(jetzt_mikros()); }

// Checks of one field; each returns the reason or nothing.
std::optional<std::string> text_feld(const Json& o, const char* name, bool pflicht,
                                     bool leer_erlaubt, std::size_t max,
                                     std::optional<std::string>& ziel) {
  auto it = o.find(name);
  if (it == o.end() || it->is_null()) {
    if (pflicht) return std::string(name) + " fehlt";
    ziel.reset();
    return std::nullopt;
  }
  if (!it->is_string()) return std::string(name) + " ist kein Text";
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > max)
    return std::string(name) + " ist laenger als " + std::to_string(max) + " Bytes";
  if (s.empty() && !leer_erlaubt) return std::string(name) + " ist leer";
  // A NUL character ("\u0000") is no text for either database.
  if (s.find('\0') != std::string::npos) return std::string(name) + " enthaelt ein NUL-Zeichen";
  ziel = s;
  return std::nullopt;
}

}  // namespace

Sekunden jetzt_utc() { return jetzt_mikros() / 1000000; }

// The client's address: the peer, or for a trusted reverse proxy the last
// address it added to X-Forwarded-For.
std::string client_adresse(const httplib::Request& req, const Einstellungen& e) {
  for (const auto& p : e.proxys) {
    if (p != req.remote_addr) continue;
    const std::string kette = req.get_header_value("X-Forwarded-For");
    const auto komma = kette.rfind(',');
    std::string letzte = komma == std::string::npos ? kette : kette.substr(komma + 1);
    while (!letzte.empty() && letzte.front() == ' ') letzte.erase(letzte.begin());
    while (!letzte.empty() && letzte.back() == ' ') letzte.pop_back();
    if (!letzte.empty()) return letzte;
  }
  return req.remote_addr;
}

std::variant<Anmeldedaten, Ablehnung> pruefe_anmeldung(Speicher& sp, const Einstellungen& e,
                                                       const std::string& name,
                                                       const std::string& passwort,
                                                       const std::string& adresse, Sekunden jetzt) {
  const std::vector<std::string> schluessel = {"konto:" + name, "adresse:" + adresse};
  for (const auto& k : schluessel)
    if (sp.fehlversuche(k, jetzt - 60) >= e.versuche) return Ablehnung{429, ANMELDUNG_FALSCH};
  const auto d = !name.empty() ? sp.anmeldedaten(name) : std::nullopt;
  // Unknown names are checked against a stand-in hash, so the answer takes
  // as long as for a known one.
  const bool passt = passwort_passt(d ? d->hash : blind_hash(e.passwort), passwort);
  if (!d || !passt || d->gesperrt) {
    sp.fehlversuch(schluessel, jetzt, jetzt - 3600);
    return Ablehnung{401, ANMELDUNG_FALSCH};
  }
  return *d;
}

std::variant<std::vector<Sitzung>, Ablehnung> lies_upload(const Json& body,
                                                          const Einstellungen& e) {
  if (!body.is_object()) return Ablehnung{400, "Anfrage ist kein JSON-Objekt"};
  auto it = body.find("sessions");
  if (it == body.end() || !it->is_array())
    return Ablehnung{400, "sessions fehlt oder ist keine Liste"};
  if (it->size() > static_cast<std::size_t>(e.max_sessions))
    return Ablehnung{413,
                     "mehr als " + std::to_string(e.max_sessions) + " Sessions in einem Upload"};
  std::vector<Sitzung> out;
  out.reserve(it->size());
  std::size_t nr = 0;
  for (const auto& s : *it) {
    ++nr;
    auto ab = [&](const std::string& grund) {
      return Ablehnung{400, "Session " + std::to_string(nr) + ": " + grund};
    };
    if (!s.is_object()) return ab("kein Objekt");
    Sitzung z;
    std::optional<std::string> t;
    if (auto g = text_feld(s, "source", true, false, e.max_text, t)) return ab(*g);
    z.source = *t;
    if (auto g = text_feld(s, "source_uuid", true, false, e.max_text, t)) return ab(*g);
    z.source_uuid = *t;
    if (auto g = text_feld(s, "started_at", false, true, 64, z.started_at)) return ab(*g);
    if (auto g = text_feld(s, "ended_at", false, true, 64, z.ended_at)) return ab(*g);
    auto tracks = s.find("tracks");
    if (tracks == s.end() || !tracks->is_array()) return ab("tracks fehlt oder ist keine Liste");
    if (tracks->empty()) return ab("keine Titel");
    if (tracks->size() > static_cast<std::size_t>(e.max_titel))
      return Ablehnung{413, "Session " + std::to_string(nr) + ": mehr als " +
                                std::to_string(e.max_titel) + " Titel"};
    std::set<std::int64_t> positionen;
    std::size_t tnr = 0;
    for (const auto& tr : *tracks) {
      ++tnr;
      auto tab = [&](const std::string& grund) {
        return ab("Titel " + std::to_string(tnr) + ": " + grund);
      };
      if (!tr.is_object()) return tab("kein Objekt");
      Titel x;
      auto pos = tr.find("position");
      if (pos == tr.end() || !pos->is_number_integer())
        return tab("position fehlt oder ist keine ganze Zahl");
      x.position = pos->is_number_unsigned() && pos->get<std::uint64_t>() > INT64_MAX
                       ? INT64_MAX
                       : pos->get<std::int64_t>();
      if (!positionen.insert(x.position).second) return tab("position doppelt");
      if (auto g = text_feld(tr, "played_at", false, true, 64, x.played_at)) return tab(*g);
      std::optional<std::string> artist;
      if (auto g = text_feld(tr, "artist", false, true, e.max_text, artist)) return tab(*g);
      x.artist = artist.value_or("");
      if (auto g = text_feld(tr, "title", true, false, e.max_text, t)) return tab(*g);
      x.title = *t;
      if (auto b = tr.find("bpm"); b != tr.end() && !b->is_null()) {
        if (!b->is_number() || !std::isfinite(b->get<double>()) || b->get<double>() < 0 ||
            b->get<double>() > 1000)
          return tab("bpm ist keine Zahl von 0 bis 1000");
        x.bpm = b->get<double>();
      }
      if (auto g = text_feld(tr, "tonart", false, true, 8, x.tonart)) return tab(*g);
      if (auto en = tr.find("energie"); en != tr.end() && !en->is_null()) {
        if (!en->is_number_integer() || en->get<std::int64_t>() < 0 ||
            en->get<std::int64_t>() > 100)
          return tab("energie ist keine ganze Zahl von 0 bis 100");
        x.energie = en->get<std::int64_t>();
      }
      z.titel.push_back(std::move(x));
    }
    out.push_back(std::move(z));
  }
  return out;
}

Routen::Routen(Speicher& speicher, const Einstellungen& e, std::function<Sekunden()> uhr)
    : sp_(speicher), e_(e), uhr_(std::move(uhr)), buchungen_(speicher) {}

void Routen::registriere(httplib::Server& s) {
  s.set_payload_max_length(e_.max_body);
  s.set_read_timeout(e_.lese_timeout_s, 0);
  s.set_write_timeout(e_.lese_timeout_s, 0);
  s.set_keep_alive_timeout(2);
  s.set_keep_alive_max_count(100);
  s.new_task_queue = [this] { return new Warteschlange(e_.threads, e_.warteschlange); };

  // One line per request: time, client, method, path with the route, status,
  // bytes and milliseconds. Never a header, a body or another query value.
  static thread_local std::chrono::steady_clock::time_point beginn;
  s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    beginn = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (e_.zugriffslog) {
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - beginn)
                          .count();
      std::string route = req.get_param_value("route");
      if (route.size() > 64) route.resize(64);
      for (char& c : route)
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7f) c = '?';
      std::string zeile = zeitstempel() + " " + client_adresse(req, e_) + " " + req.method + " " +
                          (req.path.size() > 64 ? req.path.substr(0, 64) : req.path) +
                          (route.empty() ? "" : "?route=" + route) + " " +
                          std::to_string(res.status) + " " + std::to_string(res.body.size()) + " " +
                          std::to_string(ms) + "ms\n";
      std::cerr << zeile << std::flush;
    });
  }
  // Status answers that httplib produces itself (413, 400 for a broken
  // request, 404) carry the same JSON shape as every other refusal.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* text = res.status == 413   ? "Anfrage zu gross"
                       : res.status == 404 ? "unbekannte Route"
                                           : "Anfrage fehlerhaft";
    fehler(res, res.status, text);
  });
  s.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
          std::rethrow_exception(ep);
        } catch (const SpeicherWeg& e) {
          std::cerr << zeitstempel() << " Datenbank: " << e.what() << std::endl;
          fehler(res, 503, DATENBANK_WEG);
        } catch (const std::exception& e) {
          std::cerr << zeitstempel() << " Fehler: " << e.what() << std::endl;
          fehler(res, 500, "interner Fehler");
        } catch (...) {
          fehler(res, 500, "interner Fehler");
        }
      });

  auto dj_von = [this](const httplib::Request& req) -> std::optional<std::int64_t> {
    const std::string token = req.get_header_value("X-Upload-Token");
    if (token.empty() || token.size() > 256) return std::nullopt;
    return sp_.dj_zum_token(token_digest(token), uhr_());
  };

  auto post = [this, dj_von](const httplib::Request& req, httplib::Response& res) {
    const std::string route = req.get_param_value("route");
    if (route != "dj-anmelden" && route != "dj-sessions/upload")
      return fehler(res, 404, "unbekannte Route");
    Json body;
    try {
      body = Json::parse(req.body);
    } catch (const std::exception&) {
      return fehler(res, 400, "Anfrage ist kein gueltiges JSON (UTF-8)");
    }
    if (!body.is_object()) return fehler(res, 400, "Anfrage ist kein JSON-Objekt");

    if (route == "dj-anmelden") {
      std::optional<std::string> name, passwort;
      if (auto g = text_feld(body, "username", false, true, e_.max_text, name))
        return fehler(res, 400, *g);
      if (auto g = text_feld(body, "password", false, true, e_.max_text, passwort))
        return fehler(res, 400, *g);
      auto d = pruefe_anmeldung(sp_, e_, name.value_or(""), passwort.value_or(""),
                                client_adresse(req, e_), uhr_());
      if (auto* ab = std::get_if<Ablehnung>(&d)) return fehler(res, ab->status, ab->fehler);
      const Sekunden jetzt = uhr_();
      const auto& konto = std::get<Anmeldedaten>(d);
      const std::string token = neues_token();
      sp_.token_anlegen(konto.id, token_digest(token), jetzt);
      return antworte(
          res, Json{{"ok", true}, {"token", token}, {"name", konto.anzeige}, {"dj_id", konto.id}});
    }

    auto dj = dj_von(req);
    if (!dj) return fehler(res, 403, "Token ungueltig.");
    auto sitzungen = lies_upload(body, e_);
    if (auto* ab = std::get_if<Ablehnung>(&sitzungen)) return fehler(res, ab->status, ab->fehler);
    const UploadStand u = sp_.hochladen(*dj, std::get<std::vector<Sitzung>>(sitzungen), uhr_());
    // New sessions find the booking of their evening.
    if (u.neu > 0) buchungen_.verknuepfe(*dj);
    antworte(res, Json{{"ok", true},
                       {"neu", u.neu},
                       {"schon", u.schon},
                       {"titel", u.titel},
                       {"stand", {{"sessions", u.sessions}, {"titel", u.titel_gesamt}}}});
  };

  auto get = [this, dj_von](const httplib::Request& req, httplib::Response& res) {
    const std::string route = req.get_param_value("route");
    if (route != "dj-sessions/collective" && route != "rirovizova-code" &&
        route != "kelvomusic-code" && route != "dj-buchungen")
      return fehler(res, 404, "unbekannte Route");
    const auto dj = dj_von(req);
    if (!dj) return fehler(res, 403, "Token ungueltig.");
    if (route == "dj-buchungen") return antworte(res, buchungen_.fuer_app(*dj));
    if (route == "dj-sessions/collective") {
      Json liste = Json::array();
      for (auto& u : sp_.gemeinsam(e_.mindest_djs, e_.hoechstens))
        liste.push_back(Json{{"von", std::move(u.von)}, {"nach", std::move(u.nach)}, {"n", u.n}});
      return antworte(res, Json{{"uebergaenge", std::move(liste)}});
    }
    if (req.get_param_value("nur") == "version")
      return antworte(res, Json{{"version", sp_.bundle_version().value_or("")}});
    auto daten = sp_.bundle_daten();
    if (!daten) return fehler(res, 404, "kein Bundle");
    res.status = 200;
    res.set_content(std::move(*daten), "application/zip");
  };

  s.Post("/api/", post);
  s.Post("/api", post);
  s.Get("/api/", get);
  s.Get("/api", get);
  registriere_seiten(s, sp_, buchungen_, e_, uhr_);
  s.Get("/gesund", [this](const httplib::Request&, httplib::Response& res) {
    if (sp_.erreichbar()) return antworte(res, Json{{"ok", true}, {"datenbank", sp_.art()}});
    fehler(res, 503, DATENBANK_WEG);
  });
}

int serve(const Einstellungen& e, Speicher& speicher) {
  // SIGINT and SIGTERM end the server through a waiting thread; the server's
  // own threads inherit the blocked mask.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> s;
  const bool tls = !e.tls_zertifikat.empty();
  if (tls) {
    auto ssl =
        std::make_unique<httplib::SSLServer>(e.tls_zertifikat.c_str(), e.tls_schluessel.c_str());
    if (!ssl->is_valid()) {
      std::cerr << "verdano: TLS-Zertifikat oder -Schluessel nicht lesbar" << std::endl;
      return 1;
    }
    s = std::move(ssl);
  } else {
    s = std::make_unique<httplib::Server>();
  }
  Routen routen(speicher, e);
  routen.registriere(*s);
  int port = e.port;
  if (port == 0)
    port = s->bind_to_any_port(e.adresse);
  else if (!s->bind_to_port(e.adresse, port))
    port = -1;
  if (port <= 0) {
    std::cerr << "verdano: " << e.adresse << ":" << e.port << " nicht verfuegbar" << std::endl;
    return 1;
  }
  const bool v6 = e.adresse.find(':') != std::string::npos;
  std::cout << "Verdano auf " << (tls ? "https" : "http") << "://" << (v6 ? "[" : "") << e.adresse
            << (v6 ? "]" : "") << ":" << port << " (" << speicher.art() << ")" << std::endl;
  std::thread warte([&] {
    int sig = 0;
    sigwait(&signale, &sig);
    s->stop();
  });
  warte.detach();
  s->listen_after_bind();
  std::cerr << zeitstempel() << " verdano beendet" << std::endl;
  return 0;
}

}  // namespace kelvo::verdano
