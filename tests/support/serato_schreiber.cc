/*
 * Builds test input as byte strings in memory, from small integer and chunk encoders up to whole
 * session, database, crate, ID3, MP4, FLAC and WAV images. The builders nest from the inside out:
 * a body is finished first, because the length written before it is taken from its final size.
 * They hold no state, and schreibe puts their result on disk. MasterSchreiber works differently:
 * it inserts rows into an SQLite database over one connection that it keeps, and the ids returned
 * by session and ort go into the MasterZeile given to eintrag.
 */
#include "tests/support/serato_schreiber.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvo::testhilfe {

std::string u32be(std::uint32_t v) {
  std::string s(4, '\0');
  // Most significant byte first: the shift runs 24, 16, 8, 0, so 0x01020304 becomes 01 02 03 04.
  // u32le shifts the other way round.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::string u64be(std::uint64_t v) {
  return u32be(std::uint32_t(v >> 32)) + u32be(std::uint32_t(v));
}

std::string u32le(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string chunk(std::string_view tag, std::string_view body) {
  // The tag must have exactly four bytes; it is copied as given, and another length would shift
  // what follows. The length counts the body alone, unlike box, whose size includes its own 8
  // bytes of header.
  return std::string(tag) + u32be(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

std::string feld(std::uint32_t nummer, std::string_view wert) {
  return u32be(nummer) + u32be(static_cast<std::uint32_t>(wert.size())) + std::string(wert);
}

std::string utf16be(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    // The lead byte gives the sequence length n and the first payload bits. The input has to be
    // valid UTF-8, since nothing is checked here: a stray 0x80 would be taken as the start of a
    // two-byte sequence.
    auto b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t n;
    if (b < 0x80)
      c = b, n = 1;
    else if (b < 0xE0)
      c = b & 0x1F, n = 2;
    else if (b < 0xF0)
      c = b & 0x0F, n = 3;
    else
      c = b & 0x07, n = 4;
    // Each continuation byte adds six bits: C3 BC starts as 3 and ends as 3 << 6 | 0x3C = 0xFC.
    // The bound on i + k keeps a character cut off at the end from reading past the string.
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    auto einheit = [&](char32_t u) {
      out.push_back(static_cast<char>(u >> 8));
      out.push_back(static_cast<char>(u & 0xFF));
    };
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper ten bits give
    // D83D and lower ten DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      einheit(0xD800 + (c >> 10));
      einheit(0xDC00 + (c & 0x3FF));
    } else {
      einheit(c);
    }
  }
  return out;
}

std::string session_datei(const std::vector<SessionZeile>& zeilen) {
  std::string out = chunk("vrsn", utf16be("1.0/Serato Scratch LIVE Review"));
  std::uint32_t nr = 1;
  for (const auto& z : zeilen) {
    // Texts in a session end in a two-byte NUL that the field length includes, so "Eins" takes 10
    // bytes. datenbank_v2 and crate write their texts without one.
    std::string adat = feld(1, u32be(nr++)) + feld(2, utf16be(z.pfad) + std::string(2, '\0')) +
                       feld(6, utf16be(z.title) + std::string(2, '\0'));
    if (!z.artist.empty()) adat += feld(7, utf16be(z.artist) + std::string(2, '\0'));
    if (z.start_breite == 4) {
      adat += feld(28, u32be(static_cast<std::uint32_t>(z.start)));
      adat += feld(29, u32be(static_cast<std::uint32_t>(z.start + 200)));
    } else if (z.start_breite == 8) {
      adat += feld(28, u64be(z.start));
      adat += feld(29, u64be(z.start + 200));
    } else if (z.start_breite > 0) {
      // Another positive width writes that many 01 bytes whatever the start is, and no field 29:
      // width 2 gives 01 01. Zero or a negative width leaves both fields out.
      adat += feld(28, std::string(static_cast<std::size_t>(z.start_breite), '\x01'));
    }
    out += chunk("oent", chunk("adat", adat));
  }
  return out;
}

std::string datenbank_v2(const std::vector<BibZeile>& zeilen) {
  std::string out = chunk("vrsn", utf16be("2.0/Serato Scratch LIVE Database"));
  for (const auto& z : zeilen) {
    std::string t = chunk("ttyp", utf16be("mp3")) + chunk("pfil", utf16be(z.pfad));
    auto text = [&](std::string_view tag, const std::string& v) {
      if (!v.empty()) t += chunk(tag, utf16be(v));
    };
    text("tsng", z.title);
    text("tart", z.artist);
    text("tbpm", z.bpm);
    text("tkey", z.key);
    text("tgen", z.genre);
    t += chunk("bmis", std::string(1, '\0'));
    out += chunk("otrk", t);
  }
  return out;
}

std::string crate(const std::vector<std::string>& pfade) {
  std::string out = chunk("vrsn", utf16be("1.0/Serato ScratchLive Crate"));
  out += chunk("osrt", chunk("tvcn", utf16be("song")) + chunk("brev", std::string(1, '\0')));
  out += chunk("ovct", chunk("tvcn", utf16be("song")) + chunk("tvcw", utf16be("0")));
  for (const auto& p : pfade) out += chunk("otrk", chunk("ptrk", utf16be(p)));
  return out;
}

std::string log_lokal(std::string_view stempel, std::string_view pfad, bool stem) {
  return "I" + std::string(stempel) +
         ".123456 [audio] Creating audio cache store resource for 'cache://" +
         (stem ? "stem-" : "") + std::string(pfad) + "'\n";
}

std::string log_stream(std::string_view stempel, std::string_view dienst, std::string_view id) {
  // The fixed fractions give an order within one second: .000001 here, .123456 in log_lokal,
  // .500000 in log_sonstiges.
  return "I" + std::string(stempel) + ".000001 [stream] Track streaming://" + std::string(dienst) +
         "/" + std::string(id) + " was requested\n";
}

std::string log_sonstiges(std::string_view stempel) {
  return "I" + std::string(stempel) + ".500000 [ui] Deck 1 play state changed\n";
}

std::string id3_frame(std::string_view id, std::uint8_t kodierung, std::string_view text,
                      bool syncsafe) {
  // The encoding byte counts towards the size, the ten header bytes do not: "Abc" gives 4. The
  // text is not converted, so the caller passes bytes that already match kodierung.
  auto n = static_cast<std::uint32_t>(text.size() + 1);
  // Sync-safe means seven bits per byte: 200 becomes 00 00 01 48 instead of 00 00 00 C8. Below 128
  // both forms are the same.
  std::string groesse = syncsafe ? u32be(((n >> 21) & 0x7F) << 24 | ((n >> 14) & 0x7F) << 16 |
                                         ((n >> 7) & 0x7F) << 8 | (n & 0x7F))
                                 : u32be(n);
  return std::string(id) + groesse + std::string(2, '\0') + static_cast<char>(kodierung) +
         std::string(text);
}

std::string id3_tag(std::string_view frames, int version, std::size_t nachspann) {
  std::string out = "ID3";
  out += static_cast<char>(version);
  out += '\0';
  out += '\0';
  // The tag size is sync-safe whatever the version and covers the frames alone, not the header or
  // the trailing bytes. The frames arrive finished, so their own size form must already suit the
  // version.
  auto n = static_cast<std::uint32_t>(frames.size());
  out += static_cast<char>((n >> 21) & 0x7F);
  out += static_cast<char>((n >> 14) & 0x7F);
  out += static_cast<char>((n >> 7) & 0x7F);
  out += static_cast<char>(n & 0x7F);
  out += frames;
  out += std::string(nachspann, '\x55');
  return out;
}

namespace {
std::string box(std::string_view typ, std::string_view inhalt) {
  return u32be(static_cast<std::uint32_t>(8 + inhalt.size())) + std::string(typ) +
         std::string(inhalt);
}
std::string data_atom(std::uint32_t typ, std::string_view wert) {
  return box("data", u32be(typ) + u32be(0) + std::string(wert));
}
}  // namespace

std::string mp4_text(std::string_view name, std::string_view text) {
  return box(name, data_atom(1, text));
}

std::string mp4_u16(std::string_view name, std::uint16_t v) {
  std::string w;
  w += static_cast<char>(v >> 8);
  w += static_cast<char>(v & 0xFF);
  return box(name, data_atom(21, w));
}

std::string m4a_datei(std::string_view atome, std::size_t fuell_vorne) {
  std::string out = box("ftyp", std::string("M4A ") + u32be(0) + "M4A mp42isom");
  if (fuell_vorne) out += box("mdat", std::string(fuell_vorne, '\0'));
  std::string hdlr = box("hdlr", u32be(0) + u32be(0) + "mdirappl" + std::string(9, '\0'));
  // The zero word is the version and flags field of meta; its child boxes start after it, four
  // bytes later than in udta or moov.
  std::string meta = box("meta", u32be(0) + hdlr + box("ilst", atome));
  out += box("moov", box("udta", meta));
  return out;
}

std::string flac_datei(const std::vector<std::string>& kommentare) {
  std::string out = "fLaC";
  std::string streaminfo(34, '\0');
  out += '\x00';  // STREAMINFO, not last
  // The explicit length 3 is needed because the literal begins with a NUL and would otherwise end
  // there. 0x22 is 34, the size of streaminfo.
  out += std::string("\x00\x00\x22", 3);
  out += streaminfo;
  std::string vc = u32le(9) + "reference" + u32le(static_cast<std::uint32_t>(kommentare.size()));
  for (const auto& k : kommentare) vc += u32le(static_cast<std::uint32_t>(k.size())) + k;
  out += '\x84';  // VORBIS_COMMENT, last block
  auto n = static_cast<std::uint32_t>(vc.size());
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
  out += vc;
  out += std::string(256, '\xF8');
  return out;
}

std::string wav_datei(const std::vector<std::pair<std::string, std::string>>& info,
                      std::optional<std::uint32_t> feste_groesse) {
  std::string fmt = std::string("\x01\x00\x01\x00", 4) + u32le(8000) + u32le(16000) +
                    std::string("\x02\x00\x10\x00", 4);
  std::string liste = "INFO";
  for (const auto& [id, wert] : info) {
    std::string v = wert + std::string(1, '\0');
    if (v.size() % 2) v += '\0';
    // The size counts the NUL but not the pad byte: "Rock" is written as 5 and takes 6 bytes.
    // feste_groesse replaces the number in each info chunk while the bytes stay, so the two can
    // disagree; the sizes of LIST, data and RIFF remain the true ones.
    liste += id +
             u32le(feste_groesse ? *feste_groesse : static_cast<std::uint32_t>(wert.size() + 1)) +
             v;
  }
  std::string body = "WAVE" + std::string("fmt ") + u32le(16) + fmt + "LIST" +
                     u32le(static_cast<std::uint32_t>(liste.size())) + liste + "data" + u32le(64) +
                     std::string(64, '\0');
  return "RIFF" + u32le(static_cast<std::uint32_t>(body.size())) + body;
}

void schreibe(const std::string& pfad, std::string_view bytes) {
  std::filesystem::path p(pfad);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(pfad, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("kann nicht schreiben: " + pfad);
}

std::string master_schema() {
  std::ifstream in(KELVO_SERATO4_SCHEMA, std::ios::binary);
  if (!in) throw std::runtime_error("Fixture fehlt: " KELVO_SERATO4_SCHEMA);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

MasterSchreiber::MasterSchreiber(const std::string& pfad, bool wal, const std::string& schema)
    : db_([&] {
        std::filesystem::path p(pfad);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        // Has to be asked before the database is opened, as the file exists afterwards and the
        // schema would be skipped. A database that was already there keeps its tables and rows.
        const bool neu = !std::filesystem::exists(p);
        store::Db db = store::Db::schreiben(pfad, 5000);
        if (wal) db.exec("PRAGMA journal_mode=WAL");
        if (neu) db.exec(schema);
        return db;
      }()) {}

std::int64_t MasterSchreiber::session(std::int64_t start, std::optional<std::int64_t> ende) {
  auto st = db_.prepare("INSERT INTO history_session (start_time, end_time) VALUES (?, ?)");
  st.bind(1, start).bind_opt(2, ende);
  st.step();
  // The row id belongs to the connection's latest insert, so it is read before anything else is
  // written through db_.
  return sqlite3_last_insert_rowid(db_.roh());
}

std::int64_t MasterSchreiber::ort(const std::string& pfad) {
  auto st = db_.prepare("INSERT INTO location (path) VALUES (?)");
  st.bind(1, pfad);
  st.step();
  return sqlite3_last_insert_rowid(db_.roh());
}

std::int64_t MasterSchreiber::eintrag(const MasterZeile& z) {
  auto st = db_.prepare(
      "INSERT INTO history_entry (session_id, artist, name, start_time, played, bpm, key, "
      "location_id, portable_id, file_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The positions follow the column list of the statement, not the order of MasterZeile; a column
  // put in the middle shifts the numbers behind it.
  st.bind(1, z.session).bind_opt(2, z.artist).bind_opt(3, z.name).bind(4, z.start);
  st.bind(5, std::int64_t{z.gespielt ? 1 : 0}).bind_opt(6, z.bpm).bind(7, z.key);
  st.bind_opt(8, z.ort).bind(9, z.portable_id).bind_opt(10, z.file_name);
  st.step();
  return sqlite3_last_insert_rowid(db_.roh());
}

}  // namespace kelvo::testhilfe
