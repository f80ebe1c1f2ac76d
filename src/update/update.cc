#include "update/update.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/bundle.h"
#include "base/http.h"
#include "base/json.h"
#include "base/meldung.h"
#include "base/plattform.h"
#include "base/signatur.h"
#include "base/text.h"
#include "base/umgebung.h"
#include "konfig/konfig.h"

extern char** environ;

namespace fs = std::filesystem;

namespace kelvo::update {
using bundle::ed25519_pruefen;
using bundle::entpacke;
using bundle::manifest_gueltig;
using bundle::md5_hex;
using bundle::sha256_hex;
namespace {

// The interface version the host expects of a service library.
constexpr int SCHNITTSTELLE = 1;

std::optional<std::string> lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The configuration as the file holds it (no sections added); empty when
// missing. Raises when the file does not parse.
konfig::Konfig lies_conf(const std::string& pfad) {
  auto text = lies(pfad);
  return text ? konfig::lies_konfig(*text, pfad) : konfig::Konfig{};
}

void entferne(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Runs the test loader on one library; true when it exits 0 within 20 s.
bool laedt_im_kind(const std::string& ladetest, const std::string& bibliothek, bool haupt) {
  std::vector<std::string> args{ladetest, bibliothek, std::to_string(SCHNITTSTELLE)};
  if (haupt) args.push_back("haupt");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, ladetest.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  const auto frist = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (true) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return false;
    if (std::chrono::steady_clock::now() > frist) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string endung() {
#if defined(__APPLE__)
  return ".dylib";
#elif defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

}  // namespace

std::string hauptdatei_name() { return "kelvo_backend" + endung(); }

UpdateOrte UpdateOrte::aus(const konfig::Einstellungen& e) {
  UpdateOrte o;
  o.datenordner = e.datenordner;
  o.conf = e.conf;
  o.standard_url = e.verdano_url;
  o.schluessel = e.code_schluessel.value_or(bundle::EINGEBAUTER_SCHLUESSEL);
  o.ladetest = (fs::path(lieferorte().module) / "kelvo_ladetest").string();
  return o;
}

void marke_weg(const std::string& datenordner) {
  std::error_code ec;
  fs::remove(fs::path(datenordner) / "code.pruefe", ec);
}

void verwirf_code(const UpdateOrte& orte) {
  const fs::path daten = orte.datenordner;
  entferne(daten / "code");
  std::error_code ec;
  fs::remove(daten / "code.pruefe", ec);
  try {
    konfig::aendere_conf_falls(
        [](konfig::Konfig& k) {
          auto v = k.gesetzt("app", "code_version");
          if (!v) return false;
          k.setze("app", "bad_version", *v);
          k.setze("app", "code_version", "");
          return true;
        },
        orte.conf);
  } catch (const std::exception& e) {
    melde("Update", e.what());
  }
}

bool gesund(const std::string& ordner, const UpdateOrte& orte) {
  // The signature first: nothing of an unsigned bundle is ever loaded.
  if (!manifest_gueltig(ordner, orte.schluessel)) return false;
  if (!fs::is_regular_file(fs::path(ordner) / hauptdatei_name())) return false;
  for (const auto& e : fs::directory_iterator(ordner)) {
    if (!e.is_regular_file() || e.path().extension() != endung()) continue;
    const bool haupt = e.path().filename() == hauptdatei_name();
    if (!laedt_im_kind(orte.ladetest, e.path().string(), haupt)) return false;
  }
  return true;
}

std::optional<std::string> code_holen(const UpdateOrte& orte) {
  const fs::path daten = orte.datenordner;
  const fs::path code = daten / "code", latch = daten / "code.pruefe", alt = daten / "code.alt";
  auto aktuell = [&]() -> std::optional<std::string> {
    std::error_code ec;
    if (fs::is_directory(code, ec)) return code.string();
    return std::nullopt;
  };
  try {
    // 1. The last new bundle died before the service came up.
    std::error_code ec;
    if (fs::exists(latch, ec)) {
      verwirf_code(orte);
      return std::nullopt;
    }

    // 2. Only a logged-in program updates.
    konfig::Konfig k = lies_conf(orte.conf);
    auto token = k.gesetzt("verdano", "token");
    if (!token) return aktuell();
    const std::string basis = konfig::basis_url(k, orte.standard_url);
    const Kopfzeilen kopf{{"X-Upload-Token", *token}};

    // 3. The announced version.
    auto a = pruefe_status(http_get(basis + "/api/?route=kelvomusic-code&nur=version", kopf, 8));
    Json j = Json::parse(utf8_ohne_fehler(a.body));
    std::string version = j.at("version").get<std::string>();
    if (version.empty() || version == k.gesetzt("app", "bad_version").value_or(""))
      return aktuell();

    // 4. Already installed.
    if (version == k.gesetzt("app", "code_version").value_or("") && aktuell()) return aktuell();

    // 5. Download and compare the digest.
    auto archiv = pruefe_status(http_get(basis + "/api/?route=kelvomusic-code", kopf, 60));
    if (md5_hex(archiv.body) != version) return aktuell();

    // 6.-9. Unpack into a fresh folder, check it, switch it in whole.
    std::string vorlage = (daten / "kelvocode-XXXXXX").string();
    if (!::mkdtemp(vorlage.data())) return aktuell();
    const fs::path temp = vorlage;
    bool umbenannt = false;
    try {
      entpacke(archiv.body, temp.string());
      // No way back: only a version newer than what runs now. The number is
      // read before the signature is checked: a forged one can only make the
      // bundle be refused; one that claims to be newer is checked by gesund,
      // whose manifest covers the VERSION member.
      const std::optional<std::string> jetzt = aktuell();
      const std::string laeuft = jetzt ? bundle::version_von(*jetzt) : orte.version;
      if (!bundle::neuer_als(bundle::version_von(temp.string()), laeuft)) {
        melde("Update abgelehnt", "Bundle " + bundle::version_von(temp.string()) +
                                      " ist nicht neuer als " +
                                      (laeuft.empty() ? "das installierte" : laeuft));
        entferne(temp);
        return aktuell();
      }
      if (!gesund(temp.string(), orte)) {
        entferne(temp);
        return aktuell();
      }
      entferne(alt);
      if (fs::exists(code)) {
        fs::rename(code, alt);
        umbenannt = true;
      }
      fs::rename(temp, code);
      umbenannt = false;
      entferne(alt);
    } catch (const std::exception& e) {
      melde("Update nicht installiert", e.what());
      entferne(temp);
      // Between the two renames nothing is installed: the delivered logic.
      return umbenannt ? std::nullopt : aktuell();
    }

    // 10.-12. Record the version and arm the latch.
    konfig::aendere_conf([&](konfig::Konfig& c) { c.setze("app", "code_version", version); },
                         orte.conf);
    std::ofstream(latch).close();
    return code.string();
  } catch (const std::exception& e) {
    melde("Update uebersprungen", e.what());
    return aktuell();
  }
}

}  // namespace kelvo::update
