// The suite screens whose engine routes exist: backups (run, download, restore from the list and
// from a file), messaging settings and a test message, the hardware screen, a support ticket. Outside services point at a closed loopback
// port, so every send fails the way it does on a workstation without internet.

import fs from 'node:fs';

export const suiteScenarios = [
  ['a backup is made, downloaded and restored after a change; a wrong password is refused', async (h) => {
    const { page, engine } = h;
    await h.open('backups');
    await page.click('#bk-run');
    await page.fill('#qlv-bk-first', 'tumaini-2026');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Back up now' }).click();
    await h.waitText('#bk-run-message', 'Backup saved safely on this device (');
    h.eq(await page.locator('#backup-table tbody tr[data-file]').count(), 1, 'backups listed');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#backup-table [data-download="0"]')]);
    h.ok(/^hr-payroll-system_\d{8}_\d{6}\.qlvbkp$/.test(download.suggestedFilename()), `downloaded ${download.suggestedFilename()}`);
    const copy = await download.path();
    h.ok(fs.statSync(copy).size > 1000, 'the downloaded copy has the records');

    // A change after the backup, then the restore takes the records back to the copy.
    const added = await engine.api('POST', 'api/employee', { staffNo: 'EMP099', fullName: 'After Backup', basicSalaryKES: 1000 });
    h.eq(added.status, 200, 'employee added after the backup');
    await page.click('#backup-table [data-restore="0"]');
    await h.waitText('dialog.qlv-dialog', 'Anything recorded since that backup is lost.');
    await h.shot('30-backup-restore-confirm');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Restore' }).click();
    await h.waitText('#bk-run-message', 'restored safely!');
    const { data } = await engine.api('GET', 'api/state');
    h.eq(data.employees.map((e) => e.staffNo).join(','), 'EMP001,EMP002,EMP003', 'employees after the restore');

    await page.setInputFiles('#bk-upload', copy);
    await page.fill('#qlv-restore-pass', 'not-the-password');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Restore' }).click();
    await page.waitForFunction(() => document.querySelector('#bk-run-message').classList.contains('error'));

    await page.check('#backup-form [name="enabled"]');
    await page.selectOption('#bk-interval', 'weekly');
    await page.click('#backup-form button[type="submit"]');
    await h.formMessage('#backup-form', 'ok', 'Backup settings saved.');
    await h.waitText('#bk-schedule', 'Automatic backups every week');
    await h.shot('31-backups');
  }],

  // The customer list comes with its own engine area: until the engine answers its route the
  // screen stays out of the menu; once it does, a customer is added, found, charged and deleted.
  ['customers: the screen follows the engine, and a customer is added, charged and deleted', async (h) => {
    const { page, engine } = h;
    const route = await engine.api('GET', 'api/quelvo/customers');
    if (route.status === 404) {
      h.eq(await page.locator('#qlv-nav a[data-screen="customers"]').count(), 0, 'customers screens in the menu');
      return;
    }
    await h.open('customers');
    await page.click('#cu-add');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Save customer' }).click();
    await h.waitText('dialog.qlv-dialog [data-role="form-message"]', 'Enter customer name.');
    await page.fill('#cu-name', 'Mama Mboga Traders');
    await page.fill('#cu-phone', '0711 222 333');
    await page.fill('#cu-kraPin', 'p000111222q');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Save customer' }).click();
    await page.locator('dialog.qlv-dialog').waitFor({ state: 'detached' });
    await h.waitText('#customer-table', 'P000111222Q');

    // Charging without merchant keys: the engine's refusal is shown next to the form.
    await page.click('#customer-table [data-pay="0"]');
    h.eq(await page.inputValue('#pay-phone'), '0711 222 333', 'phone taken from the customer');
    await page.fill('#pay-amount', '1500');
    await page.click('#payment-form button[type="submit"]');
    await page.waitForFunction(() => document.querySelector('#payment-form [data-role="form-message"]').classList.contains('error'));
    await h.shot('32-customers');

    await page.click('#customer-table [data-delete="0"]');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Delete' }).click();
    await h.waitText('#customer-table', 'No customers yet.');
  }],

  ['messaging settings are saved and a test message names the missing provider settings', async (h) => {
    const { page, engine } = h;
    await h.open('messaging');
    await page.selectOption('#int-sms-provider', 'africastalking');
    await page.locator('#sms-username').waitFor();
    await page.fill('#sms-username', 'sandbox');
    await page.fill('#int-ms-user', 'tumaini');
    await page.fill('#int-printer', 'Front Desk Thermal');
    await page.click('#integrations-form button[type="submit"]');
    await h.formMessage('#integrations-form', 'ok', 'Saved Paystack, MSpace Bulk SMS & Hardware preferences.');
    const { data } = await engine.api('GET', 'api/quelvo/info');
    h.eq(data.integrations.smsProvider, 'africastalking', 'SMS provider');
    h.eq(data.integrations.smsProviderConfig.username, 'sandbox', 'provider user name');
    h.eq(data.integrations.mspaceUsername, 'tumaini', 'MSpace user name');
    h.eq(data.integrations.defaultPrinter, 'Front Desk Thermal', 'default printer');

    await page.fill('#msg-recipient', '0712 345 678');
    await page.fill('#msg-text', 'Payslips for this month are ready.');
    await page.click('#message-form button[type="submit"]');
    await h.formMessage('#message-form', 'error', "Save your Africa's Talking Username & Secret Key first.");
    await h.shot('27-messaging');
  }],

  // No scan here: it would send AT commands to the test machine's own serial ports. The test
  // print names a queue that cannot exist, so nothing reaches a real printer.
  ['the hardware screen shows the saved printer and the spooler\'s answer to a test print', async (h) => {
    const { page } = h;
    await h.open('hardware');
    await h.waitText('#hw-default', 'Front Desk Thermal');
    await h.waitText('#hw-scanned', 'No scan yet');
    await page.fill('#hw-printer', 'Hrp UI Test Queue That Does Not Exist');
    await page.click('#print-form button[type="submit"]');
    await h.formMessage('#print-form', 'error', 'Printer spooler could not dispatch job (');
    await h.shot('28-hardware');
  }],

  ['a support ticket is checked, then kept on the computer while the maker is unreachable', async (h) => {
    const { page } = h;
    await h.open('support');
    await page.click('#ticket-form button[type="submit"]');
    await h.formMessage('#ticket-form', 'error', 'Please enter your name and describe how we can help.');
    await page.fill('#tk-name', 'Achieng Otieno');
    await page.fill('#tk-email', 'payroll@tumaini.example');
    await page.fill('#tk-message', 'How do I reprint last month\'s P10?');
    await page.click('#ticket-form button[type="submit"]');
    await h.formMessage('#ticket-form', 'ok', 'is saved on this computer and will be sent when the workstation is back online.');
    await h.waitText('#ticket-table', 'Waiting to send');
    await h.shot('29-support');
  }],
];
