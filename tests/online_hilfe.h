// Shared set-up of the online tests: a fake music-information server, a
// temporary learned database with a catalogue, the key, and recorded waits
// instead of real sleeping.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keys/schluessel.h"
#include "online/klienten.h"
#include "store/db.h"
#include "store/schema.h"
#include "tests/support/musik_fake.h"
#include "tests/support/prozess.h"

namespace kelvo::testing {

class OnlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<MusikFake>();
    online::setze_netz(online::Netz{fake_->hosts(), "testkey", db()});
    online::NetzTakt t;
    t.zeitlimit_s = 0.5;
    t.pause_s = 0.8;
    t.schlafen = [this](double s) {
      std::lock_guard<std::mutex> l(mu_);
      pausen_.push_back(s);
    };
    online::setze_netz_takt(t);
  }
  void TearDown() override {
    online::setze_netz_takt(online::NetzTakt{});
    online::setze_netz(online::Netz{});
    fake_.reset();
  }

  std::string db() const { return ordner_ / "kelvo_spielhistorie.db"; }

  // The clients as configured without a Last.fm key.
  static void ohne_schluessel() { setze_schluessel(""); }
  static void setze_schluessel(const std::string& k) {
    online::Netz n = online::netz();
    n.lastfm_key = k;
    online::setze_netz(std::move(n));
  }

  // Adds a catalogue row under the title's library key.
  void katalog(const std::string& artist, const std::string& title, std::optional<double> bpm,
               std::optional<int> keyidx = std::nullopt) {
    store::Db d = store::Db::schreiben(db(), 5000);
    store::lege_an(d, store::Tabelle::dj_track_features);
    store::Wert b = bpm ? store::Wert(*bpm) : store::Wert();
    store::Wert k = keyidx ? store::Wert(static_cast<std::int64_t>(*keyidx)) : store::Wert();
    d.ausfuehren(
        "INSERT OR REPLACE INTO dj_track_features (nkey, bpm, keyidx, artist, title) "
        "VALUES (?, ?, ?, ?, ?)",
        {keys::nkey(artist, title), b, k, artist, title});
  }

  std::vector<double> pausen() {
    std::lock_guard<std::mutex> l(mu_);
    return pausen_;
  }

  TempOrdner ordner_;
  std::unique_ptr<MusikFake> fake_;
  std::mutex mu_;
  std::vector<double> pausen_;
};

}  // namespace kelvo::testing
