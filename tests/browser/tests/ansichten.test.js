// The further views in Chromium: online suggestions for the running and a chosen title
// from the stored online answers (no network), the finds with filter and
// search, the Camelot wheel of the finds; the template editor; the gig view.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { bild, demoHeim, demoTitel, dienst, eingerichtet, umgebung } from "../hilfe.js";

async function warteText(p, selektor, teil, zeit = 15000) {
  await p.waitForFunction(([s, t]) => {
    const e = document.querySelector(s);
    return e && e.textContent.includes(t);
  }, [selektor, teil], { timeout: zeit });
}
// The finds' summary once it begins with `anfang` (a count alone could be part of another).
async function warteSumme(p, anfang) {
  await p.waitForFunction((t) => document.querySelector("#f-summe").textContent.startsWith(t), anfang, { timeout: 15000 });
}
const texte = (p, s) => p.locator(s).evaluateAll((es) => es.map((e) => e.dataset.such));
const ZU = "http://127.0.0.1:9";

describe("Online-Ansicht", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 300 });
    eingerichtet(u.heim, ZU, "b".repeat(64));
    u.d = await dienst(u.heim, null, { LASTFM_KEY: "nur-gespeichert", KELVO_LASTFM_URL: ZU, KELVO_MUSICBRAINZ_URL: ZU, KELVO_DEEZER_URL: ZU });
  });

  test("zeigt passt und neu für den laufenden und einen gewählten Titel", async () => {
    const { p, d, heim } = u;
    await p.locator("#liste .vorschlag").first().waitFor();
    await p.locator('nav button[data-ansicht="online"]').click();
    const a = await (await fetch(d.url + "online")).json();
    assert.equal(a.ok, true);
    assert.equal(a.quelle_online, "db");
    await warteText(p, "#o-meldung", "Aus dem Speicher");
    await p.waitForFunction((n) => document.querySelectorAll("#o-passt .vorschlag").length === n, a.passt.length);
    assert.deepEqual(await texte(p, "#o-passt .vorschlag"), a.passt.map((r) => r.such));
    assert.deepEqual(await texte(p, "#o-neu .vorschlag"), a.neu.map((r) => r.such));
    await bild(p, "online-laufend");

    // A title chosen in the live view.
    await p.locator('nav button[data-ansicht="live"]').click();
    const t = demoTitel(heim)[5];
    await p.locator("#suche").fill(t.title);
    await p.locator("#treffer li", { hasText: t.artist }).first().locator(".fuer-knopf").click();
    await p.locator("#fuer-kopf").waitFor();
    await p.locator('nav button[data-ansicht="online"]').click();
    await warteText(p, "#o-fuer", `Für: ${t.title} – ${t.artist}`);
    const f = await (await fetch(d.url + "online_fuer?" + new URLSearchParams({ artist: t.artist, title: t.title }))).json();
    await p.waitForFunction((s) => [...document.querySelectorAll("#o-neu .vorschlag")].map((e) => e.dataset.such).join("\n") === s,
      f.neu.map((r) => r.such).join("\n"));
  });

  test("Funde mit Filter und Suche", async () => {
    const { p, d } = u;
    await p.locator('nav button[data-ansicht="online"]').click();
    await p.locator("#otab-funde").click();
    const alle = await (await fetch(d.url + "funde")).json();
    await warteText(p, "#f-summe", `${alle.summe.gesamt} Funde insgesamt, ${alle.summe.vorhanden} in deiner Bibliothek`);
    await p.locator('[data-filter="neu"]').click();
    const neu = await (await fetch(d.url + "funde?filter=neu")).json();
    await warteSumme(p, `${neu.summe.gezeigt} gezeigt`);
    assert.deepEqual(await texte(p, "#f-liste .vorschlag"), neu.funde.map((r) => r.such));
    const wort = neu.funde[0].title.split(" ")[0].toUpperCase();
    await p.locator("#f-suche").fill(wort);
    const gesucht = await (await fetch(d.url + "funde?" + new URLSearchParams({ filter: "neu", q: wort }))).json();
    await warteSumme(p, `${gesucht.summe.gezeigt} gezeigt`);
    assert.deepEqual(await texte(p, "#f-liste .vorschlag"), gesucht.funde.map((r) => r.such));
    await bild(p, "online-funde");
  });

  test("das Tonart-Rad listet die Titel einer gewählten Tonart", async () => {
    const { p, d } = u;
    await p.locator('nav button[data-ansicht="online"]').click();
    await p.locator("#otab-rad").click();
    const g = await (await fetch(d.url + "funde_gruppen")).json();
    await p.locator('#rad [data-key="12B"]').waitFor();
    assert.equal(await p.locator("#rad [data-key]").count(), 24);
    const gruppe = g.gruppen[g.gruppen.length - 1];
    await p.locator(`#rad [data-key="${gruppe.key}"]`).click();
    await warteText(p, "#rad-titel", `${gruppe.key}: ${gruppe.anzahl} Titel`);
    // The choice has its own frame, not the focus ring's yellow.
    assert.equal(await p.locator(`#rad [data-key="${gruppe.key}"]`).getAttribute("aria-pressed"), "true");
    assert.deepEqual(await texte(p, "#rad-liste .vorschlag"), gruppe.tracks.map((r) => r.such));
    // Keyboard: a focused key opens with Enter.
    const erste = g.gruppen[0];
    await p.locator(`#rad [data-key="${erste.key}"]`).focus();
    await p.keyboard.press("Enter");
    await warteText(p, "#rad-titel", `${erste.key}: ${erste.anzahl} Titel`);
    await p.locator("#rad-ohne").click();
    await warteText(p, "#rad-titel", `Ohne Tonart (${g.ohne_anzahl})`);
    await bild(p, "online-rad");

    // The library's titles by key, the running key and the keys that fit it marked.
    const jetzt = await (await fetch(d.url + "jetzt")).json();
    const lauf = jetzt.titel.key;
    await p.locator("#rad-bib").click();
    const bib = await (await fetch(d.url + "tonarten")).json();
    const n = bib.gruppen.find((x) => x.key === lauf).anzahl;
    await warteText(p, "#rad-titel", `${lauf}: ${n} Titel`);
    assert.equal(await p.locator(`#rad [data-key="${lauf}"]`).getAttribute("aria-label"), `${lauf} ${n} Titel, läuft`);
    const passend = await p.locator("#rad [data-key]").evaluateAll((es) =>
      es.filter((e) => e.getAttribute("aria-label").endsWith("passt zum laufenden Titel")).map((e) => e.dataset.key).sort());
    const [zahl, ring] = [Number(lauf.slice(0, -1)), lauf.slice(-1)];
    const nachbar = (d) => `${((zahl - 1 + d + 12) % 12) + 1}${ring}`;
    assert.deepEqual(passend, [nachbar(1), nachbar(-1), `${zahl}${ring === "A" ? "B" : "A"}`].sort());
    const titel = (await (await fetch(d.url + "tonarten?key=" + lauf)).json()).titel;
    assert.deepEqual(await texte(p, "#rad-liste .vorschlag"), titel.map((r) => r.such));
    // Tab order stays the wheel's order after a choice.
    await p.locator('#rad [data-key="3A"]').click();
    await p.locator('#rad [data-key="3A"]').focus();
    await p.keyboard.press("Tab");
    assert.equal(await p.evaluate(() => document.activeElement.dataset.key), "4B");
    await bild(p, "online-rad-bibliothek");
  });
});

describe("Vorlagen und Gigs", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 300 });
    eingerichtet(u.heim, ZU, "b".repeat(64));
    u.d = await dienst(u.heim, null);
  });

  test("Playlist wählen, erkannte Tags korrigieren, speichern", async () => {
    const { p, d } = u;
    await p.locator('nav button[data-ansicht="vorlagen"]').click();
    const a = await (await fetch(d.url + "playlists")).json();
    const groesste = a.playlists.slice().sort((x, y) => y.anzahl - x.anzahl);
    await p.waitForFunction((n) => document.querySelectorAll("#v-listen .titelknopf").length === n, groesste.length);
    const namen = await p.locator("#v-listen .titelknopf b").allTextContents();
    assert.deepEqual(namen, groesste.map((x) => x.name));
    // Tags as words; a playlist named after a booking's occasion has that occasion.
    assert.equal(await p.locator("#v-listen li", { hasText: "Firmenfeier Dinner Elegant" }).locator(".meta").last().textContent(),
      "Dinner · Elegant · Firmenfeier");

    await p.locator("#v-suche").fill("afro");
    await p.waitForFunction(() => document.querySelectorAll("#v-listen .titelknopf").length === 1);
    await p.locator("#v-listen .titelknopf").first().click();
    await warteText(p, "#v-name", "Afro Peak Time");
    // Guessed from the name: region afro, phase party.
    assert.equal(await p.locator('#v-region [data-tag="afro"]').getAttribute("aria-pressed"), "true");
    assert.equal(await p.locator('#v-phase [data-tag="party"]').getAttribute("aria-pressed"), "true");
    // The DJ corrects: adds Nigeria and the wedding, drops the party phase.
    await p.locator('#v-region [data-tag="naija"]').click();
    await p.locator('#v-anlass [data-tag="hochzeit"]').click();
    await p.locator('#v-phase [data-tag="party"]').click();
    assert.equal(await p.locator('#v-phase [data-tag="party"]').getAttribute("aria-pressed"), "false");
    const anfrage = p.waitForRequest((r) => r.url().includes("/vorlage_lernen?"));
    await p.locator("#v-speichern").click();
    const url = new URL((await anfrage).url());
    assert.equal(url.searchParams.get("region"), "afro,naija");
    assert.equal(url.searchParams.get("phase"), null);
    assert.equal(url.searchParams.get("anlass"), "hochzeit");
    assert.equal(url.searchParams.get("name"), "Afro Peak Time");
    const n = a.playlists.find((x) => x.name === "Afro Peak Time").anzahl;
    await warteText(p, "#v-meldung", `Gespeichert: ${n} Titel bestätigt.`, 60000);
    await bild(p, "vorlagen-gespeichert");
  });

  test("Auftragsliste, Partyplan mit Must-Plays, fehlenden Titeln und Bereitschaft, Analyse, Export", async () => {
    const { p, d, heim } = u;
    await p.locator('nav button[data-ansicht="gigs"]').click();
    await p.locator("#g-liste .titelknopf").first().waitFor();
    const liste = await (await fetch(d.url + "auftraege")).json();
    assert.deepEqual(await p.locator("#g-liste .titelknopf").evaluateAll((es) => es.map((e) => Number(e.dataset.id))),
      liste.auftraege.map((a) => a.id));
    // Dates and times in German form, no raw time stamps.
    const deutsch = (t) => t.replace(/^(\d{4})-(\d{2})-(\d{2})(?: (\d{2}):(\d{2}):\d{2})?$/, (_, j, m, d, h, mi) => `${d}.${m}.${j}` + (h ? `, ${h}:${mi}` : ""));
    const zeilen = await p.locator("#g-liste .titelknopf").allTextContents();
    liste.auftraege.forEach((a, i) => {
      assert.ok(zeilen[i].includes(deutsch(a.datum)) && zeilen[i].includes("geladen am " + deutsch(a.geladen)), zeilen[i]);
      assert.ok(!zeilen[i].includes(a.datum), zeilen[i]);
      assert.ok(zeilen[i].includes(a.kunde), zeilen[i]);
    });
    // The customer as the detail names it (here from the plan's couple).
    assert.equal(liste.auftraege.find((a) => a.id === 4711).kunde, "Anna & Ben");
    await p.locator('#g-liste .titelknopf[data-id="4711"]').click();
    const plan = await (await fetch(d.url + "partyplan?id=4711")).json();
    await warteText(p, "#g-kopf", "Anna & Ben – Hochzeit");
    await warteText(p, "#g-plan", `${plan.bereitschaft.prozent} %`);
    const status = await p.locator("#g-mustplays li").evaluateAll((es) => es.map((e) => e.dataset.status));
    assert.deepEqual(status, plan.mustplays.map((m) => (m.gefunden ? "gefunden" : m.offen ? "offen" : "fehlt")));
    assert.equal(await p.locator("#g-fehlend li").count(), plan.fehlend.length);
    // Words instead of codes and no word twice in a phase.
    const text = await p.locator("#g-plan").textContent();
    assert.ok(!/\bP[01]\b/.test(text) && !text.includes("ruhig, ruhig"), text);
    const typen = await p.locator("#g-phasen > *").evaluateAll((es) => es.map((e) => e.dataset.typ));
    assert.deepEqual(typen, plan.phasen.map((x) => x.typ));
    // A music phase opens to its pool.
    const musik = plan.phasen.findIndex((x) => x.typ === "musik");
    await p.locator("#g-phasen > *").nth(musik).locator("summary").click();
    assert.equal(await p.locator("#g-phasen > *").nth(musik).locator(".vorschlag").count(), plan.phasen[musik].tracks.length);
    await bild(p, "gigs-partyplan");

    await p.locator("#g-export").click();
    await warteText(p, "#g-export-meldung", `Exportiert: ${plan.summe.titel_gesamt} Titel`, 60000);
    const dateien = await p.locator("#g-dateien li").allTextContents();
    assert.ok(dateien.includes("event-manifest.json"), dateien.join(", "));
    assert.ok((await p.locator("#g-export-meldung").textContent()).includes(heim), "Export im Home des Tests");

    await p.locator("#gtab-analyse").click();
    const analyse = await (await fetch(d.url + "auftrag?id=4711")).json();
    assert.equal(await p.locator("#g-analyse details").count(), analyse.phasen.filter((x) => x.musik).length);
    await bild(p, "gigs-analyse");
  });
});
