// The launcher's page in its real window, against the reference panel and the
// fake game client: the preload screen, sign-in with a second factor, the
// account menu with automatic login and ending clients, a misbehaving panel,
// and the keyboard. Screenshots of each screen go to the test output.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  startDriver, openSession, waitFor, startPanel, withoutBonus, makePanelInstall, pageCall,
  withTimeout, js, visible, shot,
  toasts, clearToasts, pageErrors, browserShell,
} from './lib.mjs';

const LONG = { timeout: 30000 };
// Each test ends within this, whatever the window does.
const BOUND = { timeout: 120000 };

// A launcher on its own panel, driven through WebDriver.
async function startLauncher(panelArgs = []) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-page-'));
  const panel = await startPanel(dir, panelArgs);
  await withoutBonus(panel);
  const install = makePanelInstall(panel);
  const driver = await startDriver({ env: install.env, cwd: install.game });
  const session = await openSession(driver.url, install.binary);
  return {
    panel, install, driver, session,
    stop: async () => {
      // A window that quit on its own leaves WebDriver nothing to end: bounded.
      await withTimeout(session.quit(), 10000, 'the session to end').catch(() => {});
      driver.stop();
      panel.stop();
      install.remove();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const text = (session, id) => js(session, `document.getElementById('${id}').textContent`);

// Signs in through the account menu's dialog (no second factor).
async function signIn(session, user, password) {
  await openAccountMenu(session);
  await session.findElement(By.id('btnOpenLogin')).click();
  await waitFor(() => visible(session, 'loginModal'), { what: 'the sign-in dialog' });
  for (const [id, value] of [['loginUser', user], ['loginPass', password]]) {
    await session.findElement(By.id(id)).clear();
    await session.findElement(By.id(id)).sendKeys(value);
  }
  await session.findElement(By.id('loginPass')).sendKeys(Key.ENTER);
}

// Clicks the element that css finds; the account menu rebuilds its cards when
// the running clients change, so a card found just before may have been replaced.
async function click(session, css) {
  for (let attempt = 0; ; attempt++) {
    try {
      await session.findElement(By.css(css)).click();
      return;
    } catch (e) {
      if (e.name !== 'StaleElementReferenceError' || attempt >= 5) throw e;
    }
  }
}

async function openAccountMenu(session) {
  await js(session, `(document.getElementById('accMenu').hidden
    && document.getElementById('accTrigger').click(), true)`);
}

// The preload screen's brand block (emblem, name, realm) as a box.
const brandBox = (session) => js(session, `(() => {
  const r = document.getElementById('preloadMark').getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
})()`);

// WCAG's contrast ratio of two colours given as [r, g, b] in 0..255.
function contrast(a, b) {
  const channel = (c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe('first start and the preload screen', { timeout: 240000 }, () => {
  // The brand block's box in each state seen so far: it never moves.
  const brandSeen = [];
  async function brandStaysPut(session, state) {
    const box = await brandBox(session);
    for (const seen of brandSeen) {
      for (const side of ['left', 'top', 'width', 'height']) {
        assert.ok(Math.abs(box[side] - seen.box[side]) <= 0.5,
          `the brand block moved between ${seen.state} and ${state}: `
          + `${JSON.stringify(seen.box)} → ${JSON.stringify(box)}`);
      }
    }
    brandSeen.push({ state, box });
  }

  test('the preload screen shows the pipeline for at least two seconds, then the shell', BOUND,
      async () => {
    const l = await startLauncher();
    try {
      await l.panel.control('delay /api/launcher/bonuses 1500');
      const { session } = l;
      await waitFor(() => visible(session, 'preload-screen'), { what: 'the preload screen' });
      const texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
      await waitFor(async () => (await js(session,
        `parseFloat(document.getElementById('preloadBar').style.width) || 0`)) > 0
        && !['', texts.preload_starting].includes(await text(session, 'preloadStatus')),
      { what: 'progress from the pipeline', ...LONG });
      await shot(session, 'page-preload');
      await brandStaysPut(session, 'loading');
      await waitFor(() => visible(session, 'app-shell'), { what: 'the shell', ...LONG });
      const shown = await js(session, 'window.__preloadRevealedAt - window.__preloadStartedAt');
      assert.ok(shown >= 2000, `the preload screen stayed ${shown} ms`);
      await waitFor(() => js(session, `window.__bootstrapCompleteDone === true
      && document.getElementById('preload-screen').hidden`),
      { what: 'the boot and the shell', ...LONG });
      assert.match(await text(session, 'launcher-app-version'), /^v\d/);
      // The panel's name for the game; in the browser's window, whose frame
      // shows the page's title, the window keeps the launcher's name.
      assert.equal(await text(session, 'display-app-name-footer'), 'Corvane World');
      // The footer's small text reads at 4.5 : 1 at least against its
      // background, laid over the window's own at the bottom (--bg-deep).
      const colours = await js(session, `(() => {
        const rgba = (s) => (s.match(/[\\d.]+/g) || []).map(Number);
        const hex = getComputedStyle(document.documentElement).getPropertyValue('--bg-deep').trim();
        const under = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
        const footer = document.querySelector('.footer');
        return { under, background: rgba(getComputedStyle(footer).backgroundColor),
          texts: Array.from(footer.querySelectorAll('span'),
            (e) => rgba(getComputedStyle(e).color)) };
      })()`);
      const [r, g, b, alpha = 1] = colours.background;
      const background = [r, g, b].map((c, i) => c * alpha + colours.under[i] * (1 - alpha));
      for (const colour of colours.texts) {
        const ratio = contrast(colour.slice(0, 3), background);
        assert.ok(ratio >= 4.5, `footer text ${colour} on ${background}: ${ratio.toFixed(2)} : 1`);
      }
      assert.equal(await js(session, 'document.title'),
        browserShell ? 'Launcher - Corvane World Duskmere' : 'Corvane World');
      assert.deepEqual(await pageErrors(session), []);
    } finally {
      await l.stop();
    }
  });

  test('a failing panel shows the error without detail; retry starts again; cancel then quits',
      BOUND, async () => {
    const l = await startLauncher(['--config-status', '500']);
    try {
      const { session } = l;
      await waitFor(() => visible(session, 'preloadRetryBtn'),
        { what: 'the error state', ...LONG });
      assert.notEqual(await text(session, 'preloadStatus'), '');
      assert.equal(await visible(session, 'preloadError'), false);
      await shot(session, 'page-preload-error');
      await brandStaysPut(session, 'error');

      // The screen is reset before the pipeline runs again: the first change
      // seen after the click is the empty bar with the start text.
      await js(session,
        `(() => { window.__barLog = []; const bar = document.getElementById('preloadBar');
        new MutationObserver(() => {
          if (!window.__brandAtReset) {
            const r = document.getElementById('preloadMark').getBoundingClientRect();
            window.__brandAtReset = { left: r.left, top: r.top, width: r.width, height: r.height };
          }
          window.__barLog.push([bar.style.width,
            document.getElementById('preloadStatus').textContent,
            document.getElementById('preloadRetryBtn').hidden]);
        }).observe(bar, { attributes: true });
        return true; })()`);
      await session.findElement(By.id('preloadRetryBtn')).click();
      const texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
      await waitFor(() => js(session, 'window.__barLog.length > 0'), { what: 'the reset' });
      assert.deepEqual(await js(session, 'window.__barLog[0]'),
        ['0%', texts.preload_starting, true]);
      // The loading state in the same window: the brand block where the error had it.
      assert.deepEqual(await js(session, 'window.__brandAtReset'), brandSeen.at(-1).box);
      await waitFor(() => visible(session, 'preloadRetryBtn'),
        { what: 'the error again', ...LONG });

      // The click quits the application: the window, or the driver's whole
      // session, may be gone before the click returns, and the driver then
      // answers with an error of its own. Whether the click did its work is
      // what follows: the application ends.
      await session.findElement(By.id('preloadCancelBtn')).click().catch(() => {});
      await waitFor(async () => {
        try {
          await session.getTitle();
          return false;
        } catch {
          return true; // the window is gone with the application
        }
      }, { what: 'the launcher to quit', ...LONG });
    } finally {
      await l.stop();
    }
  });

  test('an error with its detail (logs on) says it once: a detail that repeats the message is '
      + 'left out', BOUND, async () => {
    const l = await startLauncher(['--no-launcher-hash', '--config-status', '401']);
    try {
      const { session } = l;
      await waitFor(() => visible(session, 'preloadRetryBtn'),
        { what: 'the error state', ...LONG });
      // The back end sends the refused key's text as both the message and the
      // detail: the screen shows it on the message line only.
      const snapshot = (await pageCall(session, 'window.backend.App.GetPreloadState()')).value;
      assert.equal(snapshot.showDetail, true);
      assert.notEqual(snapshot.error.trim(), '');
      assert.equal((await text(session, 'preloadStatus')).trim(), snapshot.error.trim());
      assert.equal(await visible(session, 'preloadError'), false);
      await shot(session, 'page-preload-error-detail');
      await brandStaysPut(session, 'error with its detail');
    } finally {
      await l.stop();
    }
  });
});

describe('signed in through the account menu', { timeout: 240000 }, () => {
  let l;
  let session;
  before(async () => {
    l = await startLauncher();
    session = l.session;
    await waitFor(() => js(session, `window.__bootstrapCompleteDone === true
      && document.getElementById('preload-screen').hidden`),
    { what: 'the boot and the shell', ...LONG });
    await waitFor(async () => (await text(session, 'headerServerName')).includes('Alpha'),
      { what: 'the server list', ...LONG });
  });
  after(async () => {
    assert.deepEqual(await pageErrors(session), []);
    await l.stop();
  });

  test('two-factor sign-in: a wrong code keeps the dialog with the panel\'s message', BOUND,
      async () => {
    await session.findElement(By.id('accTrigger')).click();
    await waitFor(() => visible(session, 'view-logged-out'), { what: 'the signed-out view' });
    await shot(session, 'page-account-signed-out');
    await session.findElement(By.id('btnOpenLogin')).click();
    await waitFor(() => visible(session, 'loginModal'), { what: 'the sign-in dialog' });
    await session.findElement(By.id('loginUser')).sendKeys('bruno');
    await session.findElement(By.id('loginPass')).sendKeys('senha-do-bruno');
    await shot(session, 'page-sign-in');
    await session.findElement(By.id('loginPass')).sendKeys(Key.ENTER);
    await waitFor(() => visible(session, 'login2FAWrap'),
      { what: 'the second-factor step', ...LONG });
    assert.equal(await visible(session, 'loginPassWrap'), false);
    assert.equal(await js(session, `document.getElementById('loginUser').disabled`), true);
    const texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
    assert.equal(await text(session, 't-btn-enter'), texts.btn_verify_2fa);
    await shot(session, 'page-second-factor');

    // An empty code only tells; a wrong one keeps the dialog with the panel's message.
    await clearToasts(session);
    await session.findElement(By.id('btnLoginAction')).click();
    await waitFor(async () => (await toasts(session, 'error'))
      .some((t) => t.includes(texts.error_2fa_required)), { what: 'the empty-code toast' });
    await clearToasts(session);
    await session.findElement(By.id('login2FACode')).sendKeys('000000', Key.ENTER);
    await waitFor(async () => (await toasts(session, 'error')).length > 0,
      { what: 'the refusal', ...LONG });
    assert.equal(await visible(session, 'loginModal'), true);
    assert.equal(await visible(session, 'login2FAWrap'), true);

    await session.findElement(By.id('login2FACode')).clear();
    await session.findElement(By.id('login2FACode')).sendKeys('424242', Key.ENTER);
    await waitFor(async () => !(await visible(session, 'loginModal')),
      { what: 'the dialog to close', ...LONG });
    // The header follows once the session has been read back, just after the dialog closes.
    await waitFor(async () => (await text(session, 'header-account-label')) === 'bruno',
      { what: 'the header to name bruno' });
    assert.equal(await text(session, 't-btn-enter'), texts.btn_enter);

    await session.findElement(By.id('accTrigger')).click();
    await waitFor(() => visible(session, 'view-logged-in'), { what: 'the signed-in view' });
    assert.match(await js(session, `document.getElementById('mainAccountContainer').textContent`),
      /bruno/);
    await session.findElement(By.id('btnLogout')).click();
    await waitFor(async () => !(await visible(session, 'view-logged-in'))
      && (await text(session, 'header-account-label')) !== 'bruno',
      { what: 'the sign-out' });
  });

  test('account cards, automatic login, kill one and kill all, sign-out', BOUND, async () => {
    await signIn(session, 'ana', 'senha-da-ana');
    await waitFor(async () => (await text(session, 'header-account-label')) === 'ana',
      { what: 'the sign-in', ...LONG });
    await openAccountMenu(session);
    await waitFor(() => visible(session, 'view-logged-in'),
      { what: 'the signed-in view', ...LONG });
    await waitFor(async () => (await js(session,
      `document.querySelectorAll('#accMenu .acc-card').length`)) === 2,
    { what: 'the two account cards', ...LONG });
    const main = await js(session,
      `document.querySelector('#mainAccountContainer .acc-card').dataset.account`);
    assert.equal(main, 'ana');
    const slots = await js(session,
      `Array.from(document.querySelectorAll('#mainAccountContainer .char-slot'))
        .map((s) => s.dataset.character)`);
    assert.deepEqual(slots, ['Aninha', 'Tanque']);
    await shot(session, 'page-account-menu');

    // Automatic login of a character starts the fake client; its card shows it.
    await click(session, '#mainAccountContainer .char-slot[data-character="Aninha"]');
    await openAccountMenu(session);
    await waitFor(() => js(session,
      `Boolean(document.querySelector('#mainAccountContainer .acc-card.online'))`),
    { what: 'the card online', ...LONG });
    assert.equal(await js(session,
      `document.querySelector('#mainAccountContainer .char-slot.active').dataset.character`),
    'Aninha');
    assert.equal(await js(session, 'document.querySelector('
      + `'#mainAccountContainer .char-slot[data-character="Tanque"]').disabled`), true);
    await shot(session, 'page-account-online');

    await click(session, '#mainAccountContainer [data-action="kill"]');
    await openAccountMenu(session);
    await waitFor(
      () => js(session, `!document.querySelector('#mainAccountContainer .acc-card.online')`),
      { what: 'the card offline', ...LONG });

    // Two clients, then kill all.
    for (const [account, character] of [['ana', 'Aninha'], ['ana_alt', 'Sombra']]) {
      await openAccountMenu(session);
      await click(session,
        `.acc-card[data-account="${account}"] .char-slot[data-character="${character}"]`);
      await openAccountMenu(session);
      await waitFor(() => js(session,
        `Boolean(document.querySelector('.acc-card.online[data-account="${account}"]'))`),
      { what: `${account} online`, ...LONG });
    }
    assert.equal(await visible(session, 'accSessionsBar'), true);
    await click(session, '#btnKillAllSessions');
    await openAccountMenu(session);
    await waitFor(() => js(session, `document.querySelectorAll('.acc-card.online').length === 0`),
      { what: 'every client ended', ...LONG });

    await session.findElement(By.id('btnLogout')).click();
    await waitFor(async () => (await text(session, 'header-account-label')) !== 'ana',
      { what: 'the sign-out' });
  });

  test('a sign-in answered with an HTML page shows a message, never a blank page', BOUND,
      async () => {
    await l.panel.control('login-html on');
    await clearToasts(session);
    await signIn(session, 'ana', 'senha-da-ana');
    await waitFor(async () => (await toasts(session, 'error')).length > 0,
      { what: 'the error toast', ...LONG });
    assert.equal(await visible(session, 'loginModal'), true);
    assert.equal(await visible(session, 'app-shell'), true);
    await l.panel.control('login-html off');
    await session.findElement(By.css('#loginModal [data-close]')).click();
  });

  test('keyboard: Tab reaches the controls with a visible focus ring, Escape closes the dialog',
      BOUND, async () => {
    await js(session, `(document.activeElement && document.activeElement.blur(), true)`);
    const reached = new Set();
    for (let i = 0; i < 30; i++) {
      await session.actions().sendKeys(Key.TAB).perform();
      const info = await js(session, `(() => { const e = document.activeElement;
        return e ? { id: e.id, outline: getComputedStyle(e).outlineStyle } : null; })()`);
      if (info && info.id) {
        reached.add(info.id);
        assert.notEqual(info.outline, 'none', `focus on ${info.id} shows no outline`);
      }
    }
    // In the browser's window its own frame minimises and closes: the page
    // hides its buttons for those.
    const windowButtons = browserShell ? [] : ['headerMinBtn', 'headerCloseBtn'];
    for (const id of ['serverTrigger', 'langTrigger', 'accTrigger', ...windowButtons,
      'tool-verify']) {
      assert.ok(reached.has(id),
        `${id} is not reachable with Tab (reached ${[...reached].join(', ')})`);
    }
    // A menu opens from the keyboard and takes the focus; the arrows move in it.
    const focused = () => js(session, `(() => {
      const e = document.activeElement;
      return { id: e.id, lang: e.dataset.lang ?? '', inMenu: Boolean(e.closest('#langMenu')) };
    })()`);
    await js(session, `(document.getElementById('langTrigger').focus(), true)`);
    await session.actions().sendKeys(Key.ENTER).perform();
    await waitFor(() => visible(session, 'langMenu'), { what: 'the language menu' });
    const first = await focused();
    assert.equal(first.inMenu, true, JSON.stringify(first));
    await session.actions().sendKeys(Key.ARROW_DOWN).perform();
    const second = await focused();
    assert.equal(second.inMenu, true);
    assert.notDeepEqual(second, first);
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'langMenu')), { what: 'Escape' });
    assert.equal((await focused()).id, 'langTrigger');

    await openAccountMenu(session);
    await session.findElement(By.id('btnOpenLogin')).click();
    await waitFor(() => visible(session, 'loginModal'), { what: 'the sign-in dialog' });
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'loginModal')),
      { what: 'Escape to close the dialog' });
  });

  test('every control has a name a screen reader can say', BOUND, async () => {
    const unnamed = await js(session, `(() => {
      const text = (e) => (e ? e.textContent.replace(/\\s+/g, ' ').trim() : '');
      const nameOf = (e) => {
        const label = e.getAttribute('aria-label');
        if (label && label.trim()) return label.trim();
        const by = e.getAttribute('aria-labelledby');
        if (by) {
          return by.split(/\\s+/).map((id) => text(document.getElementById(id))).join(' ').trim();
        }
        if (e.labels && e.labels.length > 0) {
          return Array.from(e.labels).map(text).join(' ').trim();
        }
        const alts = Array.from(e.querySelectorAll('img[alt]')).map((i) => i.alt);
        const own = text(e) || alts.join(' ').trim();
        return own || (e.getAttribute('title') || '').trim();
      };
      const controls = document.querySelectorAll('button, a[href], input:not([type=hidden]), '
        + 'select, textarea, [role=button], [role=option], [role=menuitem], [role=progressbar], '
        + '[role=dialog]');
      return Array.from(controls).filter((e) => nameOf(e) === '')
        .map((e) => e.id || e.className || e.tagName);
    })()`);
    assert.deepEqual(unnamed, []);
  });
});
