// The study's real server for the page's tests: build/mosaic-serve on a free
// port of 127.0.0.1 with an SQLite database in the test's folder, stopped
// and started again on the same port and database when a test asks, and
// its export of the results tree.
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';

import { buildDirectory } from './native.mjs';
import { freePort } from './servers.mjs';
import { pause } from './waiting.mjs';

const serveBinary = path.join(buildDirectory, 'mosaic-serve');
const startTimeoutMs = 20000;

export class StudyServer {
  constructor({ studyFile, database, port, extraArguments }) {
    this.studyFile = studyFile;
    this.database = database;
    this.port = port;
    this.extraArguments = extraArguments;
    this.playsScripts = extraArguments.includes('--play-scripts-for-tests');
    this.process = null;
    this.output = '';
  }

  // studyFile: the study's TOML; the database goes beside it.
  static async start(studyFile, extraArguments = []) {
    const database = `sqlite:${studyFile.replace(/\.toml$/, '')}.test.sqlite`;
    const server = new StudyServer({ studyFile, database, port: await freePort(), extraArguments });
    await server.startAgain(['--create-database']);
    return server;
  }

  url(host = '127.0.0.1') {
    return `http://${host}:${this.port}/`;
  }

  // first: options of the study's first start only.
  async startAgain(first = []) {
    this.process = spawn(
      serveBinary,
      [
        'run',
        this.studyFile,
        '--listen',
        `127.0.0.1:${this.port}`,
        '--database',
        this.database,
        ...first,
        ...this.extraArguments,
      ],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    this.process.stdout.on('data', (chunk) => {
      this.output += chunk;
    });
    this.process.stderr.on('data', (chunk) => {
      this.output += chunk;
    });
    const exited = new Promise((resolve) => this.process.once('exit', resolve));
    const end = Date.now() + startTimeoutMs;
    for (;;) {
      const up = await fetch(this.url()).then(
        (response) => response.ok,
        () => false,
      );
      if (up) return;
      if (this.process.exitCode !== null || Date.now() > end) {
        throw new Error(`mosaic-serve did not start:\n${this.output}`);
      }
      await Promise.race([pause(100), exited]);
    }
  }

  async stop() {
    if (!this.process || this.process.exitCode !== null) return;
    const exited = new Promise((resolve) => this.process.once('exit', resolve));
    this.process.kill('SIGTERM');
    await exited;
  }

  // A new admin token, as mosaic-serve admin-token prints it; the old one stops working.
  newAdminToken() {
    const printed = execFileSync(serveBinary, ['admin-token', '--database', this.database], { encoding: 'utf8' });
    return printed.trim().split(' ').pop();
  }

  // A sign-in under a new admin token: the cookie, as the admin's browser holds it.
  async adminCookie() {
    const token = this.newAdminToken();
    const login = await fetch(`${this.url()}admin/login`, {
      method: 'POST',
      body: new URLSearchParams({ token }),
      redirect: 'manual',
    });
    return login.headers.get('set-cookie').split(';')[0];
  }

  // The admin's progress figures, signed in under a new admin token, as
  // {name: figure}, each figure as the page shows it.
  async adminFigures() {
    const cookie = await this.adminCookie();
    const overview = await (await fetch(`${this.url()}admin/api/overview`, { headers: { Cookie: cookie } })).json();
    return Object.fromEntries(overview.figures.map(({ name, value }) => [name, String(value)]));
  }

  // The results tree as mosaic-study writes it, in folder; with the
  // scripted participants when the server plays the scripts.
  exportTo(folder) {
    const scripted = this.playsScripts ? ['--with-scripted'] : [];
    execFileSync(serveBinary, ['export', '--database', this.database, folder, ...scripted], { stdio: 'pipe' });
    return folder;
  }
}
