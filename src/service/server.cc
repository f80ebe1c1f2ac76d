/*
 * A small HTTP server on the loopback address that serves one request per connection. binde opens
 * the listening socket and the wake-up pipe, then lausche accepts connections and gives each its
 * own detached thread, where bediene reads the head and body, checks them and passes the request
 * to the routes. The set of open descriptors, guarded by one mutex, ties the threads together: it
 * limits the connections, lets stoppe interrupt them and tells lausche when the last has ended.
 * Call binde before lausche; stoppe may come from another thread.
 */
#include "service/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "base/meldung.h"
#include "base/text.h"

namespace kelvo::service {
namespace {

using Uhr = std::chrono::steady_clock;

// Uses gmtime_r with a local buffer, because several connection threads may format a date at once.
std::string http_datum() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// A status not listed here still gets a valid status line, with the neutral word "Status".
const char* grund(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Writes all of `daten` (the socket has a send time-out); false when the
// client went away.
bool schreibe_alles(int fd, std::string_view daten) {
  while (!daten.empty()) {
    // send may take only a part, so the loop goes on with the rest. MSG_NOSIGNAL turns a closed
    // connection into an error return; without it SIGPIPE could end the whole process.
    const ssize_t n = ::send(fd, daten.data(), daten.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    daten.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Content-Length counts the bytes of the body, not its characters. "Connection: close" matches
// bediene, which closes the descriptor after one answer. A failed write is ignored, as nobody is
// left to tell.
void sende(int fd, const Antwort& a) {
  std::string text = "HTTP/1.1 " + std::to_string(a.status) + " " + grund(a.status) + "\r\n";
  text += "Content-Type: " + a.typ + "; charset=utf-8\r\n";
  text += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
  text += "Date: " + http_datum() + "\r\n";
  text += "Server: KelvoBackend\r\nConnection: close\r\n\r\n";
  text += a.body;
  schreibe_alles(fd, text);
}

// Refuses the empty text, signs and blanks, so that the number conversion in bediene cannot meet a
// text without digits.
bool nur_ziffern(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The characters HTTP allows in a method or field name; blanks, colons and control characters are
// not among them.
bool ist_token_zeichen(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view ohne_rand(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Milliseconds left until `ende`, at least 0.
int rest_ms(Uhr::time_point ende) {
  // The cast cuts off fractions, so less than one millisecond left counts as 0 and lies_weiter
  // treats the deadline as reached.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(ms);
}

// Reads what the client sends next, waiting until `ende` at most. The number
// of bytes appended; 0 at the end of the stream or at the deadline (then
// `frist_um` is set), -1 for an error.
ssize_t lies_weiter(int fd, std::string& puffer, Uhr::time_point ende, bool& frist_um) {
  // The time left is worked out anew in every round, so interrupted or empty waits do not extend
  // the deadline.
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ms = rest_ms(ende);
    if (ms == 0) {
      frist_um = true;
      return 0;
    }
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) continue;  // the deadline is checked above
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // The socket can turn out empty although poll reported it readable; that is a reason to wait
    // again, not an error.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n > 0) puffer.append(buf, static_cast<std::size_t>(n));
    return n;
  }
}

}  // namespace

bool host_erlaubt(const std::string& host, int port) {
  if (host.empty()) return true;  // HTTP/1.0 clients may omit it; browsers never do
  const std::string p = ":" + std::to_string(port);
  // Browsers leave out the port when it is 80, so the bare names pass only there: with port 8765,
  // "localhost:8765" is accepted and "localhost" is not.
  return host == "127.0.0.1" + p || host == "localhost" + p ||
         (port == 80 && (host == "127.0.0.1" || host == "localhost"));
}

// Origin decides alone when it is present; Sec-Fetch-Site is looked at only without it. A request
// with neither passes, so that simple clients outside a browser can use the service.
bool herkunft_erlaubt(const std::string& origin, const std::string& sec_fetch_site, int port) {
  if (!origin.empty()) {
    const std::string p = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
  }
  if (!sec_fetch_site.empty()) return sec_fetch_site == "same-origin" || sec_fetch_site == "none";
  return true;
}

// Names are compared as stored, and lies_kopf stores them in lower case, so ask for "host", not
// "Host". The first of several equal fields wins. A missing field and an empty one both give "",
// which is why hat exists.
std::string Kopf::feld(std::string_view name) const {
  for (const auto& [n, w] : felder)
    if (n == name) return w;
  return "";
}

bool Kopf::hat(std::string_view name) const {
  for (const auto& f : felder)
    if (f.first == name) return true;
  return false;
}

// Takes the head without its closing empty line. `status` has a meaning only when nothing is
// returned: 431 for too many lines, 400 for every other fault.
std::optional<Kopf> lies_kopf(std::string_view text, int& status) {
  status = 400;
  Kopf k;
  std::size_t zeilen = 0;
  bool erste = true;
  while (!text.empty()) {
    std::size_t ende = text.find('\n');
    std::string_view zeile = text.substr(0, ende);
    // The last line has no line feed; find then gives npos, the line takes all that is left and
    // the loop ends.
    text = ende == std::string_view::npos ? std::string_view() : text.substr(ende + 1);
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    // The extra one is the request line, which does not count as a header field.
    if (++zeilen > MAX_KOPFZEILEN + 1) {
      status = 431;
      return std::nullopt;
    }
    if (erste) {
      // METHOD SP target SP HTTP/1.x
      erste = false;
      const std::size_t a = zeile.find(' ');
      if (a == std::string_view::npos || a == 0) return std::nullopt;
      // For "GET /suche?q=ab HTTP/1.1" the blanks are at 3 and 15, so the target is the 11
      // characters from 4 on. A further blank would land in the version and fail the comparison
      // below.
      const std::size_t b = zeile.find(' ', a + 1);
      if (b == std::string_view::npos || b == a + 1) return std::nullopt;
      const std::string_view methode = zeile.substr(0, a), ziel = zeile.substr(a + 1, b - a - 1),
                             version = zeile.substr(b + 1);
      for (char c : methode)
        if (!ist_token_zeichen(c)) return std::nullopt;
      if (ziel.front() != '/') return std::nullopt;
      // The loop variable is unsigned so that bytes from 0x80 up do not count as negative and get
      // refused as control characters.
      for (unsigned char c : ziel)
        if (c <= ' ' || c == 0x7f) return std::nullopt;
      if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
      k.methode = methode;
      k.ziel = ziel;
      continue;
    }
    if (zeile.empty()) return std::nullopt;  // the head ends before, never inside
    // No folded lines: a field continued on the next line is refused.
    if (zeile.front() == ' ' || zeile.front() == '\t') return std::nullopt;
    const std::size_t doppel = zeile.find(':');
    if (doppel == std::string_view::npos || doppel == 0) return std::nullopt;
    const std::string_view name = zeile.substr(0, doppel);
    // This also refuses a blank between the name and the colon, as in "Host : x".
    for (char c : name)
      if (!ist_token_zeichen(c)) return std::nullopt;
    const std::string_view wert = ohne_rand(zeile.substr(doppel + 1));
    for (unsigned char c : wert)
      if ((c < ' ' && c != '\t') || c == 0x7f) return std::nullopt;
    k.felder.emplace_back(ascii_klein(name), std::string(wert));
  }
  // An empty head never reached the request line.
  if (erste) return std::nullopt;
  return k;
}

Server::Server(const Routen& routen, int port, Grenzen grenzen)
    : routen_(routen), port_(port), grenzen_(grenzen) {}

// Only interrupts the connections and does not wait for them. Their threads use this object, so
// lausche, which does wait, must have returned before.
Server::~Server() {
  stoppe();
  if (lausch_fd_ >= 0) ::close(lausch_fd_);
  for (int fd : weck_)
    if (fd >= 0) ::close(fd);
}

void Server::binde() {
  // strftime reads the time zone on its first call; that is done here, not
  // by the first request.
  ::tzset();
  // Non-blocking, so that stoppe cannot hang in its write even if the pipe is full.
  if (::pipe2(weck_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  lausch_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lausch_fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Lets a restarted service bind the port while old connections of the previous run still linger
  // in the system.
  int an = 1;
  ::setsockopt(lausch_fd_, SOL_SOCKET, SO_REUSEADDR, &an, sizeof an);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  // Binds to loopback only, so other machines cannot connect.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(lausch_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(lausch_fd_, 128) != 0) {
    // Kept aside because close may overwrite errno before the message is built.
    const int fehler = errno;
    ::close(lausch_fd_);
    lausch_fd_ = -1;
    throw std::runtime_error("Port 127.0.0.1:" + std::to_string(port_) +
                             " nicht verfuegbar: " + std::strerror(fehler));
  }
}

void Server::lausche() {
  // The second entry is the read end of the wake-up pipe; without it the endless poll would not
  // notice stoppe until the next client connects.
  pollfd p[2] = {{lausch_fd_, POLLIN, 0}, {weck_[0], POLLIN, 0}};
  while (!gestoppt_ && lausch_fd_ >= 0) {
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno != EINTR) break;
    if (gestoppt_) break;
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(lausch_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the connections in flight a moment.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // Splits the milliseconds into seconds and microseconds: 2500 ms become 2 s and 500000 µs. The
    // limit holds for each blocking send.
    timeval tv{static_cast<time_t>(grenzen_.frist.count() / 1000),
               static_cast<suseconds_t>(grenzen_.frist.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    {
      std::lock_guard<std::mutex> l(mu_);
      if (offen_.size() >= grenzen_.verbindungen) {
        sende(fd, Antwort::fehler_json("Zu viele Anfragen gleichzeitig.", 503));
        ::close(fd);
        continue;
      }
      // Entered before the thread starts, so that stoppe can reach the connection and the final
      // wait counts it from the beginning.
      offen_.insert(fd);
    }
    try {
      std::thread([this, fd] { bediene(fd); }).detach();
    } catch (const std::exception&) {
      // No thread could be started, so bediene will not clean up; the entry must go here or the
      // wait at the end would never finish.
      std::lock_guard<std::mutex> l(mu_);
      offen_.erase(fd);
      ::close(fd);
    }
  }
  // The detached threads still use this object, so the method returns only when the last one has
  // removed its entry.
  std::unique_lock<std::mutex> l(mu_);
  leer_.wait(l, [this] { return offen_.empty(); });
}

void Server::stoppe() {
  // Set before the pipe is written, so that the woken loop already sees it.
  gestoppt_ = true;
  if (weck_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(weck_[1], &b, 1);
  }
  // shutdown makes the waiting reads return, while closing stays with bediene. Because bediene
  // removes and closes under the same lock, no descriptor number already reused for something else
  // is hit here.
  std::lock_guard<std::mutex> l(mu_);
  for (int fd : offen_) ::shutdown(fd, SHUT_RDWR);
}

void Server::bediene(int fd) {
  // One deadline covers head and body together, so a client that sends byte by byte gains no extra
  // time.
  const auto ende = Uhr::now() + grenzen_.frist;
  // Every early exit returns from this lambda, so sending and cleaning up happen in one place
  // below. Status 0 stands for "send nothing", used when the client has gone.
  auto antwort = [&]() -> Antwort {
    // The head, up to its empty line.
    std::string puffer;
    // `trenner` is the length of the separator found, 4 or 2, needed later to find where the body
    // starts.
    std::size_t kopf_ende = std::string::npos, trenner = 0;
    bool frist_um = false;
    while (true) {
      if (auto p = puffer.find("\r\n\r\n"); p != std::string::npos) {
        kopf_ende = p;
        trenner = 4;
      } else if (auto q = puffer.find("\n\n"); q != std::string::npos) {
        kopf_ende = q;
        trenner = 2;
      }
      if (kopf_ende != std::string::npos) break;
      if (puffer.size() > grenzen_.kopf_bytes)
        return Antwort::fehler_json("Anfragekopf zu gross.", 431);
      const ssize_t n = lies_weiter(fd, puffer, ende, frist_um);
      // Tested before `n`, because the deadline and the end of the stream both return 0.
      if (frist_um) return Antwort::fehler_json("Anfrage zu langsam.", 408);
      if (n <= 0) return Antwort{0, "", ""};  // gone without a request
    }
    // Checked again because the last read can bring the end of the head together with more bytes
    // than the limit allows.
    if (kopf_ende > grenzen_.kopf_bytes) return Antwort::fehler_json("Anfragekopf zu gross.", 431);
    int status = 400;
    std::optional<Kopf> k = lies_kopf(std::string_view(puffer).substr(0, kopf_ende), status);
    if (!k)
      return Antwort::fehler_json(status == 431 ? "Zu viele Kopfzeilen." : "Ungueltige Anfrage.",
                                  status);
    if (k->methode != "GET" && k->methode != "POST")
      return Antwort::text(501, "Nicht unterstuetzte Methode");
    if (!host_erlaubt(k->feld("host"), port_))
      return Antwort::fehler_json("Host nicht erlaubt.", 403);
    // Some GET routes change state as well, so the method alone does not decide whether the origin
    // is checked.
    const bool schreibt = k->methode == "POST" || Routen::veraendert_zustand(k->ziel);
    if (schreibt && !herkunft_erlaubt(k->feld("origin"), k->feld("sec-fetch-site"), port_))
      return Antwort::fehler_json("Anfrage von fremder Seite abgelehnt.", 403);
    if (k->hat("transfer-encoding"))
      return Antwort::fehler_json("Transfer-Encoding wird nicht unterstuetzt.", 501);
    std::size_t laenge = 0;
    if (k->hat("content-length")) {
      const std::string l = k->feld("content-length");
      // Twelve digits always fit the conversion below, so it cannot overflow.
      if (!nur_ziffern(l) || l.size() > 12)
        return Antwort::fehler_json("Ungueltige Content-Length.", 400);
      laenge = std::stoull(l);
    }
    if (laenge > grenzen_.koerper_bytes)
      return Antwort::fehler_json("Anfragekoerper zu gross.", 413);
    if (laenge > 0 && ascii_klein(k->feld("expect")) == "100-continue")
      schreibe_alles(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    // The first bytes of the body often arrive in the same read as the head.
    std::string koerper = puffer.substr(kopf_ende + trenner);
    while (koerper.size() < laenge) {
      const ssize_t n = lies_weiter(fd, koerper, ende, frist_um);
      if (frist_um) return Antwort::fehler_json("Anfrage zu langsam.", 408);
      if (n <= 0) return Antwort{0, "", ""};
    }
    // Drops whatever was sent beyond the announced length; without Content-Length the body is
    // empty.
    koerper.resize(laenge);

    Anfrage a;
    a.methode = k->methode;
    a.ziel = k->ziel;
    a.param = Parameter::aus_ziel(k->ziel);
    if (a.methode == "POST") {
      std::string text = utf8_ohne_fehler(koerper);
      // Parses without exceptions: broken JSON becomes an empty object. Valid JSON of another
      // type, such as an array, is passed on, and the POST guard of the routes answers it.
      Json j = Json::parse(text, nullptr, false);
      a.body = (j.is_discarded() || text.empty()) ? Json::object() : std::move(j);
    }
    return routen_.beantworte(a);
  };
  Antwort a;
  try {
    a = antwort();
  } catch (const std::exception& e) {
    melde("Anfrage fehlgeschlagen", e.what());
    a = Antwort::fehler_json(ohne_pfade(e.what()), 500);
  } catch (...) {
    a = Antwort::fehler_json("unbekannter Fehler", 500);
  }
  if (a.status != 0) sende(fd, a);
  {
    // Removing and closing share one lock: if the descriptor were closed first, a new connection
    // could get the same number and lose its entry here. Notifying under the lock also keeps
    // lausche from returning before this thread is done with the members.
    std::lock_guard<std::mutex> l(mu_);
    offen_.erase(fd);
    ::close(fd);
    if (offen_.empty()) leer_.notify_all();
  }
}

}  // namespace kelvo::service
