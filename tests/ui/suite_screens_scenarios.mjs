// The suite screens whose engine routes exist: messaging settings and a test message, the
// hardware scan and a test print, a support ticket. Outside services point at a closed loopback
// port, so every send fails the way it does on a workstation without internet.

export const suiteScenarios = [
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
