/*
 * Quelvo suite shell, shared by the maker's applications and served by the engine at
 * /quelvo-shell.js. It owns everything around an application's own screens:
 *   - formatting (KES amounts, months), small DOM helpers, form messages;
 *   - the API client: every request carries the staff session token (query parameter
 *     "_qlv_tok" on reads, body member "_qlvToken" on writes), and a reply that asks for a
 *     sign-in ("rbacRequired") opens the sign-in dialog and retries the request once;
 *   - dialogs, confirmations, toasts, progress feedback, printing and downloads;
 *   - staff access: sign-in with user and PIN, lock, auto-lock, permissions (actions the signed-in
 *     role cannot perform are hidden), the staff users / roles / audit log screen;
 *   - the frame: top bar, menu (a drawer on phones), hash navigation, and the suite screens whose
 *     engine routes exist (About & updates, notifications). Screens of suite areas that the
 *     engine does not offer yet are registered later with `feature` names; the shell shows them
 *     only when the engine answers their probe (see SUITE_PROBES).
 * The application page registers its own screens with Quelvo.registerScreen and then calls
 * Quelvo.start(). Plain script, no build step; runs in current Chromium and Firefox.
 */
(function () {
  'use strict';

  const Q = (window.Quelvo = window.Quelvo || {});
  const TOKEN_KEY = 'qlv_session_token';
  const NOT_REACHABLE =
    'Cannot reach the payroll engine. Check that it is running and that this device is on the same network.';

  // ------------------------------------------------------------------ text and numbers

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  Q.esc = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c]);

  // Cents, ties to even, the way the engine rounds; used only for figures shown before a submit.
  Q.roundMoney = (x) => {
    const product = (Number(x) || 0) * 100;
    let r = Math.round(product);
    if (Math.abs(product % 1) === 0.5 && r % 2 !== 0) r -= 1;
    return r / 100 + 0;
  };

  const amountFormat = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  Q.kes = (x) => 'KES ' + amountFormat.format(Q.roundMoney(x) || 0);
  Q.amount = (x) => amountFormat.format(Q.roundMoney(x) || 0);
  Q.count = (x) => new Intl.NumberFormat('en-US').format(Number(x) || 0);

  Q.currentMonth = () => {
    const now = new Date();
    return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}`;
  };
  // Same rule as the engine: empty means this month, otherwise YYYY-MM within 2000-2100.
  Q.normalizeMonth = (text) => {
    const t = String(text ?? '').trim();
    if (!t) return Q.currentMonth();
    const m = /^(\d{4})-(\d{2})/.exec(t);
    if (!m) return '';
    const year = Number(m[1]);
    const month = Number(m[2]);
    if (year < 2000 || year > 2100 || month < 1 || month > 12) return '';
    return `${m[1]}-${m[2]}`;
  };
  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  Q.monthLabel = (ym) => {
    const m = /^(\d{4})-(\d{2})$/.exec(ym || '');
    return m ? `${MONTHS[Number(m[2]) - 1]} ${m[1]}` : String(ym || '');
  };
  Q.normalizeStaffNo = (text) => String(text ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '');

  // ------------------------------------------------------------------ DOM helpers

  Q.$ = (selector, root = document) => root.querySelector(selector);
  Q.$$ = (selector, root = document) => Array.from(root.querySelectorAll(selector));
  Q.icon = (name, extra = '') => `<i class="fa fa-${name} ${extra}" aria-hidden="true"></i>`;

  // Reads a form's named fields: data-type="number" / "int" give numbers, checkboxes booleans.
  Q.readForm = (form) => {
    const out = {};
    for (const el of form.elements) {
      if (!el.name || el.disabled) continue;
      if (el.type === 'checkbox') out[el.name] = el.checked;
      else if (el.dataset.type === 'number') out[el.name] = el.value.trim() === '' ? 0 : Number(el.value);
      else if (el.dataset.type === 'int') out[el.name] = el.value.trim() === '' ? 0 : parseInt(el.value, 10);
      else out[el.name] = el.value;
    }
    return out;
  };
  Q.fillForm = (form, values) => {
    for (const el of form.elements) {
      if (!el.name || !(el.name in values)) continue;
      if (el.type === 'checkbox') el.checked = !!values[el.name];
      else if (el.type !== 'file') el.value = values[el.name] ?? '';
    }
  };

  // The message area of a form: the engine's sentence is shown there unchanged.
  const messageBox = (form) => {
    let box = form.querySelector('[data-role="form-message"]');
    if (!box) {
      box = document.createElement('div');
      box.dataset.role = 'form-message';
      box.className = 'qlv-alert';
      box.setAttribute('role', 'alert');
      form.prepend(box);
    }
    return box;
  };
  Q.formMessage = (form, kind, text) => {
    const box = messageBox(form);
    box.className = `qlv-alert ${kind}`;
    box.innerHTML = text
      ? Q.icon(kind === 'ok' ? 'circle-check' : kind === 'error' ? 'circle-exclamation' : 'circle-info') +
        `<span>${Q.esc(text)}</span>`
      : '';
    if (text && kind === 'error') box.scrollIntoView({ block: 'nearest' });
  };
  Q.clearFormMessage = (form) => Q.formMessage(form, 'info', '');

  // ------------------------------------------------------------------ toasts and progress

  const toastHost = () => {
    let host = Q.$('#qlv-toasts');
    if (!host) {
      host = document.createElement('div');
      host.id = 'qlv-toasts';
      host.className = 'qlv-toasts';
      host.setAttribute('aria-live', 'polite');
      document.body.append(host);
    }
    return host;
  };
  Q.toast = (message, kind = 'info', ms = 4500) => {
    const el = document.createElement('div');
    el.className = `qlv-toast ${kind}`;
    el.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    el.innerHTML = Q.icon(kind === 'ok' ? 'circle-check' : kind === 'error' ? 'triangle-exclamation' : 'circle-info') +
      `<span>${Q.esc(message)}</span>`;
    toastHost().append(el);
    setTimeout(() => el.remove(), ms);
  };

  // A modal progress box for long actions (bulk payroll, exports, backups).
  Q.progress = (title, detail = '') => {
    const el = document.createElement('div');
    el.className = 'qlv-progress';
    el.innerHTML = `<div class="qlv-progress-box" role="status" aria-live="polite">
        <strong>${Q.icon('spinner', 'fa-spin')} ${Q.esc(title)}</strong>
        <div class="qlv-hint" data-role="detail">${Q.esc(detail)}</div>
        <div class="qlv-progress-bar"><span></span></div></div>`;
    document.body.append(el);
    return {
      update: (text) => { el.querySelector('[data-role="detail"]').textContent = text; },
      close: () => el.remove(),
    };
  };

  // Runs an action with its button disabled and a spinner, so nothing is sent twice.
  Q.busy = async (button, label, action) => {
    if (!button) return action();
    const before = button.innerHTML;
    button.disabled = true;
    button.innerHTML = `${Q.icon('spinner', 'fa-spin')} ${Q.esc(label)}`;
    try {
      return await action();
    } finally {
      button.disabled = false;
      button.innerHTML = before;
    }
  };

  // ------------------------------------------------------------------ dialogs

  // Opens a modal dialog. `actions` are buttons; `beforeClose(value, dialog)` may return false to
  // keep it open (for example to show an error). Resolves with the chosen value, null on Escape.
  Q.dialog = ({ title, body = '', actions = [], wide = false, beforeClose, onOpen, className = '' }) =>
    new Promise((resolve) => {
      const dlg = document.createElement('dialog');
      dlg.className = `qlv-dialog ${wide ? 'wide' : ''} ${className}`;
      dlg.setAttribute('aria-label', title);
      dlg.innerHTML = `<form method="dialog" class="qlv-dialog-form" novalidate>
          <div class="qlv-dialog-head"><h2>${Q.esc(title)}</h2>
            <button type="button" class="qlv-close" data-value="" aria-label="Close">${Q.icon('xmark')}</button></div>
          <div class="qlv-dialog-body"></div>
          <div class="qlv-dialog-foot"></div></form>`;
      const bodyEl = dlg.querySelector('.qlv-dialog-body');
      if (typeof body === 'string') bodyEl.innerHTML = body;
      else bodyEl.append(body);
      const foot = dlg.querySelector('.qlv-dialog-foot');
      for (const a of actions) {
        const b = document.createElement('button');
        b.type = a.submit ? 'submit' : 'button';
        b.className = `qlv-btn ${a.kind || ''}`;
        b.dataset.value = a.value;
        b.innerHTML = (a.icon ? Q.icon(a.icon) + ' ' : '') + Q.esc(a.label);
        if (a.autofocus) b.autofocus = true;
        foot.append(b);
      }
      if (!actions.length) foot.remove();
      let settled = false;
      const finish = async (value, button) => {
        if (settled) return;
        if (beforeClose && value) {
          const keep = button ? await Q.busy(button, 'Please wait…', () => beforeClose(value, dlg)) : await beforeClose(value, dlg);
          if (keep === false) return;
        }
        settled = true;
        dlg.close();
        dlg.remove();
        resolve(value || null);
      };
      dlg.addEventListener('click', (e) => {
        const b = e.target.closest('button[data-value]');
        if (b && b.type !== 'submit') { e.preventDefault(); finish(b.dataset.value, b); }
      });
      dlg.querySelector('form').addEventListener('submit', (e) => {
        e.preventDefault();
        const b = e.submitter || foot.querySelector('button[type="submit"]');
        finish(b ? b.dataset.value : 'ok', b);
      });
      dlg.addEventListener('cancel', (e) => { e.preventDefault(); finish(null); });
      document.body.append(dlg);
      dlg.showModal();
      if (onOpen) onOpen(dlg);
    });

  Q.confirm = async ({ title, message, confirmLabel = 'Confirm', danger = false, icon = 'check', wide = false }) =>
    (await Q.dialog({
      title,
      body: message,
      wide,
      actions: [
        { label: 'Cancel', value: '', kind: 'secondary' },
        { label: confirmLabel, value: 'yes', kind: danger ? 'danger' : '', icon, submit: true, autofocus: true },
      ],
    })) === 'yes';

  // ------------------------------------------------------------------ documents, printing, downloads

  Q.asDocument = (html, title = 'Document') => {
    if (/^\s*(<!doctype|<html)/i.test(html)) return html;
    return `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${Q.esc(title)}</title>
      <style>body{margin:0;padding:16px;background:#fff}@media print{body{padding:0}}</style></head>
      <body>${html}</body></html>`;
  };
  Q.thermalDocument = (text, title = 'Thermal slip') =>
    `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${Q.esc(title)}</title>
      <style>@page{size:80mm auto;margin:2mm}
      body{margin:0;padding:0;background:#fff;color:#000}
      pre{margin:0;width:76mm;font:11px/1.3 "DejaVu Sans Mono",Consolas,monospace;white-space:pre-wrap;word-break:break-all}
      </style></head><body><pre>${Q.esc(text)}</pre></body></html>`;

  // Prints a document through a hidden frame, so the application page itself is not printed.
  // The frame is sandboxed without scripts; printing is driven from here.
  Q.printHtml = (html, title) => {
    const old = document.getElementById('qlv-print-frame');
    if (old) old.remove();
    const frame = document.createElement('iframe');
    frame.id = 'qlv-print-frame';
    frame.title = title || 'Print';
    frame.setAttribute('aria-hidden', 'true');
    frame.setAttribute('sandbox', 'allow-same-origin allow-modals');
    frame.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;border:0;opacity:0;pointer-events:none';
    frame.addEventListener('load', () => {
      try {
        frame.contentWindow.focus();
        frame.contentWindow.print();
        frame.dataset.printed = 'yes';
      } catch (err) {
        Q.toast('This browser blocked printing. Use its own Print command on the document view.', 'error');
      }
    }, { once: true });
    frame.srcdoc = Q.asDocument(html, title);
    document.body.append(frame);
  };
  Q.printThermal = (text, title) => Q.printHtml(Q.thermalDocument(text, title), title);

  // Saves a blob as a file through a temporary link; the address is freed once the browser has it.
  Q.downloadBlob = (fileName, blob) => {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = fileName;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 5000);
  };
  Q.downloadText = (fileName, text, mime = 'text/plain;charset=utf-8') =>
    Q.downloadBlob(fileName, new Blob([text], { type: mime }));

  // Shows an engine document (payslip, voucher, report) with print buttons. `thermal` adds the
  // 80 mm slip view. Resolves when the viewer closes.
  Q.showDocument = ({ title, html, thermal, fileName }) => {
    const wrap = document.createElement('div');
    wrap.innerHTML = `<div class="qlv-toolbar qlv-no-print">
        <button type="button" class="qlv-btn" data-act="print" data-perm="canPrint">${Q.icon('print')} Print</button>
        ${thermal ? `<button type="button" class="qlv-btn secondary" data-act="thermal">${Q.icon('receipt')} 80 mm slip</button>
        <button type="button" class="qlv-btn secondary" data-act="print-thermal" data-perm="canPrint">${Q.icon('print')} Print 80 mm</button>` : ''}
        ${fileName ? `<button type="button" class="qlv-btn secondary" data-act="save">${Q.icon('download')} Save HTML</button>` : ''}
      </div>
      <iframe class="qlv-doc-frame" title="${Q.esc(title)}" sandbox="allow-same-origin"></iframe>
      ${thermal ? `<pre class="qlv-thermal" hidden></pre>` : ''}`;
    const frame = wrap.querySelector('iframe');
    frame.srcdoc = Q.asDocument(html, title);
    if (thermal) wrap.querySelector('.qlv-thermal').textContent = thermal;
    wrap.addEventListener('click', (e) => {
      const b = e.target.closest('button[data-act]');
      if (!b) return;
      if (b.dataset.act === 'print') Q.printHtml(html, title);
      if (b.dataset.act === 'print-thermal') Q.printThermal(thermal, title);
      if (b.dataset.act === 'save') Q.downloadText(fileName, Q.asDocument(html, title), 'text/html;charset=utf-8');
      if (b.dataset.act === 'thermal') {
        const pre = wrap.querySelector('.qlv-thermal');
        const showSlip = pre.hidden;
        pre.hidden = !showSlip;
        frame.hidden = showSlip;
        b.innerHTML = showSlip ? `${Q.icon('file-invoice')} A4 document` : `${Q.icon('receipt')} 80 mm slip`;
      }
    });
    Q.applyPermissions(wrap);
    return Q.dialog({ title, body: wrap, wide: true, className: 'qlv-docview', actions: [{ label: 'Close', value: 'close', kind: 'secondary' }] });
  };

  // ------------------------------------------------------------------ API client

  Q.token = sessionStorage.getItem(TOKEN_KEY) || '';
  Q.setToken = (token) => {
    Q.token = token || '';
    if (Q.token) sessionStorage.setItem(TOKEN_KEY, Q.token);
    else sessionStorage.removeItem(TOKEN_KEY);
  };

  // Calls the engine. Resolves with { ok, status, data, error } and never throws: an unreachable
  // engine or an unreadable reply becomes an error sentence for the user.
  Q.api = async (method, path, body, opts = {}) => {
    const url = new URL(String(path).replace(/^\/+/, ''), document.baseURI);
    if (opts.query) for (const [k, v] of Object.entries(opts.query)) url.searchParams.set(k, v ?? '');
    const init = { method, cache: 'no-store', headers: {} };
    if (method === 'GET' || method === 'DELETE') {
      if (Q.token) url.searchParams.set('_qlv_tok', Q.token);
    } else {
      const payload = body && typeof body === 'object' && !Array.isArray(body) ? { ...body } : {};
      if (Q.token) payload._qlvToken = Q.token;
      init.body = JSON.stringify(payload);
      init.headers['Content-Type'] = 'application/json';
    }
    let res;
    let text;
    try {
      res = await fetch(url, init);
      text = await res.text();
    } catch (err) {
      return { ok: false, status: 0, data: {}, error: NOT_REACHABLE };
    }
    let data;
    try {
      data = JSON.parse(text);
    } catch (err) {
      data = { ok: false, error: `The engine gave an unexpected reply (HTTP ${res.status}).` };
    }
    if (!data || typeof data !== 'object') data = { ok: false, error: 'The engine gave an empty reply.' };
    const result = { ok: res.ok && data.ok !== false, status: res.status, data, error: data.error || '' };
    if (!result.ok && !result.error) result.error = `The request failed (HTTP ${res.status}).`;
    if (data.rbacRequired && opts.signIn !== false) {
      if (await Q.signIn({ reason: data.error })) return Q.api(method, path, body, { ...opts, signIn: false });
    }
    return result;
  };

  // ------------------------------------------------------------------ events

  const listeners = {};
  Q.on = (name, fn) => { (listeners[name] = listeners[name] || []).push(fn); };
  Q.emit = (name, detail) => { for (const fn of listeners[name] || []) fn(detail); };

  // ------------------------------------------------------------------ staff access

  const ACTIONS = [
    ['canCreate', 'Create records'], ['canEdit', 'Edit records'], ['canDelete', 'Delete records'],
    ['canExport', 'Export & download'], ['canPrint', 'Print'], ['canViewFinancials', 'View financial figures'],
    ['canManageSettings', 'Manage settings'], ['canManageUsers', 'Manage staff users'],
  ];
  Q.ACTIONS = ACTIONS;
  // Screen sets behind the preset names that roles carry in allowedViews; applications may add
  // their own screen ids to them.
  Q.viewPresets = { __preset_frontdesk__: [], __preset_finance__: [] };

  Q.access = { available: false, config: null, user: null };
  Q.accessEnabled = () => !!(Q.access.config && Q.access.config.enabled);

  const findRole = (roleId) => {
    const roles = (Q.access.config && Q.access.config.roles) || [];
    const id = String(roleId || '').toLowerCase();
    return roles.find((r) => String(r.id || '').toLowerCase() === id) || null;
  };
  Q.roleName = (roleId) => (findRole(roleId) || {}).name || roleId || 'Staff';
  const isOwner = (user) => {
    const role = findRole(user.roleId);
    return (role && role.fullAccess) || String(user.roleId || '').toLowerCase() === 'admin';
  };

  // The same test the engine applies; anonymous visitors keep every action visible so that
  // using one asks them to sign in.
  Q.can = (action) => {
    if (!Q.accessEnabled()) return true;
    const user = Q.access.user;
    if (!user) return true;
    if (user.active === false) return false;
    if (isOwner(user)) return true;
    if (user.useCustomPermissions && user.actions && typeof user.actions === 'object') return !!user.actions[action];
    const role = findRole(user.roleId);
    return !!(role && role.actions && role.actions[action]);
  };
  Q.canAny = (spec) => String(spec).split('|').some((a) => Q.can(a.trim()));

  // Screens a user may open: the role's list plus the screens assigned to the user (only the
  // user's own list with custom permissions). "*" is every screen.
  const allowedIn = (member, id) => {
    if (!Q.accessEnabled()) return true;
    const user = Q.access.user;
    if (!user) return true;
    if (isOwner(user)) return true;
    const role = findRole(user.roleId) || {};
    const list = user.useCustomPermissions
      ? user[member] || []
      : [...(role[member] || []), ...(user[member] || [])];
    return list.some((v) => v === '*' || v === id || (Q.viewPresets[v] || []).includes(id));
  };
  Q.canView = (viewId) => allowedIn('allowedViews', viewId);
  Q.canTab = (tabId) => allowedIn('allowedSuiteTabs', tabId);

  Q.applyPermissions = (root = document) => {
    for (const el of root.querySelectorAll('[data-perm]')) el.classList.toggle('qlv-denied', !Q.canAny(el.dataset.perm));
  };

  Q.loadAccess = async () => {
    const ok = await Q.loadAccessQuiet();
    Q.emit('access');
    return ok;
  };

  let signInPromise = null;
  Q.signIn = (opts = {}) => {
    if (!signInPromise) signInPromise = openSignIn(opts).finally(() => { signInPromise = null; });
    return signInPromise;
  };

  const openSignIn = async ({ reason } = {}) => {
    if (!Q.access.config) await Q.loadAccess();
    const users = ((Q.access.config && Q.access.config.users) || []).filter((u) => u.active !== false);
    const options = users.map((u) =>
      `<option value="${Q.esc(u.id)}">${Q.esc(u.name || u.username)} (${Q.esc(u.username || u.id)}) — ${Q.esc(Q.roleName(u.roleId))}</option>`).join('');
    const body = `<div class="qlv-alert info" ${reason ? '' : 'hidden'}>${Q.icon('lock')}<span>${Q.esc(reason || '')}</span></div>
      <div class="qlv-form" style="margin-top:10px">
        <div class="qlv-field"><label for="qlv-signin-user">Staff account</label>
          ${users.length ? `<select id="qlv-signin-user" name="userId">${options}</select>`
            : '<input id="qlv-signin-user" name="userId" autocomplete="username" placeholder="Username">'}</div>
        <div class="qlv-field"><label for="qlv-signin-pin">PIN</label>
          <input id="qlv-signin-pin" name="pin" class="qlv-pin" type="password" inputmode="numeric"
            autocomplete="current-password" maxlength="8" placeholder="••••"></div>
        <div class="qlv-alert" data-role="form-message" role="alert"></div>
      </div>`;
    const result = await Q.dialog({
      title: 'Staff sign-in',
      body,
      className: 'qlv-signin',
      actions: [
        { label: 'Cancel', value: '', kind: 'secondary' },
        { label: 'Sign in', value: 'signin', icon: 'right-to-bracket', submit: true },
      ],
      onOpen: (dlg) => Q.$('#qlv-signin-pin', dlg).focus(),
      beforeClose: async (value, dlg) => {
        const form = dlg.querySelector('.qlv-form');
        const r = await Q.api('POST', 'api/quelvo/rbac/login',
          { userId: Q.$('#qlv-signin-user', dlg).value.trim(), pin: Q.$('#qlv-signin-pin', dlg).value.trim() },
          { signIn: false });
        if (!r.ok) {
          Q.formMessage(form, 'error', r.error);
          Q.$('#qlv-signin-pin', dlg).select();
          return false;
        }
        Q.setToken(r.data.token);
        Q.access.config = r.data.config || Q.access.config;
        Q.access.user = r.data.user || null;
        return true;
      },
    });
    if (result !== 'signin') return false;
    Q.toast(`Signed in as ${Q.access.user ? Q.access.user.name : 'staff'}.`, 'ok');
    hideLockScreen();
    Q.emit('access');
    armAutoLock();
    return true;
  };

  // Drawn by a screen whose data needs a session; returns false so the screen is drawn again
  // after the sign-in.
  Q.renderSignInNeeded = (main, message) => {
    main.innerHTML = `<div class="qlv-card"><h1>${Q.icon('lock')} Sign in to continue</h1>
      <p>${Q.esc(message || 'Staff access is on: sign in with your staff account to see this screen.')}</p>
      <button type="button" class="qlv-btn" data-role="sign-in">${Q.icon('right-to-bracket')} Sign in</button></div>`;
    main.querySelector('[data-role="sign-in"]').addEventListener('click', () => Q.signIn());
    return false;
  };

  // Ends the session and, with staff access on, covers the screen until someone signs in.
  Q.lock = async () => {
    if (Q.token) await Q.api('POST', 'api/quelvo/rbac/logout', { token: Q.token }, { signIn: false });
    Q.setToken('');
    await Q.loadAccess();
    if (Q.accessEnabled()) {
      showLockScreen();
      // Nothing of the last user's screen stays in the page; it is drawn again after sign-in.
      const main = Q.$('#qlv-main');
      main.innerHTML = '';
      delete main.dataset.screen;
    }
  };

  const showLockScreen = () => {
    if (Q.$('#qlv-lockscreen')) return;
    const el = document.createElement('div');
    el.id = 'qlv-lockscreen';
    el.className = 'qlv-lockscreen';
    el.innerHTML = `<div><div style="font-size:2.6rem">${Q.icon('lock')}</div>
      <h1>${Q.esc(Q.appTitle || 'Workstation locked')}</h1>
      <p>Sign in with your staff account to continue.</p>
      <button type="button" class="qlv-btn" id="qlv-unlock">${Q.icon('right-to-bracket')} Sign in</button></div>`;
    document.body.append(el);
    el.querySelector('#qlv-unlock').addEventListener('click', () => Q.signIn());
    el.querySelector('#qlv-unlock').focus();
  };
  const hideLockScreen = () => { const el = Q.$('#qlv-lockscreen'); if (el) el.remove(); };

  let idleTimer = null;
  const armAutoLock = () => {
    clearTimeout(idleTimer);
    const minutes = Number(Q.access.config && Q.access.config.autoLockMinutes) || 0;
    if (!Q.accessEnabled() || !Q.access.user || minutes <= 0) return;
    idleTimer = setTimeout(() => { Q.toast('Locked after a period without activity.'); Q.lock(); }, minutes * 60000);
  };
  for (const ev of ['pointerdown', 'keydown']) document.addEventListener(ev, () => { if (idleTimer) armAutoLock(); }, { passive: true });

  // ------------------------------------------------------------------ frame and navigation

  Q.screens = [];
  Q.features = {};
  Q.info = null;

  // Registers a screen: { id, title, icon, group, order, view | tab | feature, visible(), render(main) }.
  Q.registerScreen = (screen) => {
    Q.screens.push({ group: 'Payroll', order: 100, ...screen });
    Q.screens.sort((a, b) => (a.group === b.group ? a.order - b.order : a.group === 'Suite' ? 1 : -1));
  };

  const screenVisible = (s) => {
    if (s.feature && !Q.features[s.feature]) return false;
    if (s.view && !Q.canView(s.view)) return false;
    if (s.tab && !Q.canTab(s.tab)) return false;
    return s.visible ? !!s.visible() : true;
  };

  // Suite areas whose engine routes come with later versions: a screen registered with one of
  // these feature names appears once its probe answers. Reads only, never a change.
  const SUITE_PROBES = {
    backups: { get: 'api/quelvo/backup/status' },
    customers: { get: 'api/quelvo/customers' },
    businessProfile: { get: 'api/quelvo/business-profile' },
    // The export only reads (the same snapshot the dashboard loads).
    sync: { get: 'api/quelvo/sync/export' },
    integrations: { info: (info) => info.integrations && Object.keys(info.integrations).length > 0 },
    // An empty provider request is refused (422) before anything is sent, so it shows whether the
    // support routes exist and whether this account may use them.
    support: { post: 'api/quelvo/provider-request', answered: (r) => r.status === 422 },
  };
  Q.probeFeatures = async () => {
    const checks = Object.entries(SUITE_PROBES).map(async ([name, probe]) => {
      if (probe.info) Q.features[name] = !!(Q.info && probe.info(Q.info));
      else if (probe.post) {
        const r = await Q.api('POST', probe.post, {}, { signIn: false });
        Q.features[name] = probe.answered(r);
      } else {
        const r = await Q.api('GET', probe.get, null, { signIn: false });
        // 404 is "no such route"; 401 only says a session is needed, so the answer waits.
        Q.features[name] = r.status !== 404 && r.status !== 401 && r.status !== 0;
      }
    });
    await Promise.all(checks);
  };

  Q.loadInfo = async () => {
    const r = await Q.api('GET', 'api/quelvo/info', null, { signIn: false });
    Q.info = r.ok ? r.data : null;
    Q.features.about = !!Q.info;
    Q.features.notifications = !!(Q.info && Array.isArray(Q.info.notifications));
    renderBell();
    return Q.info;
  };

  const currentId = () => decodeURIComponent(location.hash.replace(/^#\/?/, '')) || 'dashboard';
  Q.navigate = (id) => {
    if (currentId() === id) Q.rerender();
    else location.hash = '#' + id;
  };

  const renderNav = () => {
    const nav = Q.$('#qlv-nav');
    if (!nav) return;
    const current = currentId();
    let html = '';
    let group = '';
    for (const s of Q.screens) {
      if (!screenVisible(s)) continue;
      if (s.group !== group) {
        group = s.group;
        html += `<div class="qlv-nav-group">${Q.esc(group)}</div>`;
      }
      html += `<a href="#${Q.esc(s.id)}" data-screen="${Q.esc(s.id)}" ${s.id === current ? 'aria-current="page"' : ''}>
        ${Q.icon(s.icon)}<span>${Q.esc(s.title)}</span></a>`;
    }
    nav.innerHTML = html;
  };

  const renderUserChip = () => {
    const chip = Q.$('#qlv-userchip');
    if (!chip) return;
    const enabled = Q.accessEnabled();
    chip.hidden = !enabled;
    if (!enabled) return;
    const user = Q.access.user;
    chip.innerHTML = user
      ? `${Q.icon('lock')}<span class="qlv-userchip-label">${Q.esc(user.name)} · ${Q.esc(Q.roleName(user.roleId))}</span>`
      : `${Q.icon('right-to-bracket')}<span class="qlv-userchip-label">Sign in</span>`;
    chip.title = user ? `Signed in as ${user.name}. Lock the workstation` : 'Sign in with your staff account';
    chip.setAttribute('aria-label', chip.title);
    chip.dataset.state = user ? 'signed-in' : 'signed-out';
  };

  const renderBell = () => {
    const bell = Q.$('#qlv-bell');
    if (!bell) return;
    const list = (Q.info && Q.info.notifications) || [];
    bell.hidden = !Q.features.notifications;
    const badge = bell.querySelector('.qlv-badge');
    const seen = Number(localStorage.getItem('qlv_seen_notifications') || 0);
    const unseen = Math.max(0, list.length - seen);
    badge.textContent = unseen;
    badge.hidden = unseen === 0;
  };

  const openNotifications = async () => {
    await Q.loadInfo();
    const list = (Q.info && Q.info.notifications) || [];
    localStorage.setItem('qlv_seen_notifications', String(list.length));
    renderBell();
    const rows = list.map((n) => `<li class="qlv-milestone"><span>${Q.icon(n.kind === 'error' ? 'triangle-exclamation' : 'bell')}</span>
        <div><div class="qlv-milestone-title">${Q.esc(n.title)}</div><div class="qlv-milestone-desc">${Q.esc(n.body)}</div>
        <div class="qlv-hint">${Q.esc(n.createdAt)} · ${Q.esc(n.kind)}</div></div></li>`).join('');
    const choice = await Q.dialog({
      title: 'Notifications',
      body: list.length ? `<ul class="qlv-milestones">${rows}</ul>` : '<p class="qlv-muted">No notifications yet. Backups, restores and updates are announced here.</p>',
      actions: [
        ...(Q.features.notifyRoute === false ? [] : [{ label: 'Send a test notification', value: 'test', kind: 'secondary', icon: 'bell' }]),
        { label: 'Close', value: 'close', kind: 'secondary' },
      ],
    });
    if (choice !== 'test') return;
    const r = await Q.api('POST', 'api/quelvo/notify', { body: 'Test notification: this device receives payroll alerts.', kind: 'info' });
    if (r.status === 404) {
      Q.features.notifyRoute = false;
      Q.toast('This engine version does not send notifications yet.', 'error');
      return;
    }
    Q.toast(r.ok ? r.data.message || 'Notification sent.' : r.error, r.ok ? 'ok' : 'error');
    if (r.ok) await Q.loadInfo();
  };

  let renderToken = 0;
  Q.rerender = async () => {
    const main = Q.$('#qlv-main');
    if (!main) return;
    renderNav();
    renderUserChip();
    const id = currentId();
    const screen = Q.screens.find((s) => s.id === id);
    const mine = ++renderToken;
    delete main.dataset.screen;
    if (!screen || !screenVisible(screen)) {
      const known = !!screen;
      main.innerHTML = `<div class="qlv-card"><h1>${Q.icon('lock')} ${known ? 'Screen not assigned' : 'Screen not found'}</h1>
        <p>${known ? 'Your staff account has not been given this screen. Ask your administrator, or sign in with another account.'
          : 'This screen does not exist in this version.'}</p>
        <a class="qlv-btn" href="#dashboard">${Q.icon('gauge-high')} Back to the dashboard</a></div>`;
      return;
    }
    document.title = `${screen.title} · ${Q.appTitle || ''}`;
    // A screen that could not load its data (no session yet) returns false and is drawn again
    // after the next sign-in.
    const done = await screen.render(main);
    if (mine !== renderToken) return;
    Q.applyPermissions(main);
    if (done !== false) main.dataset.screen = id;
  };

  // After a sign-in or lock the open screen stays (a form keeps what was typed and shows the
  // retried request's answer); only the menu, the user chip and the hidden actions change.
  const refreshForAccess = async () => {
    await Q.probeFeatures();
    const screen = Q.screens.find((s) => s.id === currentId());
    const main = Q.$('#qlv-main');
    if (!screen || !screenVisible(screen) || screen.rerenderOnAccess || main.dataset.screen !== screen.id) return Q.rerender();
    renderNav();
    renderUserChip();
    Q.applyPermissions(main);
  };

  const closeMenu = () => {
    Q.$('#qlv-nav').classList.remove('open');
    Q.$('#qlv-scrim').hidden = true;
    Q.$('#qlv-menu-toggle').setAttribute('aria-expanded', 'false');
  };
  const openMenu = () => {
    Q.$('#qlv-nav').classList.add('open');
    Q.$('#qlv-scrim').hidden = false;
    Q.$('#qlv-menu-toggle').setAttribute('aria-expanded', 'true');
    const first = Q.$('#qlv-nav a');
    if (first) first.focus();
  };

  // Starts the shell once the page has registered its screens.
  Q.start = async ({ title } = {}) => {
    Q.appTitle = title || document.title;
    Q.$('#qlv-menu-toggle').addEventListener('click', () =>
      (Q.$('#qlv-nav').classList.contains('open') ? closeMenu() : openMenu()));
    Q.$('#qlv-scrim').addEventListener('click', closeMenu);
    Q.$('#qlv-nav').addEventListener('click', (e) => { if (e.target.closest('a')) closeMenu(); });
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && Q.$('#qlv-nav').classList.contains('open')) closeMenu();
    });
    Q.$('#qlv-userchip').addEventListener('click', () => (Q.access.user ? Q.lock() : Q.signIn()));
    Q.$('#qlv-bell').addEventListener('click', openNotifications);
    window.addEventListener('hashchange', () => { Q.rerender(); Q.$('#qlv-main').focus({ preventScroll: true }); });
    Q.on('access', refreshForAccess);

    await Promise.all([Q.loadInfo(), Q.loadAccessQuiet()]);
    // With staff access on the engine answers nothing but public reads without a session, so the
    // workstation starts locked and asks for a sign-in first.
    const locked = Q.accessEnabled() && !Q.access.user;
    if (locked) showLockScreen();
    await Q.probeFeatures();
    await Q.rerender();
    document.documentElement.dataset.ready = 'yes';
    if (locked) Q.signIn();
  };
  // Loads the staff access view without announcing it (start-up renders once afterwards).
  Q.loadAccessQuiet = async () => {
    const r = await Q.api('GET', 'api/quelvo/rbac/config', null, { signIn: false });
    Q.access.available = r.ok;
    Q.access.config = r.ok ? r.data : null;
    Q.access.user = r.ok ? r.data.currentUser || null : null;
    // A session the engine no longer knows (it restarted, or the user signed out elsewhere).
    if (r.ok && Q.token && r.data.enabled && !r.data.currentUser) Q.setToken('');
    armAutoLock();
    return r.ok;
  };

  // ------------------------------------------------------------------ suite screen: staff access

  // Saves the staff configuration; an authorisation refusal asks for an owner's PIN and retries.
  const saveAccess = async (changes, auditNote) => {
    const cfg = Q.access.config;
    const payload = {
      token: Q.token,
      enabled: cfg.enabled,
      requireLoginOnStart: cfg.requireLoginOnStart,
      autoLockMinutes: cfg.autoLockMinutes,
      roles: cfg.roles,
      users: cfg.users.map((u) => { const c = { ...u }; delete c.hasPin; return c; }),
      auditNote,
      ...changes,
    };
    let r = await Q.api('POST', 'api/quelvo/rbac/save', payload, { signIn: false });
    if (!r.ok && r.data.rbacDenied) {
      const pin = await askAdminPin(r.error);
      if (!pin) return r;
      r = await Q.api('POST', 'api/quelvo/rbac/save', { ...payload, adminPin: pin }, { signIn: false });
    }
    if (r.ok) {
      if (r.data.token && !Q.token) Q.setToken(r.data.token);
      Q.access.config = r.data;
      Q.access.user = r.data.currentUser || null;
      Q.emit('access');
      armAutoLock();
    }
    return r;
  };

  const askAdminPin = async (reason) => {
    let pin = '';
    const v = await Q.dialog({
      title: 'Owner PIN required',
      body: `<div class="qlv-alert info">${Q.icon('user-shield')}<span>${Q.esc(reason)}</span></div>
        <div class="qlv-field" style="margin-top:10px"><label for="qlv-admin-pin">Owner / Administrator PIN</label>
        <input id="qlv-admin-pin" class="qlv-pin" type="password" inputmode="numeric" maxlength="8" autocomplete="off"></div>`,
      actions: [{ label: 'Cancel', value: '', kind: 'secondary' }, { label: 'Continue', value: 'ok', submit: true }],
      onOpen: (dlg) => Q.$('#qlv-admin-pin', dlg).focus(),
      beforeClose: (value, dlg) => { pin = Q.$('#qlv-admin-pin', dlg).value.trim(); return true; },
    });
    return v === 'ok' ? pin : '';
  };

  const validPin = (pin) => /^\d{4,8}$/.test(pin);

  const screenChoices = () => Q.screens.filter((s) => s.view).map((s) => [s.view, s.title]);
  const tabChoices = () => [
    ['staff', 'Staff access'], ['about', 'About'], ['updates', 'Updates'], ['backups', 'Backups'],
    ['customers', 'Customers & payments'], ['hardware', 'Hardware'], ['integrations', 'Messaging'], ['support', 'Support'],
    ['sync', 'Team sync'],
  ];
  const checkList = (name, choices, selected) => choices.map(([id, label]) =>
    `<label class="qlv-check"><input type="checkbox" name="${name}" value="${Q.esc(id)}" ${selected.includes(id) || selected.includes('*') ? 'checked' : ''}> ${Q.esc(label)}</label>`).join('');

  const editUser = async (user) => {
    const cfg = Q.access.config;
    const isNew = !user;
    const u = user ? JSON.parse(JSON.stringify(user)) : {
      id: '', name: '', username: '', roleId: 'cashier', active: true, useCustomPermissions: false,
      allowedViews: [], allowedSuiteTabs: [], actions: {},
    };
    const roleOptions = cfg.roles.map((r) => `<option value="${Q.esc(r.id)}" ${r.id === u.roleId ? 'selected' : ''}>${Q.esc(r.name)}</option>`).join('');
    const actions = u.actions || {};
    const body = `<div class="qlv-form cols-2">
        <div class="qlv-field"><label for="su-name">Full name</label><input id="su-name" name="name" value="${Q.esc(u.name)}" required></div>
        <div class="qlv-field"><label for="su-username">Username</label><input id="su-username" name="username" value="${Q.esc(u.username)}" autocomplete="off" required></div>
        <div class="qlv-field"><label for="su-role">Role</label><select id="su-role" name="roleId">${roleOptions}</select></div>
        <div class="qlv-field"><label for="su-pin">${u.hasPin ? 'New PIN (blank keeps the current one)' : 'PIN (4 to 8 digits)'}</label>
          <input id="su-pin" name="pin" type="password" inputmode="numeric" maxlength="8" autocomplete="new-password"></div>
        <label class="qlv-check span-all"><input type="checkbox" name="active" ${u.active !== false ? 'checked' : ''}> Account active (untick to suspend)</label>
        <fieldset class="span-all"><legend class="qlv-label">Extra screens for this user</legend>
          <div class="qlv-perm-grid">${checkList('views', screenChoices(), u.allowedViews || [])}</div>
          <div class="qlv-perm-grid">${checkList('tabs', tabChoices(), u.allowedSuiteTabs || [])}</div></fieldset>
        <label class="qlv-check span-all"><input type="checkbox" name="custom" ${u.useCustomPermissions ? 'checked' : ''}> Custom permissions instead of the role's</label>
        <fieldset class="span-all" data-role="custom-actions"><legend class="qlv-label">Custom permissions</legend>
          <div class="qlv-perm-grid">${ACTIONS.map(([k, label]) =>
            `<label class="qlv-check"><input type="checkbox" name="act" value="${k}" ${actions[k] ? 'checked' : ''}> ${Q.esc(label)}</label>`).join('')}</div></fieldset>
        <div class="qlv-alert" data-role="form-message" role="alert"></div></div>`;
    const result = await Q.dialog({
      title: isNew ? 'Add staff user' : `Edit ${u.name}`,
      body,
      wide: true,
      actions: [{ label: 'Cancel', value: '', kind: 'secondary' }, { label: 'Save user', value: 'save', icon: 'floppy-disk', submit: true }],
      onOpen: (dlg) => {
        const toggle = () => { dlg.querySelector('[data-role="custom-actions"]').hidden = !dlg.querySelector('[name="custom"]').checked; };
        dlg.querySelector('[name="custom"]').addEventListener('change', toggle);
        toggle();
        Q.$('#su-name', dlg).focus();
      },
      beforeClose: async (value, dlg) => {
        const form = dlg.querySelector('.qlv-form');
        const get = (n) => dlg.querySelector(`[name="${n}"]`);
        const pin = get('pin').value.trim();
        const next = {
          ...u,
          name: get('name').value.trim(),
          username: get('username').value.trim(),
          roleId: get('roleId').value,
          active: get('active').checked,
          useCustomPermissions: get('custom').checked,
          allowedViews: Q.$$('[name="views"]:checked', dlg).map((i) => i.value),
          allowedSuiteTabs: Q.$$('[name="tabs"]:checked', dlg).map((i) => i.value),
          actions: Object.fromEntries(ACTIONS.map(([k]) => [k, !!dlg.querySelector(`[name="act"][value="${k}"]`).checked])),
        };
        if (!next.name || !next.username) { Q.formMessage(form, 'error', 'Please enter the staff member\'s name and a username.'); return false; }
        if (pin && !validPin(pin)) { Q.formMessage(form, 'error', 'The PIN must be 4 to 8 digits.'); return false; }
        if (isNew && !pin) { Q.formMessage(form, 'error', 'Please give the new account a 4 to 8 digit PIN.'); return false; }
        const clash = cfg.users.find((x) => x.id !== u.id && String(x.username).toLowerCase() === next.username.toLowerCase());
        if (clash) { Q.formMessage(form, 'error', `The username "${next.username}" is already used by ${clash.name}.`); return false; }
        delete next.hasPin;
        if (pin) next.pin = pin;
        const users = isNew ? [...cfg.users, next] : cfg.users.map((x) => (x.id === u.id ? next : x));
        const r = await saveAccess({ users: users.map((x) => { const c = { ...x }; delete c.hasPin; return c; }) },
          `${isNew ? 'Added' : 'Updated'} staff user ${next.name} (${next.roleId})`);
        if (!r.ok) { Q.formMessage(form, 'error', r.error); return false; }
        return true;
      },
    });
    if (result === 'save') Q.toast('Staff user saved.', 'ok');
  };

  const editRole = async (role) => {
    const cfg = Q.access.config;
    const isNew = !role;
    const r0 = role ? JSON.parse(JSON.stringify(role)) : {
      id: '', name: '', description: '', isSystem: false, fullAccess: false, allowedViews: [], allowedSuiteTabs: [], actions: {},
    };
    const body = `<div class="qlv-form cols-2">
        <div class="qlv-field"><label for="sr-name">Role name</label><input id="sr-name" name="name" value="${Q.esc(r0.name)}"></div>
        <div class="qlv-field"><label for="sr-desc">Description</label><input id="sr-desc" name="description" value="${Q.esc(r0.description)}"></div>
        <fieldset class="span-all"><legend class="qlv-label">Permissions</legend><div class="qlv-perm-grid">${ACTIONS.map(([k, label]) =>
          `<label class="qlv-check"><input type="checkbox" name="act" value="${k}" ${(r0.actions || {})[k] ? 'checked' : ''}> ${Q.esc(label)}</label>`).join('')}</div></fieldset>
        <fieldset class="span-all"><legend class="qlv-label">Screens</legend>
          <div class="qlv-perm-grid">${checkList('views', screenChoices(), r0.allowedViews || [])}</div>
          <div class="qlv-perm-grid">${checkList('tabs', tabChoices(), r0.allowedSuiteTabs || [])}</div></fieldset>
        <div class="qlv-alert" data-role="form-message" role="alert"></div></div>`;
    await Q.dialog({
      title: isNew ? 'Add role' : `Edit role ${r0.name}`,
      body,
      wide: true,
      actions: [{ label: 'Cancel', value: '', kind: 'secondary' }, { label: 'Save role', value: 'save', icon: 'floppy-disk', submit: true }],
      beforeClose: async (value, dlg) => {
        const form = dlg.querySelector('.qlv-form');
        const name = Q.$('#sr-name', dlg).value.trim();
        if (!name) { Q.formMessage(form, 'error', 'Please give the role a name.'); return false; }
        const next = {
          ...r0,
          id: r0.id || 'role-' + name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') + '-' + Date.now().toString(36),
          name,
          description: Q.$('#sr-desc', dlg).value.trim(),
          allowedViews: Q.$$('[name="views"]:checked', dlg).map((i) => i.value),
          allowedSuiteTabs: Q.$$('[name="tabs"]:checked', dlg).map((i) => i.value),
          actions: Object.fromEntries(ACTIONS.map(([k]) => [k, !!dlg.querySelector(`[name="act"][value="${k}"]`).checked])),
        };
        const roles = isNew ? [...cfg.roles, next] : cfg.roles.map((x) => (x.id === r0.id ? next : x));
        const r = await saveAccess({ roles }, `${isNew ? 'Added' : 'Updated'} role ${name}`);
        if (!r.ok) { Q.formMessage(form, 'error', r.error); return false; }
        return true;
      },
    });
  };

  const renderStaffScreen = async (main) => {
    await Q.loadAccessQuiet();
    const cfg = Q.access.config;
    if (!cfg) {
      main.innerHTML = '<div class="qlv-card"><p>Staff access is not available in this engine.</p></div>';
      return;
    }
    const tick = (v) => (v ? `<span class="qlv-pill ok">${Q.icon('check')}</span>` : '<span class="qlv-muted">—</span>');
    const userRows = cfg.users.map((u) => `<tr>
        <td><strong>${Q.esc(u.name)}</strong><div class="qlv-hint">${Q.esc(u.username)}</div></td>
        <td>${Q.esc(Q.roleName(u.roleId))}</td>
        <td>${u.active === false ? '<span class="qlv-pill bad">Suspended</span>' : '<span class="qlv-pill ok">Active</span>'}</td>
        <td>${u.hasPin ? '<span class="qlv-pill ok">PIN set</span>' : '<span class="qlv-pill warn">No PIN</span>'}</td>
        <td class="actions"><button type="button" class="qlv-btn small secondary" data-edit-user="${Q.esc(u.id)}">${Q.icon('pen-to-square')} Edit</button></td></tr>`).join('');
    const roleRows = cfg.roles.map((r) => `<tr><td style="min-width:240px"><strong>${Q.esc(r.name)}</strong><div class="qlv-hint">${Q.esc(r.description)}</div></td>
        ${ACTIONS.map(([k]) => `<td class="num">${tick(r.fullAccess || (r.actions || {})[k])}</td>`).join('')}
        <td class="actions">${r.isSystem ? '<span class="qlv-hint">preset</span>'
          : `<button type="button" class="qlv-btn small secondary" data-edit-role="${Q.esc(r.id)}">${Q.icon('pen-to-square')} Edit</button>`}</td></tr>`).join('');
    const auditRows = (cfg.auditLog || []).map((a) => `<tr><td class="qlv-nowrap">${Q.esc(a.ts)}</td><td>${Q.esc(a.actor)}</td><td>${Q.esc(a.event)}</td></tr>`).join('');
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('user-shield')} Staff access</h1></div>
      <div class="qlv-card"><h2>${Q.icon('lock')} Sign-in rules</h2>
        <p class="qlv-card-sub">While staff access is off every device on the network can use every action. Turn it on after giving the
        Owner / Administrator account a PIN.</p>
        <form id="staff-settings" class="qlv-form cols-3" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <label class="qlv-check"><input type="checkbox" name="enabled" ${cfg.enabled ? 'checked' : ''}> Staff access on</label>
          <label class="qlv-check"><input type="checkbox" name="requireLoginOnStart" ${cfg.requireLoginOnStart ? 'checked' : ''}> Ask for sign-in when the app opens</label>
          <div class="qlv-field"><label for="st-autolock">Lock after idle minutes (0 = never)</label>
            <input id="st-autolock" name="autoLockMinutes" type="number" min="0" max="600" step="1" data-type="int" value="${Number(cfg.autoLockMinutes) || 0}"></div>
          <div class="qlv-form-actions"><button class="qlv-btn" type="submit">${Q.icon('floppy-disk')} Save sign-in rules</button></div>
        </form></div>
      <div class="qlv-card"><h2>${Q.icon('users')} Staff users</h2>
        <div class="qlv-toolbar"><button type="button" class="qlv-btn" id="staff-add-user">${Q.icon('user-plus')} Add staff user</button></div>
        <div class="qlv-table-wrap"><table class="qlv-table" id="staff-users"><thead><tr><th>Name</th><th>Role</th><th>Status</th><th>PIN</th><th></th></tr></thead>
        <tbody>${userRows}</tbody></table></div></div>
      <div class="qlv-card"><h2>${Q.icon('users-gear')} Roles and permissions</h2>
        <div class="qlv-toolbar"><button type="button" class="qlv-btn secondary" id="staff-add-role">${Q.icon('user-plus')} Add role</button></div>
        <div class="qlv-table-wrap"><table class="qlv-table"><thead><tr><th>Role</th>${ACTIONS.map(([, l]) => `<th class="num">${Q.esc(l)}</th>`).join('')}<th></th></tr></thead>
        <tbody>${roleRows}</tbody></table></div></div>
      <div class="qlv-card"><h2>${Q.icon('clipboard-list')} Audit log</h2>
        <div class="qlv-toolbar"><div class="qlv-field"><label for="audit-search">Search the log</label>
          <input id="audit-search" class="qlv-input" type="search" placeholder="Name or event"></div></div>
        <div class="qlv-table-wrap"><table class="qlv-table" id="staff-audit"><thead><tr><th>When</th><th>Who</th><th>Event</th></tr></thead>
        <tbody>${auditRows || '<tr><td colspan="3" class="empty">No entries yet.</td></tr>'}</tbody></table></div></div>`;

    const form = Q.$('#staff-settings', main);
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      const v = Q.readForm(form);
      const r = await Q.busy(e.submitter, 'Saving…', () => saveAccess(
        { enabled: v.enabled, requireLoginOnStart: v.requireLoginOnStart, autoLockMinutes: Math.max(0, v.autoLockMinutes || 0) },
        `Staff access ${v.enabled ? 'on' : 'off'}; sign-in on start ${v.requireLoginOnStart ? 'on' : 'off'}; auto-lock ${v.autoLockMinutes || 0} min`));
      if (r.ok) Q.toast('Sign-in rules saved.', 'ok');
      else Q.formMessage(Q.$('#staff-settings'), 'error', r.error);
    });
    Q.$('#staff-add-user', main).addEventListener('click', () => editUser(null));
    Q.$('#staff-add-role', main).addEventListener('click', () => editRole(null));
    main.addEventListener('click', (e) => {
      const u = e.target.closest('[data-edit-user]');
      if (u) editUser(cfg.users.find((x) => x.id === u.dataset.editUser));
      const r = e.target.closest('[data-edit-role]');
      if (r) editRole(cfg.roles.find((x) => x.id === r.dataset.editRole));
    });
    Q.$('#audit-search', main).addEventListener('input', (e) => {
      const q = e.target.value.toLowerCase();
      for (const tr of Q.$$('#staff-audit tbody tr', main)) tr.hidden = q && !tr.textContent.toLowerCase().includes(q);
    });
  };

  Q.registerScreen({
    id: 'staff', title: 'Staff access', icon: 'user-shield', group: 'Suite', order: 10, rerenderOnAccess: true,
    visible: () => Q.access.available && (!Q.accessEnabled() || (Q.access.user && Q.can('canManageUsers'))),
    render: renderStaffScreen,
  });

  // ------------------------------------------------------------------ suite screen: about & updates

  const UPDATE_WORDS = {
    up_to_date: 'This is the latest version.',
    ready_to_restart: 'An update has been downloaded and is ready to install.',
  };

  const renderAboutScreen = async (main) => {
    await Q.loadInfo();
    const info = Q.info || {};
    const about = info.about || {};
    const update = info.update || {};
    const contact = [
      ['Company', about.company], ['Headquarters', about.headquarters], ['Website', about.website],
      ['E-mail', about.email], ['Support', about.supportEmail], ['Enterprise', about.enterpriseEmail],
      ['Phone', about.phone], ['WhatsApp', about.whatsapp],
    ].filter(([, v]) => v);
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('circle-info')} About &amp; updates</h1></div>
      <div class="qlv-grid cols-2">
        <div class="qlv-card"><h2>${Q.esc(info.appName || Q.appTitle)}</h2>
          <table class="qlv-table"><tbody>
            <tr><th>Version</th><td>${Q.esc(info.version)}</td></tr>
            <tr><th>Platform</th><td>${Q.esc(info.platform)}</td></tr>
            <tr><th>Machine ID</th><td class="qlv-mono">${Q.esc(info.machineId)}</td></tr>
            <tr><th>Open on a phone</th><td><a class="qlv-mono" id="about-lan" href="${Q.esc(info.lanPhoneURL)}">${Q.esc(info.lanPhoneURL)}</a>
              <div class="qlv-hint">Phones and tablets on the same Wi-Fi network open this address.</div></td></tr>
          </tbody></table></div>
        <div class="qlv-card"><h2>${Q.icon('arrows-rotate')} Updates</h2>
          <p id="about-update-status"><strong>${Q.esc(update.status || 'unknown')}</strong> — ${Q.esc(UPDATE_WORDS[update.status] || '')}</p>
          <p class="qlv-hint">Installed ${Q.esc(update.currentVersion)}; latest known ${Q.esc(update.latestVersion)}.</p>
          ${update.releaseNotes ? `<p>${Q.esc(update.releaseNotes)}</p>` : ''}
          <div class="qlv-form-actions">
            <button type="button" class="qlv-btn secondary" id="about-check">${Q.icon('rotate')} Check for updates</button>
            ${update.readyToRestart ? `<button type="button" class="qlv-btn" id="about-restart">${Q.icon('arrows-rotate')} Restart &amp; install</button>` : ''}
          </div></div>
      </div>
      <div class="qlv-card"><h2>${Q.icon('headset')} Contact the maker</h2>
        <table class="qlv-table"><tbody>${contact.map(([k, v]) => `<tr><th>${Q.esc(k)}</th><td>${Q.esc(v)}</td></tr>`).join('')}</tbody></table></div>`;
    Q.$('#about-check', main).addEventListener('click', async (e) => {
      const r = await Q.busy(e.currentTarget, 'Checking…', () => Q.api('POST', 'api/quelvo/check-update', {}));
      Q.toast(r.ok ? r.data.message || 'Checking for updates in the background.' : r.error, r.ok ? 'ok' : 'error');
      if (r.ok) setTimeout(() => { if (currentId() === 'about') Q.rerender(); }, 4000);
    });
    const restart = Q.$('#about-restart', main);
    if (restart) restart.addEventListener('click', async () => {
      if (!await Q.confirm({ title: 'Install the update?', message: '<p>The engine closes, installs the update and starts again. Anyone using it on another device loses unsaved entries.</p>', confirmLabel: 'Restart now', danger: true })) return;
      const r = await Q.api('POST', 'api/quelvo/restart-update', {});
      if (!r.ok) { Q.toast(r.error, 'error'); return; }
      const p = Q.progress('Installing the update…', 'The page reloads when the engine is back.');
      for (let i = 0; i < 120; i++) {
        await new Promise((res) => setTimeout(res, 2000));
        const ping = await Q.api('GET', 'api/quelvo/sync/ping', null, { signIn: false });
        if (ping.ok) { p.close(); location.reload(); return; }
      }
      p.update('The engine has not come back yet. Start it again, then reload this page.');
    });
  };

  Q.registerScreen({
    id: 'about', title: 'About & updates', icon: 'circle-info', group: 'Suite', order: 90,
    feature: 'about', visible: () => Q.canTab('about') || Q.canTab('updates'), render: renderAboutScreen,
  });

  // ------------------------------------------------------------------ suite screen: backups

  const INTERVALS = [['hourly', 'Every hour'], ['6hours', 'Every 6 hours'], ['daily', 'Every day'], ['weekly', 'Every week']];
  const fileSize = (n) => (n >= 1048576 ? `${(n / 1048576).toFixed(1)} MB` : `${Math.max(1, Math.round((n || 0) / 1024))} KB`);

  const readFileBase64 = (file) => new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onerror = () => reject(new Error('The file could not be read.'));
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.readAsDataURL(file);
  });

  const downloadBase64 = (fileName, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    Q.downloadBlob(fileName, new Blob([bytes], { type: 'application/octet-stream' }));
  };

  // A restore replaces the records on this computer: confirm, and ask for the backup password
  // (blank uses the saved one).
  const confirmRestore = async (what, configured) => {
    let pass = '';
    const v = await Q.dialog({
      title: 'Restore this backup?',
      body: `<div class="qlv-alert warn">${Q.icon('triangle-exclamation')}<span>Restoring replaces the employees, payslips, advances, attendance and settings on this computer with those in ${Q.esc(what)}. Anything recorded since that backup is lost. Make a fresh backup first if unsure.</span></div>
        <div class="qlv-field" style="margin-top:10px"><label for="qlv-restore-pass">Backup password</label>
        <input id="qlv-restore-pass" type="password" autocomplete="off" placeholder="${configured ? 'Blank uses the saved password' : 'The password of this backup'}"></div>`,
      actions: [{ label: 'Cancel', value: '', kind: 'secondary' }, { label: 'Restore', value: 'restore', kind: 'danger', icon: 'rotate', submit: true }],
      onOpen: (dlg) => Q.$('#qlv-restore-pass', dlg).focus(),
      beforeClose: (value, dlg) => { pass = Q.$('#qlv-restore-pass', dlg).value; return true; },
    });
    return v === 'restore' ? { passphrase: pass } : null;
  };

  const renderBackupsScreen = async (main) => {
    const r = await Q.api('GET', 'api/quelvo/backup/status', null, { signIn: false });
    if (!r.ok) return r.data.rbacRequired ? Q.renderSignInNeeded(main, r.error) : ((main.innerHTML = `<div class="qlv-card"><p>${Q.esc(r.error)}</p></div>`), false);
    const { config: c, backups = [], detectedDrives = [] } = r.data;
    const statusPill = { ok: 'ok', warning: 'warn', error: 'bad' }[c.lastBackupStatus] || '';
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('hard-drive')} Backups</h1>
        <div class="qlv-actions"><button type="button" class="qlv-btn" id="bk-run" data-perm="canManageSettings">${Q.icon('floppy-disk')} Back up now</button></div></div>
      <div class="qlv-card"><h2>${Q.icon('circle-info')} Last backup</h2>
        <p id="bk-last"><span class="qlv-pill ${statusPill}">${Q.esc(c.lastBackupStatus)}</span> ${Q.esc(c.lastBackupAt || 'No backup has been made yet.')}</p>
        ${c.lastBackupMessage ? `<p>${Q.esc(c.lastBackupMessage)}</p>` : ''}
        <p class="qlv-hint" id="bk-schedule">${c.enabled ? `Automatic backups ${Q.esc((INTERVALS.find(([k]) => k === c.interval) || [0, c.interval])[1]).toLowerCase()}; next ${Q.esc(c.nextBackupAt || 'soon')}.` : 'Automatic backups are off.'}
          ${c.lastCloudBackupAt ? ` Last cloud copy ${Q.esc(c.lastCloudBackupAt)}.` : ''}</p>
        <div class="qlv-alert" id="bk-run-message" role="status"></div></div>
      <div class="qlv-card" data-perm="canManageSettings"><h2>${Q.icon('gear')} Backup settings</h2>
        <form id="backup-form" class="qlv-form cols-3" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <label class="qlv-check"><input type="checkbox" name="enabled" ${c.enabled ? 'checked' : ''}> Automatic backups</label>
          <div class="qlv-field"><label for="bk-interval">How often</label><select id="bk-interval" name="interval">
            ${INTERVALS.map(([k, l]) => `<option value="${k}" ${k === c.interval ? 'selected' : ''}>${l}</option>`).join('')}</select></div>
          <div class="qlv-field"><label for="bk-keep">Copies to keep</label><input id="bk-keep" name="keepCount" type="number" min="3" max="365" data-type="int" value="${Q.esc(c.keepCount)}"></div>
          <div class="qlv-field"><label for="bk-pass">Backup password</label>
            <input id="bk-pass" name="passphrase" type="password" autocomplete="new-password" placeholder="${c.passphraseConfigured ? 'Saved; blank keeps it' : 'At least 4 characters'}">
            <div class="qlv-hint">Needed to restore. Keep it somewhere safe: a lost password cannot be recovered.</div></div>
          <div class="qlv-field"><label for="bk-local">Folder on this computer</label><input id="bk-local" name="localFolder" value="${Q.esc(c.localFolder)}"></div>
          <div class="qlv-field"><label for="bk-network">Second copy to (drive, USB or shared folder)</label>
            <input id="bk-network" name="networkFolder" value="${Q.esc(c.networkFolder)}" list="bk-drives" placeholder="Optional">
            <datalist id="bk-drives">${detectedDrives.map((d) => `<option value="${Q.esc(d.path)}">${Q.esc(d.name)}</option>`).join('')}</datalist>
            ${detectedDrives.length ? `<div class="qlv-hint">Found: ${detectedDrives.map((d) => Q.esc(d.name)).join(', ')}.</div>` : ''}</div>
          <label class="qlv-check"><input type="checkbox" name="remoteCloudEnabled" ${c.remoteCloudEnabled ? 'checked' : ''}> Also keep a copy in the maker's cloud vault</label>
          <div class="qlv-field"><label for="bk-email">Cloud account e-mail</label><input id="bk-email" name="cloudEmail" type="email" value="${Q.esc(c.cloudEmail)}"></div>
          <label class="qlv-check"><input type="checkbox" name="notificationsEnabled" ${c.notificationsEnabled !== false ? 'checked' : ''}> Desktop notice after each backup</label>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn">${Q.icon('floppy-disk')} Save backup settings</button></div>
        </form></div>
      <div class="qlv-card"><h2>${Q.icon('clipboard-list')} Saved backups</h2>
        <div class="qlv-table-wrap"><table class="qlv-table" id="backup-table"><thead><tr><th>File</th><th>Where</th><th>Made</th><th class="num">Size</th><th></th></tr></thead>
        <tbody>${backups.map((b, i) => `<tr data-file="${Q.esc(b.fileName)}"><td class="qlv-mono">${Q.esc(b.fileName)} ${b.matchesApp ? '' : '<span class="qlv-pill warn">other app</span>'}</td>
          <td>${Q.esc(b.location)}</td><td class="qlv-nowrap">${Q.esc(b.modifiedAt)}</td><td class="num">${fileSize(b.sizeBytes)}</td>
          <td class="actions"><button type="button" class="qlv-btn small secondary" data-download="${i}" data-perm="canExport|canManageSettings">${Q.icon('download')} Download</button>
            <button type="button" class="qlv-btn small danger" data-restore="${i}" data-perm="canManageSettings">${Q.icon('rotate')} Restore</button></td></tr>`).join('')
          || '<tr><td colspan="5" class="empty">No backups yet. Use Back up now.</td></tr>'}</tbody></table></div>
        <div class="qlv-toolbar" style="margin-top:12px" data-perm="canManageSettings">
          <label class="qlv-btn secondary" for="bk-upload">${Q.icon('upload')} Restore from a backup file…</label>
          <input id="bk-upload" type="file" accept=".qlvbkp" style="position:absolute;left:-9999px"></div></div>`;

    const runMessage = Q.$('#bk-run-message', main);
    const showRun = (kind, text) => { runMessage.className = `qlv-alert ${kind}`; runMessage.textContent = text; };

    Q.$('#bk-run', main).addEventListener('click', async (ev) => {
      let passphrase = '';
      if (!c.passphraseConfigured) {
        const v = await Q.dialog({
          title: 'Choose a backup password',
          body: `<p>Backups are encrypted. The password is saved on this computer and needed to restore.</p>
            <div class="qlv-field"><label for="qlv-bk-first">Backup password (at least 4 characters)</label><input id="qlv-bk-first" type="password" autocomplete="new-password"></div>`,
          actions: [{ label: 'Cancel', value: '', kind: 'secondary' }, { label: 'Back up now', value: 'go', submit: true }],
          onOpen: (dlg) => Q.$('#qlv-bk-first', dlg).focus(),
          beforeClose: (value, dlg) => { passphrase = Q.$('#qlv-bk-first', dlg).value; return true; },
        });
        if (v !== 'go') return;
      }
      const p = Q.progress('Backing up…', 'Packing and encrypting the records. This can take a moment.');
      const res = await Q.busy(ev.currentTarget, 'Backing up…', () => Q.api('POST', 'api/quelvo/backup/run-now', passphrase ? { passphrase } : {}));
      p.close();
      if (!res.ok) { showRun('error', res.error); return; }
      await Q.rerender();
      const box = Q.$('#bk-run-message');
      box.className = `qlv-alert ${res.data.status === 'ok' ? 'ok' : 'warn'}`;
      box.textContent = res.data.message;
      Q.toast('Backup finished.', 'ok');
    });

    const form = Q.$('#backup-form', main);
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const body = Q.readForm(form);
      if (!body.passphrase) delete body.passphrase;
      Q.clearFormMessage(form);
      const res = await Q.busy(ev.submitter, 'Saving…', () => Q.api('POST', 'api/quelvo/backup/config', body));
      if (!res.ok) { Q.formMessage(form, 'error', res.error); return; }
      await Q.rerender();
      Q.formMessage(Q.$('#backup-form'), 'ok', 'Backup settings saved.');
    });

    const restore = async (payload, what) => {
      const answer = await confirmRestore(what, c.passphraseConfigured);
      if (!answer) return;
      const p = Q.progress('Restoring…', 'Checking every file of the backup before anything is replaced.');
      const res = await Q.api('POST', 'api/quelvo/backup/restore', { ...payload, ...answer });
      p.close();
      if (!res.ok) { showRun('error', res.error); return; }
      showRun('ok', `${res.data.message} ${res.data.restoredFiles} file(s) restored.`);
      Q.toast(res.data.message, 'ok');
      Q.emit('restored');
    };
    Q.$('#backup-table', main).addEventListener('click', async (e) => {
      const d = e.target.closest('[data-download]');
      if (d) {
        const b = backups[Number(d.dataset.download)];
        const res = await Q.busy(d, '', () => Q.api('GET', 'api/quelvo/backup/download', null,
          { query: { file: b.fileName, source: b.location === 'On This Device' ? 'local' : 'network' } }));
        if (!res.ok) { showRun('error', res.error); return; }
        downloadBase64(res.data.fileName, res.data.dataBase64);
      }
      const rs = e.target.closest('[data-restore]');
      if (rs) {
        const b = backups[Number(rs.dataset.restore)];
        await restore({ filePath: b.fullPath }, `the backup of ${b.modifiedAt || b.fileName}`);
      }
    });
    Q.$('#bk-upload', main).addEventListener('change', async (e) => {
      const file = e.target.files[0];
      e.target.value = '';
      if (!file) return;
      try {
        await restore({ dataBase64: await readFileBase64(file) }, `the file ${file.name}`);
      } catch (err) {
        showRun('error', err.message);
      }
    });
  };

  Q.registerScreen({
    id: 'backups', title: 'Backups', icon: 'hard-drive', group: 'Suite', order: 20,
    feature: 'backups', tab: 'backups', render: renderBackupsScreen,
  });

  // ------------------------------------------------------------------ suite screen: customers & payments

  const CUSTOMER_FIELDS = [
    ['name', 'Name'], ['phone', 'Phone', 'tel'], ['email', 'E-mail', 'email'], ['kraPin', 'KRA PIN'],
    ['address', 'Address'], ['nfcTag', 'NFC card / tag'], ['notes', 'Notes'],
  ];
  const PROFILE_FIELDS = [
    ['businessName', 'Business name'], ['kraPin', 'KRA PIN'], ['phone', 'Phone'], ['email', 'E-mail'],
    ['address', 'Address'], ['website', 'Website'],
  ];

  const editCustomer = async (customer, onSaved) => {
    const c = customer || {};
    await Q.dialog({
      title: customer ? `Edit ${customer.name}` : 'Add customer',
      wide: true,
      body: `<div class="qlv-form cols-2">${CUSTOMER_FIELDS.map(([k, label, type]) =>
        `<div class="qlv-field ${k === 'notes' ? 'span-all' : ''}"><label for="cu-${k}">${Q.esc(label)}</label>
          <input id="cu-${k}" name="${k}" ${type ? `type="${type}"` : ''} value="${Q.esc(c[k])}"></div>`).join('')}
        <div class="qlv-alert" data-role="form-message" role="alert"></div></div>`,
      actions: [{ label: 'Cancel', value: '', kind: 'secondary' }, { label: 'Save customer', value: 'save', icon: 'floppy-disk', submit: true }],
      onOpen: (dlg) => Q.$('#cu-name', dlg).focus(),
      beforeClose: async (value, dlg) => {
        const form = dlg.querySelector('.qlv-form');
        const body = Object.fromEntries(CUSTOMER_FIELDS.map(([k]) => [k, Q.$(`#cu-${k}`, dlg).value]));
        if (c.id) body.id = c.id;
        const r = await Q.api('POST', 'api/quelvo/customers', body);
        if (!r.ok) { Q.formMessage(form, 'error', r.error); return false; }
        Q.toast(r.data.message || 'Customer saved.', 'ok');
        onSaved();
        return true;
      },
    });
  };

  // Watches a started payment until the gateway reports it paid (or three minutes pass).
  let paymentWatch = null;
  const watchPayment = (box, verifyPath, query) => {
    clearInterval(paymentWatch);
    let rounds = 0;
    paymentWatch = setInterval(async () => {
      rounds += 1;
      if (!document.body.contains(box) || rounds > 45) {
        clearInterval(paymentWatch);
        if (document.body.contains(box)) Q.formMessage(box, 'warn', 'No confirmation yet. Check again later with the gateway reference.');
        return;
      }
      const r = await Q.api('GET', verifyPath, null, { query, signIn: false });
      if (r.ok && r.data.paid) {
        clearInterval(paymentWatch);
        Q.formMessage(box, 'ok', `Payment received (${r.data.reference || ''}${r.data.amount ? `, ${r.data.amount}` : ''}).`);
        Q.toast('Payment received.', 'ok');
      } else if (r.ok && r.data.status) {
        Q.$('[data-role="payment-status"]', box.parentElement).textContent = `Waiting for the customer… gateway status: ${r.data.status}`;
      }
    }, 4000);
  };

  const renderCustomersScreen = async (main) => {
    const [list, profile] = await Promise.all([
      Q.api('GET', 'api/quelvo/customers', null, { signIn: false }),
      Q.api('GET', 'api/quelvo/business-profile', null, { signIn: false }),
    ]);
    if (!list.ok) return list.data.rbacRequired ? Q.renderSignInNeeded(main, list.error) : ((main.innerHTML = `<div class="qlv-card"><p>${Q.esc(list.error)}</p></div>`), false);
    const customers = list.data.customers || [];
    const p = (profile.ok && profile.data.profile) || {};
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('address-book')} Customers &amp; payments</h1>
        <div class="qlv-actions"><button type="button" class="qlv-btn" id="cu-add" data-perm="canCreate">${Q.icon('user-plus')} Add customer</button></div></div>
      <div class="qlv-card"><div class="qlv-toolbar"><div class="qlv-field"><label for="cu-search">Search customers</label>
        <input id="cu-search" class="qlv-input" type="search" placeholder="Name, phone, e-mail, KRA PIN"></div></div>
        <div class="qlv-table-wrap"><table class="qlv-table" id="customer-table"><thead><tr><th>Name</th><th>Phone</th><th>E-mail</th><th>KRA PIN</th><th>Updated</th><th></th></tr></thead>
        <tbody>${customers.map((c, i) => `<tr data-id="${Q.esc(c.id)}"><td><strong>${Q.esc(c.name)}</strong><div class="qlv-hint">${Q.esc(c.notes)}</div></td>
          <td>${Q.esc(c.phone)}</td><td>${Q.esc(c.email)}</td><td class="qlv-mono">${Q.esc(c.kraPin)}</td><td class="qlv-nowrap">${Q.esc(c.updatedAt)}</td>
          <td class="actions"><button type="button" class="qlv-btn small secondary" data-pay="${i}" data-perm="canCreate|canEdit">${Q.icon('credit-card')} Charge</button>
            <button type="button" class="qlv-btn small secondary" data-edit="${i}" data-perm="canEdit">${Q.icon('pen-to-square')} Edit</button>
            <button type="button" class="qlv-btn small danger" data-delete="${i}" data-perm="canDelete">${Q.icon('xmark')}</button></td></tr>`).join('')
          || '<tr><td colspan="6" class="empty">No customers yet.</td></tr>'}</tbody></table></div></div>
      <div class="qlv-card" data-perm="canCreate|canEdit"><h2>${Q.icon('credit-card')} Take a payment</h2>
        <form id="payment-form" class="qlv-form cols-3" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <div class="qlv-field"><label for="pay-gateway">Pay with</label><select id="pay-gateway" name="gateway">
            <option value="paystack">M-Pesa / card (Paystack, KES)</option><option value="paypal">PayPal (USD)</option></select></div>
          <div class="qlv-field"><label for="pay-amount">Amount</label><input id="pay-amount" name="amount" type="number" min="0" step="0.01" inputmode="decimal" data-type="number"></div>
          <div class="qlv-field"><label for="pay-phone">Customer phone (M-Pesa prompt)</label><input id="pay-phone" name="phone" type="tel" placeholder="0712 345 678"></div>
          <div class="qlv-field"><label for="pay-email">Customer e-mail</label><input id="pay-email" name="email" type="email"></div>
          <div class="qlv-field"><label for="pay-desc">Description</label><input id="pay-desc" name="description"></div>
          <label class="qlv-check"><input type="checkbox" name="hostedOnly"> Send a checkout link instead of an M-Pesa prompt</label>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn">${Q.icon('credit-card')} Request payment</button>
            <span class="qlv-hint" data-role="payment-status" aria-live="polite"></span></div>
        </form></div>
      <div class="qlv-card" data-perm="canManageSettings"><h2>${Q.icon('building')} Business profile</h2>
        <form id="profile-form" class="qlv-form cols-3" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          ${PROFILE_FIELDS.map(([k, label]) => `<div class="qlv-field"><label for="bp-${k}">${Q.esc(label)}</label><input id="bp-${k}" name="${k}" value="${Q.esc(p[k])}"></div>`).join('')}
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn secondary">${Q.icon('floppy-disk')} Save business profile</button></div>
        </form></div>`;

    const again = () => Q.rerender();
    Q.$('#cu-add', main).addEventListener('click', () => editCustomer(null, again));
    Q.$('#cu-search', main).addEventListener('input', (e) => {
      const q = e.target.value.toLowerCase();
      for (const tr of Q.$$('#customer-table tbody tr[data-id]', main)) tr.hidden = q && !tr.textContent.toLowerCase().includes(q);
    });
    const payForm = Q.$('#payment-form', main);
    Q.$('#customer-table', main).addEventListener('click', async (e) => {
      const ed = e.target.closest('[data-edit]');
      if (ed) editCustomer(customers[Number(ed.dataset.edit)], again);
      const pay = e.target.closest('[data-pay]');
      if (pay) {
        const c = customers[Number(pay.dataset.pay)];
        Q.$('#pay-phone', payForm).value = c.phone || '';
        Q.$('#pay-email', payForm).value = c.email || '';
        Q.$('#pay-desc', payForm).value = `Payment from ${c.name}`;
        Q.$('#pay-amount', payForm).focus();
      }
      const del = e.target.closest('[data-delete]');
      if (del) {
        const c = customers[Number(del.dataset.delete)];
        if (!await Q.confirm({ title: `Delete ${c.name}?`, message: '<p>The customer leaves the list for good.</p>', confirmLabel: 'Delete', danger: true, icon: 'xmark' })) return;
        const r = await Q.api('DELETE', 'api/quelvo/customers', null, { query: { id: c.id } });
        Q.toast(r.ok ? `${c.name} deleted.` : r.error, r.ok ? 'ok' : 'error');
        if (r.ok) again();
      }
    });
    payForm.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const v = Q.readForm(payForm);
      Q.clearFormMessage(payForm);
      const paypal = v.gateway === 'paypal';
      const r = await Q.busy(ev.submitter, 'Requesting…', () => (paypal
        ? Q.api('POST', 'api/quelvo/customer-paypal/create', { amountUsd: v.amount, description: v.description })
        : Q.api('POST', 'api/quelvo/customer-paystack/charge', { amount: v.amount, phone: v.phone, email: v.email, description: v.description, hostedOnly: v.hostedOnly })));
      if (!r.ok) { Q.formMessage(payForm, 'error', r.error); return; }
      const link = r.data.approve_url || r.data.authorization_url;
      Q.formMessage(payForm, 'info', r.data.message || 'Payment requested.');
      if (link) {
        const a = document.createElement('a');
        a.href = link;
        a.target = '_blank';
        a.rel = 'noopener';
        a.textContent = ' Open the checkout page';
        payForm.querySelector('[data-role="form-message"]').append(a);
      }
      watchPayment(payForm, paypal ? 'api/quelvo/customer-paypal/verify' : 'api/quelvo/customer-paystack/verify',
        paypal ? { orderId: r.data.orderId } : { reference: r.data.reference });
    });
    const profileForm = Q.$('#profile-form', main);
    profileForm.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      Q.clearFormMessage(profileForm);
      const r = await Q.busy(ev.submitter, 'Saving…', () => Q.api('POST', 'api/quelvo/business-profile', Q.readForm(profileForm)));
      Q.formMessage(profileForm, r.ok ? 'ok' : 'error', r.ok ? r.data.message : r.error);
    });
  };

  Q.registerScreen({
    id: 'customers', title: 'Customers & payments', icon: 'address-book', group: 'Suite', order: 25,
    feature: 'customers', tab: 'customers', render: renderCustomersScreen,
  });

  // ------------------------------------------------------------------ suite screens: messaging, hardware, support

  // Provider settings forms: the configuration keys each provider needs (the engine stores each
  // channel's object whole, so the form always sends the complete object back).
  const SMS_PROVIDERS = {
    mspace: ['MSpace bulk SMS (settings below)', []],
    africastalking: ["Africa's Talking", [['username', 'Username'], ['apiKey', 'API key', true], ['senderId', 'Sender ID (optional)']]],
    twilio: ['Twilio', [['accountSid', 'Account SID'], ['authToken', 'Auth token', true], ['fromNumber', 'From number']]],
    vonage: ['Vonage', [['apiKey', 'API key'], ['apiSecret', 'API secret', true], ['senderId', 'Sender ID (optional)']]],
    clicksend: ['ClickSend', [['username', 'Username'], ['apiKey', 'API key', true]]],
  };
  const EMAIL_PROVIDERS = {
    resend: ['Resend', [['apiKey', 'API key', true], ['fromEmail', 'From e-mail'], ['fromName', 'From name']]],
    sendgrid: ['SendGrid', [['apiKey', 'API key', true], ['fromEmail', 'From e-mail'], ['fromName', 'From name']]],
    brevo: ['Brevo', [['apiKey', 'API key', true], ['fromEmail', 'From e-mail'], ['fromName', 'From name']]],
    mailgun: ['Mailgun', [['apiKey', 'API key', true], ['domain', 'Sending domain'], ['fromEmail', 'From e-mail'], ['fromName', 'From name']]],
    postmark: ['Postmark', [['apiKey', 'Server token', true], ['fromEmail', 'From e-mail'], ['fromName', 'From name']]],
  };
  const WA_PROVIDERS = {
    direct_wa: ['WhatsApp on this device (opens WhatsApp)', []],
    meta_cloud: ['Meta WhatsApp Cloud API', [['phoneNumberId', 'Phone number ID'], ['accessToken', 'Access token', true]]],
    twilio_wa: ['Twilio WhatsApp', [['accountSid', 'Account SID'], ['authToken', 'Auth token', true], ['fromNumber', 'From number']]],
    ultramsg: ['UltraMsg', [['instanceUrl', 'Instance URL'], ['accessToken', 'Access token', true]]],
  };

  const providerBlock = (prefix, table, chosen, config) => {
    const fields = (table[chosen] || [null, []])[1];
    return fields.map(([key, label, secret]) => `<div class="qlv-field"><label for="${prefix}-${key}">${Q.esc(label)}</label>
      <input id="${prefix}-${key}" data-config="${prefix}" data-key="${key}" ${secret ? 'type="password" autocomplete="off"' : ''} value="${Q.esc((config || {})[key] || '')}"></div>`).join('');
  };
  const providerOptions = (table, chosen) => Object.entries(table).map(([k, [label]]) =>
    `<option value="${k}" ${k === chosen ? 'selected' : ''}>${Q.esc(label)}</option>`).join('');
  const secretField = (id, name, label, configured, mask, clearName) => `<div class="qlv-field"><label for="${id}">${Q.esc(label)}</label>
      <input id="${id}" name="${name}" type="password" autocomplete="off" placeholder="${configured ? `Saved (${Q.esc(mask)}); blank keeps it` : 'Not set'}">
      ${configured && clearName ? `<label class="qlv-check"><input type="checkbox" name="${clearName}"> Remove the saved key</label>` : ''}</div>`;

  const renderMessagingScreen = async (main) => {
    await Q.loadInfo();
    const v = (Q.info && Q.info.integrations) || {};
    const logs = (Q.info && Q.info.smsLogs) || [];
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('comments')} Messaging &amp; integrations</h1></div>
      <form id="integrations-form" novalidate>
      <div class="qlv-card"><h2>${Q.icon('comments')} SMS</h2>
        <div class="qlv-form cols-3">
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <div class="qlv-field"><label for="int-sms-channel">Bulk SMS goes out through</label>
            <select id="int-sms-channel" name="defaultSmsChannel"><option value="mspace" ${v.defaultSmsChannel !== 'modem' ? 'selected' : ''}>MSpace bulk SMS gateway</option>
            <option value="modem" ${v.defaultSmsChannel === 'modem' ? 'selected' : ''}>USB GSM modem</option></select></div>
          <div class="qlv-field"><label for="int-sms-provider">SMS provider for single messages</label>
            <select id="int-sms-provider" name="smsProvider" data-provider="sms">${providerOptions(SMS_PROVIDERS, v.smsProvider || 'mspace')}</select></div>
          <div></div>
          <div class="qlv-form cols-3 span-all" data-block="sms">${providerBlock('sms', SMS_PROVIDERS, v.smsProvider || 'mspace', v.smsProviderConfig)}</div>
          <div class="qlv-field"><label for="int-ms-user">MSpace username</label><input id="int-ms-user" name="mspaceUsername" value="${Q.esc(v.mspaceUsername)}"></div>
          ${secretField('int-ms-key', 'mspaceApiKey', 'MSpace API key', v.mspaceApiKeyConfigured, v.mspaceApiKeyMask, 'clearMspaceApiKey')}
          <div class="qlv-field"><label for="int-ms-sender">MSpace sender ID</label><input id="int-ms-sender" name="mspaceSenderId" value="${Q.esc(v.mspaceSenderId)}"></div>
          <div class="qlv-field"><label for="int-ms-method">MSpace request form</label><select id="int-ms-method" name="mspaceMethod">
            ${['POST_JSON', 'POST_XML', 'GET'].map((m) => `<option ${m === v.mspaceMethod ? 'selected' : ''}>${m}</option>`).join('')}</select></div>
          <div class="qlv-field span-all"><label for="int-ms-endpoint">MSpace endpoint</label><input id="int-ms-endpoint" name="mspaceEndpoint" value="${Q.esc(v.mspaceEndpoint)}"></div>
        </div></div>
      <div class="qlv-card"><h2>${Q.icon('comments')} E-mail and WhatsApp</h2>
        <div class="qlv-form cols-3">
          <div class="qlv-field"><label for="int-email-provider">E-mail service</label>
            <select id="int-email-provider" name="emailProvider" data-provider="email">${providerOptions(EMAIL_PROVIDERS, v.emailProvider || 'resend')}</select></div>
          <div class="qlv-form cols-3 span-all" data-block="email">${providerBlock('email', EMAIL_PROVIDERS, v.emailProvider || 'resend', v.emailProviderConfig)}</div>
          <div class="qlv-field"><label for="int-wa-provider">WhatsApp service</label>
            <select id="int-wa-provider" name="waProvider" data-provider="wa">${providerOptions(WA_PROVIDERS, v.waProvider || 'direct_wa')}</select></div>
          <div class="qlv-form cols-3 span-all" data-block="wa">${providerBlock('wa', WA_PROVIDERS, v.waProvider || 'direct_wa', v.waProviderConfig)}</div>
        </div></div>
      <div class="qlv-card"><h2>${Q.icon('credit-card')} Customer payments</h2>
        <div class="qlv-form cols-3">
          <div class="qlv-field"><label for="int-ps-public">Paystack public key</label><input id="int-ps-public" name="paystackPublicKey" value="${Q.esc(v.paystackPublicKey)}"></div>
          ${secretField('int-ps-secret', 'paystackSecretKey', 'Paystack secret key', v.paystackSecretConfigured, v.paystackSecretMask, 'clearPaystackSecret')}
          <div class="qlv-field"><label for="int-ps-currency">Paystack currency</label><input id="int-ps-currency" name="paystackCurrency" value="${Q.esc(v.paystackCurrency || 'KES')}"></div>
          <div class="qlv-field"><label for="int-pp-client">PayPal client ID</label><input id="int-pp-client" name="paypalClientId" value="${Q.esc(v.paypalClientId)}"></div>
          ${secretField('int-pp-secret', 'paypalClientSecret', 'PayPal client secret', v.paypalSecretConfigured, v.paypalSecretMask, 'clearPaypalSecret')}
          <div class="qlv-field"><label for="int-pp-mode">PayPal mode</label><select id="int-pp-mode" name="paypalMode">
            <option value="live" ${v.paypalMode !== 'sandbox' ? 'selected' : ''}>Live</option><option value="sandbox" ${v.paypalMode === 'sandbox' ? 'selected' : ''}>Sandbox (testing)</option></select></div>
        </div></div>
      <div class="qlv-card"><h2>${Q.icon('print')} Devices and alerts</h2>
        <div class="qlv-form cols-3">
          <div class="qlv-field"><label for="int-printer">Default printer</label><input id="int-printer" name="defaultPrinter" value="${Q.esc(v.defaultPrinter)}" placeholder="System default"></div>
          <div class="qlv-field"><label for="int-modem">GSM modem port</label><input id="int-modem" name="modemPort" value="${Q.esc(v.modemPort)}" placeholder="/dev/ttyUSB0"></div>
          <div class="qlv-field"><label for="int-sim">SIM network</label><input id="int-sim" name="simNetwork" value="${Q.esc(v.simNetwork)}" placeholder="Safaricom"></div>
          <label class="qlv-check span-all"><input type="checkbox" name="notificationsEnabled" ${v.notificationsEnabled !== false ? 'checked' : ''}> Show desktop notifications on this computer</label>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn" data-perm="canManageSettings">${Q.icon('floppy-disk')} Save integrations</button></div>
        </div></div>
      </form>
      <div class="qlv-card" data-perm="canCreate|canEdit"><h2>${Q.icon('comments')} Send a test message</h2>
        <form id="message-form" class="qlv-form cols-3" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <div class="qlv-field"><label for="msg-channel">Channel</label><select id="msg-channel" name="channel">
            <option value="sms">SMS</option><option value="email">E-mail</option><option value="whatsapp">WhatsApp</option></select></div>
          <div class="qlv-field"><label for="msg-recipient">Recipient</label><input id="msg-recipient" name="recipient" placeholder="0712 345 678 or name@example.com"></div>
          <div class="qlv-field"><label for="msg-subject">Subject (e-mail)</label><input id="msg-subject" name="subject"></div>
          <div class="qlv-field span-all"><label for="msg-text">Message</label><textarea id="msg-text" name="message"></textarea></div>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn">${Q.icon('comments')} Send</button></div>
        </form></div>
      <div class="qlv-card"><h2>${Q.icon('clipboard-list')} Bulk SMS log</h2>
        <div class="qlv-table-wrap"><table class="qlv-table" id="sms-log"><thead><tr><th>When</th><th>Channel</th><th class="num">Recipients</th><th>Status</th><th>Summary</th></tr></thead>
        <tbody>${logs.map((l) => `<tr><td class="qlv-nowrap">${Q.esc(l.createdAt)}</td><td>${Q.esc(l.channel)}</td><td class="num">${Q.esc(l.recipients)}</td><td>${Q.esc(l.status)}</td><td>${Q.esc(l.summary)}</td></tr>`).join('')
          || '<tr><td colspan="5" class="empty">No bulk SMS sent yet.</td></tr>'}</tbody></table></div></div>`;

    const form = Q.$('#integrations-form', main);
    const tables = { sms: SMS_PROVIDERS, email: EMAIL_PROVIDERS, wa: WA_PROVIDERS };
    form.addEventListener('change', (e) => {
      const sel = e.target.closest('[data-provider]');
      if (!sel) return;
      const key = sel.dataset.provider;
      const current = key === 'sms' ? v.smsProviderConfig : key === 'email' ? v.emailProviderConfig : v.waProviderConfig;
      Q.$(`[data-block="${key}"]`, form).innerHTML = providerBlock(key, tables[key], sel.value, current);
    });
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const host = form.querySelector('.qlv-form');
      const body = Q.readForm(form);
      // The engine replaces a channel's object whole: keep the keys of other providers in it.
      for (const key of ['sms', 'email', 'wa']) {
        const config = { ...(v[`${key}ProviderConfig`] || {}) };
        for (const input of Q.$$(`[data-config="${key}"]`, form)) config[input.dataset.key] = input.value.trim();
        body[`${key}ProviderConfig`] = config;
      }
      // Blank secret fields keep what is saved; only typed ones travel.
      for (const k of ['mspaceApiKey', 'paystackSecretKey', 'paypalClientSecret']) if (!body[k]) delete body[k];
      Q.clearFormMessage(host);
      const r = await Q.busy(ev.submitter, 'Saving…', () => Q.api('POST', 'api/quelvo/integrations', body));
      if (!r.ok) { Q.formMessage(host, 'error', r.error); return; }
      Q.toast(r.data.message || 'Saved.', 'ok');
      await Q.rerender();
      Q.formMessage(Q.$('#integrations-form .qlv-form'), 'ok', r.data.message || 'Saved.');
    });

    const msg = Q.$('#message-form', main);
    msg.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const body = Q.readForm(msg);
      Q.clearFormMessage(msg);
      const r = await Q.busy(ev.submitter, 'Sending…', () => Q.api('POST', 'api/quelvo/messaging/send', body));
      if (!r.ok) { Q.formMessage(msg, 'error', r.error); return; }
      Q.formMessage(msg, 'ok', r.data.message || 'Sent.');
      if (r.data.directWa) {
        const digits = body.recipient.replace(/\D/g, '').replace(/^0/, '254');
        window.open(`https://wa.me/${digits}?text=${encodeURIComponent(body.message)}`, '_blank', 'noopener');
      }
    });
  };

  Q.registerScreen({
    id: 'messaging', title: 'Messaging', icon: 'comments', group: 'Suite', order: 30,
    feature: 'integrations', tab: 'integrations', render: renderMessagingScreen,
  });

  const hardwareTables = (scan) => {
    const printers = (scan && scan.printers) || [];
    const modems = (scan && scan.modems) || [];
    return `<h3>Printers</h3><div class="qlv-table-wrap"><table class="qlv-table" id="hw-printers"><thead><tr><th>Name</th><th>Port</th><th>Status</th><th></th></tr></thead><tbody>
        ${printers.map((p) => `<tr><td><strong>${Q.esc(p.name)}</strong> ${p.isDefault ? '<span class="qlv-pill ok">default</span>' : ''}</td><td>${Q.esc(p.port)}</td><td>${Q.esc(p.status)}</td>
          <td class="actions"><button type="button" class="qlv-btn small secondary" data-printer="${Q.esc(p.name)}" data-perm="canManageSettings">Use for printing</button></td></tr>`).join('')
          || '<tr><td colspan="4" class="empty">No printer found. Connect one and scan again.</td></tr>'}</tbody></table></div>
      <h3 style="margin-top:12px">GSM modems</h3><div class="qlv-table-wrap"><table class="qlv-table" id="hw-modems"><thead><tr><th>Model</th><th>Port</th><th>IMEI</th><th>Status</th><th></th></tr></thead><tbody>
        ${modems.map((m) => `<tr><td>${Q.esc(m.model)}</td><td>${Q.esc(m.port)}</td><td class="qlv-mono">${Q.esc(m.imei)}</td><td>${Q.esc(m.status)}</td>
          <td class="actions"><button type="button" class="qlv-btn small secondary" data-modem="${Q.esc(m.port)}" data-model="${Q.esc(m.model)}" data-perm="canManageSettings">Use for SMS</button></td></tr>`).join('')
          || '<tr><td colspan="5" class="empty">No modem found.</td></tr>'}</tbody></table></div>`;
  };

  const renderHardwareScreen = async (main) => {
    await Q.loadInfo();
    const saved = (Q.info && Q.info.integrations) || {};
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('print')} Hardware</h1>
        <div class="qlv-actions"><button type="button" class="qlv-btn" id="hw-scan">${Q.icon('magnifying-glass')} Scan for printers &amp; modems</button></div></div>
      <div class="qlv-card"><p class="qlv-card-sub"><span id="hw-scanned">${Q.info && Q.info.hardware && Q.info.hardware.scannedAt ? `Last scan ${Q.esc(Q.info.hardware.scannedAt)}.` : 'No scan yet since the engine started.'}</span>
        Saved printer: <strong id="hw-default">${Q.esc(saved.defaultPrinter || 'system default')}</strong>; modem port: <strong>${Q.esc(saved.modemPort || 'none')}</strong>.</p>
        <div id="hw-tables">${hardwareTables(Q.info && Q.info.hardware)}</div></div>
      <div class="qlv-card" data-perm="canCreate|canEdit"><h2>${Q.icon('print')} Test print</h2>
        <form id="print-form" class="qlv-form cols-2" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <div class="qlv-field"><label for="hw-printer">Printer</label><input id="hw-printer" name="printerName" value="${Q.esc(saved.defaultPrinter)}" placeholder="Saved or system default"></div>
          <div class="qlv-field"><label for="hw-title">Title</label><input id="hw-title" name="title" placeholder="Hardware printer test"></div>
          <div class="qlv-field span-all"><label for="hw-content">Text to print (blank prints the test page)</label><textarea id="hw-content" name="content"></textarea></div>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn">${Q.icon('print')} Print</button>
            <button type="button" class="qlv-btn secondary" id="hw-drawer">${Q.icon('money-bill-wave')} Open cash drawer</button></div>
        </form></div>`;
    const form = Q.$('#print-form', main);
    Q.$('#hw-scan', main).addEventListener('click', async (ev) => {
      const r = await Q.busy(ev.currentTarget, 'Scanning…', () => Q.api('POST', 'api/quelvo/hardware/scan', {}));
      if (!r.ok) { Q.toast(r.error, 'error'); return; }
      Q.$('#hw-tables', main).innerHTML = hardwareTables(r.data);
      Q.$('#hw-scanned', main).textContent = `Last scan ${r.data.scannedAt}.`;
      Q.applyPermissions(main);
    });
    const saveDevice = async (changes, text) => {
      const r = await Q.api('POST', 'api/quelvo/integrations', changes);
      Q.toast(r.ok ? text : r.error, r.ok ? 'ok' : 'error');
      if (r.ok) Q.rerender();
    };
    main.addEventListener('click', (e) => {
      const p = e.target.closest('[data-printer]');
      if (p) saveDevice({ defaultPrinter: p.dataset.printer }, `${p.dataset.printer} is now the default printer.`);
      const m = e.target.closest('[data-modem]');
      if (m) saveDevice({ modemPort: m.dataset.modem, modemModel: m.dataset.model }, `Bulk SMS can now use the modem on ${m.dataset.modem}.`);
    });
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      Q.clearFormMessage(form);
      const r = await Q.busy(ev.submitter, 'Printing…', () => Q.api('POST', 'api/quelvo/hardware/print', Q.readForm(form)));
      Q.formMessage(form, r.ok ? 'ok' : 'error', r.ok ? r.data.message : r.error);
    });
    Q.$('#hw-drawer', main).addEventListener('click', async (ev) => {
      Q.clearFormMessage(form);
      const r = await Q.busy(ev.currentTarget, 'Opening…', () => Q.api('POST', 'api/quelvo/hardware/cash-drawer', { printerName: Q.$('#hw-printer', form).value }));
      Q.formMessage(form, r.ok ? 'ok' : 'error', r.ok ? r.data.message : r.error);
    });
  };

  Q.registerScreen({
    id: 'hardware', title: 'Hardware', icon: 'print', group: 'Suite', order: 40,
    feature: 'integrations', tab: 'hardware', render: renderHardwareScreen,
  });

  const renderSupportScreen = async (main) => {
    await Q.loadInfo();
    const tickets = (Q.info && Q.info.tickets) || [];
    const about = (Q.info && Q.info.about) || {};
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('headset')} Support</h1></div>
      <div class="qlv-grid cols-2">
      <div class="qlv-card"><h2>${Q.icon('headset')} Ask the maker for help</h2>
        <p class="qlv-card-sub">Tickets go to ${Q.esc(about.company || 'the maker')}. Without internet they are kept here and sent when the workstation is back online.</p>
        <form id="ticket-form" class="qlv-form cols-2" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <div class="qlv-field"><label for="tk-name">Your name</label><input id="tk-name" name="name" autocomplete="name"></div>
          <div class="qlv-field"><label for="tk-email">E-mail</label><input id="tk-email" name="email" type="email" autocomplete="email"></div>
          <div class="qlv-field"><label for="tk-phone">WhatsApp phone</label><input id="tk-phone" name="phone" type="tel" autocomplete="tel"></div>
          <div class="qlv-field"><label for="tk-subject">Subject</label><input id="tk-subject" name="subject"></div>
          <div class="qlv-field span-all"><label for="tk-message">How can we help?</label><textarea id="tk-message" name="message"></textarea></div>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn">${Q.icon('headset')} Send ticket</button></div>
        </form></div>
      <div class="qlv-card"><h2>${Q.icon('plug')} Request a provider</h2>
        <p class="qlv-card-sub">Missing an SMS, e-mail, WhatsApp or payment service? Tell us which one.</p>
        <form id="provider-form" class="qlv-form cols-2" novalidate>
          <div class="qlv-alert" data-role="form-message" role="alert"></div>
          <div class="qlv-field"><label for="pr-channel">Kind</label><select id="pr-channel" name="channel">
            <option>SMS</option><option>Email</option><option>WhatsApp</option><option>Payments</option></select></div>
          <div class="qlv-field"><label for="pr-name">Provider name</label><input id="pr-name" name="providerName"></div>
          <div class="qlv-field"><label for="pr-country">Country</label><input id="pr-country" name="country" value="Kenya"></div>
          <div class="qlv-field"><label for="pr-contact">Your e-mail or phone</label><input id="pr-contact" name="contact"></div>
          <div class="qlv-field span-all"><label for="pr-notes">Notes</label><textarea id="pr-notes" name="notes"></textarea></div>
          <div class="qlv-form-actions"><button type="submit" class="qlv-btn secondary">${Q.icon('plug')} Send request</button></div>
        </form></div></div>
      <div class="qlv-card"><h2>${Q.icon('clipboard-list')} Tickets from this computer</h2>
        <div class="qlv-table-wrap"><table class="qlv-table" id="ticket-table"><thead><tr><th>Reference</th><th>When</th><th>Subject</th><th>Status</th></tr></thead>
        <tbody>${tickets.map((t) => `<tr><td class="qlv-mono">${Q.esc(t.ticketRef)}</td><td class="qlv-nowrap">${Q.esc(t.createdAt)}</td><td>${Q.esc(t.subject)}</td>
          <td>${t.synced ? '<span class="qlv-pill ok">Received</span>' : '<span class="qlv-pill warn">Waiting to send</span>'}</td></tr>`).join('')
          || '<tr><td colspan="4" class="empty">No tickets yet.</td></tr>'}</tbody></table></div></div>`;
    const submitTicket = async (form, path, ev) => {
      Q.clearFormMessage(form);
      const r = await Q.busy(ev.submitter, 'Sending…', () => Q.api('POST', path, Q.readForm(form)));
      if (!r.ok) { Q.formMessage(form, 'error', r.error); return; }
      await Q.rerender();
      const fresh = Q.$(`#${form.id}`);
      Q.formMessage(fresh, 'ok', r.data.synced
        ? `Ticket ${r.data.ticketRef} received by the support team.`
        : `Ticket ${r.data.ticketRef} is saved on this computer and will be sent when the workstation is back online.`);
    };
    Q.$('#ticket-form', main).addEventListener('submit', (ev) => { ev.preventDefault(); submitTicket(ev.target, 'api/quelvo/support-ticket', ev); });
    Q.$('#provider-form', main).addEventListener('submit', (ev) => { ev.preventDefault(); submitTicket(ev.target, 'api/quelvo/provider-request', ev); });
  };

  Q.registerScreen({
    id: 'support', title: 'Support', icon: 'headset', group: 'Suite', order: 80,
    feature: 'support', tab: 'support', render: renderSupportScreen,
  });

  // ------------------------------------------------------------------ suite screen: team sync

  // Team sync moves two kinds of file. An export is this computer's payroll state (a snapshot for
  // a phone or another computer to read); a change file is a list of API requests queued on
  // another device, which the engine replays here as if they had been typed on this computer.
  // The engine never merges a snapshot into its own records, so a snapshot is described, not sent.
  const PERM_SYNC_EXPORT = 'canExport|canManageSettings';
  const PERM_SYNC_CHANGE = 'canCreate|canEdit';

  const stampForFile = (text) => String(text || '').replace(/\D/g, '').replace(/^(\d{8})(\d{6}).*$/, '$1_$2');
  const plural = (n, one, many = `${one}s`) => `${Q.count(n)} ${n === 1 ? one : many}`;

  const snapshotSummary = (state) => {
    if (!state || typeof state !== 'object') return 'no payroll state (the engine could not read it)';
    const size = (list) => (Array.isArray(list) ? list.length : 0);
    return `${plural(size(state.employees), 'employee')}, ${plural(size(state.payslips), 'payslip')}, ` +
      `${plural(size(state.advances), 'salary advance')} and ${plural(size(state.attendanceLogs), 'attendance log')}`;
  };

  // The actions of a change file: a list, or an object carrying `actions` (the import body) or
  // `queued_actions` (what the cloud relay hands out). Null when the file holds neither.
  const changeList = (doc) => {
    if (Array.isArray(doc)) return doc;
    if (doc && Array.isArray(doc.actions)) return doc.actions;
    if (doc && Array.isArray(doc.queued_actions)) return doc.queued_actions;
    return null;
  };
  const describeAction = (a) => (a && typeof a === 'object'
    ? `${String(a.method || 'POST').trim().toUpperCase()} ${String(a.path || '(no path)').trim()}`
    : '(not an action)');

  const confirmImport = (fileName, actions) => {
    const shown = actions.slice(0, 8).map((a) => `<li class="qlv-mono">${Q.esc(describeAction(a))}</li>`).join('');
    const more = actions.length > 8 ? `<li>… and ${Q.count(actions.length - 8)} more</li>` : '';
    return Q.confirm({
      title: `Apply ${plural(actions.length, 'change')} from this file?`,
      message: `<div class="qlv-alert warn">${Q.icon('triangle-exclamation')}<span>Each change in ${Q.esc(fileName)} is sent to the
          payroll on this computer as if it were entered here: employees, payslips, advances, attendance and settings may change.
          Applied changes cannot be taken back except by restoring a backup.</span></div>
        <p style="margin-top:10px">The file asks for:</p><ul class="qlv-sync-actions">${shown}${more}</ul>`,
      confirmLabel: 'Apply changes',
      icon: 'file-import',
      danger: true,
    });
  };

  const renderSyncScreen = async (main) => {
    await Q.loadInfo();
    const info = Q.info || {};
    const s = info.integrations || {};
    const lastSync = s.lastCloudSyncAt || '';
    main.innerHTML = `<div class="qlv-screen-head"><h1>${Q.icon('arrows-rotate')} Team sync</h1>
        <div class="qlv-actions">
          <button type="button" class="qlv-btn secondary" id="sync-export" data-perm="${PERM_SYNC_EXPORT}">${Q.icon('file-export')} Export to a file</button>
          <button type="button" class="qlv-btn secondary" id="sync-import" data-perm="${PERM_SYNC_CHANGE}">${Q.icon('file-import')} Import a change file…</button>
          <input type="file" id="sync-import-file" accept=".json,application/json" hidden></div></div>
      <div class="qlv-alert qlv-screen-message" id="sync-result" role="status" aria-live="polite"></div>
      <div class="qlv-grid cols-2">
        <div class="qlv-card"><h2>${Q.icon('circle-info')} Sync state</h2>
          <table class="qlv-table qlv-sync-state" id="sync-state"><tbody>
            <tr><th>Last cloud sync</th><td data-role="last-sync">${lastSync ? Q.esc(lastSync) : '<span class="qlv-muted">Never</span>'}</td></tr>
            <tr><th>Team Sync Code</th><td data-role="room" class="qlv-mono">${s.syncRoomCode ? Q.esc(s.syncRoomCode) : '<span class="qlv-muted">Not set</span>'}</td></tr>
            <tr><th>Team Sync Password</th><td data-role="passkey">${s.syncPasskeyConfigured ? '<span class="qlv-pill ok">Saved</span>' : '<span class="qlv-pill warn">Not set</span>'}</td></tr>
            <tr><th>Automatic sync</th><td data-role="auto">${s.cloudSyncEnabled ? '<span class="qlv-pill ok">On</span> about once a minute' : '<span class="qlv-pill">Off</span>'}</td></tr>
            <tr><th>Waiting changes</th><td>Changes from phones wait at Quelvo Cloud Sync and are merged at the next exchange.</td></tr>
            <tr><th>This computer</th><td class="qlv-mono">${Q.esc(info.machineId || '')}</td></tr>
            <tr><th>Phones on this network</th><td><span class="qlv-mono">${Q.esc(info.lanPhoneURL || '')}</span>
              <div class="qlv-hint">Phones and tablets on the same Wi-Fi open this address.</div></td></tr>
          </tbody></table></div>
        <div class="qlv-card" data-perm="${PERM_SYNC_CHANGE}|canManageSettings"><h2>${Q.icon('cloud-arrow-up')} Cloud exchange</h2>
          <p class="qlv-card-sub">Sends this computer's payroll state to the team room and merges the changes phones queued there.
            The code and password are saved after a successful exchange.</p>
          <form id="sync-cloud-form" class="qlv-form" novalidate>
            <div class="qlv-alert" data-role="form-message" role="alert"></div>
            <div class="qlv-field"><label for="sync-room">Team Sync Code</label>
              <input id="sync-room" name="syncRoomCode" autocomplete="off" autocapitalize="characters" spellcheck="false"
                value="${Q.esc(s.syncRoomCode)}" placeholder="At least 4 characters"></div>
            <div class="qlv-field"><label for="sync-pass">Team Sync Password</label>
              <input id="sync-pass" name="syncPasskey" type="password" autocomplete="off"
                placeholder="${s.syncPasskeyConfigured ? 'Saved; blank uses it' : 'At least 4 characters'}"></div>
            <label class="qlv-check" data-perm="canManageSettings"><input type="checkbox" name="cloudSyncEnabled" ${s.cloudSyncEnabled ? 'checked' : ''}>
              Sync automatically about once a minute</label>
            <div class="qlv-form-actions">
              <button type="submit" class="qlv-btn" id="sync-now" data-perm="${PERM_SYNC_CHANGE}">${Q.icon('arrows-rotate')} Sync now</button>
              <button type="button" class="qlv-btn secondary" id="sync-save" data-perm="canManageSettings">${Q.icon('floppy-disk')} Save sync settings</button>
            </div>
          </form></div>
      </div>`;

    const result = Q.$('#sync-result', main);
    const showResult = (kind, text) => {
      result.className = `qlv-alert qlv-screen-message ${kind}`;
      result.innerHTML = text ? Q.icon(kind === 'ok' ? 'circle-check' : kind === 'error' ? 'circle-exclamation' : 'circle-info') +
        `<span>${Q.esc(text)}</span>` : '';
    };

    Q.$('#sync-export', main).addEventListener('click', async (ev) => {
      const r = await Q.busy(ev.currentTarget, 'Exporting…', () => Q.api('GET', 'api/quelvo/sync/export'));
      if (!r.ok) { showResult('error', r.error); return; }
      const d = r.data;
      const fileName = `${d.appSlug || 'payroll'}_sync_${stampForFile(d.exportedAt) || 'export'}.json`;
      Q.downloadText(fileName, JSON.stringify(d, null, 2), 'application/json');
      showResult('ok', `Exported ${fileName} at ${d.exportedAt}: ${snapshotSummary(d.state)}.`);
    });

    const fileInput = Q.$('#sync-import-file', main);
    Q.$('#sync-import', main).addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', async () => {
      const file = fileInput.files[0];
      fileInput.value = '';
      if (!file) return;
      let doc;
      try {
        doc = JSON.parse(await file.text());
      } catch (err) {
        showResult('error', `${file.name} is not a team sync file (it is not JSON).`);
        return;
      }
      const actions = changeList(doc);
      if (!actions) {
        if (doc && typeof doc === 'object' && 'exportedAt' in doc) {
          showResult('info', `${file.name} is a payroll export from computer ${doc.machineId || 'unknown'} taken ${doc.exportedAt}` +
            ` (${snapshotSummary(doc.state)}). An export is a snapshot for reading, not a list of changes, so nothing was applied here.`);
        } else {
          showResult('error', `${file.name} holds no team sync changes (no list of actions).`);
        }
        return;
      }
      if (!actions.length) { showResult('info', `${file.name} holds no changes; nothing to apply.`); return; }
      if (!await confirmImport(file.name, actions)) return;
      const p = Q.progress('Applying changes…', `${plural(actions.length, 'change')} from ${file.name}, one at a time.`);
      const r = await Q.busy(Q.$('#sync-import', main), 'Applying…', () => Q.api('POST', 'api/quelvo/sync/import', { actions }));
      p.close();
      if (!r.ok) { showResult('error', r.error); return; }
      const applied = Number(r.data.appliedCount) || 0;
      const refused = Math.max(0, actions.length - applied);
      const after = r.data.state && Array.isArray(r.data.state.employees) ? ` This computer now has ${plural(r.data.state.employees.length, 'employee')}.` : '';
      showResult(refused ? 'warn' : 'ok', `${Q.count(applied)} of ${plural(actions.length, 'change')} applied.` +
        (refused ? ` ${Q.count(refused)} not applied: the payroll refused ${refused === 1 ? 'it' : 'them'}, or ${refused === 1 ? 'it is not a payroll change' : 'they are not payroll changes'}.` : '') + after);
      Q.toast(`${Q.count(applied)} of ${plural(actions.length, 'change')} applied.`, refused ? 'info' : 'ok');
    });

    const form = Q.$('#sync-cloud-form', main);
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const v = Q.readForm(form);
      Q.clearFormMessage(form);
      const button = Q.$('#sync-now', form);
      const p = Q.progress('Syncing with Quelvo Cloud Sync…', 'Sending this computer\'s payroll state and merging changes queued by phones.');
      const r = await Q.busy(button, 'Syncing…', () => Q.api('POST', 'api/quelvo/sync/cloud-now',
        { syncRoomCode: v.syncRoomCode.trim(), syncPasskey: v.syncPasskey }));
      p.close();
      // A refusal from the relay comes back as the relay's own reply, which may word it as a message.
      if (!r.ok) { Q.formMessage(form, 'error', r.data.error || r.data.message || r.error); return; }
      Q.toast(r.data.message, 'ok');
      await Q.rerender();
      const fresh = Q.$('#sync-cloud-form');
      if (fresh) Q.formMessage(fresh, 'ok', `${r.data.message} Room ${r.data.roomCode}, ${r.data.syncedAt}.`);
    });

    Q.$('#sync-save', form).addEventListener('click', async (ev) => {
      const v = Q.readForm(form);
      Q.clearFormMessage(form);
      const body = { syncRoomCode: v.syncRoomCode, cloudSyncEnabled: !!v.cloudSyncEnabled };
      // A blank password keeps the saved one.
      if (v.syncPasskey.trim()) body.syncPasskey = v.syncPasskey;
      const r = await Q.busy(ev.currentTarget, 'Saving…', () => Q.api('POST', 'api/quelvo/integrations', body));
      if (!r.ok) { Q.formMessage(form, 'error', r.error); return; }
      await Q.rerender();
      const fresh = Q.$('#sync-cloud-form');
      if (fresh) Q.formMessage(fresh, 'ok', 'Team sync settings saved.');
    });
  };

  Q.registerScreen({
    id: 'sync', title: 'Team sync', icon: 'arrows-rotate', group: 'Suite', order: 35,
    // Roles that see backups see team sync too: both carry the payroll off this computer.
    feature: 'sync', visible: () => (Q.canTab('sync') || Q.canTab('backups')) && Q.canAny(`${PERM_SYNC_EXPORT}|${PERM_SYNC_CHANGE}`),
    render: renderSyncScreen,
  });

  // Script faults of this page go to the maker as error reports (at most one a minute), where
  // the engine offers the route.
  let lastReport = 0;
  const reportError = (message, stack) => {
    if (!Q.features.support || Date.now() - lastReport < 60000) return;
    lastReport = Date.now();
    Q.api('POST', 'api/quelvo/error-report', {
      section: decodeURIComponent(location.hash.replace(/^#/, '')) || 'dashboard',
      error_message: String(message || 'Unexpected display issue').slice(0, 500),
      error_stack: String(stack || '').slice(0, 4000),
      url: location.pathname + location.hash,
      user_agent: navigator.userAgent,
    }, { signIn: false });
  };
  window.addEventListener('error', (e) => reportError(e.message, e.error && e.error.stack));
  window.addEventListener('unhandledrejection', (e) => reportError(e.reason && e.reason.message, e.reason && e.reason.stack));
})();
