#include "service/server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "base/text.h"

namespace kelvo::service {
namespace {

// One thread per accepted connection. shutdown() waits until every request
// thread has ended, so the server can be destroyed safely.
class ThreadProVerbindung : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++aktiv_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> lock(mu_);
      if (--aktiv_ == 0) leer_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    leer_.wait(lock, [this] { return aktiv_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable leer_;
  int aktiv_ = 0;
};

std::string http_datum() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

void sende(httplib::Response& res, const Antwort& a) {
  res.status = a.status;
  res.set_header("Date", http_datum());
  res.set_header("Server", "KelvoBackend");
  res.set_content(a.body, a.typ + "; charset=utf-8");
}

bool nur_ziffern(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool host_erlaubt(const std::string& host, int port) {
  if (host.empty()) return true;  // HTTP/1.0 clients may omit it; browsers never do
  const std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p ||
         (port == 80 && (host == "127.0.0.1" || host == "localhost"));
}

bool herkunft_erlaubt(const std::string& origin, const std::string& sec_fetch_site, int port) {
  if (!origin.empty()) {
    const std::string p = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
  }
  if (!sec_fetch_site.empty()) return sec_fetch_site == "same-origin" || sec_fetch_site == "none";
  return true;
}

Server::Server(const Routen& routen, int port)
    : routen_(routen), port_(port), svr_(std::make_unique<httplib::Server>()) {
  auto& s = *svr_;
  s.new_task_queue = [] { return new ThreadProVerbindung; };
  s.set_keep_alive_max_count(1);
  s.set_logger([](const httplib::Request&, const httplib::Response&) {});
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "POST") {
      sende(res, Antwort::text(501, "Nicht unterstuetzte Methode"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!host_erlaubt(req.get_header_value("Host"), port_)) {
      sende(res, Antwort::fehler_json("Host nicht erlaubt.", 403));
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool schreibt = req.method == "POST" || Routen::veraendert_zustand(req.target);
    if (schreibt && !herkunft_erlaubt(req.get_header_value("Origin"),
                                      req.get_header_value("Sec-Fetch-Site"), port_)) {
      sende(res, Antwort::fehler_json("Anfrage von fremder Seite abgelehnt.", 403));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && req.has_header("Content-Length") &&
        !nur_ziffern(req.get_header_value("Content-Length"))) {
      sende(res, Antwort::fehler_json("Ungueltige Content-Length.", 400));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Anfrage a;
    a.methode = req.method;
    a.ziel = req.target;
    a.param = Parameter::aus_ziel(req.target);
    if (req.method == "POST") {
      std::string text = utf8_ohne_fehler(req.body);
      Json j = Json::parse(text, nullptr, false);
      a.body = (j.is_discarded() || text.empty()) ? Json::object() : std::move(j);
    }
    sende(res, routen_.beantworte(a));
  };
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string text = "unbekannter Fehler";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    std::cerr << "Anfrage fehlgeschlagen: " << text << std::endl;
    sende(res, Antwort::fehler_json(ohne_pfade(text), 500));
  });
}

Server::~Server() = default;

void Server::binde() {
  svr_->set_socket_options([](socket_t sock) {
    int an = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &an, sizeof an);
  });
  if (!svr_->bind_to_port("127.0.0.1", port_))
    throw std::runtime_error("Port 127.0.0.1:" + std::to_string(port_) +
                             " nicht verfuegbar: " + std::strerror(errno));
}

void Server::lausche() { svr_->listen_after_bind(); }

void Server::stoppe() { svr_->stop(); }

}  // namespace kelvo::service
