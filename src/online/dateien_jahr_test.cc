/*
 * Checks the year pattern on plain strings and the folder walk on a small temporary tree of
 * one-byte files.
 */
#include "online/dateien_jahr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/zeit.h"

namespace kelvo::online {
namespace {

namespace fs = std::filesystem;

TEST(ErstesJahr, MusterOhneWortgrenzen) {
  using W = std::vector<std::optional<std::string>>;
  EXPECT_EQ(erstes_jahr(W{"2019-05-10"}), 2019);
  EXPECT_EQ(erstes_jahr(W{"1949"}), std::nullopt);
  EXPECT_EQ(erstes_jahr(W{"", "2005"}), 2005);
  EXPECT_EQ(erstes_jahr(W{"12019"}), 2019);
  // 2030 fails because its third digit lies outside 0 to 2, and the scan goes on to 1977 in the
  // same value.
  EXPECT_EQ(erstes_jahr(W{std::nullopt, "Remaster 2030 of 1977"}), 1977);
  EXPECT_EQ(erstes_jahr(W{"1950", "2029"}), 1950);
  EXPECT_EQ(erstes_jahr(W{"2030"}), std::nullopt);
  EXPECT_EQ(erstes_jahr(W{}), std::nullopt);
}

TEST(Dateien, EndungenUndAusgeschlosseneOrdner) {
  // Random number and time in the name keep parallel or repeated runs from sharing a folder.
  const fs::path wurzel =
      fs::temp_directory_path() / ("kelvo_dateien_" + std::to_string(std::random_device{}()) + "_" +
                                   std::to_string(jetzt_mikros()));
  auto lege = [&](const std::string& rel) {
    fs::create_directories((wurzel / rel).parent_path());
    std::ofstream(wurzel / rel) << "x";
  };
  lege("a/1.MP3");
  lege("a/2.txt");
  lege("a/b/3.flac");
  lege("Samples/4.wav");
  lege("Samples/tief/5.wav");
  lege("x/djay Media Library/6.m4a");
  lege("x/djay Media Library/y/7.m4a");
  lege("z.aif");
  // If the link were followed, the files below "a" would show up a second time.
  fs::create_directory_symlink(wurzel / "a", wurzel / "verweis");

  std::vector<std::string> gefunden;
  dateien({(wurzel / "fehlt").string(), wurzel.string()},
          [&](const std::string& p) { gefunden.push_back(fs::relative(p, wurzel).string()); });
  // z.aif comes first because a folder's own files precede its subfolders; "Samples" sorts before
  // "a" because upper-case letters have lower byte values.
  EXPECT_EQ(gefunden,
            (std::vector<std::string>{"z.aif", "Samples/4.wav", "a/1.MP3", "a/b/3.flac"}));
  // Either no tag at all or a tag without a year passes, so the test does not depend on whether
  // TagLib accepts the damaged file.
  EXPECT_FALSE(lies_tag((wurzel / "a/1.MP3").string()) &&
               lies_tag((wurzel / "a/1.MP3").string())->jahr);
  fs::remove_all(wurzel);
}

}  // namespace
}  // namespace kelvo::online
