// The loopback server on a free port, in the process: its head parser and
// the limits a hostile or slow client meets.
#include "service/server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "tests/support/prozess.h"

namespace kelvo::service {
namespace {

TEST(LiesKopf, RequestLineAndFields) {
  int status = 0;
  auto k = lies_kopf(
      "GET /fuer?artist=A%20B HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Leer:\r\n"
      "Origin:   http://x  \r\nhost: zweiter",
      status);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->methode, "GET");
  EXPECT_EQ(k->ziel, "/fuer?artist=A%20B");
  EXPECT_EQ(k->feld("host"), "127.0.0.1:1");  // the first of a name
  EXPECT_EQ(k->feld("origin"), "http://x");
  EXPECT_TRUE(k->hat("x-leer"));
  EXPECT_FALSE(k->hat("cookie"));
  EXPECT_TRUE(lies_kopf("POST / HTTP/1.0\nContent-Length: 2", status));  // bare line feeds

  std::string viele = "GET / HTTP/1.1\r\n";
  for (std::size_t i = 0; i < MAX_KOPFZEILEN + 1; ++i) viele += "X: 1\r\n";
  const std::pair<std::string, int> schlecht[] = {
      {"", 400},
      {"GET", 400},
      {"GET /", 400},
      {"GET / HTTP/2", 400},
      {"GET x HTTP/1.1", 400},     // no origin-form target
      {"GET /a b HTTP/1.1", 400},  // a blank in the target
      {"G(T / HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\nOhne Doppelpunkt", 400},
      {"GET / HTTP/1.1\r\n: leer", 400},
      {"GET / HTTP/1.1\r\nA: 1\r\n gefaltet", 400},
      {"GET / HTTP/1.1\r\nA: \x01", 400},
      {"GET / HTTP/1.1\r\nA b: 1", 400},
      {viele, 431},
  };
  for (const auto& [text, erwartet] : schlecht) {
    status = 0;
    EXPECT_FALSE(lies_kopf(text, status)) << text;
    EXPECT_EQ(status, erwartet) << text;
  }
}

// Sends `text` as it stands on a fresh connection and returns the status of
// the answer (0 for none); with `fd_offen` it sends nothing and hands the
// idle connection to the caller.
int roh(int port, const std::string& text, int* fd_offen = nullptr) {
  const int s = testing::verbinde(port);
  if (s < 0) return -1;
  if (fd_offen) {  // an idle connection, kept for the caller
    *fd_offen = s;
    return 0;
  }
  ::send(s, text.data(), text.size(), MSG_NOSIGNAL);
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string antwort;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) antwort.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  if (antwort.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::atoi(antwort.c_str() + 9);
}

class ServerGrenzen : public ::testing::Test {
 protected:
  void starte(Grenzen g) {
    routen_.get("/status", [](const Anfrage&) { return Antwort::json(Json{{"ok", true}}); });
    routen_.post("/ordner/weg", [](const Anfrage& a) { return Antwort::json(a.body); });
    port_ = testing::freier_port();
    server_ = std::make_unique<Server>(routen_, port_, g);
    server_->binde();
    faden_ = std::thread([this] { server_->lausche(); });
  }
  void TearDown() override {
    if (!server_) return;
    server_->stoppe();
    faden_.join();  // also with connections still open: stoppe cuts them
    for (int fd : offen_) ::close(fd);
  }
  std::string kopf(const std::string& zeilen = "") {
    return "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + zeilen +
           "\r\n";
  }

  Routen routen_;
  int port_ = 0;
  std::unique_ptr<Server> server_;
  std::thread faden_;
  std::vector<int> offen_;
};

TEST_F(ServerGrenzen, HeadsBodiesAndSlowClients) {
  Grenzen g;
  g.kopf_bytes = 4096;
  g.koerper_bytes = 1000;
  g.frist = std::chrono::milliseconds(300);
  starte(g);
  std::string viele;
  for (int i = 0; i < 150; ++i) viele += "X-" + std::to_string(i) + ": 1\r\n";
  const std::string post =
      "POST /ordner/weg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::pair<std::string, int> faelle[] = {
      {kopf(), 200},
      {kopf(viele), 431},
      {kopf("X-Lang: " + std::string(5000, 'x') + "\r\n"), 431},
      {post + "Content-Length: 1001\r\n\r\n", 413},
      {post + "Content-Length: 7\r\n\r\n{\"a\":1}", 200},
      {post + "Content-Length: zwei\r\n\r\n", 400},
      {post + "Content-Length: 99999999999999999999\r\n\r\n", 400},
      {post + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {"PUT /status HTTP/1.1\r\n\r\n", 501},
      {"GARBAGE\r\n\r\n", 400},
      {"GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_), 408},  // head never ends
      {post + "Content-Length: 10\r\n\r\n{\"a\"", 408},                           // body never ends
  };
  for (const auto& [text, status] : faelle)
    EXPECT_EQ(roh(port_, text), status) << text.substr(0, 60);
}

TEST_F(ServerGrenzen, ConnectionsBeyondTheLimitAreTurnedAwayAtOnce) {
  Grenzen g;
  g.verbindungen = 3;
  starte(g);
  for (int i = 0; i < 3; ++i) {
    int fd = -1;
    ASSERT_EQ(roh(port_, "", &fd), 0);
    offen_.push_back(fd);
  }
  // Accepted in order: the three idle ones hold every place.
  EXPECT_EQ(roh(port_, kopf()), 503);
  for (int fd : offen_) ::close(fd);
  offen_.clear();
  // Their places come free as soon as the server sees them gone.
  int status = 0;
  for (int i = 0; i < 200 && status != 200; ++i) {
    status = roh(port_, kopf());
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 200);
  // Idle connections do not hold up the end of the server (TearDown).
  int fd = -1;
  roh(port_, "", &fd);
  offen_.push_back(fd);
}

}  // namespace
}  // namespace kelvo::service
