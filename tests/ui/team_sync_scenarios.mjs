// Team sync through the browser. On the main engine (outside services on a closed port) the clerk
// sees the sync state, meets the engine's sentences for missing codes and an unreachable cloud,
// saves the sync settings and exports the payroll to a file. A second engine (another computer of
// the team, its cloud relay a fake on this machine) recognises that export as a snapshot, applies
// a phone's change file after a confirmation, is refused by the relay for a wrong password and
// then exchanges with it. After staff access is on, an accountant may export but not change, and
// a manager's change file cannot do what the manager may not.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const ROOM_PASSWORD = 'mwangaza-2026';

// The cloud relay: records every push, refuses a wrong password the way the relay does, and hands
// out one queued phone change on the first push that consumes the queue.
async function startFakeCloud({ queued }) {
  const pushes = [];
  let queue = [...queued];
  const server = http.createServer((req, res) => {
    let text = '';
    req.on('data', (d) => { text += d; });
    req.on('end', () => {
      const reply = (status, body, delay = 0) => setTimeout(() => {
        res.writeHead(status, { 'Content-Type': 'application/json', Connection: 'close' });
        res.end(JSON.stringify(body));
      }, delay);
      if (req.method !== 'POST' || req.url !== '/api/suite/hr-payroll-system/cloud-sync/push') {
        return reply(404, { ok: false, error: 'Not found.' });
      }
      let body;
      try { body = JSON.parse(text); } catch (err) { return reply(400, { ok: false, error: 'Bad JSON.' }); }
      pushes.push(body);
      if (body.passkey !== ROOM_PASSWORD) return reply(403, { ok: false, error: 'Wrong Team Sync Password for this room.' });
      const handed = body.consume_queue ? queue : [];
      if (body.consume_queue) queue = [];
      // Slow enough for the progress box to be seen.
      return reply(200, { ok: true, queued_actions: handed }, 400);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    pushes,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Picks the account by its username (accounts added through the screen get generated ids).
async function signIn(h, username, pin) {
  const { page } = h;
  const dialog = page.locator('dialog.qlv-signin');
  await dialog.waitFor();
  const value = await page.evaluate((name) => Array.from(document.querySelectorAll('#qlv-signin-user option'))
    .find((o) => o.textContent.includes(`(${name})`)).value, username);
  await page.selectOption('#qlv-signin-user', value);
  await page.fill('#qlv-signin-pin', pin);
  await dialog.getByRole('button', { name: 'Sign in' }).click();
  await page.locator('#qlv-lockscreen').waitFor({ state: 'detached' });
  await page.locator('#qlv-userchip[data-state="signed-in"]').waitFor();
}

async function switchUser(h, username, pin) {
  await h.page.click('#qlv-userchip');
  await h.page.locator('#qlv-lockscreen').waitFor();
  await h.page.click('#qlv-unlock');
  await signIn(h, username, pin);
}

const hidden = (page, selector) => page.locator(selector).evaluate((el) => !!el.closest('.qlv-denied'));

export const syncScenarios = [
  ['team sync: the state is shown, the engine\'s sentences reach the clerk, settings are saved and the payroll is exported', async (h) => {
    const { page, engine } = h;
    await h.open('sync');
    await h.waitText('#sync-state [data-role="last-sync"]', 'Never');
    await h.waitText('#sync-state [data-role="room"]', 'Not set');
    await h.waitText('#sync-state [data-role="passkey"]', 'Not set');

    await page.click('#sync-now');
    const missing = 'Enter your Team Sync Code and Team Sync Password (at least 4 characters each) first.';
    await h.formMessage('#sync-cloud-form', 'error', missing);
    await page.fill('#sync-room', 'tmn');
    await page.fill('#sync-pass', ROOM_PASSWORD);
    await page.click('#sync-now');
    await h.formMessage('#sync-cloud-form', 'error', missing);
    await page.fill('#sync-room', 'tumaini-hq');
    await page.click('#sync-now');
    await h.formMessage('#sync-cloud-form', 'error', 'Could not connect to Quelvo Cloud Sync. Please check your internet connection.');
    let info = (await engine.api('GET', 'api/quelvo/info')).data;
    h.eq(info.integrations.syncRoomCode, '', 'code saved after a failed exchange');

    // Saved settings: the code is kept in capitals, the password only as "saved".
    await page.check('#sync-cloud-form [name="cloudSyncEnabled"]');
    await page.click('#sync-save');
    await h.formMessage('#sync-cloud-form', 'ok', 'Team sync settings saved.');
    await h.waitText('#sync-state [data-role="room"]', 'TUMAINI-HQ');
    await h.waitText('#sync-state [data-role="passkey"]', 'Saved');
    await h.waitText('#sync-state [data-role="auto"]', 'On');
    info = (await engine.api('GET', 'api/quelvo/info')).data;
    h.eq(info.integrations.cloudSyncEnabled, true, 'automatic sync');
    h.eq(info.integrations.syncPasskeyConfigured, true, 'password saved');
    h.eq(await page.inputValue('#sync-pass'), '', 'the password field stays empty');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#sync-export')]);
    const name = download.suggestedFilename();
    h.ok(/^hr-payroll-system_sync_\d{8}_\d{6}\.json$/.test(name), `exported ${name}`);
    const exported = JSON.parse(fs.readFileSync(await download.path(), 'utf8'));
    h.eq(exported.appSlug, 'hr-payroll-system', 'application of the export');
    h.eq(exported.machineId, info.machineId, 'computer of the export');
    const staff = exported.state.employees.map((e) => e.staffNo).join(',');
    h.eq(staff, 'EMP001,EMP002,EMP003', 'employees in the export');
    await h.waitText('#sync-result', `Exported ${name} at ${exported.exportedAt}: 3 employees, `);
    // Kept for the second computer (the browser's download folder goes with the browser).
    h.syncExport = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'hrp-ui-sync-')), name);
    fs.copyFileSync(await download.path(), h.syncExport);
    h.syncExported = exported;
    await h.shot('33-team-sync');
  }],

  ['team sync on a second computer: an export is only described, a change file is confirmed and applied, the cloud exchange merges a phone change', async (h) => {
    const phoneChange = { method: 'post', path: '/api/employee', body: { staffNo: 'EMP010', fullName: 'Baraka Phone Entry', basicSalaryKES: 28000 } };
    const cloud = await startFakeCloud({ queued: [phoneChange] });
    const other = await h.startEngine({ env: { QUELVO_API_BASE: cloud.url } });
    const page = await h.context.newPage();
    const errors = [];
    page.on('pageerror', (err) => errors.push(err.message));
    const work = path.dirname(h.syncExport);
    try {
      const b = h.helpersFor(page, other);
      await page.goto(other.url);
      await page.waitForSelector('html[data-ready="yes"]');
      await b.open('sync');
      const employeesOf = async () => (await other.api('GET', 'api/state')).data.employees.map((e) => e.staffNo).join(',');

      // The first computer's export is a snapshot: described, never merged.
      await page.setInputFiles('#sync-import-file', h.syncExport);
      await b.waitText('#sync-result', `is a payroll export from computer ${h.syncExported.machineId} taken ${h.syncExported.exportedAt} (3 employees, `);
      await b.waitText('#sync-result', 'so nothing was applied here.');
      h.eq(await employeesOf(), '', 'employees after reading a snapshot');

      const notJson = path.join(work, 'notes.json');
      fs.writeFileSync(notJson, 'payroll notes, not JSON');
      await page.setInputFiles('#sync-import-file', notJson);
      await b.waitText('#sync-result', 'notes.json is not a team sync file (it is not JSON).');

      // A phone's change file: the first computer's staff as new-employee requests, one the
      // payroll refuses, one that would import itself, and a customer.
      const actions = [
        ...h.syncExported.state.employees.map((e) => ({ path: '/api/employee', body: { staffNo: e.staffNo, fullName: e.fullName, basicSalaryKES: e.basicSalaryKES } })),
        { path: '/api/employee', body: { fullName: 12 } },
        { path: '/api/quelvo/sync/import', body: { actions: [] } },
        { method: 'POST', path: '/api/quelvo/customers', body: { name: 'Kiosk Walk-in' } },
      ];
      const changes = path.join(work, 'phone-changes.json');
      fs.writeFileSync(changes, JSON.stringify({ actions }));

      // Cancelling the confirmation applies nothing.
      await page.setInputFiles('#sync-import-file', changes);
      const dialog = page.locator('dialog.qlv-dialog');
      await b.waitText('dialog.qlv-dialog h2', 'Apply 6 changes from this file?');
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      h.eq(await employeesOf(), '', 'employees after a cancelled import');

      await page.setInputFiles('#sync-import-file', changes);
      await b.waitText('dialog.qlv-dialog', 'POST /api/quelvo/sync/import');
      await b.waitText('dialog.qlv-dialog', 'Applied changes cannot be taken back except by restoring a backup.');
      await b.shot('34-team-sync-import-confirm');
      await dialog.getByRole('button', { name: 'Apply changes' }).click();
      await b.waitText('#sync-result', '4 of 6 changes applied. 2 not applied: the payroll refused them, or they are not payroll changes. This computer now has 3 employees.');
      h.ok(await page.locator('#sync-result.warn').isVisible(), 'a partial import is a warning');
      h.eq(await employeesOf(), 'EMP001,EMP002,EMP003', 'employees after the import');
      const customers = (await other.api('GET', 'api/quelvo/customers')).data.customers.map((c) => c.name).join(',');
      h.eq(customers, 'Kiosk Walk-in', 'customers after the import');

      // The relay refuses a wrong password; its own sentence is shown and nothing is saved.
      await page.fill('#sync-room', 'mwangaza');
      await page.fill('#sync-pass', 'not-the-password');
      await page.click('#sync-now');
      await b.formMessage('#sync-cloud-form', 'error', 'Wrong Team Sync Password for this room.');
      h.eq((await other.api('GET', 'api/quelvo/info')).data.integrations.syncRoomCode, '', 'code after a refusal');

      // From the keyboard: the password, then Enter. The progress box shows while the relay works.
      await page.fill('#sync-pass', '');
      await page.focus('#sync-pass');
      await page.keyboard.type(ROOM_PASSWORD);
      await page.keyboard.press('Enter');
      await page.locator('.qlv-progress').waitFor();
      await page.locator('.qlv-progress').waitFor({ state: 'detached' });
      await b.formMessage('#sync-cloud-form', 'ok', 'Cloud Sync completed (1 mobile action(s) merged). Room MWANGAZA, ');
      await b.waitText('#sync-state [data-role="room"]', 'MWANGAZA');
      await b.waitText('#sync-state [data-role="passkey"]', 'Saved');
      h.ok(!(await b.text('#sync-state [data-role="last-sync"]')).includes('Never'), 'last sync time shown');
      h.eq(await employeesOf(), 'EMP001,EMP002,EMP003,EMP010', 'employees after the exchange');

      const machineId = (await other.api('GET', 'api/quelvo/info')).data.machineId;
      const [, first, second] = cloud.pushes;
      h.eq(cloud.pushes.length, 3, 'pushes to the relay (refused, exchange, fresh state)');
      h.eq([first.room_code, first.machine_id, first.consume_queue, first.state.employees.length].join(' '), `MWANGAZA ${machineId} true 3`, 'first push');
      h.eq([second.consume_queue, second.state.employees.length].join(' '), 'false 4', 'second push');
      await b.shot('35-team-sync-exchanged');

      // A phone-width screen keeps everything inside the viewport.
      await page.setViewportSize({ width: 390, height: 844 });
      // Toasts sit fixed over the page; the full-page picture would show them mid-screen.
      await page.evaluate(() => document.querySelectorAll('.qlv-toast').forEach((t) => t.remove()));
      await page.waitForTimeout(200);
      const overflow = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const wide = Array.from(document.querySelectorAll('#qlv-main *')).filter((el) => el.getBoundingClientRect().right > width + 1)
          .slice(-3).map((el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}.${el.className}`);
        return { by: document.documentElement.scrollWidth - width, wide };
      });
      h.ok(overflow.by <= 0, `the phone-width screen scrolls sideways by ${overflow.by}px (${overflow.wide.join(', ')})`);
      h.ok(await page.locator('#sync-now').isVisible(), 'Sync now on a phone');
      await b.shot('36-team-sync-phone');
      if (errors.length) throw new Error(`Script errors on the second computer's page: ${errors.join(' | ')}`);
    } finally {
      await page.close().catch(() => {});
      await other.stop();
      await cloud.close();
      const report = /(ERROR: (Address|Leak)Sanitizer|runtime error:)[^\n]*/.exec(other.output());
      if (report) throw new Error(`The second engine did not run clean under its sanitizers: ${report[0]}`);
    }
  }],
];

// Runs after the staff access scenarios: staff access is on and the owner is signed in.
export const syncAccessScenarios = [
  ['team sync follows the role: an accountant exports only, a manager\'s import cannot change settings, a cashier does not see it', async (h) => {
    const { page, engine } = h;
    const token = await page.evaluate(() => sessionStorage.getItem('qlv_session_token'));
    const { data: config } = await engine.api('GET', `api/quelvo/rbac/config?_qlv_tok=${token}`);
    const users = config.users.map((u) => { const c = { ...u }; delete c.hasPin; return c; });
    users.push({ id: 'usr-amina', name: 'Amina Accountant', username: 'amina', roleId: 'accountant', active: true, pin: '1357',
      useCustomPermissions: false, allowedViews: [], allowedSuiteTabs: [], actions: {} });
    users.push({ id: 'usr-moses', name: 'Moses Manager', username: 'moses', roleId: 'manager', active: true, pin: '8642',
      useCustomPermissions: false, allowedViews: [], allowedSuiteTabs: [], actions: {} });
    const saved = await engine.api('POST', 'api/quelvo/rbac/save', { token, users, auditNote: 'Added an accountant and a manager' });
    h.eq(saved.status, 200, `accountant and manager added (${JSON.stringify(saved.data.error || '')})`);

    await switchUser(h, 'amina', '1357');
    await h.open('sync');
    h.ok(!(await hidden(page, '#sync-export')), 'Export is offered to the accountant');
    h.ok(await hidden(page, '#sync-import'), 'Import is hidden from the accountant');
    h.ok(await hidden(page, '#sync-now'), 'Sync now is hidden from the accountant');
    h.ok(await hidden(page, '#sync-save'), 'the sync settings are hidden from the accountant');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#sync-export')]);
    h.ok(/^hr-payroll-system_sync_/.test(download.suggestedFilename()), `accountant's export ${download.suggestedFilename()}`);
    const refused = await page.evaluate(() => window.Quelvo.api('POST', 'api/quelvo/sync/import', { actions: [] }));
    h.eq(refused.error, 'Your account has read-only access and cannot create or modify records.', 'the engine refuses the accountant\'s import');
    await h.shot('37-team-sync-accountant');

    // A manager may import, but a change file cannot do what the manager may not: the settings
    // change is refused, the customer is added.
    await switchUser(h, 'moses', '8642');
    await h.open('sync');
    const work = path.dirname(h.syncExport);
    const changes = path.join(work, 'manager-changes.json');
    fs.writeFileSync(changes, JSON.stringify({ actions: [
      { path: '/api/settings', body: { orgName: 'Taken Over Ltd' } },
      { path: '/api/quelvo/customers', body: { name: 'Branch Walk-in' } },
    ] }));
    await page.setInputFiles('#sync-import-file', changes);
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Apply changes' }).click();
    await h.waitText('#sync-result', '1 of 2 changes applied. 1 not applied: the payroll refused it, or it is not a payroll change.');
    const manager = await page.evaluate(() => sessionStorage.getItem('qlv_session_token'));
    h.eq((await engine.api('GET', `api/state?_qlv_tok=${manager}`)).data.settings.orgName, 'Tumaini Foods Ltd', 'organisation after the manager\'s import');
    const names = (await engine.api('GET', `api/quelvo/customers?_qlv_tok=${manager}`)).data.customers.map((c) => c.name);
    h.ok(names.includes('Branch Walk-in'), `customers after the manager's import: ${names.join(',')}`);

    // The cashier role has neither the backups nor the team sync screen.
    await switchUser(h, 'cate', '2468');
    await page.waitForFunction(() => !!document.querySelector('#qlv-nav a[data-screen="customers"]')
      && !document.querySelector('#qlv-nav a[data-screen="sync"]')).catch(() => {});
    const screens = await page.locator('#qlv-nav a').evaluateAll((links) => links.map((a) => a.dataset.screen));
    h.ok(!screens.includes('sync'), `screens of the cashier: ${screens.join(',')}`);
    fs.rmSync(path.dirname(h.syncExport), { recursive: true, force: true });
  }],
];
