// Real djay blobs (macOS and Windows) as golden cases for the FastCoder
// reader and the raw searches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/json.h"
#include "base/zeit.h"
#include "djay/bridge.h"
#include "djay/fastcoder.h"
#include "djay/katalog_neu.h"
#include "djay/pfade.h"
#include "djay/verbindung.h"
#include "tests/support/djay_schreiber.h"

namespace kelvo::djay {
namespace {

namespace fs = std::filesystem;

const fs::path TSAF = fs::path(KELVO_FIXTURES_DIR) / "djay" / "tsaf";

// A fixture's bytes; a missing fixture fails the test that reads it.
std::string lies(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  // A non-fatal failure, since the ASSERT macros cannot be used in a function that returns a
  // value. The caller goes on with an empty string.
  if (!f) ADD_FAILURE() << "Fixture fehlt: " << p;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Expected contents of one history blob. The uuid does double duty: it must match the field inside
// the blob and it forms the fixture's file name.
struct Verlaufsfall {
  const char* uuid;
  const char* artist;
  const char* title;
  Mikros start;
};

// Sorted by uuid, not by start. The database test inserts the rows in this order and relies on the
// difference: the second entry started about 11 seconds before the first.
const Verlaufsfall VERLAUF[] = {
    {"13E3D03C-B09E-A909-73C2-96791BD26DF2", "Dom Dolla, Layton Giordani",
     "girl$ (Layton Giordani Extended Remix)", 1775806913736000},
    {"212C5976-EB1D-8D0D-71F0-8E5D4B2ABA12", "The Prodigy", "Voodoo People (Pendulum Mix)",
     1775806902933000},
    {"4784EE6C-F12E-7D0D-4E7D-AC767EFCB27E", "Win and Woo", "Good Catch (Black Caviar Remix)",
     1775809510933000},
    {"501EA895-CBD7-0E0E-5C12-0C4B9FF7CBA1", "ANOTR, 54 Ultra", "Talk To You", 1775809470632000},
    {"B2390DFC-95E7-BD0D-7328-E3A5BEB78E59", "Cedric Gervais, David Guetta",
     "Switch (Extended Mix)", 1775809495768000},
    {"C6893F17-FC69-F606-65F8-6F628A039A92", "Bassjackers, Dev, Avancada, KSHMR",
     "Bass Down Low (feat. DEV) [Go Version] (feat. DEV)", 1775807009732000},
    {"F4FE9BF6-2D45-4909-7CC3-FC70A1349657", "Josh Le Tissier, Kohey, AVY", "Techno In My Soul",
     1775809593256000},
};
// The seven items share this session, which is why the database test expects exactly one session.
const char* const SESSION = "362CCD0E-47F2-CA0A-5210-2AF96E5F5749";

fs::path verlauf_datei(const Verlaufsfall& f) {
  return TSAF / "djay-connect" / (std::string("historySessionItems-") + f.uuid + ".bin");
}

TEST(DjayGolden, HistoryItems) {
  for (const auto& f : VERLAUF) {
    std::string blob = lies(verlauf_datei(f));
    ASSERT_FALSE(blob.empty()) << f.uuid;
    Record r = as_record(blob);
    EXPECT_EQ(r.text(Feld::artist), f.artist) << f.uuid;
    EXPECT_EQ(r.text(Feld::title), f.title) << f.uuid;
    EXPECT_EQ(r.text(Feld::sessionUUID), SESSION) << f.uuid;
    EXPECT_EQ(r.text(Feld::uuid), f.uuid) << f.uuid;
    EXPECT_EQ(r.datum(Feld::startTime), f.start) << f.uuid;
    EXPECT_EQ(r.klasse, "ADCMediaItemTitleID") << f.uuid;
    // Item and session identifiers are named as such, so neither is listed.
    EXPECT_TRUE(item_uuid_list(blob).empty()) << f.uuid;
  }
  // Start times are microseconds since the Unix epoch, and the text drops the fraction: the .736
  // of the first entry vanishes and 07:41:53 remains.
  EXPECT_EQ(utc_text(VERLAUF[0].start), "2026-04-10 07:41:53");
}

TEST(DjayGolden, AnalysedDataGivesTempoAndKey) {
  // Counted so that the test cannot pass on a folder without matching files; the loop alone would
  // then check nothing.
  int gesehen = 0;
  for (const auto& e : fs::directory_iterator(TSAF / "arlol-tsaf-parser")) {
    if (e.path().extension() != ".json") continue;
    Json erwartet = Json::parse(lies(e.path()));
    // The JSON file's stem links the two fixtures: X.json holds the expected values for
    // X-mediaItemAnalyzedData.bin.
    std::string id = e.path().stem().string();
    std::string blob = lies(e.path().parent_path() / (id + "-mediaItemAnalyzedData.bin"));
    // Compared exactly, without a tolerance: the tempo must come out of the blob as the very
    // double that the JSON number parses to.
    EXPECT_EQ(bpm_von(blob), erwartet["bpm"].get<double>()) << id;
    EXPECT_EQ(keyidx_von(blob), erwartet["keySignatureIndex"].get<int>()) << id;
    Record r = as_record(blob);
    EXPECT_EQ(r.text(Feld::artist), erwartet["artist"].get<std::string>()) << id;
    EXPECT_EQ(r.text(Feld::title), erwartet["title"].get<std::string>()) << id;
    ++gesehen;
  }
  EXPECT_EQ(gesehen, 4);
}

TEST(DjayGolden, WindowsLocationGivesItsPath) {
  std::string blob =
      lies(TSAF / "djay-connect" / "localMediaItemLocations-307b767ff2463cce064180664e6b4c89.bin");
  auto roh = ort_pfad(blob);
  ASSERT_TRUE(roh);
  // ort_pfad leaves the percent-encoding in place, so decoding is a separate step. The slash
  // before the drive letter belongs to the URL's path and is still there afterwards.
  EXPECT_EQ(url_dekodiert(*roh), "/D:\\NP3-TEST-MP3\\14187302_Voodoo_People_(Pendulum_Mix).mp3");
  // The location's identifier is the same hex string that ends the fixture's file name.
  EXPECT_EQ(ort_id(blob), "307b767ff2463cce064180664e6b4c89");
  // The macOS locations point into Apple Music: no file URL.
  int gesehen = 0;
  for (const auto& e : fs::directory_iterator(TSAF / "arlol-tsaf-parser")) {
    if (e.path().string().ends_with("-localMediaItemLocations.bin")) {
      EXPECT_FALSE(ort_pfad(lies(e.path()))) << e.path();
      ++gesehen;
    }
  }
  EXPECT_EQ(gesehen, 4);
}

TEST(DjayGolden, RealHistoryInADatabase) {
  std::random_device zufall;
  fs::path dir = fs::temp_directory_path() / ("kelvo_golden_" + std::to_string(zufall()));
  fs::create_directories(dir);
  std::string pfad = (dir / "MediaLibrary.db").string();
  {
    // The inner scope destroys the writer before the file is opened for reading.
    test::DjaySchreiber w(pfad);
    for (const auto& f : VERLAUF) w.einfuegen("historySessionItems", lies(verlauf_datei(f)));
  }
  store::Db db = djay_verbindung(pfad, BUSY_BRIDGE);
  auto neu = neuester_titel(db);
  ASSERT_TRUE(neu);
  // This title has the latest start of the seven, 1775809593256000, and is also the last row
  // inserted.
  EXPECT_EQ(neu->title, "Techno In My Soul");
  auto sessions = djay_sessions(db);
  ASSERT_EQ(sessions.size(), 1u);
  // The session begins with the earliest start, which belongs to the second row, so taking the
  // first row would give 07:41:53 instead.
  EXPECT_EQ(sessions[0].started_at, "2026-04-10 07:41:42");
  // The end is the start of the last title; no playing time is added to it.
  EXPECT_EQ(sessions[0].ended_at, "2026-04-10 08:26:33");
  // Within a session the tracks come sorted by start, so this order differs from that of VERLAUF,
  // where "girl$" stands before "Voodoo People".
  std::vector<std::string> folge;
  for (const auto& t : sessions[0].tracks) folge.push_back(t.title);
  EXPECT_EQ(folge,
            (std::vector<std::string>{
                "Voodoo People (Pendulum Mix)", "girl$ (Layton Giordani Extended Remix)",
                "Bass Down Low (feat. DEV) [Go Version] (feat. DEV)", "Talk To You",
                "Switch (Extended Mix)", "Good Catch (Black Caviar Remix)", "Techno In My Soul"}));
  // The memory keeps djay's row order, not the start order.
  auto g = lade_gedaechtnis_djay(pfad);
  EXPECT_EQ(g.gesamt.size(), 7u);
  // Memory keys join artist and title with a spaced em dash, so the lookup has to use exactly that
  // form.
  auto* nach = g.folgt.finde("Dom Dolla, Layton Giordani — girl$ (Layton Giordani Extended Remix)");
  ASSERT_TRUE(nach);
  // Row 2 follows row 1 here, although by start time "Voodoo People" came first and "Bass Down
  // Low" would be the successor of "girl$".
  EXPECT_EQ(nach->at(0).key, "The Prodigy — Voodoo People (Pendulum Mix)");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvo::djay
