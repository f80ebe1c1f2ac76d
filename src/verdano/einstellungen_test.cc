#include "verdano/einstellungen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "tests/support/prozess.h"
#include "verdano/sicherheit.h"

namespace kelvo::verdano {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

using Umgebung = std::map<std::string, std::string>;

Einstellungen lies(std::vector<std::string>& args, const Umgebung& umgebung = {}) {
  return lies_einstellungen(args, [&](const std::string& name) -> std::optional<std::string> {
    auto it = umgebung.find(name);
    if (it == umgebung.end()) return std::nullopt;
    return it->second;
  });
}

TEST(VerdanoEinstellungen, DateiDannUmgebungDannBefehlszeile) {
  testing::TempOrdner o;
  std::ofstream(o / "verdano.conf") << "# Verdano\n"
                                       "VERDANO_PORT=1000\n"
                                       "VERDANO_THREADS = 3\n"
                                       "VERDANO_DATENBANK=\"postgresql://v@db/verdano\"\n"
                                       "\n"
                                       "VERDANO_PASSWORT_MEM=8\n"
                                       "VERDANO_PROXYS=10.0.0.1, ,10.0.0.2\n";
  std::vector<std::string> args = {"serve", "--port", "3000", "--max-text=64", "rest"};
  const Einstellungen e = lies(args, {{"VERDANO_CONF", o / "verdano.conf"},
                                      {"VERDANO_PORT", "2000"},
                                      {"VERDANO_THREADS", ""},
                                      {"VERDANO_VERSUCHE", "9"}});
  EXPECT_EQ(e.port, 3000);
  EXPECT_EQ(e.threads, 3);  // an empty variable sets nothing
  EXPECT_EQ(e.datenbank, "postgresql://v@db/verdano");
  EXPECT_EQ(e.passwort.mem, 8192u);  // KiB
  EXPECT_THAT(e.proxys, ElementsAre("10.0.0.1", "10.0.0.2"));
  EXPECT_EQ(e.versuche, 9);
  EXPECT_EQ(e.max_text, 64u);
  EXPECT_EQ(e.max_sessions, 20000);
  EXPECT_THAT(args, ElementsAre("serve", "rest"));
}

TEST(VerdanoEinstellungen, FehlerhafteAngabenWerdenAbgewiesen) {
  testing::TempOrdner o;
  std::ofstream(o / "unbekannt.conf") << "VERDANO_GIBTS_NICHT=1\n";
  std::ofstream(o / "ohne_gleich.conf") << "VERDANO_PORT 1\n";
  const std::vector<std::vector<std::string>> faelle = {
      {"--gibts-nicht", "1"},
      {"--port"},
      {"--port", "70000"},
      {"--threads", "0"},
      {"--threads", "viele"},
      {"--port", "80x"},
      {"--conf", o / "fehlt.conf"},
      {"--conf", o / "unbekannt.conf"},
      {"--conf", o / "ohne_gleich.conf"},
      {"--tls-zertifikat", "cert.pem"},
  };
  for (auto args : faelle) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_THROW(lies(args), std::invalid_argument);
  }
}

TEST(VerdanoEinstellungen, PasswortInDerUriVerdeckt) {
  const std::pair<std::string, std::string> faelle[] = {
      {"postgresql://verdano:geheim@db:5432/verdano", "postgresql://verdano:***@db:5432/verdano"},
      {"postgres://v@/verdano?host=/run&password=geheim&sslmode=disable",
       "postgres://v@/verdano?host=/run&password=***&sslmode=disable"},
      {"postgresql://v:a@db/x?password=b", "postgresql://v:***@db/x?password=***"},
      {"postgresql://v@db:5432/verdano", "postgresql://v@db:5432/verdano"},
      {"/var/lib/verdano/verdano.sqlite", "/var/lib/verdano/verdano.sqlite"},
  };
  for (const auto& [uri, erwartet] : faelle) EXPECT_EQ(ohne_passwort(uri), erwartet) << uri;
}

TEST(VerdanoSicherheit, PasswortHash) {
  const PasswortKosten k{1, 8192};
  const std::string h = passwort_hash("geheim", k);
  EXPECT_THAT(h, ::testing::StartsWith("$argon2id$"));
  EXPECT_NE(passwort_hash("geheim", k), h);  // salted
  EXPECT_TRUE(passwort_passt(h, "geheim"));
  EXPECT_FALSE(passwort_passt(h, "Geheim"));
  EXPECT_FALSE(passwort_passt(h, ""));
  for (const std::string& kaputt : {std::string(), std::string("geheim"), h.substr(0, h.size() - 4),
                                    h + std::string(1, '\0'), std::string(200, 'x')})
    EXPECT_FALSE(passwort_passt(kaputt, "geheim")) << kaputt;
  EXPECT_FALSE(passwort_passt(blind_hash(k), ""));
}

TEST(VerdanoSicherheit, TokensUndPasswoerter) {
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string t = neues_token();
    EXPECT_THAT(t, MatchesRegex("[0-9a-f]{64}"));
    tokens.insert(t);
  }
  EXPECT_EQ(tokens.size(), 100u);
  EXPECT_EQ(token_digest("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string p = neues_passwort();
  EXPECT_THAT(p, MatchesRegex("[a-zA-Z0-9]{20}"));
  EXPECT_EQ(p.find_first_of("0O1lI"), std::string::npos);
  EXPECT_NE(neues_passwort(), p);
}

}  // namespace
}  // namespace kelvo::verdano
