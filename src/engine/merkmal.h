// The feature (tempo, key index, genre, family) of a running title.
//
// The running title arrives as djay or Serato wrote it; the library list holds
// the catalogue's form. The feature index matches on the library title key,
// then on the normalised title with overlapping artists. It is built once per
// process from the library list it first sees and is not rebuilt when the
// list is replaced: only titles found through their audio files are added.
// The part built from the list points into that list (which it keeps) by
// entry number instead of copying names and features.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/bibliothek.h"
#include "engine/faul.h"

namespace kelvo::engine {

struct Feature {
  double bpm = 0;
  std::optional<int> keyidx;
  std::optional<std::string> genre;
  std::optional<std::string> familie;
  bool operator==(const Feature&) const = default;
};

Feature feature_aus(const BibEintrag& e);

// The titles added from audio files.
struct MerkmalTabelle {
  // Library title key -> feature of its first entry.
  std::unordered_map<std::string, Feature> idx;
  // Normalised title -> (normalised artist, feature) per entry, in order.
  std::unordered_map<std::string, std::vector<std::pair<std::string, Feature>>> nach_titel;
};

// The index of one library list, by entry number into the list it keeps.
struct MerkmalBasis {
  std::shared_ptr<const Bibliothek> bib;
  // Library title key -> number of its first entry.
  std::unordered_map<std::string_view, std::uint32_t> idx;
  // Normalised title -> (start, count) of its entries' numbers in `folge`,
  // which lists them title by title, each title's in library order.
  std::unordered_map<std::string_view, std::pair<std::uint32_t, std::uint32_t>> nach_titel;
  std::vector<std::uint32_t> folge;
};

// Builds the index of `bib` (none: an empty list).
MerkmalBasis baue_merkmal_basis(std::shared_ptr<const Bibliothek> bib);

// Whether two normalised artists overlap: either empty, equal, or one
// contains the other.
bool artists_ueberlappen(std::string_view a, std::string_view b);

// The shared feature index: the part built from the library list (immutable
// once published) and the titles added from audio files (a small index
// replaced whole under a short lock, so lookups never wait on a build).
// All members may be called from any thread.
class MerkmalIndex {
 public:
  // The feature of (artist, title), building the index from `bib` when it
  // does not exist yet; none when neither the key nor an overlapping artist
  // of the same title is known.
  std::optional<Feature> feature_von(const std::shared_ptr<const Bibliothek>& bib,
                                     const std::string& artist, const std::string& title);
  // Adds a title found through its file: under its key when new, and to
  // the list of its normalised title.
  void hinzu(const std::string& artist, const std::string& title, const Feature& f);

 private:
  Faul<MerkmalBasis> basis_;
  std::mutex zusatz_lock_;
  std::shared_ptr<const MerkmalTabelle> zusatz_ = std::make_shared<const MerkmalTabelle>();
  std::shared_ptr<const MerkmalTabelle> zusatz() {
    std::lock_guard<std::mutex> l(zusatz_lock_);
    return zusatz_;
  }
};

}  // namespace kelvo::engine
