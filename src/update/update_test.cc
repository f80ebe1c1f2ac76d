/*
 * Runs the self-update against a real HTTP server on loopback, with real signatures, archives and
 * child processes. The fixture makes a key pair for each test, builds signed bundles in a
 * temporary data folder and lets the server announce them. A test then calls code_holen and looks
 * at the folder, the crash latch and the configuration file it leaves behind. Between two
 * successful starts a test must call marke_weg, as a host does; otherwise the next code_holen
 * takes the latch for a crash and discards the bundle.
 */
#include "update/update.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/bundle.h"
#include "base/signatur.h"
#include "konfig/konfig.h"
#include "tests/support/prozess.h"

namespace fs = std::filesystem;

namespace kelvo::update {
using namespace kelvo::bundle;
namespace {

std::string lies(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A back office on loopback that announces one archive.
class Rueckbuero {
 public:
  // One route answers both questions: with the parameter "nur" it announces the version, without
  // it it sends the archive. A complete update therefore counts two requests and one download.
  Rueckbuero() {
    svr_.Get("/api/", [this](const httplib::Request& req, httplib::Response& res) {
      // Refused requests return before the counters, so anfragen counts only those that carry the
      // token.
      if (req.get_header_value("X-Upload-Token") != "tok") {
        res.status = 403;
        return;
      }
      ++anfragen;
      if (req.has_param("nur")) {
        res.set_content("{\"version\":\"" + version + "\"}", "application/json");
      } else {
        ++downloads;
        res.set_content(archiv, "application/zip");
      }
    });
    // The port is bound before the thread starts, so url() has the real number as soon as the
    // constructor is done.
    port_ = svr_.bind_to_any_port("127.0.0.1");
    t_ = std::thread([this] { svr_.listen_after_bind(); });
    // stop() only ends a server that runs already.
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The join must follow stop(): listening ends only then, and destroying a thread that is still
  // joinable would terminate the program.
  ~Rueckbuero() {
    svr_.stop();
    t_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Serves `a` announced under its own digest (or `v` when given).
  void biete(const std::string& a, std::string v = "") {
    archiv = a;
    version = v.empty() ? md5_hex(a) : v;
  }
  // The handler reads these from the server thread without a lock, so tests change them only
  // between calls of code_holen.
  std::string archiv, version;
  int anfragen = 0, downloads = 0;

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread t_;
};

class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    privat = ed25519_neuer_schluessel();
    orte.datenordner = daten.pfad();
    orte.conf = daten / "r.conf";
    // The configuration written by anmelden names no server, so the update falls back to this
    // address.
    orte.standard_url = buero.url();
    orte.schluessel = *ed25519_oeffentlich(privat);
    orte.ladetest = std::string(KELVO_BIN_DIR) + "/kelvo_ladetest";
  }
  // Overwrites the whole file. Until it is called there is no configuration, which code_holen
  // treats as not logged in.
  void anmelden() { std::ofstream(orte.conf) << "[verdano]\ntoken = tok\n"; }
  // Parses the file anew on each call, so it sees what code_holen has just written.
  std::optional<std::string> conf(const char* s, const char* k) {
    return konfig::lies_konfig(lies(orte.conf)).gesetzt(s, k);
  }
  // A signed bundle whose main file is the stand-in library of kind `art`.
  // Each one newer than the one before, unless `version` is given.
  std::string bundle(int art, bool mit_hauptdatei = true, const std::string& seite = "v1",
                     std::string version = "") {
    // Gives 0.1.1, 0.1.2 and so on. With no bundle installed the number is compared with
    // orte.version, so these must be newer than KELVO_VERSION or nothing would be installed.
    if (version.empty()) version = "0.1." + std::to_string(++nummer);
    testing::TempOrdner o;
    if (mit_hauptdatei)
      fs::copy_file(std::string(KELVO_BIN_DIR) + "/bundle_lib_" + std::to_string(art) + ".so",
                    o / hauptdatei_name());
    // The page text tells installed bundles apart, and a different text also changes the archive's
    // digest.
    std::ofstream(o / "sync.html") << seite;
    // The archive passes through the data folder and is deleted once read, so only what code_holen
    // leaves remains there.
    std::string ziel = daten / "b.zip";
    packe_signiert(o.pfad(), privat, ziel, version);
    std::string a = lies(ziel);
    fs::remove(ziel);
    return a;
  }
  bool da(const char* name) { return fs::exists(daten / name); }

  testing::TempOrdner daten;
  Rueckbuero buero;
  UpdateOrte orte;
  std::string privat;
  int nummer = 0;
};

TEST_F(Update, InstallsSignedBundleAndArmsTheLatch) {
  anmelden();
  buero.biete(bundle(1));
  auto ordner = code_holen(orte);
  ASSERT_EQ(ordner, daten / "code");
  EXPECT_EQ(lies(daten / "code/sync.html"), "v1");
  EXPECT_TRUE(da("code.pruefe"));
  // The recorded version is the digest the server announced, not the number in the manifest.
  EXPECT_EQ(conf("app", "code_version"), buero.version);
  marke_weg(daten.pfad());
  EXPECT_FALSE(da("code.pruefe"));
  // Same version with the folder present: nothing is downloaded, no latch.
  EXPECT_EQ(code_holen(orte), daten / "code");
  EXPECT_EQ(buero.downloads, 1);
  EXPECT_FALSE(da("code.pruefe"));
  for (const auto& e : fs::directory_iterator(daten.pfad()))
    EXPECT_EQ(e.path().filename().string().rfind("kelvocode-", 0), std::string::npos);
}

TEST_F(Update, NotLoggedInUsesInstalledFolderAndFetchesNothing) {
  // An empty folder is enough: without a token code_holen only checks that the folder exists.
  fs::create_directory(daten / "code");
  EXPECT_EQ(code_holen(orte), daten / "code");
  fs::remove(daten / "code");
  EXPECT_EQ(code_holen(orte), std::nullopt);
  EXPECT_EQ(buero.anfragen, 0);
}

TEST_F(Update, LatchFiredRecordsBadVersionAndNeverFetchesItAgain) {
  anmelden();
  buero.biete(bundle(1));
  ASSERT_TRUE(code_holen(orte));  // latch armed; the service "dies" before binding
  // The latch is still there, so this call removes the bundle and returns before asking the server
  // anything.
  EXPECT_EQ(code_holen(orte), std::nullopt);
  EXPECT_FALSE(da("code"));
  EXPECT_FALSE(da("code.pruefe"));
  EXPECT_EQ(conf("app", "bad_version"), buero.version);
  // verwirf_code writes an empty value, which gesetzt reports as not set.
  EXPECT_EQ(conf("app", "code_version"), std::nullopt);
  int vorher = buero.downloads;
  EXPECT_EQ(code_holen(orte), std::nullopt);  // the bad version is not fetched again
  EXPECT_EQ(buero.downloads, vorher);
}

TEST_F(Update, BadVersionAnnouncedKeepsOlderGoodBundle) {
  anmelden();
  buero.biete(bundle(1, true, "gut"));
  ASSERT_TRUE(code_holen(orte));
  marke_weg(daten.pfad());
  buero.biete(bundle(1, true, "neu"));
  konfig::Konfig k = konfig::lies_konfig(lies(orte.conf));
  // Written by hand, because a fired latch would also remove the good bundle that has to survive
  // here.
  k.setze("app", "bad_version", buero.version);
  konfig::speichere_conf(k, orte.conf);
  EXPECT_EQ(code_holen(orte), daten / "code");
  EXPECT_EQ(lies(daten / "code/sync.html"), "gut");
}

TEST_F(Update, FolderDeletedByHandIsDownloadedAgain) {
  anmelden();
  buero.biete(bundle(1));
  ASSERT_TRUE(code_holen(orte));
  marke_weg(daten.pfad());
  // code_version stays in the configuration, so the announced version still matches; only the
  // missing folder makes code_holen download again.
  fs::remove_all(daten / "code");
  EXPECT_EQ(code_holen(orte), daten / "code");
  EXPECT_EQ(buero.downloads, 2);
  EXPECT_TRUE(da("code.pruefe"));
}

TEST_F(Update, UnhealthyBundlesAreRemovedAndTheCurrentLogicStays) {
  anmelden();
  // This folder has no manifest and so no version number. A numbered bundle counts as newer, which
  // leaves the refusals below to the checks under test.
  fs::create_directory(daten / "code");
  std::ofstream(daten / "code/alt.txt") << "alt";
  struct Fall {
    const char* was;
    std::string archiv;
    std::string version;
  };
  std::string fremd_signiert;
  {
    // Only the signing key is swapped; orte.schluessel keeps the public half of the first one, so
    // this bundle's signature cannot match.
    std::string eigener = privat;
    privat = ed25519_neuer_schluessel();
    fremd_signiert = bundle(1);
    privat = eigener;
  }
  // An empty version announces the archive's own digest, so those cases pass the digest comparison
  // and fail at a later step. The crashing library brings down only the child process.
  const Fall faelle[] = {
      {"main file missing", bundle(1, false), ""},
      {"wrong interface version", bundle(2), ""},
      {"crashes while loading", bundle(3), ""},
      {"signed with another key", fremd_signiert, ""},
      {"digest differs from the announced version", bundle(1), "00000000000000000000000000000000"},
      {"no zip archive", "das ist kein zip", ""},
  };
  for (const auto& f : faelle) {
    buero.biete(f.archiv, f.version);
    EXPECT_EQ(code_holen(orte), daten / "code") << f.was;
    EXPECT_EQ(lies(daten / "code/alt.txt"), "alt") << f.was;
    EXPECT_FALSE(da("code.pruefe")) << f.was;
    EXPECT_EQ(conf("app", "code_version"), std::nullopt) << f.was;
    for (const auto& e : fs::directory_iterator(daten.pfad()))
      EXPECT_EQ(e.path().filename().string().rfind("kelvocode-", 0), std::string::npos) << f.was;
  }
}

TEST_F(Update, UnsignedBundleAndHostileMemberNamesStayOut) {
  // Members named with "../", an absolute path and a drive letter land
  // inside the unpack folder; a bundle without signature is unhealthy.
  testing::TempOrdner o;
  std::string ziel = o / "x.zip";
  int err = 0;
  zip_t* z = zip_open(ziel.c_str(), ZIP_CREATE, &err);
  for (const char* name : {"../../boese.txt", "/abs/boese.txt", "C:\\win\\boese.txt"}) {
    // The buffer is static because libzip does not copy it and reads it only in zip_close, after
    // the loop has ended.
    static const char inhalt[] = "x";
    zip_file_add(z, name, zip_source_buffer(z, inhalt, 1, 0), 0);
  }
  zip_close(z);
  testing::TempOrdner ziel_ordner;
  entpacke(lies(ziel), ziel_ordner.pfad());
  EXPECT_TRUE(fs::exists(ziel_ordner / "boese.txt"));
  EXPECT_TRUE(fs::exists(ziel_ordner / "abs/boese.txt"));
  EXPECT_TRUE(fs::exists(ziel_ordner / "win/boese.txt"));
  EXPECT_FALSE(fs::exists(fs::path(ziel_ordner.pfad()).parent_path() / "boese.txt"));
  EXPECT_FALSE(fs::exists("/abs/boese.txt"));
  EXPECT_FALSE(gesund(ziel_ordner.pfad(), orte));

  anmelden();
  buero.biete(lies(ziel));
  // No bundle is installed, so a refusal leaves nothing to fall back on but the delivered logic,
  // reported as none.
  EXPECT_EQ(code_holen(orte), std::nullopt);
  EXPECT_FALSE(da("code"));
}

TEST_F(Update, LeftOverOldFolderIsRemovedAtTheNextSwitch) {
  anmelden();
  // code_holen clears this folder before it moves `code` there, since a rename onto a folder with
  // contents fails.
  fs::create_directory(daten / "code.alt");
  fs::create_directory(daten / "code");
  buero.biete(bundle(1));
  EXPECT_EQ(code_holen(orte), daten / "code");
  EXPECT_FALSE(da("code.alt"));
  EXPECT_EQ(lies(daten / "code/sync.html"), "v1");
}

TEST_F(Update, OnlyANewerVersionReplacesWhatRuns) {
  anmelden();
  // The baseline until the first bundle is installed; after that the installed bundle's number
  // counts.
  orte.version = "0.2";  // the program's own logic
  struct Fall {
    const char* version;
    bool installiert;
  };
  const Fall faelle[] = {
      {"0.1.9", false},                      // older than the program
      {"0.2", false},                        // the program's own
      {"0.2.1", true},  {"0.2.0.5", false},  // older than the installed bundle
      {"0.2.1", false},                      // the same number, other content
      {"0.10", true},                        // numbers, not text: 10 after 2
      {"0.9", false},
  };
  // Empty until the first case that installs, then the page of the last installed bundle, which
  // each refused one must leave in place.
  std::string erwartet;
  for (const auto& f : faelle) {
    const std::string seite = std::string("seite ") + f.version;
    buero.biete(bundle(1, true, seite, f.version));
    code_holen(orte);
    if (f.installiert) erwartet = seite;
    if (erwartet.empty()) {
      EXPECT_FALSE(da("code")) << f.version;
    } else {
      EXPECT_EQ(lies(daten / "code/sync.html"), erwartet) << f.version;
    }
    // Disarms the latch after an installation; after a refusal there is none and the call does
    // nothing.
    marke_weg(daten.pfad());
  }
  // A bundle without a number (the format before numbers) is older than
  // every numbered one; an installed one without a number is older than any.
  EXPECT_TRUE(bundle::neuer_als("1", "0.10"));
  EXPECT_FALSE(bundle::neuer_als("", "0.1"));
  // One part that is not a number makes the whole text count as no number.
  EXPECT_FALSE(bundle::neuer_als("1.x", "0.1"));
  EXPECT_TRUE(bundle::neuer_als("0.1", ""));
}

TEST(Bundle, SafeMemberNames) {
  EXPECT_EQ(sicherer_name("a/b.txt"), "a/b.txt");
  EXPECT_EQ(sicherer_name("../../x"), "x");
  EXPECT_EQ(sicherer_name("/etc/passwd"), "etc/passwd");
  // ".." is dropped, not resolved: resolving it would give "y". Backslashes separate like slashes
  // and the drive letter goes.
  EXPECT_EQ(sicherer_name("D:\\x\\..\\y"), "x/y");
  EXPECT_EQ(sicherer_name("a/./b"), "a/b");
  // A name that ends in a slash is a folder and names no file, so there is nothing to write; the
  // same holds when no part is left.
  EXPECT_EQ(sicherer_name("dir/"), std::nullopt);
  EXPECT_EQ(sicherer_name(".."), std::nullopt);
}

}  // namespace
}  // namespace kelvo::update
