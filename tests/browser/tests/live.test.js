// The live page in Chromium against the real service on a generated library.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import {
  anmelden, backoffice, bild, demoHeim, demoTitel, dienst, eingerichtet, naechsterTitel, rangiert, umgebung,
} from "../hilfe.js";

// A token for the blocks without a back office: nobody checks it.
const TOKEN = "a".repeat(64);

// Text of an element once it contains `teil`.
async function warteText(p, selektor, teil, zeit = 15000) {
  await p.waitForFunction(([s, t]) => {
    const e = document.querySelector(s);
    return e && e.textContent.includes(t);
  }, [selektor, teil], { timeout: zeit });
  return p.locator(selektor).textContent();
}

const listeTexte = (p) => p.locator("#liste .vorschlag").evaluateAll((es) => es.map((e) => e.dataset.such));

// Once the list shows exactly these suggestions.
async function warteListe(p, vorschlaege) {
  await p.waitForFunction((s) => [...document.querySelectorAll("#liste .vorschlag")].map((e) => e.dataset.such).join("\n") === s,
    vorschlaege.map((v) => v.such).join("\n"));
}
// The suggestions of a /jetzt or /fuer answer in the page's order.
const seitenListe = (a, art = "vorschlaege") => rangiert(a[art], a.titel.bpm, art).map((v) => v.such);
const jetztAbfrage = (r) => new URL(r.url()).pathname === "/jetzt";

describe("Live-Seite", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 600 });
    u.bo = await backoffice();
    eingerichtet(u.heim, u.bo.url, await anmelden(u.bo.url));
    u.d = await dienst(u.heim, u.bo.url);
  });

  test("zeigt den laufenden Titel mit Tempo, Tonart, Familie, Quelle und seine Vorschläge", async () => {
    const { p, d } = u;
    const jetzt = await (await fetch(d.url + "jetzt")).json();
    assert.equal(jetzt.warten, undefined);
    await warteText(p, "#jetzt-titel", jetzt.titel.title);
    assert.equal(await p.locator("#jetzt-artist").textContent(), jetzt.titel.artist);
    // Tempo, key and energy large, the key in its wheel colour with its code as text.
    const werte = await p.locator("#jetzt-werte").textContent();
    assert.ok(werte.includes(`${jetzt.titel.bpm}BPM`), werte);
    assert.ok(werte.includes(jetzt.titel.key), werte);
    if (jetzt.titel.energie !== null) assert.ok(werte.includes("E" + jetzt.titel.energie), werte);
    const groesse = await p.locator("#jetzt-werte .key").evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
    assert.ok(groesse >= 28 && groesse <= 32, String(groesse));
    assert.notEqual(await p.locator("#jetzt-werte .key").evaluate((e) => getComputedStyle(e).backgroundColor), "rgba(0, 0, 0, 0)");
    assert.equal(await p.locator("#jetzt-quelle").textContent(), "Quelle: djay");
    const chips = await p.locator("#jetzt-chips").textContent();
    assert.ok(chips.includes("spielt"), chips);
    const fam = jetzt.familien.find((f) => f.id === jetzt.titel.familie).name;
    assert.ok(chips.includes(fam), chips);
    assert.ok(!chips.includes("null"), chips);  // a missing genre shows no chip, not "null"

    // The list in the page's order (ranked within each grade), each with its
    // grade as class and symbol, tempo difference and key relation; the
    // first row is the pick.
    await p.locator("#liste .vorschlag").first().waitFor();
    const reihe = rangiert(jetzt.vorschlaege, jetzt.titel.bpm);
    assert.deepEqual(await listeTexte(p), reihe.map((v) => v.such));
    const farben = await p.locator("#liste .eintrag").evaluateAll((es) => es.map((e) => e.dataset.farbe));
    assert.deepEqual(farben, reihe.map((v) => v.farbe));
    const erste = reihe[0];
    const zeile = await p.locator("#liste .vorschlag").first().textContent();
    assert.ok(zeile.includes("Tipp") && zeile.includes(erste.title) && zeile.includes(`${erste.bpm} BPM`), zeile);
    assert.match(zeile, /[+−±]\d+,\d %/);
    assert.match(zeile, /gleich|[+−]1|A↔B|fremd/);
    assert.equal(await p.locator("#liste .eintrag.tipp").count(), 1);
    const schrift = await p.locator("#liste .vorschlag .bpm").first().evaluate((e) => parseFloat(getComputedStyle(e).fontSize));
    assert.ok(schrift >= 16, String(schrift));
    // The legend behind "?".
    assert.equal(await p.locator("#hilfe").isVisible(), false);
    await p.locator("#hilfe-knopf").click();
    assert.equal(await p.locator("#hilfe-knopf").getAttribute("aria-expanded"), "true");
    assert.equal((await p.locator("#legende li").count()), 5);
    const tab = await p.locator("#tab-vorschlaege").textContent();
    assert.ok(tab.includes(`(${jetzt.anzahl})`), tab);
    // Proven and collective marks where the service gives them.
    const bewaehrt = jetzt.vorschlaege.filter((v) => v.bewaehrt).length;
    assert.equal(await p.locator("#liste .mark.bewaehrt").count(), bewaehrt);
    const kollektiv = jetzt.vorschlaege.filter((v) => v.gemeinsam > 0).length;
    assert.equal(await p.locator("#liste .mark.kollektiv").count(), kollektiv);
    assert.equal(await p.locator("#letzte li").count(), jetzt.letzte.length);
    await bild(p, "live-laufender-titel");

    // Style list and curveballs as switchable views; the demo's running
    // title has both.
    assert.notEqual(jetzt.curveball.length, 0);
    assert.notEqual(jetzt.mein_stil.length, 0);
    await p.locator("#tab-curveball").click();
    await p.waitForFunction(() => document.querySelector("#liste").getAttribute("aria-label") === "Curveballs");
    assert.deepEqual(await listeTexte(p), seitenListe(jetzt, "curveball"));
    // Another style, said once for the tab and by every row's grade.
    assert.ok((await p.locator("#liste-info").textContent()).startsWith("Curveballs: Titel eines anderen Stils"));
    for (const t of await p.locator("#liste .vorschlag .unsichtbar").allTextContents())
      assert.ok(t.includes("anderer Stil") && !t.includes("Stil, Tempo und Tonart passen"), t);
    await bild(p, "live-curveballs");
    await p.locator("#tab-mein_stil").click();
    await p.waitForFunction(() => document.querySelector("#liste").getAttribute("aria-label") === "Mein Stil");
    assert.deepEqual(await listeTexte(p), seitenListe(jetzt, "mein_stil"));
  });

  test("behält Liste und Scroll-Position, solange sich nichts ändert; der laufende Titel bleibt oben", async () => {
    const { p } = u;
    await p.setViewportSize({ width: 380, height: 560 });
    await p.locator("#liste .vorschlag").first().waitFor();
    // The first suggestion is in view without scrolling.
    const erste = await p.locator("#liste .vorschlag").first().boundingBox();
    assert.ok(erste.y >= 0 && erste.y + erste.height <= 560, JSON.stringify(erste));
    await bild(p, "live-schmal-oben");
    await p.evaluate(() => window.scrollTo(0, 400));
    const knoten = await p.locator("#liste .vorschlag").first().elementHandle();
    // The page polls again only after it has handled the last answer: the
    // second poll from now means at least one answer came and was handled.
    await p.waitForRequest(jetztAbfrage);
    await p.waitForRequest(jetztAbfrage);
    assert.equal(await p.evaluate(() => window.scrollY), 400);
    assert.equal(await knoten.evaluate((e) => e.isConnected), true, "die Liste wurde neu gezeichnet");
    // Scrolled down, the strip with the running title is still on top.
    await p.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    const streifen = await p.locator("#jetzt").boundingBox();
    assert.ok(streifen.y >= 0 && streifen.y < 10, JSON.stringify(streifen));
    assert.ok(await p.evaluate(() => window.scrollY) > 800);
    await bild(p, "live-schmal");
  });

  test("kopiert den Suchtext mit sichtbarer Bestätigung", async () => {
    const { p, d } = u;
    await p.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(d.url).origin });
    const knopf = p.locator("#liste .vorschlag").first();
    const such = await knopf.getAttribute("data-such");
    await knopf.click();
    await warteText(p, "#toast", "Kopiert: " + such);
    assert.equal(await p.locator("#toast").isVisible(), true);
    assert.equal(await p.evaluate(() => navigator.clipboard.readText()), such);
    await bild(p, "live-kopiert");
    // Keyboard: a focused suggestion copies with Enter.
    const zweiter = p.locator("#liste .vorschlag").nth(1);
    const such2 = await zweiter.getAttribute("data-such");
    await zweiter.focus();
    await p.keyboard.press("Enter");
    await warteText(p, "#toast", "Kopiert: " + such2);
    assert.equal(await p.evaluate(() => navigator.clipboard.readText()), such2);
  });

  test("die Familienwahl ändert die Vorschläge und bleibt über die Abfragen erhalten", async () => {
    const { p, d } = u;
    const jetzt = await (await fetch(d.url + "jetzt")).json();
    await warteListe(p, rangiert(jetzt.vorschlaege, jetzt.titel.bpm));
    const vorher = await listeTexte(p);
    const andere = jetzt.titel.familie === "edm" ? "pop" : "edm";
    const anfrage = p.waitForRequest((r) => r.url().includes("/jetzt?genre=" + andere));
    await p.locator(`#familien button[data-fam="${andere}"]`).click();
    await anfrage;
    const erwartet = await (await fetch(d.url + "jetzt?genre=" + andere)).json();
    await warteListe(p, rangiert(erwartet.vorschlaege, erwartet.titel.bpm));
    assert.notDeepEqual(await listeTexte(p), vorher);
    assert.equal(await p.locator(`#familien button[data-fam="${andere}"]`).getAttribute("aria-pressed"), "true");
    assert.equal(await p.locator(`#familien button[data-fam=""]`).getAttribute("aria-pressed"), "false");
    // The next poll still asks with the choice.
    await p.waitForRequest((r) => r.url().includes("/jetzt?genre=" + andere), { timeout: 10000 });
    assert.equal(await p.locator(`#familien button[data-fam="${andere}"]`).getAttribute("aria-pressed"), "true");
    await bild(p, "live-familienwahl");
    // "Automatisch" clears the choice.
    const ohne = p.waitForRequest((r) => r.url().endsWith("/jetzt?"));
    await p.locator(`#familien button[data-fam=""]`).click();
    await ohne;
    assert.equal(await p.locator(`#familien button[data-fam="${andere}"]`).getAttribute("aria-pressed"), "false");
  });

  test("Suche und die Vorschläge für einen gewählten Titel", async () => {
    const { p, d, heim } = u;
    const titel = demoTitel(heim).find((t) => t.title.split(" ").length === 2 && !t.artist.includes(" "));
    const wort = titel.artist.slice(0, 4) + " " + titel.title.split(" ")[1].slice(0, 3);
    await p.locator("#suche").fill(wort);
    const treffer = p.locator("#treffer li", { hasText: titel.title }).filter({ hasText: titel.artist }).first();
    await treffer.waitFor();
    await bild(p, "live-suche");
    // The arrow beside a hit shows its suggestions (the row itself copies).
    await treffer.locator(".fuer-knopf").click();
    await warteText(p, "#fuer-name", `${titel.title} – ${titel.artist}`);
    const fuer = await (await fetch(d.url + "fuer?" + new URLSearchParams({ artist: titel.artist, title: titel.title }))).json();
    await p.waitForFunction((n) => document.querySelectorAll("#liste .vorschlag").length === n, fuer.vorschlaege.length);
    assert.deepEqual(await listeTexte(p), seitenListe(fuer));
    assert.equal(await p.locator("#tab-curveball").isDisabled(), true);
    await bild(p, "live-fuer");

    // A last title leads to /fuer too; "Zurück" returns to the running title.
    await p.locator("#zurueck").click();
    await p.locator("#fuer-kopf").waitFor({ state: "hidden" });
    const letzte = p.locator("#letzte .fuer-knopf").nth(1);
    const warten = p.waitForRequest((r) => r.url().includes("/fuer?"));
    await letzte.click();
    await warten;
    await p.locator("#fuer-kopf").waitFor();
  });

  test("ein neuer Titel erscheint nach der nächsten Abfrage", async () => {
    const { p, d, heim } = u;
    // The page shows the title before the new one (else there is nothing new to mark).
    await warteText(p, "#jetzt-titel", (await (await fetch(d.url + "jetzt")).json()).titel.title);
    const zeile = naechsterTitel(heim);
    const m = zeile.match(/Jetzt laeuft: (.*) – (.*) \(/);
    assert.ok(m, zeile);
    await p.waitForFunction(([a, t]) => document.querySelector("#jetzt-titel").textContent === t &&
      document.querySelector("#jetzt-artist").textContent === a, [m[1], m[2]], { timeout: 12000 });
    const jetzt = await (await fetch(d.url + "jetzt")).json();
    await warteListe(p, rangiert(jetzt.vorschlaege, jetzt.titel.bpm));
    await warteText(p, "#letzte li:first-child", m[2]);
    // The mark stays until the DJ has seen it (here: a click on it).
    assert.equal(await p.locator("#neu-marke").isVisible(), true);
    await bild(p, "live-neuer-titel");
    await p.locator("#neu-marke").click();
    assert.equal(await p.locator("#neu-marke").isVisible(), false);
  });

  test("unter dem Zeiger ändert ein neuer Titel die Liste erst, wenn der Zeiger sie verlässt", async () => {
    const { p, d, heim } = u;
    const vorher = await (await fetch(d.url + "jetzt")).json();
    await warteListe(p, rangiert(vorher.vorschlaege, vorher.titel.bpm));
    const zeile = p.locator("#liste .vorschlag").nth(2);
    await zeile.hover();
    const box = await zeile.boundingBox();
    const unterZeiger = () => p.evaluate(([x, y]) => document.elementFromPoint(x, y).closest(".vorschlag").dataset.such,
      [box.x + box.width / 2, box.y + box.height / 2]);
    const gezeigt = await unterZeiger();
    const liste = await listeTexte(p);
    const m = naechsterTitel(heim).match(/Jetzt laeuft: (.*) – (.*) \(/);
    await p.waitForFunction((t) => document.querySelector("#jetzt-titel").textContent === t, m[2], { timeout: 12000 });
    await p.locator("#wartend").waitFor();
    assert.equal(await unterZeiger(), gezeigt);
    assert.deepEqual(await listeTexte(p), liste);
    await bild(p, "live-wartend");
    // Away from the list, the new suggestions come.
    await p.mouse.move(5, 5);
    const jetzt = await (await fetch(d.url + "jetzt")).json();
    await warteListe(p, rangiert(jetzt.vorschlaege, jetzt.titel.bpm));
    assert.equal(await p.locator("#wartend").isVisible(), false);
  });

  test("nur mit der Tastatur: / sucht, Pfeiltasten wählen, Enter kopiert, Esc leert", async () => {
    const { p, d, heim } = u;
    await p.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(d.url).origin });
    await p.locator("#liste .vorschlag").first().waitFor();
    await p.keyboard.press("/");
    assert.equal(await p.evaluate(() => document.activeElement.id), "suche");
    const t = demoTitel(heim)[7];
    await p.keyboard.type(t.title);
    await p.locator("#treffer .vorschlag").first().waitFor();
    const hits = await p.locator("#treffer .vorschlag").evaluateAll((es) => es.map((e) => e.dataset.such));
    await p.keyboard.press("ArrowDown");
    await p.keyboard.press("ArrowDown");
    const ziel = hits[Math.min(1, hits.length - 1)];
    assert.equal(await p.evaluate(() => document.activeElement.dataset.such), ziel);
    await p.keyboard.press("Enter");
    await warteText(p, "#toast", "Kopiert: " + ziel);
    assert.equal(await p.evaluate(() => navigator.clipboard.readText()), ziel);
    await bild(p, "live-tastatur");
    // Back up into the field; Esc empties it, a second Esc leaves it.
    for (let i = 0; i < hits.length; i++) await p.keyboard.press("ArrowUp");
    assert.equal(await p.evaluate(() => document.activeElement.id), "suche");
    await p.keyboard.press("Escape");
    assert.equal(await p.locator("#suche").inputValue(), "");
    assert.equal(await p.locator("#treffer li").count(), 0);
    await p.keyboard.press("Escape");
    assert.notEqual(await p.evaluate(() => document.activeElement.id), "suche");
    // In the suggestions: arrows move between the rows.
    const such = await listeTexte(p);
    await p.locator("#liste .vorschlag").first().focus();
    await p.keyboard.press("ArrowDown");
    assert.equal(await p.evaluate(() => document.activeElement.dataset.such), such[1]);
    await p.keyboard.press("Enter");
    await warteText(p, "#toast", "Kopiert: " + such[1]);
  });

  test("Ziele sind mindestens 32 px hoch", async () => {
    const { p } = u;
    await p.locator("#liste .vorschlag").first().waitFor();
    await p.locator("#hilfe-knopf").click();
    const klein = await p.evaluate(() => [...document.querySelectorAll("#v-live button, #v-live input, header a, nav button")]
      .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().height < 32)
      .map((e) => `${e.className || e.tagName} ${e.textContent.trim().slice(0, 20)} ${e.getBoundingClientRect().height}`));
    assert.deepEqual(klein, []);
  });

  test("eigene Ordner hinzufügen und entfernen, Status und Katalog", async () => {
    const { p, heim } = u;
    await p.locator('nav button[data-ansicht="bibliothek"]').click();
    await warteText(p, "#st-djay", "MediaLibrary.db");
    assert.equal(await p.locator("#ordner-form").isVisible(), true, "im Browser ohne Fenster ein Pfadfeld");
    const vorher = Number(await p.locator("#st-bibliothek").textContent());
    const ordner = path.join(heim, "Music", "Eigene Musik");
    await p.locator("#ordner-pfad").fill(ordner);
    await p.locator("#ordner-form button[type=submit]").click();
    await warteText(p, "#ordner-meldung", "3 Dateien geprüft, 3 neue Titel");
    await warteText(p, "#eigene", ordner);
    assert.equal(Number(await p.locator("#st-bibliothek").textContent()), vorher + 3);
    await bild(p, "bibliothek-ordner");
    await p.locator("#ordner-pfad").fill(path.join(heim, "gibt-es-nicht"));
    await p.locator("#ordner-form button[type=submit]").click();
    await warteText(p, "#ordner-meldung", "Ordner nicht gefunden.");
    await p.getByRole("button", { name: "Ordner entfernen: " + ordner }).click();
    await warteText(p, "#eigene", "Noch keine eigenen Ordner.");
    await warteText(p, "#ordner-meldung", "Ordner entfernt");

    await p.locator("#katalog").click();
    await warteText(p, "#katalog-meldung", "neue Titel. Bibliothek:", 60000);
    await warteText(p, "#lernstand", "noch nicht gelaufen");
    await bild(p, "bibliothek-katalog");
  });

  test("ohne Last.fm-Schlüssel sagt die Online-Ansicht, was fehlt", async () => {
    const { p } = u;
    await p.locator('nav button[data-ansicht="online"]').click();
    await warteText(p, "#o-meldung", "Online braucht einen kostenlosen Last.fm-Schlüssel");
    await bild(p, "online-ohne-schluessel");
  });
});

// This test ends the service, so it has a service of its own.
describe("Live-Seite ohne Dienst", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 200 });
    eingerichtet(u.heim, "http://127.0.0.1:9", TOKEN);
    u.d = await dienst(u.heim, null);
  });

  test("meldet deutlich, wenn der Dienst nicht mehr antwortet", async () => {
    const { p, d } = u;
    await warteText(p, "#verbindung", "verbunden");
    await d.prozess.beende();
    await p.locator("#ausfall").waitFor({ state: "visible", timeout: 15000 });
    assert.equal(await p.locator("#verbindung").textContent(), "keine Verbindung");
    // The strip no longer says what is playing, only what was last known.
    const streifen = await p.locator("#jetzt").textContent();
    assert.ok(!streifen.includes("spielt") && !streifen.includes("Jetzt läuft"), streifen);
    assert.match(await p.locator("#jetzt-chips").textContent(), /Stand von \d\d:\d\d/);
    assert.equal(await p.locator("#jetzt-label").textContent(), "Nicht aktuell");
    await bild(p, "live-dienst-weg");
  });
});

describe("Live-Seite im Wartezustand", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 200, warten: true });
    eingerichtet(u.heim, "http://127.0.0.1:9", TOKEN);
    u.d = await dienst(u.heim, null);
  }, { breite: 380, hoehe: 560 });

  test("zeigt das Warten mit den letzten Titeln", async () => {
    const { p, d } = u;
    const jetzt = await (await fetch(d.url + "jetzt")).json();
    assert.equal(jetzt.warten, true);
    await warteText(p, "#jetzt-titel", "Warte auf den nächsten Titel");
    await warteText(p, "#jetzt-quelle", "djay");
    await p.waitForFunction((n) => document.querySelectorAll("#letzte .vorschlag").length === n, jetzt.letzte.length);
    assert.equal(await p.locator("#liste .vorschlag").count(), 0);
    assert.equal(await p.locator("#familien button").count(), 11);
    await bild(p, "live-warten");
  });
});
