#include "konfig/finden.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/plattform.h"
#include "djay/programm.h"
#include "konfig/programm.h"
#include "mixxx/programm.h"
#include "quellen/programme.h"
#include "serato/programm.h"

namespace kelvo::konfig {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A temporary folder holding a home folder and the drives of both rules.
class FindenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string muster = (fs::temp_directory_path() / "finden_test.XXXXXX").string();
    wurzel_ = ::mkdtemp(muster.data());
    fs::create_directories(wurzel_ / "home");
    fs::create_directories(wurzel_ / "Volumes");
    fs::create_directories(wurzel_ / "laufwerke");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(wurzel_, ec);
  }

  fs::path heim() const { return wurzel_ / "home"; }

  Suchorte orte(Plattform p) const {
    Suchorte o;
    o.plattform = p;
    o.heim = heim().string();
    o.volumes = (wurzel_ / "Volumes").string();
    fs::path laufwerke = wurzel_ / "laufwerke";
    o.laufwerk = [laufwerke](char c) { return (laufwerke / std::string(1, c)).string(); };
    return o;
  }

  // The root of a further drive under the given rule.
  fs::path laufwerk(Plattform p, const std::string& name) const {
    fs::path w =
        p == Plattform::windows ? wurzel_ / "laufwerke" / name : wurzel_ / "Volumes" / name;
    fs::create_directories(w);
    return w;
  }

  static void datei(const fs::path& p, const std::string& inhalt = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << inhalt;
  }

  fs::path wurzel_;
};

// The three built-in programs' libraries with the hand-set paths given.
struct Bibliotheken {
  std::optional<std::string> serato, djay, mixxx;
};
Bibliotheken finde_alles(const std::optional<std::string>& serato_ordner,
                         const std::optional<std::string>& djay_db, const Suchorte& orte,
                         const std::optional<std::string>& mixxx_db = std::nullopt) {
  return {finde(serato::programm(), serato_ordner, orte), finde(djay::programm(), djay_db, orte),
          finde(mixxx::programm(), mixxx_db, orte)};
}

constexpr Plattform REGELN[] = {Plattform::mac, Plattform::windows};

TEST_F(FindenTest, DrivesOfOtherSystems) {
  fs::path v = wurzel_ / "Volumes";
  fs::create_directories(v / "Extern");
  fs::create_directories(v / "Zweite Platte");
  fs::create_directories(v / ".versteckt");
  datei(v / "keine_platte");
  fs::create_directory_symlink(v / "Extern", v / "Verweis");
  EXPECT_THAT(laufwerke(orte(Plattform::mac)),
              UnorderedElementsAre((v / "Extern").string(), (v / "Zweite Platte").string(),
                                   (v / "Verweis").string()));
  EXPECT_THAT(laufwerke(orte(Plattform::andere)), ::testing::SizeIs(3));

  Suchorte ohne = orte(Plattform::mac);
  ohne.volumes = (wurzel_ / "fehlt").string();
  EXPECT_TRUE(laufwerke(ohne).empty());
}

TEST_F(FindenTest, DrivesOfWindowsInLetterOrder) {
  fs::path l = wurzel_ / "laufwerke";
  fs::create_directories(l / "E");
  fs::create_directories(l / "C");
  fs::create_directories(l / "Z");
  datei(l / "D");  // not a folder
  EXPECT_THAT(laufwerke(orte(Plattform::windows)),
              ElementsAre((l / "C").string(), (l / "E").string(), (l / "Z").string()));
  // The Windows rule ignores /Volumes.
  fs::create_directories(wurzel_ / "Volumes" / "Extern");
  EXPECT_EQ(laufwerke(orte(Plattform::windows)).size(), 3u);
}

TEST_F(FindenTest, ExternalSeratoWithHistoryBeatsHomeWithout) {
  for (Plattform p : REGELN) {
    SCOPED_TRACE(static_cast<int>(p));
    fs::create_directories(heim() / "Music" / "_Serato_");
    fs::path extern_ordner = laufwerk(p, "E") / "Musik" / "_Serato_";
    fs::create_directories(extern_ordner / "History" / "Sessions");
    EXPECT_EQ(serato::finde(orte(p)), extern_ordner.string());
    EXPECT_EQ(finde_alles(std::nullopt, std::nullopt, orte(p)).serato, extern_ordner.string());
    TearDown();
    SetUp();
  }
}

TEST_F(FindenTest, HomeSeratoWinsWhenNoneHasHistory) {
  for (Plattform p : REGELN) {
    SCOPED_TRACE(static_cast<int>(p));
    fs::create_directories(laufwerk(p, "E") / "_Serato_" / "History");  // no Sessions
    fs::create_directories(heim() / "Musik" / "_Serato_");
    EXPECT_EQ(serato::finde(orte(p)), (heim() / "Musik" / "_Serato_").string());
    TearDown();
    SetUp();
  }
}

TEST_F(FindenTest, SeratoCandidateOrder) {
  // On one drive: _Serato_ before Music/_Serato_ before Musik/_Serato_;
  // Music before Musik in the home folder.
  fs::path platte = laufwerk(Plattform::mac, "Platte");
  fs::create_directories(platte / "Musik" / "_Serato_" / "History" / "Sessions");
  fs::create_directories(platte / "Music" / "_Serato_" / "History" / "Sessions");
  EXPECT_EQ(serato::finde(orte(Plattform::mac)), (platte / "Music" / "_Serato_").string());
  fs::create_directories(platte / "_Serato_" / "History" / "Sessions");
  EXPECT_EQ(serato::finde(orte(Plattform::mac)), (platte / "_Serato_").string());
  fs::create_directories(heim() / "Musik" / "_Serato_" / "History" / "Sessions");
  EXPECT_EQ(serato::finde(orte(Plattform::mac)), (heim() / "Musik" / "_Serato_").string());
  fs::create_directories(heim() / "Music" / "_Serato_" / "History" / "Sessions");
  EXPECT_EQ(serato::finde(orte(Plattform::mac)), (heim() / "Music" / "_Serato_").string());
}

TEST_F(FindenTest, SeratoMustBeAFolder) {
  datei(heim() / "Music" / "_Serato_");
  EXPECT_EQ(serato::finde(orte(Plattform::mac)), std::nullopt);
}

TEST_F(FindenTest, NewestDjayLibraryWins) {
  const fs::path musik = heim() / "Music" / "djay" / "Meine.djayMediaLibrary" / "MediaLibrary.db";
  const fs::path container = heim() / "Library" / "Containers" / "com.algoriddim.djay-iphone-free" /
                             "Data" / "Library" / "Application Support" / "Algoriddim" /
                             "MediaLibrary.db";
  datei(musik);
  datei(container);
  const auto jetzt = fs::file_time_type::clock::now();
  fs::last_write_time(musik, jetzt - std::chrono::hours(2));
  fs::last_write_time(container, jetzt - std::chrono::hours(1));
  EXPECT_EQ(djay::finde(orte(Plattform::mac)), container.string());
  fs::last_write_time(musik, jetzt);
  EXPECT_EQ(djay::finde(orte(Plattform::mac)), musik.string());
  // Equal times: the first collected (the music folder) wins.
  fs::last_write_time(container, jetzt);
  EXPECT_EQ(djay::finde(orte(Plattform::windows)), musik.string());
}

TEST_F(FindenTest, DjayPatternsSkipDotNamesAndNonFolders) {
  const auto alt = fs::file_time_type::clock::now() - std::chrono::hours(5);
  fs::path gut = heim() / "Musik" / "djay" / "A.djayMediaLibrary" / "MediaLibrary.db";
  datei(gut);
  fs::last_write_time(gut, alt);
  // Newer, but hidden names, a wrong suffix or a file in place of a folder.
  for (fs::path p : {heim() / "Musik" / "djay" / ".B.djayMediaLibrary" / "MediaLibrary.db",
                     heim() / "Musik" / "djay" / "C.djayLibrary" / "MediaLibrary.db",
                     heim() / "Library" / "Containers" / ".com.algoriddim.x" / "Data" / "Library" /
                         "Application Support" / "A" / "MediaLibrary.db",
                     heim() / "Library" / "Containers" / "com.algoriddim.x" / "Data" / "Library" /
                         "Application Support" / ".A" / "MediaLibrary.db",
                     heim() / "Library" / "Containers" / "org.andere.x" / "Data" / "Library" /
                         "Application Support" / "A" / "MediaLibrary.db"})
    datei(p);
  datei(heim() / "Music" / "djay" / "D.djayMediaLibrary");  // a file, not a folder
  EXPECT_EQ(djay::finde(orte(Plattform::mac)), gut.string());
}

TEST_F(FindenTest, HandSetPaths) {
  fs::path gefunden = heim() / "Music" / "_Serato_";
  fs::create_directories(gefunden / "History" / "Sessions");
  fs::path djay = heim() / "Music" / "djay" / "X.djayMediaLibrary" / "MediaLibrary.db";
  datei(djay);
  fs::path keine_db = wurzel_ / "notizen.txt";
  datei(keine_db, "no database");
  fs::path eigener = wurzel_ / "eigener _Serato_";
  fs::create_directories(eigener);

  // A djay path that exists wins even when it is no database.
  Bibliotheken b = finde_alles(std::nullopt, keine_db.string(), orte(Plattform::mac));
  EXPECT_EQ(b.djay, keine_db.string());
  EXPECT_EQ(b.serato, gefunden.string());

  // A Serato path to a file, a missing one or an empty one is passed over.
  for (const std::string& s : {keine_db.string(), (wurzel_ / "fehlt").string(), std::string()}) {
    b = finde_alles(s, (wurzel_ / "fehlt.db").string(), orte(Plattform::mac));
    EXPECT_EQ(b.serato, gefunden.string()) << s;
    EXPECT_EQ(b.djay, djay.string());
  }

  // A folder set by hand wins even without history.
  EXPECT_EQ(finde_alles(eigener.string(), std::nullopt, orte(Plattform::mac)).serato,
            eigener.string());
}

TEST_F(FindenTest, MixxxInItsSettingsFolderPerPlatform) {
  struct Fall {
    Plattform plattform;
    fs::path ordner;
  };
  const std::vector<Fall> faelle = {
      {Plattform::andere, heim() / ".mixxx"},
      {Plattform::andere, heim() / ".var/app/org.mixxx.Mixxx/.mixxx"},
      {Plattform::mac,
       heim() / "Library/Containers/org.mixxx.mixxx/Data/Library/Application Support/Mixxx"},
      {Plattform::mac, heim() / "Library/Application Support/Mixxx"},
      {Plattform::windows, heim() / "AppData/Local/Mixxx"},
  };
  for (const auto& f : faelle) {
    const fs::path db = f.ordner / "mixxxdb.sqlite";
    datei(db);
    EXPECT_EQ(mixxx::finde(orte(f.plattform)), db.string()) << db;
    // Another platform's folder is not looked at.
    const Plattform andere =
        f.plattform == Plattform::windows ? Plattform::mac : Plattform::windows;
    EXPECT_EQ(mixxx::finde(orte(andere)), std::nullopt) << db;
    fs::remove(db);
  }
  // Two installations: the database written last; LOCALAPPDATA on Windows.
  const fs::path alt = heim() / ".mixxx/mixxxdb.sqlite",
                 neu = heim() / ".var/app/org.mixxx.Mixxx/.mixxx/mixxxdb.sqlite";
  datei(alt);
  datei(neu);
  const auto jetzt = fs::file_time_type::clock::now();
  fs::last_write_time(alt, jetzt - std::chrono::hours(1));
  fs::last_write_time(neu, jetzt);
  EXPECT_EQ(mixxx::finde(orte(Plattform::andere)), neu.string());
  Suchorte w = orte(Plattform::windows);
  w.lokale_appdaten = (wurzel_ / "lokal").string();
  datei(wurzel_ / "lokal/Mixxx/mixxxdb.sqlite");
  EXPECT_EQ(mixxx::finde(w), (wurzel_ / "lokal/Mixxx/mixxxdb.sqlite").string());
  // A path set by hand wins when something exists there.
  EXPECT_EQ(finde_alles(std::nullopt, std::nullopt, orte(Plattform::andere),
                        (wurzel_ / "lokal/Mixxx/mixxxdb.sqlite").string())
                .mixxx,
            (wurzel_ / "lokal/Mixxx/mixxxdb.sqlite").string());
  EXPECT_EQ(finde_alles(std::nullopt, std::nullopt, orte(Plattform::andere),
                        (wurzel_ / "fehlt.sqlite").string())
                .mixxx,
            neu.string());
}

TEST_F(FindenTest, NothingFound) {
  for (Plattform p : {Plattform::mac, Plattform::windows, Plattform::andere}) {
    Bibliotheken b = finde_alles(std::nullopt, std::nullopt, orte(p));
    EXPECT_EQ(b.serato, std::nullopt);
    EXPECT_EQ(b.djay, std::nullopt);
    EXPECT_EQ(b.mixxx, std::nullopt);
  }
  Suchorte weg = orte(Plattform::mac);
  weg.heim = (wurzel_ / "kein heim").string();
  weg.volumes = (wurzel_ / "keine volumes").string();
  EXPECT_EQ(finde_alles(std::nullopt, std::nullopt, weg).djay, std::nullopt);
}

TEST(Datenordner, PerPlatform) {
  EXPECT_EQ(datenordner_fuer(Plattform::mac, "/Users/dj", ""),
            "/Users/dj/Library/Application Support/RirovIzova");
  EXPECT_EQ(datenordner_fuer(Plattform::mac, "/Users/dj", "C:\\egal"),
            "/Users/dj/Library/Application Support/RirovIzova");
  EXPECT_EQ(
      datenordner_fuer(Plattform::windows, "C:\\Users\\dj", "C:\\Users\\dj\\AppData\\Roaming"),
      "C:\\Users\\dj\\AppData\\Roaming\\RirovIzova");
  EXPECT_EQ(datenordner_fuer(Plattform::windows, "C:\\Users\\dj", ""), "C:\\Users\\dj\\RirovIzova");
  EXPECT_EQ(datenordner_fuer(Plattform::windows, "C:\\Users\\dj", "D:\\Daten\\"),
            "D:\\Daten\\RirovIzova");
  EXPECT_EQ(datenordner_fuer(Plattform::andere, "/home/dj", "/egal"),
            "/home/dj/.config/rirovizova");
  EXPECT_EQ(datenordner_fuer(Plattform::andere, "/home/dj/", ""), "/home/dj/.config/rirovizova");
}

}  // namespace
}  // namespace kelvo::konfig
