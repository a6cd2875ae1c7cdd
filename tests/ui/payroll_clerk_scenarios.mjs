// A payroll clerk's first month, through the browser: organisation set-up, three employees (one
// refused by the register and corrected), an advance under the cap, attendance, a single
// payslip, the bulk run, printing, the five reports, the export bundle and the payout file.
import fs from 'node:fs';
import path from 'node:path';

const YEAR_NO = (prefix, n) => new RegExp(`${prefix}-\\d{4}-${String(n).padStart(4, '0')}`);

async function fillEmployee(h, e) {
  const { page } = h;
  await page.fill('#emp-staffno', e.staffNo);
  await page.fill('#emp-name', e.fullName);
  await page.fill('#emp-title', e.jobTitle || '');
  await page.fill('#emp-dept', e.deptName || '');
  await page.fill('#emp-kra', e.kraPin || '');
  await page.fill('#emp-phone', e.phone || '');
  await page.fill('#emp-bank', e.bankAccount || '');
  await page.fill('#emp-channel', e.payChannel || '');
  await page.fill('#emp-basic', e.basic);
  await page.fill('#emp-house', e.house || '');
  await page.fill('#emp-transport', e.transport || '');
}

// Renders a document the way the printer receives it and keeps a PDF and a picture of it.
async function keepPrintOutput(h, html, name, { widthPx = 820, pdf = { format: 'A4' } } = {}) {
  const p = await h.context.newPage();
  await p.setViewportSize({ width: widthPx, height: 900 });
  await p.emulateMedia({ media: 'print' });
  await p.setContent(html, { waitUntil: 'load' });
  await p.pdf({ path: path.join(h.out, `${name}.pdf`), printBackground: true, ...pdf });
  await p.screenshot({ path: path.join(h.out, `${name}.png`), fullPage: true });
  await p.close();
}

export const payrollScenarios = [
  ['the dashboard of an empty payroll shows the five milestones', async (h) => {
    await h.waitText('#dash-status', 'Ready for Staff');
    h.eq(await h.page.locator('#dash-milestones li').count(), 5, 'milestones');
    h.eq(await h.page.locator('#dash-milestones li.unlocked').count(), 1, 'unlocked milestones');
    await h.waitText('#kpi-net', 'KES 0.00');
    await h.shot('01-dashboard-empty');
  }],

  ['the clerk sets up the organisation: preset, details, logo, colour and parameters', async (h) => {
    const { page } = h;
    await h.open('settings');
    await page.selectOption('#set-preset', 'factory_casuals');
    await page.click('#preset-form button[type="submit"]');
    await page.locator('dialog.qlv-dialog').getByRole('button', { name: 'Apply preset' }).click();
    await h.waitText('#set-current-preset', 'Factory, farm & casual workforce');
    h.eq(await page.inputValue('#set-days'), '26', 'work days after the factory preset');

    await page.fill('#set-org', 'Tumaini Foods Ltd');
    await page.fill('#set-address', 'P.O. Box 4521-00200, Nairobi');
    await page.fill('#set-contact', '+254 711 222 333 | payroll@tumaini.example');
    await page.fill('#set-kra', 'p051 234567x');
    const logo = path.resolve(h.engine.root, 'ui', 'app-icon.png');
    const png = fs.existsSync(logo) ? logo : {
      name: 'logo.png', mimeType: 'image/png',
      buffer: Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGNgYGD4z8DAwMDAxMDAAAAjAAQB9bzSOAAAAABJRU5ErkJggg==', 'base64'),
    };
    await page.setInputFiles('#set-logo-file', png);
    await page.waitForFunction(() => document.querySelector('#set-logo').value.startsWith('data:image/png'));
    await page.fill('#set-colour', '#0f766e');
    await page.fill('#set-days', '22');

    // A parameter the store refuses: its sentence appears next to the form, nothing is saved.
    await page.fill('#set-nssf', '5000');
    await page.click('#settings-form button[type="submit"]');
    await h.formMessage('#settings-form', 'error', 'NSSF Tier II Upper Limit must be at least KES 6,000.00 (standard KES 72,000.00).');
    await page.fill('#set-nssf', '72000');
    await page.click('#settings-form button[type="submit"]');
    await h.formMessage('#settings-form', 'ok', 'Settings saved.');

    const { data } = await h.engine.api('GET', 'api/state');
    const s = data.settings;
    h.eq(s.orgName, 'Tumaini Foods Ltd', 'organisation name');
    h.eq(s.employerKraPin, 'P051234567X', 'employer KRA PIN');
    h.eq(s.orgPreset, 'factory_casuals', 'preset');
    h.eq(s.brandColor, '#0f766e', 'brand colour');
    h.eq(s.standardWorkDays, 22, 'work days');
    h.eq(s.nssfUpperLimitKES, 72000, 'NSSF limit');
    h.ok(s.logoDataURI.startsWith('data:image/png;base64,'), 'the logo is stored as a data URI');
    h.eq(await page.inputValue('#set-kra'), 'P051234567X', 'the form shows the PIN as stored');
    await h.waitText('#hr-org-name', 'Tumaini Foods Ltd');
    await h.shot('02-settings');
  }],

  ['the clerk adds three employees, one refused by the register and corrected', async (h) => {
    const { page } = h;
    await h.open('employees');
    await page.click('#emp-add');
    await fillEmployee(h, { staffNo: 'emp-001', fullName: 'Achieng Otieno', jobTitle: 'Line Supervisor', deptName: 'Line A',
      kraPin: 'a012345678b', phone: '0712 345 678', bankAccount: '0712345678', payChannel: 'M-Pesa B2C', basic: '40000', house: '6000', transport: '4000' });
    await h.waitText('#emp-gross', 'KES 50,000.00');
    await h.waitText('#emp-gross', 'EMP001');
    await page.click('#employee-form button[type="submit"]');
    await h.formMessage('#employee-form', 'ok', 'Saved EMP001 — Achieng Otieno');

    await fillEmployee(h, { staffNo: 'EMP002', fullName: 'Baraka Mwangi', jobTitle: 'Machine Operator', deptName: 'Line B',
      phone: '0722 000 111', bankAccount: '0722000111', payChannel: 'M-Pesa B2C', basic: '', house: '3000' });
    await page.click('#employee-form button[type="submit"]');
    await h.formMessage('#employee-form', 'error', 'Basic monthly salary must be greater than KES 0.00.');
    await h.shot('03-employee-refused');
    await page.fill('#emp-basic', '20000');
    await page.click('#employee-form button[type="submit"]');
    await h.formMessage('#employee-form', 'ok', 'Saved EMP002 — Baraka Mwangi');

    await fillEmployee(h, { staffNo: 'EMP003', fullName: 'Chebet Kiprop', jobTitle: 'Plant Manager', deptName: 'Management',
      kraPin: 'A098765432C', phone: '0733 444 555', bankAccount: 'KCB 1234567890', payChannel: 'Bank EFT', basic: '100000', house: '10000', transport: '10000' });
    await page.click('#employee-form button[type="submit"]');
    await h.formMessage('#employee-form', 'ok', 'Saved EMP003 — Chebet Kiprop');

    h.eq(await page.locator('#employee-table tbody tr').count(), 3, 'employee rows');
    await h.waitText('#employee-table tbody tr[data-staff="EMP001"]', '+254712345678');
    await page.fill('#emp-search', 'baraka');
    h.eq(await page.locator('#employee-table tbody tr').count(), 1, 'rows matching the search');
    await page.fill('#emp-search', '');

    // Editing keeps the staff number and recomputes the monthly gross.
    await page.click('#employee-table tbody tr[data-staff="EMP002"] [data-edit]');
    h.ok(await page.locator('#emp-staffno').getAttribute('readonly') !== null, 'the staff number is read-only when editing');
    await page.fill('#emp-transport', '2000');
    await page.click('#employee-form button[type="submit"]');
    await h.toast('Employee EMP002 saved.');
    await h.waitText('#employee-table tbody tr[data-staff="EMP002"]', 'KES 25,000.00');
    await h.shot('04-employees');
  }],

  ['an advance shows the cap before submitting and prints its voucher', async (h) => {
    const { page } = h;
    await h.open('advances');
    await h.selectEmployee('#adv-employee', 'EMP001');
    await h.waitText('#adv-available', 'KES 25,000.00');
    await page.fill('#adv-amount', '30000');
    await h.waitText('#adv-warn', 'more than the KES 25,000.00 still available');
    await page.click('#advance-form button[type="submit"]');
    await h.formMessage('#advance-form', 'error', 'SALARY ADVANCE CAP SHIELD: Requested KES 30,000.00 exceeds the 50% monthly gross salary cap');

    await page.fill('#adv-amount', '5000');
    await page.fill('#adv-ref', 'mpesa-abc123');
    await page.click('#advance-form button[type="submit"]');
    const voucher = await h.documentText();
    h.ok(/Achieng Otieno/.test(voucher), 'the voucher names the employee');
    await page.locator('dialog.qlv-docview [data-act="print"]').click();
    const printedVoucher = await h.printed();
    h.ok(YEAR_NO('SADV', 1).test(printedVoucher), 'the printed voucher carries its number');
    await h.shot('05-advance-voucher');
    await h.closeDocument();
    await h.waitText('#advance-table tbody', 'MPESA-ABC123');
    await h.shot('06-advances');
  }],

  ['attendance is recorded with its unpaid deduction priced before submitting', async (h) => {
    const { page } = h;
    await h.open('attendance');
    await h.selectEmployee('#att-employee', 'EMP002');
    await page.fill('#att-worked', '20');
    await page.fill('#att-unpaid', '1.5');
    // 25000 / 22 work days x 1.5 days
    await h.waitText('#att-deduction', 'KES 1,704.55');
    await page.click('#attendance-form button[type="submit"]');
    await h.formMessage('#attendance-form', 'ok', 'unpaid deduction KES 1,704.55');
    await h.waitText('#attendance-table tbody', 'Baraka Mwangi');
    await h.shot('07-attendance');
  }],

  ['one payslip is generated, shown with its 80 mm slip, and a second for the month is refused', async (h) => {
    const { page } = h;
    await h.open('payroll');
    await h.selectEmployee('#slip-employee', 'EMP001');
    await h.waitText('#slip-info', 'Open advances of KES 5,000.00');
    await page.fill('#slip-overtime', '1500');
    await page.click('#payslip-form button[type="submit"]');
    const slip = await h.documentText();
    h.ok(/Achieng Otieno/.test(slip) && YEAR_NO('SLP', 1).test(slip), 'the payslip document');
    await page.locator('dialog.qlv-docview [data-act="thermal"]').click();
    await h.waitText('dialog.qlv-docview pre.qlv-thermal', 'EMP001');
    await h.shot('08-payslip-thermal');
    await page.locator('dialog.qlv-docview [data-act="print-thermal"]').click();
    const thermal = await h.printed();
    h.ok(thermal.includes('<pre>') && thermal.includes('80mm'), 'the 80 mm slip is printed as text on an 80 mm page');
    await h.closeDocument();
    await h.formMessage('#payslip-form', 'ok', 'generated');

    await page.click('#payslip-form button[type="submit"]');
    await h.formMessage('#payslip-form', 'error', 'DUPLICATE MONTH GUARD: Payslip SLP-');
  }],

  ['the bulk run confirms who will be paid, then pays the other two', async (h) => {
    const { page } = h;
    await page.click('#bulk-form button[type="submit"]');
    const dialog = page.locator('dialog.qlv-dialog');
    await dialog.waitFor();
    await h.waitText('#bulk-confirm-count', '2');
    const names = await page.locator('#bulk-confirm-table tbody tr td:nth-child(1)').allTextContents();
    h.eq(names.join(','), 'EMP002,EMP003', 'employees listed for payment');
    await h.shot('09-bulk-confirmation');
    await dialog.getByRole('button', { name: 'Run payroll for 2' }).click();
    await h.formMessage('#bulk-form', 'ok', '2 payslips generated, 1 skipped');
    h.eq(await page.locator('#payslip-table tbody tr').count(), 3, 'payslips listed');

    // The attendance deduction went into the bulk payslip.
    const { data } = await h.engine.api('GET', 'api/state');
    const baraka = data.payslips.find((p) => p.staffNo === 'EMP002');
    h.eq(baraka.grossPayKES, 23295.45, 'EMP002 gross after 1.5 unpaid days');
  }],

  ['a payslip from the list opens and prints as a readable A4 document and an 80 mm slip', async (h) => {
    const { page } = h;
    await page.click('#payslip-table tbody tr:has-text("EMP003") [data-view]');
    const text = await h.documentText();
    h.ok(/Chebet Kiprop/.test(text), 'the payslip of EMP003');
    await page.locator('dialog.qlv-docview [data-act="print"]').click();
    const printedHtml = await h.printed();
    h.ok(printedHtml.includes('Chebet Kiprop'), 'the printed document');
    await h.shot('10-payslip-view');
    await keepPrintOutput(h, printedHtml, '11-payslip-print');
    const thermalText = await page.locator('dialog.qlv-docview pre.qlv-thermal').textContent();
    const thermalDoc = await page.evaluate((t) => window.Quelvo.thermalDocument(t, 'slip'), thermalText);
    await keepPrintOutput(h, thermalDoc, '12-payslip-thermal-print', { widthPx: 310, pdf: { width: '80mm', height: '297mm' } });
    await h.closeDocument();
  }],

  ['each of the five reports previews and prints; the bundle and the payout file export', async (h) => {
    const { page, engine } = h;
    await h.open('reports');
    const titles = {
      muster: 'MASTER PAYROLL MUSTER ROLL',
      kra_p10: '(P10)',
      sha_nssf: 'BY-PRODUCT SCHEDULE',
      employee: 'EMPLOYEE TAX CARD',
      p9a: 'ANNUAL TAX DEDUCTION CARD',
    };
    for (const [kind, title] of Object.entries(titles)) {
      await page.selectOption('#rep-kind', kind);
      if (kind === 'employee' || kind === 'p9a') await h.selectEmployee('#rep-employee', 'EMP001');
      await page.click('#report-form button[type="submit"]');
      await page.waitForFunction(([k, t]) => {
        const f = document.getElementById('rep-preview');
        return f.dataset.kind === k && !!f.contentDocument?.body?.textContent?.includes(t);
      }, [kind, title]);
      if (kind === 'muster') await h.shot('13-report-muster');
      if (kind === 'kra_p10') await h.shot('14-report-p10');
    }
    await page.click('#rep-print');
    h.ok((await h.printed()).includes('ANNUAL TAX DEDUCTION CARD'), 'the printed report');

    await page.click('#rep-export');
    await h.formMessage('#report-form', 'ok', 'Exported the five reports and the payout spreadsheet to ');
    const files = fs.readdirSync(path.join(engine.root, 'exports')).sort();
    for (const f of ['1_master_payroll_muster.html', '2_kra_p10_housing_return.html', '3_sha_nssf_byproduct.html',
      '4_employee_p9a_summary.html', '5_annual_p9a_tax_deduction_card.html', '6_bank_mpesa_b2c_payroll.csv'])
      h.ok(files.includes(f), `exported ${f}`);

    await page.click('#payout-form button[type="submit"]');
    await h.waitText('#pay-rows', '3');
    h.eq(await page.locator('#payout-table tbody tr').count(), 3, 'payout rows');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#pay-download')]);
    h.ok(/^bank_mpesa_b2c_payroll_\d{4}-\d{2}\.csv$/.test(download.suggestedFilename()), `download name ${download.suggestedFilename()}`);
    const csv = fs.readFileSync(await download.path(), 'utf8');
    h.ok(csv.startsWith('PayslipNo,PayrollMonth,StaffNo'), 'the downloaded spreadsheet');
    await h.shot('15-payout-preview');
    await page.click('#pay-save');
    await h.formMessage('#payout-form', 'ok', 'bank_mpesa_b2c_payroll.csv');
  }],

  ['the dashboard shows the processed month in its chart', async (h) => {
    const { page } = h;
    await h.open('dashboard');
    await h.waitText('#dash-status', 'Statutory Compliant');
    h.eq(await page.locator('#dash-milestones li.unlocked').count(), 5, 'unlocked milestones');
    h.ok(await page.locator('.qlv-chart svg rect').count() >= 2, 'chart bars');
    await h.shot('16-dashboard');
  }],

  ['on a phone the menu becomes a drawer and nothing overflows sideways', async (h) => {
    const { page } = h;
    await page.setViewportSize({ width: 390, height: 844 });
    await page.reload();
    await page.waitForSelector('html[data-ready="yes"]');
    h.ok(!(await page.locator('#qlv-nav a').first().isVisible()), 'the menu is folded away');
    await h.shot('17-phone-dashboard');
    await page.click('#qlv-menu-toggle');
    await page.locator('#qlv-nav a[data-screen="payroll"]').waitFor({ state: 'visible' });
    await h.shot('18-phone-menu');
    await page.keyboard.press('Escape');
    await page.locator('#qlv-nav a[data-screen="payroll"]').waitFor({ state: 'hidden' });
    await h.open('payroll');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    h.ok(overflow <= 1, `the page is ${overflow}px wider than the phone screen`);
    await h.shot('19-phone-payroll');
    await page.setViewportSize({ width: 1280, height: 900 });
  }],
];
