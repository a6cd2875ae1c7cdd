#!/usr/bin/env node
// Browser tests of the payroll interface: the real engine in a temporary root, driven through the
// system's Chromium (headless) with playwright-core. The scenarios run in order on one browser
// page, each building on the previous one, as a clerk would work through a first payroll; the
// team sync scenarios also start a second engine (another computer of the team) on a page of its
// own.
//
//   node run_ui_tests.mjs --engine <hr-payroll-system> --ui <ui folder> --out <screenshot folder>
//
// Screenshots of the main screens and the printed documents are written to --out. The last line
// is "N passed, N failed" (and skipped, when a failure stops the scenarios that depend on it).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startEngine } from './engine.mjs';
import { payrollScenarios } from './payroll_clerk_scenarios.mjs';
import { staffScenarios } from './staff_access_scenarios.mjs';
import { suiteScenarios } from './suite_screens_scenarios.mjs';
import { syncScenarios, syncAccessScenarios } from './team_sync_scenarios.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function parseArgs(argv) {
  const args = { engine: '', ui: path.resolve(here, '../../ui'), out: path.resolve('ui-screenshots'), chromium: '/usr/bin/chromium' };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '');
    if (!(key in args)) throw new Error(`Unknown option ${argv[i]}`);
    args[key] = argv[i + 1];
  }
  if (!args.engine) throw new Error('Pass --engine <path to hr-payroll-system>.');
  return args;
}

async function loadPlaywright() {
  try {
    return await import('playwright-core');
  } catch (err) {
    console.error(`playwright-core is not installed: run "npm ci" in ${here} (make test does it).`);
    process.exit(2);
  }
}

// Small assertions and waits shared by the scenarios.
export function makeHelpers(page, engine, out) {
  const h = {
    page,
    engine,
    out,
    async shot(name) {
      // From the top, so the sticky top bar sits where a person sees it.
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.waitForTimeout(150);
      await page.screenshot({ path: path.join(out, `${name}.png`), fullPage: true });
    },
    async open(screen) {
      const link = page.locator(`#qlv-nav a[data-screen="${screen}"]`);
      if (!(await link.isVisible())) {
        const toggle = page.locator('#qlv-menu-toggle');
        if (await toggle.isVisible()) await toggle.click();
      }
      await link.click();
      await page.locator(`#qlv-main[data-screen="${screen}"]`).waitFor();
    },
    async waitText(selector, text, timeout = 15000) {
      try {
        await page.waitForFunction(([sel, t]) => {
          const el = document.querySelector(sel);
          return !!el && el.textContent.includes(t);
        }, [selector, text], { timeout });
      } catch (err) {
        const actual = await page.evaluate((sel) => { const el = document.querySelector(sel); return el ? el.textContent : '(no element)'; }, selector);
        throw new Error(`Expected "${text}" in ${selector}, found: ${actual.trim().slice(0, 400)}`);
      }
    },
    async text(selector) {
      return (await page.locator(selector).first().textContent()).trim();
    },
    eq(actual, expected, what) {
      if (actual !== expected) throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
    },
    ok(cond, what) {
      if (!cond) throw new Error(what);
    },
    // The form's message area holds the engine's sentence, shown unchanged.
    async formMessage(formSelector, kind, text) {
      await h.waitText(`${formSelector} [data-role="form-message"].${kind}`, text);
    },
    async selectEmployee(selector, staffNo) {
      const value = await page.evaluate(([sel, no]) =>
        Array.from(document.querySelector(sel).options).find((o) => o.textContent.startsWith(`${no} `)).value, [selector, staffNo]);
      await page.selectOption(selector, value);
    },
    // The document viewer dialog of the shell; returns the text of the engine's document.
    async documentText() {
      const frame = page.locator('dialog.qlv-docview iframe.qlv-doc-frame');
      await frame.waitFor();
      await page.waitForFunction(() => {
        const f = document.querySelector('dialog.qlv-docview iframe.qlv-doc-frame');
        return f && f.contentDocument && f.contentDocument.body && f.contentDocument.body.textContent.trim().length > 0;
      });
      return page.evaluate(() => document.querySelector('dialog.qlv-docview iframe.qlv-doc-frame').contentDocument.body.textContent);
    },
    async closeDocument() {
      await page.locator('dialog.qlv-docview .qlv-dialog-foot button').click();
      await page.locator('dialog.qlv-docview').waitFor({ state: 'detached' });
    },
    // Printing goes through a hidden frame; returns what was sent to the printer.
    async printed() {
      await page.waitForFunction(() => document.getElementById('qlv-print-frame')?.dataset.printed === 'yes');
      return page.evaluate(() => document.getElementById('qlv-print-frame').contentDocument.documentElement.outerHTML);
    },
    async toast(text) {
      await h.waitText('#qlv-toasts', text);
    },
  };
  return h;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const { chromium } = await loadPlaywright();
  fs.mkdirSync(args.out, { recursive: true });
  const engine = await startEngine({ executable: args.engine, uiDir: args.ui });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hrp-ui-chromium-'));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'hrp-ui-downloads-'));
  let context;
  let passed = 0;
  let failed = 0;
  let skipped = 0;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: args.chromium,
      headless: true,
      acceptDownloads: true,
      downloadsPath: downloads,
      viewport: { width: 1280, height: 900 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const page = context.pages()[0] || (await context.newPage());
    page.setDefaultTimeout(20000);
    const pageErrors = [];
    page.on('pageerror', (err) => pageErrors.push(err.message));
    await page.goto(engine.url);
    await page.waitForSelector('html[data-ready="yes"]');
    const h = makeHelpers(page, engine, args.out);
    h.context = context;
    // A second engine (another computer of the team) and the helpers for a page of its own.
    h.startEngine = (opts = {}) => startEngine({ executable: args.engine, uiDir: args.ui, ...opts });
    h.helpersFor = (otherPage, otherEngine) => makeHelpers(otherPage, otherEngine, args.out);

    const scenarios = [...payrollScenarios, ...suiteScenarios, ...syncScenarios, ...staffScenarios, ...syncAccessScenarios];
    let stopped = false;
    for (const [name, run] of scenarios) {
      if (stopped) { skipped++; console.log(`SKIP ${name}`); continue; }
      const started = Date.now();
      try {
        await run(h);
        if (pageErrors.length) throw new Error(`Script errors on the page: ${pageErrors.splice(0).join(' | ')}`);
        passed++;
        console.log(`PASS ${name} (${Date.now() - started} ms)`);
      } catch (err) {
        failed++;
        stopped = true;
        console.log(`FAIL ${name}\n  ${String(err.stack || err).split('\n').slice(0, 6).join('\n  ')}`);
        await page.screenshot({ path: path.join(args.out, `failed-${name.replace(/[^a-z0-9]+/gi, '-')}.png`), fullPage: true }).catch(() => {});
      }
    }
  } finally {
    if (context) await context.close().catch(() => {});
    await engine.stop();
    // A sanitizer build of the engine reports memory and undefined-behaviour faults on its
    // error stream; one seen while the browser drove it fails the run.
    const report = /(ERROR: (Address|Leak)Sanitizer|runtime error:)[^\n]*/.exec(engine.output());
    if (report) {
      failed++;
      console.log(`FAIL the engine ran clean under its sanitizers\n  ${report[0]}`);
    }
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
  }
  console.log(`Screenshots in ${args.out}`);
  console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
  process.exit(failed || skipped ? 1 : 0);
}

main().catch((err) => {
  console.error(err.stack || String(err));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
