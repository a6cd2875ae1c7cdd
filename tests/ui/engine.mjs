// Starts the real engine for the browser tests: a temporary root folder whose ui/ links to the
// repository's interface files, a free port, its own HOME and XDG_CONFIG_HOME, no desktop session,
// and outside service addresses pointed at a closed loopback port so no test leaves this machine.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const CLOSED_LOOPBACK = 'http://127.0.0.1:9';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// `env` adds to or replaces the engine's environment (for example QUELVO_API_BASE pointed at a
// fake cloud relay).
export async function startEngine({ executable, uiDir, env = {} }) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'hrp-ui-test-'));
  fs.symlinkSync(path.resolve(uiDir), path.join(root, 'ui'));
  fs.mkdirSync(path.join(root, 'home'));
  const port = await freePort();
  const child = spawn(executable, ['--headless', '--root', root, '--port', String(port)], {
    cwd: root,
    env: {
      ...process.env,
      HOME: path.join(root, 'home'),
      XDG_CONFIG_HOME: path.join(root, 'home', '.config'),
      QUELVO_API_BASE: CLOSED_LOOPBACK,
      QUELVO_MSPACE_URL: CLOSED_LOOPBACK,
      // No desktop for the engine: a test notification must not pop up on a developer's screen.
      DISPLAY: '',
      WAYLAND_DISPLAY: '',
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (d) => { output += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`The engine did not start within 30 s:\n${output}`)), 30000);
    child.stdout.on('data', (d) => {
      output += d;
      const m = /listening at (\S+)/.exec(output);
      if (m) { clearTimeout(timer); resolve(m[1].endsWith('/') ? m[1] : `${m[1]}/`); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`The engine exited (${code}) before listening:\n${output}`)); });
  });
  child.removeAllListeners('exit');

  const api = async (method, route, body) => {
    const res = await fetch(new URL(route.replace(/^\//, ''), url), {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return { status: res.status, data: await res.json() };
  };

  const stop = async () => {
    if (child.exitCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(root, { recursive: true, force: true });
  };

  return { url, root, api, stop, output: () => output };
}
