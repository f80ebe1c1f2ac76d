/*
 * Serves the back office's HTML pages: login, bookings, customer links and sessions for a DJ, and
 * a wish form for customers who have no account. registriere_seiten installs the routes as lambdas
 * around a shared Kontext, and dj_seite checks login, origin and CSRF token before a DJ's handler
 * runs. Handlers read the form into a Buchung or a list of Wunsch, call Buchungen, and answer with
 * a page through sende or a redirect through weiter. Pages are assembled as plain strings, so text
 * from users or storage has to pass through html exactly once before it is joined in.
 */
#include "verdano/web.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <memory>

#include "base/text.h"
#include "base/zahl.h"
#include "base/zeit.h"
#include "verdano/server.h"
#include "verdano/sicherheit.h"

namespace kelvo::verdano {
namespace {

using httplib::Request;
using httplib::Response;

// Served under its own URL because the CSP admits styles from this host alone; style elements or
// attributes inside the pages would be ignored by the browser.
const char* const STIL = R"CSS(
:root { color-scheme: light dark; --rand: #8886; --hell: #2563eb; --warn: #b91c1c; }
* { box-sizing: border-box; }
body { font: 16px/1.45 system-ui, sans-serif; margin: 0; }
header { display: flex; flex-wrap: wrap; gap: .5rem 1.5rem; align-items: center;
  padding: .6rem 1rem; border-bottom: 1px solid var(--rand); }
header b { font-size: 1.1rem; }
header nav { display: flex; gap: 1rem; flex: 1; }
main { max-width: 62rem; margin: 0 auto; padding: 1rem; }
h1 { font-size: 1.5rem; margin: .5rem 0 1rem; }
h2 { font-size: 1.15rem; margin: 1.8rem 0 .6rem; }
fieldset { border: 1px solid var(--rand); border-radius: .4rem; margin: 0 0 1rem; }
label { display: block; font-weight: 600; margin: .5rem 0 .15rem; }
input, select, textarea, button { font: inherit; }
input[type=text], input[type=date], input[type=time], input[type=number], input[type=url],
input[type=password], input[type=datetime-local], textarea, select { width: 100%; padding: .35rem; }
textarea { min-height: 4.5rem; }
.spalten { display: grid; grid-template-columns: repeat(auto-fit, minmax(14rem, 1fr)); gap: 0 1rem; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .35rem; border-bottom: 1px solid var(--rand); vertical-align: top; }
td input, td textarea { min-width: 6rem; }
button { padding: .4rem .9rem; min-height: 2.4rem; cursor: pointer; }
.inline { display: inline; }
.hinweis { padding: .6rem .8rem; border-left: 4px solid var(--hell); background: #2563eb18; margin: 1rem 0; }
.fehler { padding: .6rem .8rem; border-left: 4px solid var(--warn); background: #b91c1c18; margin: 1rem 0; }
.dim { opacity: .75; }
.link { word-break: break-all; font-family: monospace; }
td.link { min-width: 12rem; }
.gefahr { border-color: var(--warn); }
)CSS";

// Starts from 'none', so whatever is not listed is blocked, scripts included: the pages must work
// with plain forms. A page that needs another kind of resource needs a directive for it here.
const char* const CSP =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
    "frame-ancestors 'none'; base-uri 'none'";

// Holds references, so storage, bookings and settings must outlive the server's routes. The clock
// is a function, so a caller can supply its own time; handlers call it from the server's worker
// threads.
struct Kontext {
  Speicher& sp;
  Buchungen& b;
  const Einstellungen& e;
  std::function<Sekunden()> uhr;
};

using Handler = std::function<void(const Request&, Response&)>;
using DjHandler = std::function<void(const Request&, Response&, const WebSitzung&)>;

// Common exit for the HTML pages, which keeps their headers the same. no-store matters because the
// pages carry CSRF tokens, customer data and, once, a new wish link.
void sende(Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Content-Security-Policy", CSP);
  res.set_header("X-Content-Type-Options", "nosniff");
  // "same-origin", not "no-referrer": with the latter browsers send
  // "Origin: null" on the pages' own forms, which von_fremder_seite refuses;
  // other sites still get no referrer (so never a wish link's secret).
  res.set_header("Referrer-Policy", "same-origin");
  res.set_header("Cache-Control", "no-store");
  // Says the same as frame-ancestors in the CSP, for browsers that do not know that directive.
  res.set_header("X-Frame-Options", "DENY");
  res.set_content(body, "text/html; charset=utf-8");
}

// 303 makes the browser fetch the target with GET, so reloading the page reached after a POST does
// not send the form again. The target goes into the header as given and must be a finished URL.
void weiter(Response& res, const std::string& ort) {
  res.status = 303;
  res.set_header("Location", ort);
  res.set_header("Cache-Control", "no-store");
}

// With a certificate of its own the server speaks TLS throughout. Otherwise X-Forwarded-Proto is
// believed only when the connection comes from a listed proxy, since a direct client could write
// the header itself. Proxies are compared as text with the peer address, so the list must use the
// same spelling.
bool ueber_tls(const Request& req, const Einstellungen& e) {
  if (!e.tls_zertifikat.empty()) return true;
  for (const auto& p : e.proxys)
    if (p == req.remote_addr) return req.get_header_value("X-Forwarded-Proto") == "https";
  return false;
}

// Browsers accept the __Host- prefix only for cookies with Secure and Path=/ and without Domain,
// so it is usable with TLS only. Setting, reading and deleting the cookie all go through this name
// and must agree.
std::string cookie_name(const Request& req, const Einstellungen& e) {
  return ueber_tls(req, e) ? "__Host-verdano" : "verdano";
}

// Goes through the header piece by piece; the first cookie with exactly this name wins. The piece
// is split at its first "=", so "a=1; verdano=x=y" yields "x=y" for "verdano". A cookie that is
// present but empty gives an empty string, not nullopt.
std::optional<std::string> cookie(const Request& req, const std::string& name) {
  const std::string kopf = req.get_header_value("Cookie");
  std::size_t a = 0;
  while (a < kopf.size()) {
    std::size_t ende = kopf.find(';', a);
    if (ende == std::string::npos) ende = kopf.size();
    const std::string teil = trim(std::string_view(kopf).substr(a, ende - a));
    const auto gleich = teil.find('=');
    if (gleich != std::string::npos && teil.substr(0, gleich) == name)
      return teil.substr(gleich + 1);
    // Steps over the semicolon; after the last piece this is past the end and stops the loop.
    a = ende + 1;
  }
  return std::nullopt;
}

// A form sent from another site: the browser says so (Sec-Fetch-Site), or
// the Origin is not this host.
bool von_fremder_seite(const Request& req) {
  // "none" stands for a request the user started directly, such as from the address bar.
  // "same-site" is refused as well, so another subdomain counts as foreign. Without this header
  // the Origin decides.
  const std::string art = req.get_header_value("Sec-Fetch-Site");
  if (!art.empty() && art != "same-origin" && art != "none") return true;
  const std::string herkunft = req.get_header_value("Origin");
  // With neither header there is nothing to judge by and the request counts as local; for DJ forms
  // dj_seite compares the CSRF token in addition.
  if (herkunft.empty()) return false;
  const std::string host = req.get_header_value("Host");
  const auto trenner = herkunft.find("://");
  // Compares what follows "://", port included, with Host; the scheme is not part of the
  // comparison. "null" has no "://" and is therefore foreign. A proxy in front has to pass the
  // original Host on, or genuine forms are refused.
  return host.empty() || trenner == std::string::npos || herkunft.substr(trenner + 3) != host;
}

// sodium_memcmp takes the same time wherever the first difference is, and reads a.size() bytes
// from both sides, so the lengths must be compared first. Empty values never match, so a form
// without a token cannot equal an empty one.
bool gleich_sicher(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A missing field reads as an empty string; callers cannot tell it from a field left blank.
std::string feld(const Request& req, const char* name) { return req.get_param_value(name); }

// Returns the values of a repeated field in the order they were sent. zeilen_lesen depends on that
// order, as the index is the row number.
std::vector<std::string> felder(const Request& req, const char* name) {
  std::vector<std::string> out;
  const auto n = req.get_param_value_count(name);
  for (std::size_t i = 0; i < n; ++i) out.push_back(req.get_param_value(name, i));
  return out;
}

// Ids start at 1 here: a missing field, text that is no number, 0 and negative values all give
// nullopt, which the handlers answer like an unknown id.
std::optional<std::int64_t> id_feld(const Request& req, const char* name) {
  auto v = ganze_zahl(feld(req, name));
  if (!v || *v <= 0) return std::nullopt;
  return *v;
}

// "2026-06-20" as "20.06.2026".
std::string datum_de(const std::string& d) {
  // Text that is not a valid date is returned unchanged, so callers still have to escape the
  // result.
  if (!gueltiges_datum(d)) return d;
  return d.substr(8, 2) + "." + d.substr(5, 2) + "." + d.substr(0, 4);
}

// Seconds as local "20.06.2026 21:15".
std::string zeit_de(Sekunden s) {
  // lokal_text expects microseconds, hence the factor. Its text is cut by position: characters 0
  // to 9 are the date, 11 to 15 hours and minutes; the separator and the seconds are left out.
  const std::string t = lokal_text(static_cast<Mikros>(s) * 1000000);
  return datum_de(t.substr(0, 10)) + " " + t.substr(11, 5);
}

// When a session ran: the time it is linked by, else its start.
std::string sitzungszeit(const SitzungZeile& x) {
  if (x.zeit) return zeit_de(*x.zeit);
  // A start time that cannot be parsed is treated like a missing one and ends at "ohne Zeit".
  if (auto s = x.started_at ? utc_sekunden(*x.started_at) : std::nullopt) return zeit_de(*s);
  return "ohne Zeit";
}

// Plans can also be entered as raw JSON, so a key may be absent or have another type. Those cases
// read as an empty string, where a direct get would throw.
std::string text_in(const Json& o, const char* name) {
  if (!o.is_object()) return "";
  auto it = o.find(name);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// Escapes the title itself but inserts inhalt as it is, so the content must already be finished
// HTML. Without a session, as on the login and customer pages, the navigation and the logout form
// are left out.
std::string rahmen(const std::string& titel, const std::string& inhalt, const WebSitzung* s) {
  std::string h =
      "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      html(titel) +
      " – Verdano</title><link rel=\"stylesheet\" "
      "href=\"/stil.css\"></head><body><header><b>Verdano</b>";
  if (s) {
    h += "<nav><a href=\"/buchungen\">Buchungen</a><a href=\"/sessions\">Sessions</a></nav>"
         "<span>" +
         html(s->anzeige) +
         "</span>"
         "<form class=\"inline\" method=\"post\" action=\"/abmelden\">"
         "<input type=\"hidden\" name=\"csrf\" value=\"" +
         html(s->csrf) +
         "\">"
         "<button type=\"submit\">Abmelden</button></form>";
  }
  h += "</header><main>" + inhalt + "</main></body></html>";
  return h;
}

// Belongs into every form sent to a route that dj_seite registers with formular set to true;
// without it the handler is never reached and the answer is 403.
std::string csrf(const WebSitzung& s) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + html(s.csrf) + "\">";
}
// Escapes the value only; the name is inserted unchanged and must be a literal from the code.
std::string versteckt(const char* name, const std::string& wert) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + html(wert) + "\">";
}
// The name doubles as the id that beschriftet's label points to, so it may occur once per page.
// extra is appended unescaped and has to begin with a blank, as in " required".
std::string eingabe(const char* typ, const char* name, const std::string& wert,
                    const char* extra = "") {
  return "<input type=\"" + std::string(typ) + "\" name=\"" + name + "\" id=\"" + name +
         "\" value=\"" + html(wert) + "\"" + extra + ">";
}
// eingabefeld is finished HTML, and its id must equal name or the label leads nowhere.
std::string beschriftet(const char* name, const char* text, const std::string& eingabefeld) {
  return "<div><label for=\"" + std::string(name) + "\">" + text + "</label>" + eingabefeld +
         "</div>";
}
// Escapes the text itself, so callers pass it raw. Empty text yields nothing at all, which lets
// pages call it without checking whether there is a message.
std::string meldung(const std::string& text, bool fehler) {
  if (text.empty()) return "";
  return std::string("<p class=\"") +
         (fehler ? "fehler\" role=\"alert\"" : "hinweis\" role=\"status\"") + ">" + html(text) +
         "</p>";
}
// A link the DJ may open: only http(s), shown as text otherwise.
std::string link(const std::string& url) {
  // Escaping alone is not enough for an href: a javascript: address contains nothing to escape and
  // would still run when clicked. So the scheme decides whether a link is made.
  if (!gueltiger_link(url)) return html(url);
  return "<a href=\"" + html(url) + "\" rel=\"noopener noreferrer nofollow\" target=\"_blank\">" +
         html(url) + "</a>";
}

// Sessions listed on the sessions page.
constexpr std::size_t MAX_SESSIONS_SEITE = 300;

// Suggestions for the occasion field; the datalist does not restrict it, so other text can still
// be entered.
const char* const ANLAESSE[] = {"Hochzeit", "Geburtstag", "Club", "Firmen Event", "Firmenfeier"};

// --- The booking form ------------------------------------------------------

std::string zeilen_tabelle(const char* kopf,
                           const std::vector<std::pair<const char*, const char*>>& spalten,
                           const Json& liste, std::size_t leer) {
  // Draws the list as a table of inputs named "<kopf>_<column>", for example song_title, with the
  // same names in each row. zeilen_lesen puts rows together again by position, so each row must
  // contain an input for each column, even an empty one.
  std::string h = "<table><thead><tr>";
  for (const auto& [name, titel] : spalten)
    h += std::string("<th scope=\"col\">") + titel + "</th>";
  h += "</tr></thead><tbody>";
  std::vector<Json> zeilen;
  if (liste.is_array())
    for (const auto& e : liste) zeilen.push_back(e);
  // Blank rows for new entries, since there is no script that could add any. Rows left blank are
  // dropped again when the form is read.
  for (std::size_t i = 0; i < leer; ++i) zeilen.push_back(Json::object());
  std::size_t nr = 0;
  for (const auto& z : zeilen) {
    ++nr;
    h += "<tr>";
    for (const auto& [name, titel] : spalten) {
      const std::string n = std::string(kopf) + "_" + name;
      // The column's name selects the kind of input: "time" a clock time, "iso" a date with time,
      // anything else plain text. A new column with one of these names gets that input
      // automatically.
      const char* typ = std::string(name) == "time"  ? "time"
                        : std::string(name) == "iso" ? "datetime-local"
                                                     : "text";
      h += "<td><input type=\"" + std::string(typ) + "\" name=\"" + n + "\" aria-label=\"" + titel +
           " " + std::to_string(nr) + "\" value=\"" + html(text_in(z, name)) + "\"></td>";
    }
    h += "</tr>";
  }
  return h + "</tbody></table>";
}

// The first part of each pair is both the suffix of the form field and the key in the plan, the
// second is the heading. Drawing and reading use the same list, so a column added here appears in
// both.
const std::vector<std::pair<const char*, const char*>> SONG_SPALTEN = {
    {"title", "Titel (– Interpret)"}, {"note", "Notiz"}, {"url", "Link"}};
const std::vector<std::pair<const char*, const char*>> ABLAUF_SPALTEN = {
    {"time", "Uhrzeit"},
    {"iso", "Datum und Zeit"},
    {"title", "Programmpunkt"},
    {"detail", "Details"},
    {"playlist", "Musikwunsch"}};
const std::vector<std::pair<const char*, const char*>> PLAYLIST_SPALTEN = {
    {"title", "Titel"}, {"note", "Notiz"}, {"url", "Link"}};

// Writes one style per line, the form in which stile_lesen takes them back. Entries that are not
// strings are left out, as is a styles value that is not an array.
std::string stile_text(const Json& plan) {
  std::string s;
  if (auto it = plan.find("styles"); it != plan.end() && it->is_array())
    for (const auto& x : *it)
      if (x.is_string()) s += x.get<std::string>() + "\n";
  return s;
}

// b is either the stored booking or one that formular_lesen has refused, in which case the DJ sees
// the typed values again. The plan must be a JSON object, because value() throws on other types;
// what lies below it may be of an unexpected type.
std::string buchung_formular(const Buchung& b, const WebSitzung& s, const std::string& ziel) {
  const Json facts = b.plan.contains("facts") ? b.plan["facts"] : Json::object();
  std::string anlaesse = "<datalist id=\"anlaesse\">";
  for (const char* a : ANLAESSE) anlaesse += "<option value=\"" + std::string(a) + "\">";
  anlaesse += "</datalist>";
  std::string h = "<form method=\"post\" action=\"" + ziel + "\">" + csrf(s);
  // Id 0 marks a booking not yet stored. For a stored one the version travels along, so that
  // saving can notice a change made since the form was drawn.
  if (b.id)
    h += versteckt("id", std::to_string(b.id)) + versteckt("version", std::to_string(b.version));
  h += "<fieldset><legend>Gig</legend><div class=\"spalten\">" +
       beschriftet("datum", "Datum", eingabe("date", "datum", b.datum, " required")) +
       beschriftet("occasion", "Anlass",
                   eingabe("text", "occasion", b.occasion, " list=\"anlaesse\"")) +
       anlaesse + beschriftet("kunde", "Kunde", eingabe("text", "kunde", b.kunde)) +
       beschriftet("ort", "Ort", eingabe("text", "ort", b.ort)) +
       beschriftet("kontakt", "Kontakt", eingabe("text", "kontakt", b.kontakt)) +
       beschriftet("gaeste", "Gäste",
                   eingabe("number", "gaeste", b.gaeste ? std::to_string(*b.gaeste) : "",
                           " min=\"0\" max=\"100000\"")) +
       beschriftet("ankunft", "Ankunft (Uhrzeit)", eingabe("time", "ankunft", b.ankunft)) +
       beschriftet("couple", "Paar / Gastgeber",
                   eingabe("text", "couple", text_in(facts, "couple"))) +
       beschriftet("djArrival", "Ankunft des DJs",
                   eingabe("time", "djArrival", text_in(facts, "djArrival"))) +
       "</div></fieldset>";
  h += "<fieldset><legend>Stile und Jahrzehnte</legend><label for=\"styles\">Ein Stil je Zeile "
       "(z. B. Afro, 80er, Charts)</label><textarea name=\"styles\" id=\"styles\">" +
       html(stile_text(b.plan)) + "</textarea></fieldset>";
  h += "<fieldset><legend>Musikwünsche (Must-Plays)</legend><p class=\"dim\">„offen“ in der Notiz: "
       "Version noch mit dem Kunden klären. Eine leere Zeile fällt weg.</p>" +
       zeilen_tabelle("song", SONG_SPALTEN, b.plan.value("songs", Json::array()), 3) +
       "</fieldset>";
  h += "<fieldset><legend>Ablauf des Abends</legend>" +
       zeilen_tabelle("tl", ABLAUF_SPALTEN, b.plan.value("timeline", Json::array()), 3) +
       "</fieldset>";
  h += "<fieldset><legend>Playlists des Kunden</legend>" +
       zeilen_tabelle("pl", PLAYLIST_SPALTEN, b.plan.value("playlists", Json::array()), 2) +
       "</fieldset>";
  h += "<button type=\"submit\">Speichern</button></form>";
  return h;
}

std::string zuschnitt(const std::string& s) { return trim(s); }

// The rows of one list of the form: every row with at least one field
// filled, the fields trimmed; none (and the reason) when there are more rows
// than the list may hold.
std::optional<std::string> zeilen_lesen(
    const Request& req, const char* kopf,
    const std::vector<std::pair<const char*, const char*>>& spalten, std::size_t max, Json& ziel) {
  // The browser sends columns, the plan wants rows: werte holds one list per column, and n is the
  // longest of them. With titles "A" and "" and two empty notes and links, n is 2; row 0 is kept
  // and row 1 dropped.
  std::vector<std::vector<std::string>> werte;
  std::size_t n = 0;
  for (const auto& [name, titel] : spalten) {
    werte.push_back(felder(req, (std::string(kopf) + "_" + name).c_str()));
    n = std::max(n, werte.back().size());
  }
  Json liste = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    Json e = Json::object();
    bool leer = true;
    for (std::size_t k = 0; k < spalten.size(); ++k) {
      // If a request sends fewer values for one column than for another, the missing cells count
      // as empty instead of being read past the end.
      const std::string w = i < werte[k].size() ? zuschnitt(werte[k][i]) : "";
      if (!w.empty()) leer = false;
      // Each kept row gets all the columns as keys, empty ones included. Keys outside spalten do
      // not survive, since the row is built anew.
      e[spalten[k].first] = w;
    }
    if (!leer) liste.push_back(std::move(e));
  }
  // Counted after blank rows are dropped, so the spare rows of the form do not use up the limit.
  // In the error case ziel keeps its previous content.
  if (liste.size() > max) return std::string("mehr als ") + std::to_string(max) + " Zeilen";
  ziel = std::move(liste);
  return std::nullopt;
}

// Accepts commas as well as line breaks: "Afro, 80er" on one line and "Charts" on the next give
// three styles. Browsers end lines with CR LF, so the CR at the end of a piece is left to trim.
std::vector<std::string> stile_lesen(const std::string& text) {
  std::vector<std::string> out;
  std::size_t a = 0;
  // The comparison includes the end so that a last piece without a separator behind it is still
  // taken; a then becomes size + 1 and the loop stops. Empty text passes through once and adds
  // nothing.
  while (a <= text.size()) {
    std::size_t e = text.find_first_of(",\n", a);
    if (e == std::string::npos) e = text.size();
    std::string s = trim(std::string_view(text).substr(a, e - a));
    if (!s.empty()) out.push_back(std::move(s));
    a = e + 1;
  }
  return out;
}

// Fills b from the form; the plan's keys the form does not show stay.
std::optional<std::string> formular_lesen(const Request& req, Buchung& b) {
  // Writes into b as it goes, so after an error b is only partly filled and fit for showing the
  // form again, not for storing. For an existing booking b must start as a copy of the stored one,
  // or the plan keys not shown in the form are lost.
  b.datum = zuschnitt(feld(req, "datum"));
  b.occasion = zuschnitt(feld(req, "occasion"));
  b.kunde = zuschnitt(feld(req, "kunde"));
  b.ort = zuschnitt(feld(req, "ort"));
  b.kontakt = zuschnitt(feld(req, "kontakt"));
  b.ankunft = zuschnitt(feld(req, "ankunft"));
  const std::string gaeste = zuschnitt(feld(req, "gaeste"));
  // Cleared first, so that emptying the field removes a stored number instead of keeping it.
  b.gaeste.reset();
  if (!gaeste.empty()) {
    auto g = ganze_zahl(gaeste);
    if (!g) return "Gaeste: eine Zahl von 0 bis 100000";
    b.gaeste = *g;
  }
  // Works on a copy so that facts the form does not show remain. A facts value that is no object
  // cannot be extended and is replaced by an empty one.
  Json facts =
      b.plan.contains("facts") && b.plan["facts"].is_object() ? b.plan["facts"] : Json::object();
  for (const char* f : {"couple", "djArrival"}) {
    const std::string w = zuschnitt(feld(req, f));
    // An emptied field removes its key; the plan does not carry empty facts.
    if (w.empty())
      facts.erase(f);
    else
      facts[f] = w;
  }
  // The key exists at this point only if the field was filled, so leaving the arrival time out is
  // allowed.
  if (auto a = facts.find("djArrival");
      a != facts.end() && a->is_string() && !gueltige_uhrzeit(a->get<std::string>()))
    return "Ankunft des DJs ist keine Uhrzeit (HH:MM)";
  // Removes facts altogether once its last entry is gone, instead of leaving an empty object in
  // the plan.
  if (facts.empty())
    b.plan.erase("facts");
  else
    b.plan["facts"] = facts;
  const auto stile = stile_lesen(feld(req, "styles"));
  if (stile.size() > MAX_STILE) return "Stile: mehr als " + std::to_string(MAX_STILE);
  b.plan["styles"] = stile;
  // Reused for the three lists: zeilen_lesen replaces the whole content on success, and on failure
  // the function returns, so no rows leak from one list into the next.
  Json liste;
  if (auto g = zeilen_lesen(req, "song", SONG_SPALTEN, MAX_SONGS, liste))
    return "Musikwuensche: " + *g;
  b.plan["songs"] = liste;
  if (auto g = zeilen_lesen(req, "tl", ABLAUF_SPALTEN, MAX_ZEITPLAN, liste)) return "Ablauf: " + *g;
  // The browser sends a date and time without seconds; the plan keeps it so.
  b.plan["timeline"] = liste;
  if (auto g = zeilen_lesen(req, "pl", PLAYLIST_SPALTEN, MAX_PLAYLISTS, liste))
    return "Playlists: " + *g;
  b.plan["playlists"] = liste;
  // Runs last because it judges the booking as a whole, after all fields have been filled. nullopt
  // means that it may be stored.
  return pruefe_buchung(b);
}

// --- Sections of the booking page ------------------------------------------

std::string wunsch_art_text(WunschArt a) {
  // No default branch, so the compiler can warn when a new kind is added without a text. The
  // result is fixed text and goes into the pages unescaped.
  switch (a) {
    case WunschArt::song:
      return "Musikwunsch";
    case WunschArt::stil:
      return "Stil";
    case WunschArt::playlist:
      return "Playlist";
  }
  return "";
}
std::string status_text(WunschStatus s) {
  switch (s) {
    case WunschStatus::offen:
      return "offen";
    case WunschStatus::angenommen:
      return "übernommen";
    case WunschStatus::verworfen:
      return "verworfen";
  }
  return "";
}

std::string wuensche_abschnitt(const Buchung& b, const std::vector<Wunsch>& w,
                               const WebSitzung& s) {
  std::string h = "<h2 id=\"wuensche\">Wünsche des Kunden</h2>";
  if (w.empty()) return h + "<p class=\"dim\">Noch keine Wünsche eingegangen.</p>";
  // The button for accepting everything appears only if at least one wish is still open.
  const bool offen = std::any_of(w.begin(), w.end(),
                                 [](const Wunsch& x) { return x.status == WunschStatus::offen; });
  h += "<table><thead><tr><th scope=\"col\">Art</th><th scope=\"col\">Wunsch</th><th "
       "scope=\"col\">Notiz</th>"
       "<th scope=\"col\">Link</th><th scope=\"col\">Eingang</th><th "
       "scope=\"col\">Status</th></tr></thead><tbody>";
  for (const auto& x : w) {
    h += "<tr><td>" + wunsch_art_text(x.art) + "</td><td>" + html(x.title) + "</td><td>" +
         html(x.note) + "</td><td class=\"link\">" + link(x.url) + "</td><td>" +
         zeit_de(x.eingegangen) + "</td><td>";
    if (x.status == WunschStatus::offen) {
      // Each button is a form of its own with booking, wish and action as hidden fields, so one
      // click decides exactly one wish. The two action words must match those that the
      // /buchung/wunsch handler compares.
      for (const auto& [aktion, text] :
           {std::pair{"annehmen", "Übernehmen"}, std::pair{"verwerfen", "Verwerfen"}})
        h += "<form class=\"inline\" method=\"post\" action=\"/buchung/wunsch\">" + csrf(s) +
             versteckt("id", std::to_string(b.id)) + versteckt("wunsch", std::to_string(x.id)) +
             versteckt("aktion", aktion) + "<button type=\"submit\">" + text + "</button></form> ";
    } else {
      h += status_text(x.status);
    }
    h += "</td></tr>";
  }
  h += "</tbody></table>";
  // Sends no wish id; the handler takes "alle" to mean all open wishes of the booking.
  if (offen)
    h += "<form method=\"post\" action=\"/buchung/wunsch\">" + csrf(s) +
         versteckt("id", std::to_string(b.id)) + versteckt("aktion", "alle") +
         "<p><button type=\"submit\">Alle offenen übernehmen</button></p></form>";
  return h;
}

std::string links_abschnitt(const Buchung& b, const std::vector<Kundenlink>& links,
                            const WebSitzung& s, Sekunden jetzt, const std::string& neuer_link) {
  // neuer_link is filled only in the answer that creates the link. Later pages list links by
  // number, dates and count and cannot show the address again.
  std::string h =
      "<h2 id=\"kundenlink\">Wunsch-Link für den Kunden</h2>"
      "<p class=\"dim\">Über den Link trägt der Kunde Musikwünsche, Stile und Playlists ein – "
      "ohne Konto. Wer den Link hat, kann Wünsche senden; er wird nur einmal gezeigt.</p>";
  if (!neuer_link.empty())
    h += "<div class=\"hinweis\" role=\"status\"><p>Neuer Link – jetzt kopieren und dem Kunden "
         "senden:</p>"
         "<p class=\"link\" id=\"neuer-link\">" +
         html(neuer_link) + "</p></div>";
  if (!links.empty()) {
    h += "<table><thead><tr><th scope=\"col\">Nr.</th><th scope=\"col\">Angelegt</th><th "
         "scope=\"col\">Gültig bis</th>"
         "<th scope=\"col\">Wünsche</th><th scope=\"col\">Status</th></tr></thead><tbody>";
    for (const auto& l : links) {
      h += "<tr><td>" + std::to_string(l.id) + "</td><td>" + zeit_de(l.angelegt) + "</td><td>" +
           zeit_de(l.ablauf) + "</td><td>" + std::to_string(l.wuensche) + "</td><td>";
      // Revoked is tested before expired, so a link that is both shows as revoked. A link whose
      // end equals the present second already counts as expired. Only a link that is still valid
      // gets a button to revoke it.
      if (l.widerrufen)
        h += "widerrufen";
      else if (l.ablauf <= jetzt)
        h += "abgelaufen";
      else
        h += "gültig <form class=\"inline\" method=\"post\" action=\"/buchung/link_widerrufen\">" +
             csrf(s) + versteckt("id", std::to_string(b.id)) +
             versteckt("link", std::to_string(l.id)) +
             "<button type=\"submit\">Widerrufen</button></form>";
      h += "</td></tr>";
    }
    h += "</tbody></table>";
  }
  // The choices are a convenience: the handler accepts other numbers too and limits them itself.
  h +=
      "<form method=\"post\" action=\"/buchung/link\">" + csrf(s) +
      versteckt("id", std::to_string(b.id)) +
      "<label for=\"tage\">Gültig für</label><select name=\"tage\" id=\"tage\">"
      "<option value=\"7\">7 Tage</option><option value=\"14\">14 Tage</option>"
      "<option value=\"30\" selected>30 Tage</option><option value=\"90\">90 Tage</option></select>"
      "<p><button type=\"submit\">Neuen Link anlegen</button></p></form>";
  return h;
}

std::string sessions_abschnitt(const Buchung& b, const std::vector<SitzungZeile>& alle) {
  std::string h = "<h2 id=\"sessions\">Sessions dieses Abends</h2>";
  std::string zeilen;
  // alle holds the sessions of the DJ, not just this evening's; the ones linked to this booking
  // are picked here. A session without a booking has an empty buchung_id, which equals no id.
  for (const auto& x : alle)
    if (x.buchung_id == b.id)
      zeilen += "<li>" + sitzungszeit(x) + " · " + html(x.source) + " · " +
                std::to_string(x.titel) + " Titel" + (x.von_hand ? " · von Hand" : "") + "</li>";
  if (zeilen.empty())
    h += "<p class=\"dim\">Keine Session zugeordnet. Sessions, deren Titel zwischen 12:00 Uhr am "
         "Tag der Buchung "
         "und 10:00 Uhr am Folgetag liefen, werden ihr nach dem Upload zugeordnet.</p>";
  else
    h += "<ul>" + zeilen + "</ul>";
  return h + "<p><a href=\"/sessions\">Zuordnung korrigieren</a></p>";
}

// b is the stored state and fills the sections; eingabe, if given, replaces it in the main form
// alone, so a refused entry can be corrected. hinweis and fehler are raw text which meldung
// escapes.
std::string buchung_seite(Kontext& k, const Buchung& b, const WebSitzung& s,
                          const std::string& hinweis, const std::string& fehler,
                          const std::string& neuer_link, const Buchung* eingabe = nullptr) {
  const Sekunden jetzt = k.uhr();
  std::string h = "<h1>Buchung " + html(datum_de(b.datum)) +
                  (b.occasion.empty() ? "" : " · " + html(b.occasion)) + "</h1>" +
                  meldung(hinweis, false) + meldung(fehler, true);
  h += "<p class=\"dim\">Nummer in der App: " + std::to_string(b.id) +
       ". <a href=\"#wuensche\">Wünsche</a> · <a href=\"#kundenlink\">Wunsch-Link</a> · "
       "<a href=\"#sessions\">Sessions</a> · <a href=\"#json\">Plan als JSON</a></p>";
  // With eingabe the hidden version is the one the DJ's form was sent with, not the stored one. A
  // corrected form is therefore still compared with the state the DJ started from.
  h += buchung_formular(eingabe ? *eingabe : b, s, "/buchung/speichern");
  h += wuensche_abschnitt(b, k.b.wuensche(s.dj, b.id), s);
  h += links_abschnitt(b, k.b.links(s.dj, b.id), s, jetzt, neuer_link);
  h += sessions_abschnitt(b, k.b.sitzungen(s.dj));
  // A second way to edit the same plan, for keys the form above does not show. It carries id and
  // version like the main form, so both are subject to the same check for changes in between.
  h += "<h2 id=\"json\">Plan als JSON</h2><form method=\"post\" action=\"/buchung/plan\">" +
       csrf(s) + versteckt("id", std::to_string(b.id)) +
       versteckt("version", std::to_string(b.version)) +
       "<label for=\"plan\">Der Plan, wie die App ihn liest (facts, styles, songs, timeline, "
       "playlists)</label>"
       "<textarea name=\"plan\" id=\"plan\" rows=\"10\">" +
       html(b.plan.dump(2)) +
       "</textarea><p><button type=\"submit\">Plan ersetzen</button></p></form>";
  // The required checkbox is enforced by the browser only; the handler tests the field once more.
  h += "<h2>Buchung löschen</h2><form method=\"post\" action=\"/buchung/loeschen\">" + csrf(s) +
       versteckt("id", std::to_string(b.id)) +
       "<label><input type=\"checkbox\" name=\"sicher\" value=\"1\" required> Ja, diese Buchung "
       "mit ihren Wünschen "
       "und Links löschen</label><p><button type=\"submit\" "
       "class=\"gefahr\">Löschen</button></p></form>";
  return rahmen("Buchung " + datum_de(b.datum), h, &s);
}

// The hints after a redirect: fixed codes, never text from the request.
std::string hinweis_zu(const std::string& code) {
  // A code used in a redirect needs an entry here; an unknown one gives empty text, and the page
  // then shows no message.
  if (code == "angelegt") return "Buchung angelegt.";
  if (code == "gespeichert") return "Gespeichert.";
  if (code == "uebernommen") return "Wünsche in den Plan übernommen.";
  if (code == "verworfen") return "Wunsch verworfen.";
  if (code == "widerrufen") return "Link widerrufen.";
  if (code == "geloescht") return "Buchung gelöscht.";
  if (code == "zugeordnet") return "Zuordnung gespeichert.";
  return "";
}

// --- The customer's form ---------------------------------------------------

std::string kunden_formular(const Zugang& z, const std::vector<Wunsch>& bisher,
                            const std::string& hinweis, const std::string& fehler,
                            const std::string& pfad) {
  // pfad is the path of the request, secret included, so the form posts back to the address it was
  // opened from. The link's own secret is all the customer needs, and the page has no DJ
  // navigation.
  std::string h =
      "<h1>Musikwünsche für " + html(z.occasion.empty() ? std::string("Ihre Feier") : z.occasion) +
      " am " + html(datum_de(z.datum)) + "</h1>" + meldung(hinweis, false) + meldung(fehler, true);
  h += "<p>Tragen Sie hier Lieder ein, die auf keinen Fall fehlen dürfen, Stile, die Ihnen "
       "gefallen, und "
       "Playlists mit Link. Ihr DJ sieht die Wünsche und übernimmt sie in den Ablauf. Sie können "
       "das Formular "
       "mehrmals senden; der Link gilt bis " +
       zeit_de(z.ablauf) + ".</p>";
  // The headings differ from the DJ's form, but the column names must stay those of SONG_SPALTEN,
  // because kunden_wuensche reads the rows with that list.
  h += "<form method=\"post\" action=\"" + html(pfad) +
       "\"><fieldset><legend>Musikwünsche</legend>" +
       zeilen_tabelle("song",
                      {{"title", "Titel – Interpret"},
                       {"note", "Notiz (z. B. Eröffnungstanz)"},
                       {"url", "Link"}},
                      Json::array(), 5) +
       "</fieldset><fieldset><legend>Stile</legend><label for=\"styles\">Ein Stil je Zeile (z. B. "
       "80er, Schlager, "
       "Afro)</label><textarea name=\"styles\" id=\"styles\"></textarea></fieldset>"
       "<fieldset><legend>Playlists</legend>" +
       zeilen_tabelle("pl", PLAYLIST_SPALTEN, Json::array(), 2) +
       "</fieldset><button type=\"submit\">Wünsche senden</button></form>";
  // bisher contains the wishes sent through this link, together with what the DJ has decided about
  // them.
  if (!bisher.empty()) {
    h += "<h2>Bisher gesendet</h2><ul>";
    for (const auto& w : bisher)
      h += "<li>" + wunsch_art_text(w.art) + ": " + html(w.title) +
           (w.note.empty() ? "" : " · " + html(w.note)) + " <span class=\"dim\">(" +
           status_text(w.status) + ")</span></li>";
    h += "</ul>";
  }
  return rahmen("Musikwünsche", h, nullptr);
}

// The wishes of a customer's form; the reason when something is refused.
std::optional<std::string> kunden_wuensche(const Request& req, std::vector<Wunsch>& out) {
  // Collects songs, then styles, then playlists, and stops at the first problem. By then out may
  // already hold some entries, so the caller must not submit it after an error. The limits are the
  // customer's own, separate from those for a DJ's plan.
  Json songs, playlists;
  if (auto g = zeilen_lesen(req, "song", SONG_SPALTEN, MAX_KUNDE_SONGS, songs))
    return "Musikwünsche: " + *g;
  if (auto g = zeilen_lesen(req, "pl", PLAYLIST_SPALTEN, MAX_KUNDE_PLAYLISTS, playlists))
    return "Playlists: " + *g;
  const auto stile = stile_lesen(feld(req, "styles"));
  if (stile.size() > MAX_KUNDE_STILE) return "Stile: mehr als " + std::to_string(MAX_KUNDE_STILE);
  auto eintrag = [&](WunschArt art, const Json& e, const char* wo) -> std::optional<std::string> {
    Wunsch w;
    w.art = art;
    w.title = text_in(e, "title");
    w.note = text_in(e, "note");
    w.url = text_in(e, "url");
    // Needed because zeilen_lesen keeps a row as soon as one field is filled: a row with just a
    // note or a link arrives here without a title.
    if (w.title.empty()) return std::string(wo) + ": bitte einen Titel eintragen";
    if (auto g = pruefe_text(std::string(wo) + ": Titel", w.title, MAX_KURZ)) return g;
    if (auto g = pruefe_text(std::string(wo) + ": Notiz", w.note, MAX_LANG)) return g;
    if (auto g = pruefe_text(std::string(wo) + ": Link", w.url, MAX_LANG)) return g;
    // An empty link is fine. A filled one is checked already on entry, so the customer gets the
    // message and can correct it.
    if (!w.url.empty() && !gueltiger_link(w.url))
      return std::string(wo) + ": der Link muss mit https:// beginnen";
    out.push_back(std::move(w));
    return std::nullopt;
  };
  for (const auto& e : songs)
    if (auto g = eintrag(WunschArt::song, e, "Musikwunsch")) return g;
  for (const auto& s : stile) {
    if (auto g = pruefe_text("Stil", s, MAX_KURZ)) return g;
    Wunsch w;
    w.art = WunschArt::stil;
    w.title = s;
    out.push_back(std::move(w));
  }
  for (const auto& e : playlists)
    if (auto g = eintrag(WunschArt::playlist, e, "Playlist")) return g;
  // A form with nothing but blank rows ends here, so einreichen is not called with an empty list.
  if (out.empty()) return "Bitte mindestens einen Wunsch eintragen.";
  return std::nullopt;
}

// One page for all reasons, so the answer does not reveal whether a link ever existed.
std::string ungueltiger_link() {
  return rahmen(
      "Link ungültig",
      "<h1>Dieser Link gilt nicht mehr</h1><p>Der Link ist abgelaufen, wurde widerrufen oder ist "
      "unvollständig. Bitte fragen Sie Ihren DJ nach einem neuen.</p>",
      nullptr);
}

}  // namespace

// Makes text fit for element content and for attribute values in either kind of quotes; it does
// not judge whether a URL may be opened, which is link's task. Apply it once: "R&B" becomes
// "R&amp;B", and a second pass would make the browser display "R&amp;B".
std::string html(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Registers the routes and returns; it must run before the server starts listening. The lambdas
// share the Kontext through a shared_ptr and so keep it alive, but it only refers to sp, b and e,
// which have to outlive the server.
void registriere_seiten(httplib::Server& s, Speicher& sp, Buchungen& b, const Einstellungen& e,
                        std::function<Sekunden()> uhr) {
  auto k = std::make_shared<Kontext>(Kontext{sp, b, e, std::move(uhr)});

  // The cookie carries the secret, while the lookup uses its digest, so what is stored cannot
  // itself be used as a cookie. Empty or overlong values are turned away before any hashing or
  // lookup.
  auto sitzung_von = [k](const Request& req) -> std::optional<WebSitzung> {
    auto c = cookie(req, cookie_name(req, k->e));
    if (!c || c->empty() || c->size() > 128) return std::nullopt;
    return k->b.web_sitzung(token_digest(*c), k->uhr());
  };
  // Pages of a logged-in DJ: without a login to the login page; a form
  // without the session's CSRF token or from another site is refused.
  auto dj_seite = [k, sitzung_von](DjHandler h, bool formular) -> Handler {
    // The session comes first because the expected CSRF token is part of it. h runs only after the
    // checks have passed and can rely on ws. Routes with formular set to false skip the form
    // checks, so their handlers must not change anything.
    return [k, sitzung_von, h, formular](const Request& req, Response& res) {
      auto ws = sitzung_von(req);
      if (!ws) return weiter(res, "/anmelden");
      if (formular && (von_fremder_seite(req) || !gleich_sicher(feld(req, "csrf"), ws->csrf)))
        return sende(
            res, 403,
            rahmen("Abgelehnt",
                   "<h1>Formular abgelehnt</h1><p>Das Formular ist abgelaufen oder kam nicht von "
                   "dieser Seite. Bitte die Seite neu laden und noch einmal senden.</p>",
                   &*ws));
      h(req, res, *ws);
    };
  };
  // Only fremd gets a 403; any other result ends as "not found". A handler must therefore deal
  // with veraltet and voll itself before calling this, or the DJ would read that the booking does
  // not exist.
  auto verweigert = [](Response& res, const WebSitzung& ws, Ergebnis e) {
    if (e == Ergebnis::fremd)
      return sende(
          res, 403,
          rahmen("Kein Zugriff",
                 "<h1>Kein Zugriff</h1><p>Diese Buchung gehört zu einem anderen Konto.</p>", &ws));
    sende(res, 404,
          rahmen("Nicht gefunden",
                 "<h1>Nicht gefunden</h1><p>Diese Buchung gibt es nicht (mehr).</p>"
                 "<p><a href=\"/buchungen\">Zu den Buchungen</a></p>",
                 &ws));
  };

  // The booking named by the form's or query's `id`, if it is the DJ's.
  auto eigene = [k](const Request& req, const WebSitzung& ws, Buchung& aus) {
    // The DJ's id from the session goes into the lookup, so ownership is decided there and not by
    // the form. aus is to be used only if the result is ok.
    const auto id = id_feld(req, "id");
    return id ? k->b.hole(ws.dj, *id, aus) : Ergebnis::unbekannt;
  };

  s.Get("/stil.css", [](const Request&, Response& res) {
    // Sent without sende, because the stylesheet holds nothing personal and may be cached. After a
    // change, browsers can show the old one for up to an hour.
    res.set_header("Cache-Control", "max-age=3600");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(STIL, "text/css; charset=utf-8");
  });
  s.Get("/", [sitzung_von](const Request& req, Response& res) {
    // Decides by the session whether the start address leads to the bookings or to the login.
    weiter(res, sitzung_von(req) ? "/buchungen" : "/anmelden");
  });

  // Carries no CSRF field, since there is no session yet whose token could be compared.
  auto anmelde_seite = [](const std::string& fehler) {
    return rahmen(
        "Anmelden",
        "<h1>Anmelden</h1>" + meldung(fehler, true) +
            "<p>Mit dem Konto, mit dem sich auch die App anmeldet.</p>"
            "<form method=\"post\" action=\"/anmelden\">" +
            beschriftet("name", "Benutzername",
                        eingabe("text", "name", "", " autocomplete=\"username\" required")) +
            beschriftet("passwort", "Passwort",
                        eingabe("password", "passwort", "",
                                " autocomplete=\"current-password\" required")) +
            "<p><button type=\"submit\">Anmelden</button></p></form>",
        nullptr);
  };
  s.Get("/anmelden",
        [anmelde_seite](const Request&, Response& res) { sende(res, 200, anmelde_seite("")); });
  s.Post("/anmelden", [k, anmelde_seite](const Request& req, Response& res) {
    // Takes the place of the token check: it keeps another site from logging a browser into an
    // account of that site's choosing.
    if (von_fremder_seite(req))
      return sende(res, 403, anmelde_seite("Anmeldung von einer fremden Seite abgelehnt."));
    // The name is trimmed, the password is not: blanks at its ends belong to it.
    const std::string name = trim(feld(req, "name")), passwort = feld(req, "passwort");
    // Limits the length before the login check gets to work on the input.
    if (name.size() > k->e.max_text || passwort.size() > k->e.max_text)
      return sende(res, 400, anmelde_seite("Benutzername oder Passwort zu lang."));
    const Sekunden jetzt = k->uhr();
    // Yields either a refusal with its status and message or the account's data. The client's
    // address goes in along with the name.
    auto d = pruefe_anmeldung(k->sp, k->e, name, passwort, client_adresse(req, k->e), jetzt);
    if (auto* ab = std::get_if<Ablehnung>(&d))
      return sende(res, ab->status, anmelde_seite(ab->fehler));
    // This secret goes into the cookie and only its digest into storage. The second neues_token()
    // call is the session's CSRF token, which has to be independent of the cookie because it is
    // written into the pages.
    const std::string geheimnis = neues_token();
    // Hours to seconds, for example 12 hours to 43200. The cast comes before the multiplication so
    // that it is done in the wider type. The cookie's Max-Age is derived from the same value, so
    // both ends agree.
    const Sekunden ablauf = jetzt + static_cast<Sekunden>(k->e.sitzung_stunden) * 3600;
    k->b.web_anmelden(std::get<Anmeldedaten>(d).id, token_digest(geheimnis), neues_token(), jetzt,
                      ablauf);
    // Secure and the name prefix both follow ueber_tls and must keep doing so, since browsers
    // reject a __Host- cookie without Secure. With SameSite=Strict the cookie is not sent when the
    // user arrives from another site's link.
    const bool tls = ueber_tls(req, k->e);
    res.set_header("Set-Cookie", cookie_name(req, k->e) + "=" + geheimnis +
                                     "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                     std::to_string(ablauf - jetzt) + (tls ? "; Secure" : ""));
    weiter(res, "/buchungen");
  });
  s.Post("/abmelden", dj_seite(
                          [k](const Request& req, Response& res, const WebSitzung&) {
                            // Ends the session in storage first, so a copy of the cookie is of no
                            // further use; then tells the browser to drop its own.
                            if (auto c = cookie(req, cookie_name(req, k->e)))
                              k->b.web_abmelden(token_digest(*c));
                            // Max-Age=0 deletes the cookie. Name, path and Secure must match those
                            // of the login, otherwise the browser keeps the old one or rejects
                            // this header.
                            res.set_header("Set-Cookie",
                                           cookie_name(req, k->e) +
                                               "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                               std::string(ueber_tls(req, k->e) ? "; Secure" : ""));
                            weiter(res, "/anmelden");
                          },
                          true));

  s.Get("/buchungen",
        dj_seite(
            [k](const Request& req, Response& res, const WebSitzung& ws) {
              const auto liste = k->b.liste(ws.dj);
              std::string h = "<h1>Buchungen</h1>" +
                              meldung(hinweis_zu(req.get_param_value("hinweis")), false) +
                              "<p><a href=\"/buchung/neu\">Neue Buchung</a></p>";
              if (liste.empty()) {
                h += "<p class=\"dim\">Noch keine Buchungen.</p>";
              } else {
                h += "<table><thead><tr><th scope=\"col\">Datum</th><th "
                     "scope=\"col\">Anlass</th><th scope=\"col\">Kunde</th>"
                     "<th scope=\"col\">Ort</th><th scope=\"col\">Offene Wünsche</th><th "
                     "scope=\"col\">Sessions</th></tr></thead><tbody>";
                // Without a customer name the couple from the plan's facts fills the column. The
                // texts are escaped one by one; dates too, because datum_de returns invalid ones
                // unchanged.
                for (const auto& x : liste)
                  h += "<tr><td><a href=\"/buchung?id=" + std::to_string(x.id) + "\">" +
                       html(datum_de(x.datum)) + "</a></td><td>" + html(x.occasion) + "</td><td>" +
                       html(x.kunde.empty()
                                ? text_in(x.plan.value("facts", Json::object()), "couple")
                                : x.kunde) +
                       "</td><td>" + html(x.ort) + "</td><td>" + std::to_string(x.offen) +
                       "</td><td>" + std::to_string(x.sessions) + "</td></tr>";
                h += "</tbody></table>";
              }
              h += "<p class=\"dim\">Die App holt die Buchungen beim Start und mit „Buchungen "
                   "holen“ in der Gig-Ansicht.</p>";
              sende(res, 200, rahmen("Buchungen", h, &ws));
            },
            false));

  s.Get("/buchung/neu",
        dj_seite(
            [](const Request&, Response& res, const WebSitzung& ws) {
              // An untouched Buchung has no id, so the form leaves out id and version.
              Buchung leer;
              sende(res, 200,
                    rahmen("Neue Buchung",
                           "<h1>Neue Buchung</h1>" + buchung_formular(leer, ws, "/buchung/neu"),
                           &ws));
            },
            false));
  s.Post("/buchung/neu", dj_seite(
                             [k](const Request& req, Response& res, const WebSitzung& ws) {
                               Buchung neu;
                               // After an error neu holds what has been read so far, and the form
                               // is drawn from it again; nothing has been stored yet.
                               if (auto g = formular_lesen(req, neu))
                                 return sende(res, 400,
                                              rahmen("Neue Buchung",
                                                     "<h1>Neue Buchung</h1>" + meldung(*g, true) +
                                                         buchung_formular(neu, ws, "/buchung/neu"),
                                                     &ws));
                               const auto id = k->b.anlegen(ws.dj, neu, k->uhr());
                               weiter(res,
                                      "/buchung?id=" + std::to_string(id) + "&hinweis=angelegt");
                             },
                             true));

  s.Get("/buchung",
        dj_seite(
            [k, verweigert, eigene](const Request& req, Response& res, const WebSitzung& ws) {
              Buchung x;
              // Anything but ok stops here, so x is shown only when it was found and belongs to
              // this DJ.
              if (const Ergebnis e = eigene(req, ws, x); e != Ergebnis::ok)
                return verweigert(res, ws, e);
              sende(res, 200,
                    buchung_seite(*k, x, ws, hinweis_zu(req.get_param_value("hinweis")), "", ""));
            },
            false));

  s.Post("/buchung/speichern",
         dj_seite(
             [k, verweigert, eigene](const Request& req, Response& res, const WebSitzung& ws) {
               Buchung alt;
               if (const Ergebnis e = eigene(req, ws, alt); e != Ergebnis::ok)
                 return verweigert(res, ws, e);
               // Starting from the stored booking keeps the id and the plan keys which the form
               // does not show.
               Buchung neu = alt;
               // The version must come from the form: alt was read a moment ago and would hide a
               // change made while the form was open. Say the form was drawn at version 4 and 5 is
               // stored now: sending 4 lets aendern notice. A missing field becomes -1 instead of
               // silently taking alt's number.
               neu.version = ganze_zahl(feld(req, "version")).value_or(-1);
               if (auto g = formular_lesen(req, neu))
                 return sende(res, 400, buchung_seite(*k, alt, ws, "", *g, "", &neu));
               const Ergebnis r = k->b.aendern(ws.dj, neu, k->uhr());
               // Reads the booking again and shows the new state with its new version, so the next
               // attempt is compared with what the DJ now sees.
               if (r == Ergebnis::veraltet) {
                 Buchung jetzt;
                 k->b.hole(ws.dj, alt.id, jetzt);
                 return sende(res, 409,
                              buchung_seite(
                                  *k, jetzt, ws, "",
                                  "Die Buchung wurde inzwischen anderswo geändert. Unten steht der "
                                  "neue Stand; bitte die Änderung noch einmal eintragen.",
                                  ""));
               }
               // The booking may have been deleted between reading and saving, so results other
               // than veraltet are handled here too.
               if (r != Ergebnis::ok) return verweigert(res, ws, r);
               weiter(res, "/buchung?id=" + std::to_string(alt.id) + "&hinweis=gespeichert");
             },
             true));

  s.Post("/buchung/plan",
         dj_seite(
             [k, verweigert, eigene](const Request& req, Response& res, const WebSitzung& ws) {
               Buchung alt;
               if (const Ergebnis e = eigene(req, ws, alt); e != Ergebnis::ok)
                 return verweigert(res, ws, e);
               Buchung neu = alt;
               // As when saving the form: the version the page was drawn with counts, not the one
               // just read.
               neu.version = ganze_zahl(feld(req, "version")).value_or(-1);
               const std::string text = feld(req, "plan");
               std::optional<std::string> fehler;
               // The size is tested before parsing, so an oversized text is not turned into a JSON
               // tree first.
               if (text.size() > MAX_PLAN_BYTES)
                 fehler = "Plan ist zu gross";
               else {
                 // With the last argument false, parse reports bad input as a discarded value
                 // instead of throwing. The check for it must come before pruefe_buchung, which
                 // expects a real plan.
                 neu.plan = Json::parse(text, nullptr, false);
                 if (neu.plan.is_discarded())
                   fehler = "Plan ist kein gueltiges JSON";
                 else
                   fehler = pruefe_buchung(neu);
               }
               // The page is built from alt, because neu may hold a discarded value which could
               // not be drawn.
               if (fehler)
                 return sende(
                     res, 400,
                     buchung_seite(*k, alt, ws, "", "Plan nicht gespeichert: " + *fehler, ""));
               const Ergebnis r = k->b.aendern(ws.dj, neu, k->uhr());
               if (r == Ergebnis::veraltet)
                 return sende(res, 409,
                              buchung_seite(*k, alt, ws, "",
                                            "Die Buchung wurde inzwischen anderswo geändert.", ""));
               if (r != Ergebnis::ok) return verweigert(res, ws, r);
               weiter(res, "/buchung?id=" + std::to_string(alt.id) + "&hinweis=gespeichert");
             },
             true));

  s.Post("/buchung/loeschen",
         dj_seite(
             [k, verweigert](const Request& req, Response& res, const WebSitzung& ws) {
               const auto id = id_feld(req, "id");
               // Without the tick nothing is deleted. The booking is loaded only to show its page
               // again with the message, and only if it belongs to the DJ.
               if (feld(req, "sicher") != "1") {
                 Buchung x;
                 const Ergebnis e = id ? k->b.hole(ws.dj, *id, x) : Ergebnis::unbekannt;
                 if (e != Ergebnis::ok) return verweigert(res, ws, e);
                 return sende(
                     res, 400,
                     buchung_seite(*k, x, ws, "", "Zum Löschen bitte das Kästchen ankreuzen.", ""));
               }
               // Passes the DJ's id along, so another account's booking is refused here too,
               // without loading it first.
               const Ergebnis e = id ? k->b.loeschen(ws.dj, *id) : Ergebnis::unbekannt;
               if (e != Ergebnis::ok) return verweigert(res, ws, e);
               weiter(res, "/buchungen?hinweis=geloescht");
             },
             true));

  s.Post("/buchung/link",
         dj_seite(
             [k, verweigert](const Request& req, Response& res, const WebSitzung& ws) {
               const auto id = id_feld(req, "id");
               // A missing or unreadable number means 30 days. The value is clamped to 1 to 365
               // before it is multiplied, so a huge input cannot overflow; 30 days give 30 * 86400
               // = 2592000 seconds.
               const auto tage = ganze_zahl(feld(req, "tage")).value_or(30);
               // Starts as unbekannt, so a request without a valid id, for which link_anlegen is
               // not called, ends as "not found". Past the check below, id is therefore set.
               Ergebnis e = Ergebnis::unbekannt;
               std::optional<std::string> geheimnis;
               if (id)
                 geheimnis = k->b.link_anlegen(
                     ws.dj, *id, std::clamp<std::int64_t>(tage, 1, 365) * 86400, k->uhr(), e);
               if (e != Ergebnis::ok && e != Ergebnis::voll) return verweigert(res, ws, e);
               Buchung x;
               k->b.hole(ws.dj, *id, x);
               // No secret at this point means the booking already has its maximum number of valid
               // links.
               if (!geheimnis)
                 return sende(res, 409,
                              buchung_seite(*k, x, ws, "",
                                            "Es gibt schon " + std::to_string(MAX_LINKS) +
                                                " gültige Links; bitte erst einen widerrufen.",
                                            ""));
               // The configured address takes precedence. Without one the link is built from the
               // request's scheme and Host, so it points to the name under which the DJ opened the
               // page. Trailing slashes go, so that the path does not begin with two.
               std::string basis = k->e.oeffentliche_url;
               if (basis.empty())
                 basis = std::string(ueber_tls(req, k->e) ? "https://" : "http://") +
                         req.get_header_value("Host");
               while (!basis.empty() && basis.back() == '/') basis.pop_back();
               // Answers with the page itself instead of redirecting: a redirect would have to
               // carry the secret in its URL or keep it somewhere to show it.
               sende(res, 200, buchung_seite(*k, x, ws, "", "", basis + "/wunsch/" + *geheimnis));
             },
             true));

  s.Post("/buchung/link_widerrufen",
         dj_seite(
             [k, verweigert](const Request& req, Response& res, const WebSitzung& ws) {
               // Both ids are required; if one is missing, storage is not asked and the result
               // stays unbekannt.
               const auto id = id_feld(req, "id"), link = id_feld(req, "link");
               const Ergebnis e =
                   id && link ? k->b.link_widerrufen(ws.dj, *id, *link) : Ergebnis::unbekannt;
               if (e != Ergebnis::ok) return verweigert(res, ws, e);
               weiter(res, "/buchung?id=" + std::to_string(*id) + "&hinweis=widerrufen#kundenlink");
             },
             true));

  s.Post("/buchung/wunsch",
         dj_seite(
             [k, verweigert](const Request& req, Response& res, const WebSitzung& ws) {
               const auto id = id_feld(req, "id");
               const std::string aktion = feld(req, "aktion");
               const bool alle = aktion == "alle";
               const bool annehmen = alle || aktion == "annehmen";
               const auto wunsch = id_feld(req, "wunsch");
               Ergebnis e = Ergebnis::unbekannt;
               // Accepts "alle" with the booking alone, "annehmen" and "verwerfen" only with a
               // wish id. Any other action leaves e at unbekannt and changes nothing. For "alle"
               // the wish is passed as nullopt, even if the request contains one.
               if (id && (alle || ((aktion == "annehmen" || aktion == "verwerfen") && wunsch)))
                 e = k->b.entscheiden(ws.dj, *id, alle ? std::nullopt : wunsch, annehmen, k->uhr());
               // voll can only come from entscheiden, which runs only with an id, so *id is set
               // here.
               if (e == Ergebnis::voll) {
                 Buchung x;
                 k->b.hole(ws.dj, *id, x);
                 return sende(
                     res, 409,
                     buchung_seite(*k, x, ws, "", "Der Plan ist voll; nichts übernommen.", ""));
               }
               if (e != Ergebnis::ok) return verweigert(res, ws, e);
               // The query must come before the fragment; the fragment brings the DJ back to the
               // list of wishes.
               weiter(res, "/buchung?id=" + std::to_string(*id) + "&hinweis=" +
                               (annehmen ? "uebernommen" : "verworfen") + "#wuensche");
             },
             true));

  s.Get("/sessions",
        dj_seite(
            [k](const Request& req, Response& res, const WebSitzung& ws) {
              const auto sitzungen = k->b.sitzungen(ws.dj);
              const auto buchungen = k->b.liste(ws.dj);
              std::string h = "<h1>Sessions</h1>" +
                              meldung(hinweis_zu(req.get_param_value("hinweis")), false) +
                              "<p>Eine hochgeladene Session gehört zu der Buchung, an deren Abend "
                              "ihre Titel liefen: "
                              "von 12:00 Uhr am Tag der Buchung bis 10:00 Uhr am Folgetag. Hier "
                              "lässt sich das von Hand "
                              "ändern; „automatisch“ kehrt zur Regel zurück.</p>";
              if (sitzungen.empty())
                h += "<p class=\"dim\">Noch keine Sessions hochgeladen.</p>";
              else {
                h += "<table><thead><tr><th scope=\"col\">Zeit</th><th "
                     "scope=\"col\">Quelle</th><th scope=\"col\">Titel</th>"
                     "<th scope=\"col\">Buchung</th></tr></thead><tbody>";
                std::size_t gezeigt = 0;
                // The cap limits the size of the page, as each row contains a list of bookings of
                // its own. It relies on the newest sessions coming first.
                for (const auto& x : sitzungen) {
                  // The newest sessions; older ones are rarely corrected.
                  if (++gezeigt > MAX_SESSIONS_SEITE) break;
                  const std::string sid = std::to_string(x.id);
                  // The selection reflects three states: not set by hand is "automatisch", set by
                  // hand without a booking is "keine Buchung", and set by hand with a booking
                  // selects that booking further down.
                  h += "<tr><td>" + sitzungszeit(x) + "</td><td>" + html(x.source) + "</td><td>" +
                       std::to_string(x.titel) +
                       "</td><td><form method=\"post\" action=\"/session/zuordnen\">" + csrf(ws) +
                       versteckt("sitzung", sid) +
                       "<select name=\"buchung\" aria-label=\"Buchung der Session " + sid +
                       "\"><option value=\"auto\"" + (x.von_hand ? "" : " selected") +
                       ">automatisch</option><option value=\"keine\"" +
                       (x.von_hand && !x.buchung_id ? " selected" : "") + ">keine Buchung</option>";
                  for (const auto& bu : buchungen) {
                    // Bookings near the session's time, and the one it has.
                    auto f = abend(bu.datum);
                    // With many bookings only those near the session's time.
                    const bool nah =
                        buchungen.size() <= 60 || !x.zeit ||
                        (f && *x.zeit > f->von - 8 * 86400 && *x.zeit < f->bis + 8 * 86400);
                    // Up to 60 bookings are all offered. With more, a booking is offered if the
                    // session lies within 8 days, 691200 seconds, of its evening; a session
                    // without a time gets them all. The linked booking is never skipped, so a
                    // choice made by hand stays selected.
                    if (!nah && x.buchung_id != bu.id) continue;
                    // Marked as selected only for a link set by hand. If an automatic link were
                    // selected too, pressing the button without a change would turn it into a
                    // manual one.
                    h += "<option value=\"" + std::to_string(bu.id) + "\"" +
                         (x.von_hand && x.buchung_id == bu.id ? " selected" : "") + ">" +
                         html(datum_de(bu.datum)) + " · " + html(bu.occasion) + " · " +
                         html(bu.kunde) + "</option>";
                  }
                  h += "</select> <button type=\"submit\">Zuordnen</button></form>";
                  // For an automatic link the select shows just "automatisch", so the booking
                  // found by the rule is named beside it.
                  if (x.buchung_id && !x.von_hand) {
                    for (const auto& bu : buchungen)
                      if (bu.id == *x.buchung_id)
                        h += "<span class=\"dim\">jetzt: " + html(datum_de(bu.datum)) + " · " +
                             html(bu.occasion) + "</span>";
                  }
                  h += "</td></tr>";
                }
                h += "</tbody></table>";
                if (sitzungen.size() > MAX_SESSIONS_SEITE)
                  h += "<p class=\"dim\">Die neuesten " + std::to_string(MAX_SESSIONS_SEITE) +
                       " von " + std::to_string(sitzungen.size()) + " Sessions.</p>";
              }
              sende(res, 200, rahmen("Sessions", h, &ws));
            },
            false));

  s.Post("/session/zuordnen",
         dj_seite(
             [k, verweigert](const Request& req, Response& res, const WebSitzung& ws) {
               const auto sitzung = id_feld(req, "sitzung");
               const std::string wahl = feld(req, "buchung");
               // Stays unbekannt if the session id is missing or the choice is neither a keyword
               // nor a valid id; the request then ends as "not found".
               Ergebnis e = Ergebnis::unbekannt;
               if (sitzung) {
                 // The last argument says whether the rule applies again. Both keywords pass no
                 // booking: "auto" with true returns to the rule, "keine" with false records that
                 // the session belongs to none.
                 if (wahl == "auto")
                   e = k->b.zuordnen(ws.dj, *sitzung, std::nullopt, true);
                 else if (wahl == "keine")
                   e = k->b.zuordnen(ws.dj, *sitzung, std::nullopt, false);
                 else if (auto bu = id_feld(req, "buchung"))
                   e = k->b.zuordnen(ws.dj, *sitzung, *bu, false);
               }
               if (e != Ergebnis::ok) return verweigert(res, ws, e);
               weiter(res, "/sessions?hinweis=zugeordnet");
             },
             true));

  // The customer's form. The secret is the whole access; a wrong, revoked or
  // expired one answers 404 alike.
  s.Get(R"(/wunsch/([^/]*))", [k](const Request& req, Response& res) {
    // The pattern also matches an empty segment, so a link cut off after the slash gets the
    // explanatory page too.
    const std::string geheimnis = req.matches[1];
    // Text that is not 64 characters long cannot be a link's secret and is dropped without asking
    // storage.
    auto z = geheimnis.size() == 64 ? k->b.zugang(geheimnis, k->uhr()) : std::nullopt;
    if (!z) return sende(res, 404, ungueltiger_link());
    std::string hinweis;
    // The number comes from the URL and can be altered by anyone. Only a parsed value from 1 to
    // 1000 is shown, never the text itself; otherwise the thanks are left out.
    if (auto n = ganze_zahl(req.get_param_value("gesendet")); n && *n > 0 && *n <= 1000)
      hinweis = "Danke! " + std::to_string(*n) + (*n == 1 ? " Wunsch" : " Wünsche") + " gesendet.";
    sende(res, 200,
          kunden_formular(*z, k->b.wuensche_des_links(z->link_id), hinweis, "", req.path));
  });
  s.Post(R"(/wunsch/([^/]*))", [k](const Request& req, Response& res) {
    const std::string geheimnis = req.matches[1];
    // Checked anew on sending, because the link can expire or be revoked while the form is open.
    auto z = geheimnis.size() == 64 ? k->b.zugang(geheimnis, k->uhr()) : std::nullopt;
    if (!z) return sende(res, 404, ungueltiger_link());
    // Reads the link's wishes at the time of the answer, so the customer sees what has arrived
    // even when this submission is refused.
    auto seite = [&](int status, const std::string& hinweis, const std::string& fehler) {
      sende(res, status,
            kunden_formular(*z, k->b.wuensche_des_links(z->link_id), hinweis, fehler, req.path));
    };
    // The customer has no session and so no CSRF token; the origin check is what applies here.
    if (von_fremder_seite(req)) return seite(403, "", "Das Formular kam nicht von dieser Seite.");
    std::vector<Wunsch> w;
    if (auto g = kunden_wuensche(req, w)) return seite(400, "", *g);
    // The limits on how often and how much may be sent are decided in einreichen, which is why
    // they arrive as results. weg covers a link that stopped being valid after the check above and
    // gets the same page.
    switch (k->b.einreichen(*z, w, k->uhr())) {
      case Buchungen::Einsendung::ok:
        // To the form again, so that reloading the page sends nothing twice.
        return weiter(res, req.path + "?gesendet=" + std::to_string(w.size()));
      case Buchungen::Einsendung::zu_oft:
        return seite(429, "", "Zu viele Einsendungen in kurzer Zeit. Bitte später noch einmal.");
      case Buchungen::Einsendung::zu_viele_offen:
        return seite(429, "",
                     "Es warten schon viele Wünsche auf Ihren DJ. Bitte warten Sie, bis er sie "
                     "durchgesehen hat.");
      case Buchungen::Einsendung::weg:
        return sende(res, 404, ungueltiger_link());
    }
  });
}

}  // namespace kelvo::verdano
