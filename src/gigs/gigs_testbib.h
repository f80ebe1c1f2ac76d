// Test helpers shared by the gigs tests: a small library and a learned
// database with bookings.
#pragma once

#include <optional>
#include <string>

#include "engine/bibliothek.h"

namespace kelvo::gigs::test {

inline engine::BibEintrag titel(std::string artist, std::string title, double bpm,
                                std::optional<int> tonart_index = std::nullopt,
                                std::optional<std::string> fam = std::nullopt,
                                std::optional<std::string> genre = std::nullopt) {
  engine::BibEintrag e;
  e.artist = std::move(artist);
  e.title = std::move(title);
  e.bpm = bpm;
  e.keyidx = tonart_index;
  e.familie = std::move(fam);
  e.genre = std::move(genre);
  engine::leite_ab(e);
  return e;
}

}  // namespace kelvo::gigs::test
