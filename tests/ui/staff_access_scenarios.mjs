// Staff access through the browser: the owner turns it on through the API with a PIN and a
// read-only viewer account; the page opens locked, the viewer signs in and sees no create
// buttons (and the engine refuses its writes), the workstation locks, and the owner signs in and
// creates, signing in again when the session ends before the save.

const ALL_ACTIONS = {
  canCreate: true, canEdit: true, canDelete: true, canExport: true,
  canPrint: true, canViewFinancials: true, canManageSettings: true, canManageUsers: true,
};

async function signIn(h, userId, pin) {
  const { page } = h;
  const dialog = page.locator('dialog.qlv-signin');
  await dialog.waitFor();
  await page.selectOption('#qlv-signin-user', userId);
  await page.fill('#qlv-signin-pin', pin);
  await dialog.getByRole('button', { name: 'Sign in' }).click();
}

export const staffScenarios = [
  ['with staff access on, a viewer cannot create and an owner can', async (h) => {
    const { page, engine } = h;
    const saved = await engine.api('POST', 'api/quelvo/rbac/save', {
      enabled: true,
      users: [
        { id: 'usr-admin', name: 'Admin / Owner', username: 'admin', roleId: 'admin', active: true, pin: '1234',
          useCustomPermissions: false, allowedViews: ['*'], allowedSuiteTabs: ['*'], actions: ALL_ACTIONS },
        { id: 'usr-vera', name: 'Vera Viewer', username: 'vera', roleId: 'viewer', active: true, pin: '5678',
          useCustomPermissions: false, allowedViews: ['employees'], allowedSuiteTabs: [], actions: {} },
      ],
    });
    h.eq(saved.status, 200, `staff access switched on (${JSON.stringify(saved.data.error || '')})`);

    // The engine now answers payroll reads only with a session: the page opens locked.
    await page.goto(engine.url + '#employees');
    await page.reload();
    await page.waitForSelector('html[data-ready="yes"]');
    await page.locator('#qlv-lockscreen').waitFor();
    await page.locator('dialog.qlv-signin').waitFor();
    await h.shot('20-sign-in');
    await signIn(h, 'usr-vera', '5678');
    await page.locator('#qlv-lockscreen').waitFor({ state: 'detached' });
    await page.locator('#qlv-main[data-screen="employees"]').waitFor();
    await page.locator('#qlv-userchip[data-state="signed-in"]').waitFor();

    // The viewer sees the assigned screen without the actions the role cannot perform ...
    h.eq(await page.locator('#employee-table tbody tr').count(), 3, 'employees the viewer sees');
    h.ok(await page.locator('#emp-add').evaluate((b) => b.classList.contains('qlv-denied')), 'Add employee is hidden from the viewer');
    h.ok(!(await page.locator('#employee-table [data-edit]').first().isVisible()), 'Edit is hidden from the viewer');
    const screens = await page.locator('#qlv-nav a').evaluateAll((links) => links.map((a) => a.dataset.screen));
    h.eq(screens.join(','), 'dashboard,employees', 'screens of the viewer');
    // ... and the engine refuses the write all the same.
    const refused = await page.evaluate(() => window.Quelvo.api('POST', 'api/employee',
      { staffNo: 'EMP009', fullName: 'Not Allowed', basicSalaryKES: 1000 }));
    h.eq(refused.status, 403, 'status of a viewer\'s write');
    h.eq(refused.error, 'Your account has read-only access and cannot create or modify records.', 'refusal');
    await h.shot('21-viewer-employees');
    await h.open('dashboard');
    await h.waitText('#kpi-net', 'KES •••');
    await h.shot('22-viewer-dashboard');

    // Locking ends the session and covers the screen until someone signs in.
    await page.click('#qlv-userchip');
    await page.locator('#qlv-lockscreen').waitFor();
    await h.shot('23-locked');
    await page.click('#qlv-unlock');
    await signIn(h, 'usr-admin', '0000');
    await h.waitText('dialog.qlv-signin [data-role="form-message"]', 'Incorrect PIN. Please try again.');
    await page.fill('#qlv-signin-pin', '1234');
    await page.locator('dialog.qlv-signin').getByRole('button', { name: 'Sign in' }).click();
    await page.locator('#qlv-lockscreen').waitFor({ state: 'detached' });
    await page.locator('#qlv-userchip[data-state="signed-in"]').waitFor();

    // The owner creates. The session ends in between (as after an engine restart): the save
    // asks for a sign-in, then goes through with what was typed.
    await h.open('employees');
    h.ok(!(await page.locator('#emp-add').evaluate((b) => b.classList.contains('qlv-denied'))), 'Add employee is back for the owner');
    await page.click('#emp-add');
    await page.fill('#emp-staffno', 'EMP004');
    await page.fill('#emp-name', 'Dalia Njeri');
    await page.fill('#emp-basic', '30000');
    const token = await page.evaluate(() => sessionStorage.getItem('qlv_session_token'));
    h.ok(/^QLVSESS-[0-9A-F]{24}$/.test(token), `session token ${token}`);
    await engine.api('POST', 'api/quelvo/rbac/logout', { token });
    await page.click('#employee-form button[type="submit"]');
    await h.waitText('dialog.qlv-signin', 'Please sign in with your staff account to perform this action.');
    await h.shot('24-sign-in-to-save');
    await signIn(h, 'usr-admin', '1234');
    await h.formMessage('#employee-form', 'ok', 'Saved EMP004 — Dalia Njeri');
    const owner = await page.evaluate(() => sessionStorage.getItem('qlv_session_token'));
    const { data } = await engine.api('GET', `api/state?_qlv_tok=${owner}`);
    h.eq(data.employees.length, 4, 'employees after the owner saved');
  }],

  ['the owner sees staff users, roles and the audit log', async (h) => {
    const { page } = h;
    await h.open('staff');
    await h.waitText('#staff-users', 'Vera Viewer');
    await h.waitText('#staff-audit', 'Signed in (admin)');
    await h.waitText('#staff-audit', 'Failed PIN sign-in attempt blocked');

    // A new cashier account: the PIN form is checked here, the rest by the engine.
    await page.click('#staff-add-user');
    await page.fill('#su-name', 'Cate Cashier');
    await page.fill('#su-username', 'cate');
    await page.selectOption('#su-role', 'cashier');
    await page.fill('#su-pin', '12');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Save user' }).click();
    await h.waitText('dialog.qlv-dialog [data-role="form-message"]', 'The PIN must be 4 to 8 digits.');
    await page.fill('#su-pin', '2468');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Save user' }).click();
    await page.locator('dialog.qlv-dialog').waitFor({ state: 'detached' });
    await h.waitText('#staff-users', 'Cate Cashier');
    await h.waitText('#staff-audit', 'Added staff user Cate Cashier (cashier)');
    await h.shot('25-staff-access');

    // The bell lists the engine's notifications and can send a test one (when the engine can).
    await page.click('#qlv-bell');
    const bell = page.locator('dialog.qlv-dialog');
    await h.waitText('dialog.qlv-dialog h2', 'Notifications');
    await bell.getByRole('button', { name: 'Send a test notification' }).click();
    await page.waitForFunction(() => /Notification logged|does not send notifications yet/.test(document.getElementById('qlv-toasts').textContent));
    await bell.waitFor({ state: 'detached' });
    await h.open('about');
    await h.waitText('#about-lan', 'http://');
    await h.shot('26-about');
  }],
];
