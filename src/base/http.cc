/*
 * Runs blocking HTTP requests over libcurl, with a fresh handle for each call. http_get and
 * http_post differ only in the body pointer they give to anfrage, which returns any received
 * answer and throws only on transport failure. Callers that want status 400 and above as an
 * exception pass the answer through pruefe_status.
 */
#include "base/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kelvo {
namespace {

// libcurl may call this many times per answer; returning anything but the full byte count would
// abort the transfer.
std::size_t schreibe(char* ptr, std::size_t size, std::size_t n, void* userdata) {
  static_cast<std::string*>(userdata)->append(ptr, size * n);
  return size * n;
}

HttpAntwort anfrage(const std::string& url, const std::string* body, const Kopfzeilen& kopf,
                    double timeout_s) {
  // The global set-up must run once, before the first handle, also when several threads start
  // requests together.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) throw HttpVerbindungsfehler("curl_easy_init fehlgeschlagen");
  std::string antwort;
  curl_slist* liste = nullptr;
  // libcurl copies the string, so the temporary may go; the list itself must live until the
  // transfer ends, hence the guard.
  for (const auto& [k, v] : kopf) liste = curl_slist_append(liste, (k + ": " + v).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> liste_guard(liste,
                                                                          curl_slist_free_all);
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which is unsuitable with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Seconds to milliseconds: 2.5 becomes 2500. This limit covers the whole transfer, connecting
  // included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_s * 1000));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_s * 1000));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, schreibe);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &antwort);
  if (liste) curl_easy_setopt(c, CURLOPT_HTTPHEADER, liste);
  if (body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The body is not copied and must outlive the transfer; the explicit size lets it contain zero
    // bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  char fehler[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fehler);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string text = fehler[0] ? fehler : curl_easy_strerror(rc);
    throw HttpVerbindungsfehler(text);
  }
  HttpAntwort a;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  a.body = std::move(antwort);
  return a;
}

}  // namespace

HttpAntwort http_get(const std::string& url, const Kopfzeilen& kopf, double timeout_s) {
  return anfrage(url, nullptr, kopf, timeout_s);
}

HttpAntwort http_post(const std::string& url, const std::string& body, const Kopfzeilen& kopf,
                      double timeout_s) {
  return anfrage(url, &body, kopf, timeout_s);
}

HttpAntwort pruefe_status(HttpAntwort a) {
  if (a.status >= 400) throw HttpStatusfehler(a.status, std::move(a.body));
  return a;
}

// With "/" in `sicher`, "a b/ä" in UTF-8 becomes "a%20b/%C3%A4". Bytes from 0x80 up are encoded
// even if `sicher` contains them.
std::string prozent_kodiert(std::string_view s, std::string_view sicher) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    bool frei = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                b == '-' || b == '.' || b == '_' || b == '~' ||
                (b < 0x80 && sicher.find(ch) != std::string_view::npos);
    if (frei) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

}  // namespace kelvo
