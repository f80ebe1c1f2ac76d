// The setup page in Chromium: from the Verdano login through the library
// paths and the first upload to "Fertig", after which "/" is the live page.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { axePruefung, backoffice, bild, demoHeim, dienst, djayPfad, eingerichtet, umgebung } from "../hilfe.js";

async function warteText(p, selektor, teil, zeit = 15000) {
  await p.waitForFunction(([s, t]) => {
    const e = document.querySelector(s);
    return e && e.textContent.includes(t);
  }, [selektor, teil], { timeout: zeit });
}

describe("Einrichtung", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 200 });
    // Serato is "not found" at first: the DJ names it by hand.
    fs.renameSync(path.join(u.heim, "Music/_Serato_"), path.join(u.heim, "Serato-Kopie"));
    u.bo = await backoffice();
    u.d = await dienst(u.heim, u.bo.url, { SERATO_DIR: "" });
  });

  test("Anmeldung, Pfade, erster Upload und Fertig führen zur Live-Seite", async () => {
    const { p, heim } = u;
    await warteText(p, "h1", "Kelvo Dovar einrichten");
    await warteText(p, "#angemeldet", "Noch nicht angemeldet.");
    assert.equal(await p.locator("#fertig").isDisabled(), true);
    await warteText(p, "#serato", "nicht gefunden");
    await warteText(p, "#djay", djayPfad(heim));
    // The back office in one sentence; no way to the live page before setup.
    await warteText(p, "#s-login", "Verdano ist das Backoffice deines DJ-Service");
    assert.equal(await p.locator("#zur-live").isVisible(), false);
    await bild(p, "setup-start");

    // A wrong password: the service's words.
    await p.locator("#user").fill("demo");
    await p.locator("#pass").fill("falsch");
    await p.locator("#login-knopf").click();
    await warteText(p, "#login-meldung", "Benutzername oder Passwort falsch (oder Zugang inaktiv).");
    await bild(p, "setup-login-falsch");

    // No upload before a login.
    assert.equal(await p.locator("#upload").isDisabled(), true);
    await warteText(p, "#upload-hinweis", "Erst nach der Anmeldung");

    await p.locator("#user").fill("demo");
    await p.locator("#pass").fill("geheim-1234");
    await p.locator("#pass").press("Enter");
    await warteText(p, "#login-meldung", "Angemeldet als Demo DJ.");
    await warteText(p, "#angemeldet", "Angemeldet als Demo DJ.");
    assert.equal(await p.locator("#login").isHidden(), true);
    assert.equal(await p.locator("#fertig").isDisabled(), false);
    assert.equal(await p.locator("#upload").isDisabled(), false);
    assert.equal(await p.locator("#upload-hinweis").isVisible(), false);

    // djay was found: the path fields wait behind "Pfade ändern"; the Serato
    // folder by hand (a plain browser has no folder chooser).
    assert.equal(await p.locator("#pfade-form").isVisible(), false);
    await p.locator("#pfade-aendern").click();
    assert.equal(await p.locator("#pfade-form").isVisible(), true);
    await p.locator("#pfade-form button[type=submit]").click();
    await warteText(p, "#pfade-meldung", "Bitte mindestens einen Pfad eintragen.");
    await p.locator("#pfad-serato").fill(path.join(heim, "Serato-Kopie"));
    await p.locator("#pfade-form button[type=submit]").click();
    await warteText(p, "#pfade-meldung", "Gespeichert.");
    await warteText(p, "#serato", path.join(heim, "Serato-Kopie"));
    assert.equal(await p.locator("#pfade-form").isVisible(), false);

    await p.locator("#upload").click();
    await warteText(p, "#upload-meldung", "Sets gefunden", 60000);
    const text = await p.locator("#upload-meldung").textContent();
    // 14 earlier evenings and the running set from djay, two Serato sessions.
    assert.match(text, /^17 Sets gefunden, 17 neu\. In deinem Verdano-Konto: 17 Sets mit \d+ Titeln\.$/);
    await bild(p, "setup-upload");

    await Promise.all([p.waitForNavigation(), p.locator("#fertig").click()]);
    await warteText(p, "#jetzt-label", "Jetzt läuft");
    await p.locator("#liste .vorschlag").first().waitFor();
    await bild(p, "setup-fertig-live");
  });
});

describe("Einrichtung nach dem Start", () => {
  const u = umgebung(async (u) => {
    u.heim = demoHeim({ titel: 200 });
    eingerichtet(u.heim, "http://127.0.0.1:9", "c".repeat(64));
    u.d = await dienst(u.heim, null);
  });

  test("von der Live-Seite zur Einrichtung und zurück, mit neuer Anmeldung", async () => {
    const { p } = u;
    await p.locator("#liste .vorschlag").first().waitFor();
    await Promise.all([p.waitForNavigation(), p.locator("#einrichtung").click()]);
    assert.equal(new URL(p.url()).pathname, "/setup");
    await warteText(p, "h1", "Kelvo Dovar einrichten");
    await warteText(p, "#angemeldet", "Angemeldet als Demo DJ.");
    // Found libraries ask for nothing; a new login is one button away.
    assert.equal(await p.locator("#pfade-form").isVisible(), false);
    assert.equal(await p.locator("#login").isVisible(), false);
    await p.locator("#neu-anmelden").click();
    assert.equal(await p.locator("#login").isVisible(), true);
    assert.equal(await p.evaluate(() => document.activeElement.id), "user");
    await bild(p, "setup-wieder");
    await Promise.all([p.waitForNavigation(), p.locator("#zur-live").click()]);
    await warteText(p, "#jetzt-label", "Jetzt läuft");
  });

  test("keine Verstöße gegen WCAG 2.1 A/AA (axe) auf Einrichtung und Live-Seite", async () => {
    const { p } = u;
    await p.locator("#liste .vorschlag").first().waitFor();
    await p.locator("#hilfe-knopf").click();
    assert.deepEqual(await axePruefung(p), [], "Live-Seite");
    await p.locator('nav button[data-ansicht="online"]').click();
    await p.locator("#otab-rad").click();
    await p.locator("#rad-bib").click();
    await p.locator('#rad [data-key="1A"]').waitFor();
    assert.deepEqual(await axePruefung(p), [], "Tonart-Rad");
    await p.goto(new URL("/setup", u.d.url).href);
    await warteText(p, "#angemeldet", "Angemeldet als");
    assert.deepEqual(await axePruefung(p), [], "Einrichtung");
    // No request went unanswered (the icon is the logo).
    const fehlend = [];
    p.on("response", (r) => { if (r.status() >= 400) fehlend.push(r.url()); });
    await p.reload();
    await warteText(p, "#angemeldet", "Angemeldet als");
    assert.deepEqual(fehlend, []);
  });
});
