#include "konfig/einstellungen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "konfig/konfig.h"

namespace kelvo::konfig {
namespace {

namespace fs = std::filesystem;

class EinstellungenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string muster = (fs::temp_directory_path() / "einstellungen_test.XXXXXX").string();
    wurzel_ = ::mkdtemp(muster.data());
    env_["HOME"] = (wurzel_ / "home").string();
    fs::create_directories(wurzel_ / "home");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(wurzel_, ec);
  }

  Umgebung umgebung() const {
    return [env = env_](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }
  fs::path ordner(const std::string& name) const {
    fs::create_directories(wurzel_ / name);
    return wurzel_ / name;
  }
  fs::path datei(const std::string& name) const {
    fs::create_directories((wurzel_ / name).parent_path());
    std::ofstream(wurzel_ / name) << "x";
    return wurzel_ / name;
  }

  fs::path wurzel_;
  std::map<std::string, std::string> env_;
};

TEST_F(EinstellungenTest, OneRuleForDatabaseAndConfiguration) {
  const fs::path daten = wurzel_ / "home" / ".config" / "rirovizova";
  Einstellungen e = lies_einstellungen(umgebung(), {.bibliotheken = false});
  EXPECT_EQ(e.datenordner, daten.string());
  EXPECT_TRUE(fs::is_directory(daten));
  EXPECT_EQ(e.db, (daten / "kelvo_spielhistorie.db").string());
  EXPECT_EQ(e.conf, (daten / "rirovizova.conf").string());
  EXPECT_EQ(e.verdano_url, EINGEBAUTE_URL);
  EXPECT_EQ(e.port, 8765);
  EXPECT_FALSE(e.code_bereit);

  env_["KELVO_DB"] = "/anders/kelvo.db";
  env_["RIROVIZOVA_CONF"] = "/anders/r.conf";
  env_["RIROVIZOVA_URL"] = "http://127.0.0.1:9";
  env_["KELVO_CODE_BEREIT"] = "";
  e = lies_einstellungen(umgebung(), {.bibliotheken = false});
  EXPECT_EQ(e.db, "/anders/kelvo.db");
  EXPECT_EQ(e.conf, "/anders/r.conf");
  EXPECT_EQ(e.verdano_url, "http://127.0.0.1:9");
  EXPECT_TRUE(e.code_bereit);
}

TEST_F(EinstellungenTest, PlainValues) {
  struct Fall {
    std::map<std::string, std::string> env;
    std::string lastfm;
    int port;
    double auffrischen;
  };
  const Fall faelle[] = {
      {{}, "", 8765, 90},
      {{{"LASTFM_KEY", "  abc \n"}, {"KELVO_PORT", "9001"}, {"KELVO_AUFFRISCHEN_S", "0.5"}},
       "abc", 9001, 0.5},
      {{{"LASTFM_KEY", "   "}, {"KELVO_PORT", "70000"}, {"KELVO_AUFFRISCHEN_S", "-1"}}, "", 8765, 90},
      {{{"KELVO_PORT", "x"}, {"KELVO_AUFFRISCHEN_S", "2s"}}, "", 8765, 90},
  };
  for (const Fall& f : faelle) {
    env_ = {{"HOME", (wurzel_ / "home").string()}};
    env_.insert(f.env.begin(), f.env.end());
    Einstellungen e = lies_einstellungen(umgebung(), {.bibliotheken = false});
    EXPECT_EQ(e.lastfm_key, f.lastfm);
    EXPECT_EQ(e.port, f.port);
    EXPECT_EQ(e.auffrischen_s, f.auffrischen);
  }

  env_["KELVO_LASTFM_URL"] = "http://127.0.0.1:5/";
  env_["KELVO_KONTAKT"] = "dj@example.org";
  Einstellungen e = lies_einstellungen(umgebung(), {.bibliotheken = false});
  EXPECT_EQ(e.hosts.lastfm, "http://127.0.0.1:5");
  EXPECT_EQ(e.hosts.deezer, "https://api.deezer.com");
  EXPECT_EQ(e.hosts.kontakt, "dj@example.org");
}

TEST_F(EinstellungenTest, LastfmKeyFromTheFirstFolderWithAFile) {
  const fs::path a = ordner("a"), b = ordner("b");
  std::ofstream(b / "lastfm.key") << "  aus-datei\n";
  EXPECT_EQ(lastfm_schluessel(umgebung(), {a.string(), b.string()}), "aus-datei");
  std::ofstream(a / "lastfm.key") << "erster";
  EXPECT_EQ(lastfm_schluessel(umgebung(), {a.string(), b.string()}), "erster");
  env_["LASTFM_KEY"] = "gesetzt";
  EXPECT_EQ(lastfm_schluessel(umgebung(), {a.string(), b.string()}), "gesetzt");
}

TEST_F(EinstellungenTest, LibrariesEnvironmentThenConfigurationThenLocator) {
  const std::string heim = (wurzel_ / "home").string();
  const std::string gefunden = ordner("home/Music/_Serato_").string();
  const std::string env_ordner = ordner("env_serato").string();
  const std::string conf_ordner = ordner("conf_serato").string();
  const std::string env_db = datei("env/MediaLibrary.db").string();
  const std::string conf_db = datei("conf/MediaLibrary.db").string();

  struct Fall {
    const char* name;
    std::optional<std::string> env_serato, conf_serato, env_djay, conf_djay;
    std::optional<std::string> serato, djay;
  };
  const std::string fehlt = (wurzel_ / "fehlt").string();
  const Fall faelle[] = {
      {"nothing set: the locator", {}, {}, {}, {}, gefunden, std::nullopt},
      {"environment wins", env_ordner, conf_ordner, env_db, conf_db, env_ordner, env_db},
      {"configuration when the environment's is missing", fehlt, conf_ordner, fehlt, conf_db,
       conf_ordner, conf_db},
      {"locator when neither exists; else the environment's as given", fehlt, fehlt, fehlt, fehlt,
       gefunden, fehlt},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    env_.erase("SERATO_DIR");
    env_.erase("DJAY_DB");
    if (f.env_serato) env_["SERATO_DIR"] = *f.env_serato;
    if (f.env_djay) env_["DJAY_DB"] = *f.env_djay;
    Konfig k;
    if (f.conf_serato) k.setze("bibliothek", "serato_ordner", *f.conf_serato);
    if (f.conf_djay) k.setze("bibliothek", "djay_db", *f.conf_djay);
    const Bibliotheksorte o = finde_bibliotheken(umgebung(), k, heim);
    EXPECT_EQ(o.serato, f.serato);
    EXPECT_EQ(o.djay, f.djay);
  }

  // Mixxx's database by the same rule: MIXXX_DB, then bibliothek/mixxx_db,
  // then the settings folder.
  {
    const std::string env_mixxx = datei("env/mixxxdb.sqlite").string();
    const std::string conf_mixxx = datei("conf/mixxxdb.sqlite").string();
    Konfig k;
    k.setze("bibliothek", "mixxx_db", conf_mixxx);
    env_["MIXXX_DB"] = env_mixxx;
    EXPECT_EQ(finde_bibliotheken(umgebung(), k, heim).mixxx, env_mixxx);
    env_["MIXXX_DB"] = fehlt;
    EXPECT_EQ(finde_bibliotheken(umgebung(), k, heim).mixxx, conf_mixxx);
    env_.erase("MIXXX_DB");
    EXPECT_EQ(finde_bibliotheken(umgebung(), Konfig{}, heim).mixxx, std::nullopt);
    const std::string im_heim = datei("home/.mixxx/mixxxdb.sqlite").string();
    EXPECT_EQ(finde_bibliotheken(umgebung(), Konfig{}, heim).mixxx,
              diese_plattform() == Plattform::andere ? std::optional(im_heim) : std::nullopt);
  }

  // Without a found database the readers use the fixed default places.
  Bibliotheksorte leer;
  leer.heim = heim;
  EXPECT_EQ(leer.mixxx_db(), heim + "/.mixxx/mixxxdb.sqlite");
  EXPECT_EQ(leer.serato_ordner(), heim + "/Music/_Serato_");
  EXPECT_EQ(leer.djay_db(), heim + "/Music/djay/djay Media Library.djayMediaLibrary/MediaLibrary.db");
}

}  // namespace
}  // namespace kelvo::konfig
