/*
 * Exercises the database wrapper on real files in the temporary directory: opening for reading and
 * writing, bound values, transactions and file URIs. Each test that opens a file first removes
 * what an earlier run left under its fixed name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/db.h"
#include "store/schema.h"

namespace kelvo::store {
namespace {

TEST(Store, ReadOnlyOpenNeverCreates) {
  auto pfad = std::filesystem::temp_directory_path() / "kelvo_store_fehlt.db";
  std::filesystem::remove(pfad);
  EXPECT_THROW(Db::lesen(pfad.string()), DbFehler);
  EXPECT_FALSE(std::filesystem::exists(pfad));
}

TEST(Store, TablesAndBoundValues) {
  auto pfad = std::filesystem::temp_directory_path() / "kelvo_store_test.db";
  std::filesystem::remove(pfad);
  {
    // The inner scope closes the writer before the file is opened again for reading.
    Db db = Db::schreiben(pfad.string(), BUSY_STANDARD);
    for (Tabelle t : alle_tabellen()) lege_an(db, t);
    // A value that would break a spliced statement goes through untouched.
    db.ausfuehren("INSERT INTO dj_track_features (nkey, bpm, artist) VALUES (?, ?, ?)",
                  {std::string("a'|b"), 128.0, std::string("x'); DROP TABLE play; --")});
  }
  Db db = Db::lesen(pfad.string());
  for (Tabelle t : alle_tabellen()) EXPECT_TRUE(db.hat_tabelle(name(t))) << name(t);
  auto st = db.prepare("SELECT nkey, bpm, keyidx, artist FROM dj_track_features");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "a'|b");
  EXPECT_EQ(st.real(1), 128.0);
  // keyidx was not among the inserted columns, so it is NULL and ganz gives an empty optional.
  EXPECT_FALSE(st.ganz(2));
  EXPECT_EQ(st.text_oder_leer(3), "x'); DROP TABLE play; --");
  // The statement itself would be valid; it fails because this connection came from lesen.
  EXPECT_THROW(db.exec("INSERT INTO play (position) VALUES (1)"), DbFehler);
}

TEST(Store, TransactionCommitsOnlyWhenAskedAndEndsWithItsScope) {
  auto pfad = std::filesystem::temp_directory_path() / "kelvo_store_transaktion.db";
  std::filesystem::remove(pfad);
  Db db = Db::schreiben(pfad.string(), BUSY_STANDARD);
  db.exec("CREATE TABLE t (x INTEGER)");
  auto anzahl = [&] {
    auto st = db.prepare("SELECT count(*) FROM t");
    st.step();
    return *st.ganz(0);
  };
  {
    Transaktion t(db);
    db.exec("INSERT INTO t VALUES (1)");
    t.commit();
  }
  {
    Transaktion t(db, Transaktion::Art::sofort);
    db.exec("INSERT INTO t VALUES (2)");
  }  // left without commit
  // Inserting 3 works, then the missing table throws before commit, so 3 is dropped too and only 1
  // is counted.
  EXPECT_THROW(
      {
        Transaktion t(db);
        db.exec("INSERT INTO t VALUES (3)");
        db.exec("INSERT INTO fehlt VALUES (4)");
        t.commit();
      },
      DbFehler);
  EXPECT_EQ(anzahl(), 1);
  // Each scope ended its transaction: a new one begins.
  Transaktion t(db);
  t.commit();
}

TEST(Store, UriEscapesSpecialCharacters) {
  // A raw ? would start the query, # a fragment and % an escape; blanks and slashes stay.
  EXPECT_EQ(datei_uri("/a b/c?d#e%f.db", "mode=ro"), "file:/a b/c%3fd%23e%25f.db?mode=ro");
}

}  // namespace
}  // namespace kelvo::store
