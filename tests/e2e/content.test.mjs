// The news region, the bonus pop-up and the anti-cheat dialog in the real
// window, against the reference panel: seven news items served before the
// launcher starts, the carousel's rotation, pause and selection, images that
// fail, the tabs, plain-text panel texts, links opened in the system browser
// (a handler of our own that writes the address down), the layout in the
// longer languages, and the bonus pop-up across starts of one installation.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  startDriver, openSession, waitFor, startPanel, makePanelInstall, pageCall, withTimeout,
  js, visible, settle, painted, shot as settledShot,
  pageErrors,
} from './lib.mjs';
import { CUTS, cutText } from '../../frontend/src/lib/content.js';

const LONG = { timeout: 30000 };
const BOUND = { timeout: 120000 };

const HOSTILE = '<img src=x onerror="window.__injected=1"><b>negrito</b> & '
  + '<script>window.__injected=2</script>';
const NEWS = [
  { title: 'A Cidadela de Duskmere abre seus portões para os aventureiros mais corajosos do '
    + 'reino inteiro', date: '14/12/2026',
    img: 'uploads/news/cidadela.jpg',
    desc: 'Nova masmorra para níveis 100+, recompensas de temporada e ajustes de equilíbrio para '
      + 'Magos e Arqueiros.',
    link: 'https://corvane.invalid/noticias/cidadela', kind: 'updates' },
  { title: 'Festival das Lanternas', date: '10/12/2026',
    img: 'https://cdn.corvane.invalid/img/lanternas.png?v=2',
    desc: 'Bônus de experiência de 50% todo fim de semana.', link: 'noticias/lanternas',
    kind: 'news' },
  { title: HOSTILE, date: '', img: '', desc: HOSTILE, link: '', kind: '' },
  { title: 'Guia: primeiros passos', date: '28/11/2026', img: '/uploads/guia.png', desc: '',
    link: 'javascript:alert(1)', kind: 'news' },
  { title: 'Manutenção programada', date: '02/12/2026', img: 'http://127.0.0.1:9/x.png',
    desc: 'Servidores fora do ar das 04h às 06h.', link: '', kind: 'news' },
  { title: 'Sexto item', date: '01/11/2026', img: '', desc: 'Não aparece: só cinco por aba.',
    link: '', kind: 'news' },
  { title: 'Sétimo item', date: '01/10/2026', img: '', desc: 'Também não aparece.', link: '',
    kind: 'news' },
];
const UPDATES = [
  { title: 'Patch 1532', date: '12/12/2026', img: 'uploads/patch.png',
    desc: 'Correções de equilíbrio.', kind: 'updates' },
  { title: 'Notas da versão', date: '05/12/2026', img: '', desc: 'Resumo das mudanças.',
    kind: 'news' },
];
const SEVEN = { news: NEWS, updates: UPDATES };
const ONE = { news: [NEWS[1]], updates: [] };
const TWO = { news: [NEWS[1], NEWS[4]], updates: [] };
const BONUSES = {
  active: true, total_percent: 20, total_label: '20%',
  items: [{ id: 7, title: 'Bônus de dezembro', percent: 15, percent_label: '15%',
    ends_at: '2026-12-31', days_remaining: 16 }],
};
const NEXT_BONUSES = {
  active: true, total_percent: 35, total_label: '',
  items: [{ id: 8, title: 'Semana do ouro', percent: 35, percent_label: '',
    ends_at: '2027-01-07', days_remaining: 7 }],
};
const ESCAPE_BONUSES = {
  active: true, total_percent: 15, total_label: '',
  items: [{ id: 9, title: 'Fim de semana de prata', percent: 15, percent_label: '',
    ends_at: '2027-01-10', days_remaining: 10 }],
};


// The region changes just before its pictures: let the change start its
// animations before waiting for them to end.
async function shot(session, name) {
  await painted(session);
  return settledShot(session, name);
}

// A system browser of our own: GIO's default handler for http(s) addresses is
// a script that writes each address it is given to a file.
function captureBrowser(dir) {
  const opened = join(dir, 'opened.txt');
  const script = join(dir, 'capture-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const apps = join(dir, 'data', 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, 'corvane-capture.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Capture', `Exec=${script} %u`, 'NoDisplay=true',
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', ''].join('\n'));
  mkdirSync(join(dir, 'config'), { recursive: true });
  writeFileSync(join(dir, 'config', 'mimeapps.list'), ['[Default Applications]',
    'x-scheme-handler/http=corvane-capture.desktop',
    'x-scheme-handler/https=corvane-capture.desktop', ''].join('\n'));
  return {
    env: { XDG_DATA_HOME: join(dir, 'data'), XDG_CONFIG_HOME: join(dir, 'config') },
    opened: () => (existsSync(opened)
      ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// One installation on its own panel; the launcher can be started in it more
// than once (what it remembers stays in the installation's folder).
async function startInstall() {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-content-'));
  const panel = await startPanel(dir);
  await panel.control(`fixture-part content ${JSON.stringify(SEVEN)}`);
  await panel.control(`fixture-part bonuses ${JSON.stringify(BONUSES)}`);
  const browser = captureBrowser(dir);
  const install = makePanelInstall(panel);
  install.env = { ...install.env, ...browser.env };
  const driver = await startDriver({ env: install.env, cwd: install.game });
  let session = null;
  const quit = async () => {
    if (session) await withTimeout(session.quit(), 10000, 'the session to end').catch(() => {});
    session = null;
  };
  return {
    panel, browser,
    session: () => session,
    start: async () => {
      await quit();
      session = await openSession(driver.url, install.binary);
      await waitFor(() => js(session, 'window.__bootstrapCompleteDone === true'),
        { what: 'the boot', ...LONG });
      return session;
    },
    stop: async () => {
      await quit();
      driver.stop();
      panel.stop();
      install.remove();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const texts = async (session) =>
  (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
const current = (session) => js(session,
  `Number(document.getElementById('sliderContainer').dataset.current)`);

// The carousel and the list as the player sees them.
const region = (session) => js(session, `(() => {
  const slides = Array.from(document.querySelectorAll('#sliderContainer .slide'));
  const rows = Array.from(document.querySelectorAll('#newsList .news-card'));
  const strip = document.querySelector('#sliderContainer .slider-progress');
  const text = (root, css) => {
    const e = root.querySelector(css);
    return e ? e.textContent : null;
  };
  return {
    slides: slides.map((s) => ({
      active: s.classList.contains('active'),
      badge: text(s, '.kind-badge'), date: text(s, '.slide-date'), title: text(s, '.slide-title'),
      text: text(s, '.slide-text'), cta: text(s, '.slide-cta'),
    })),
    rows: rows.map((r) => ({
      current: r.classList.contains('current'), badge: text(r, '.kind-badge'),
      title: text(r, '.news-card-title'), text: text(r, '.news-card-text'),
      date: text(r, '.news-card-date'),
    })),
    dots: document.querySelectorAll('#sliderContainer .slider-dot').length,
    activeDot: Array.from(document.querySelectorAll('#sliderContainer .slider-dot'))
      .findIndex((d) => d.classList.contains('active')),
    strip: Boolean(strip) && !strip.hidden && strip.getClientRects().length > 0,
    stripState: strip ? (strip.firstChild.getAnimations()[0] || {}).playState || 'none' : 'none',
    rotation: document.getElementById('sliderContainer').dataset.rotation,
    empty: text(document, '#newsList .news-empty'),
  };
})()`);

// Where the layout fails in the region and the open dialogs: boxes outside
// their region, cards on each other, and one-line texts wider than their box.
const layoutProblems = (session) => js(session, `(() => {
  const problems = [];
  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5
    && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  const label = (e) => (e.id ? '#' + e.id : e.className)
    + ' "' + e.textContent.trim().slice(0, 30) + '"';
  const shown = (e) => !e.closest('[hidden]') && e.getClientRects().length > 0
    && getComputedStyle(e).visibility !== 'hidden';
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const check = (regionEl, css) => {
    if (!regionEl || !shown(regionEl)) return;
    const box = regionEl.getBoundingClientRect();
    if (!inside(box, view)) problems.push('outside the window: ' + label(regionEl));
    for (const e of regionEl.querySelectorAll(css)) {
      if (shown(e) && !inside(e.getBoundingClientRect(), box)) {
        problems.push('outside its region: ' + label(e));
      }
    }
  };
  check(document.querySelector('.content'), '*');
  check(document.querySelector('#sliderContainer .slide.active'), '.slide-body, .slide-body *');
  check(document.getElementById('newsList'), '.news-card, .news-card *, .news-empty');
  for (const card of document.querySelectorAll('.modal:not([hidden]) .modal-card')) {
    check(card, '*');
    if (card.scrollHeight > card.clientHeight + 1) {
      problems.push('the dialog scrolls: ' + label(card));
    }
  }
  const cards = Array.from(document.querySelectorAll('#newsList .news-card'))
    .map((c) => c.getBoundingClientRect());
  for (let i = 1; i < cards.length; i++) {
    if (cards[i].top < cards[i - 1].bottom - 0.5) {
      problems.push('cards ' + (i - 1) + ' and ' + i + ' overlap');
    }
  }
  const crest = document.getElementById('ktacCrestBtn').getBoundingClientRect();
  const meets = (a, b) => a.left < b.right && b.left < a.right
    && a.top < b.bottom && b.top < a.bottom;
  for (const e of document.querySelectorAll('.news-card, .news-tab, .slide-body')) {
    if (shown(e) && meets(crest, e.getBoundingClientRect())) {
      problems.push('the crest covers ' + label(e));
    }
  }
  // A card's lines keep their whole height, descenders (g, p, y, р, у, 字)
  // included: never squeezed under one line, nothing under a one-line text,
  // and the card holds its content.
  for (const e of document.querySelectorAll('.news-card-title, .news-card-text')) {
    if (!shown(e)) continue;
    if (e.clientHeight + 0.5 < parseFloat(getComputedStyle(e).lineHeight)) {
      problems.push('squeezed: ' + label(e) + ' ' + e.clientHeight + 'px');
    }
    if (getComputedStyle(e).whiteSpace === 'nowrap' && e.scrollHeight > e.clientHeight) {
      problems.push('descenders cut: ' + label(e) + ' ' + e.scrollHeight + ' > ' + e.clientHeight);
    }
  }
  for (const e of document.querySelectorAll('#newsList .news-card')) {
    if (shown(e) && e.scrollHeight > e.clientHeight + 0.5) problems.push('overflows: ' + label(e));
  }
  const oneLine = '.news-tab, .kind-badge, .slide-cta, .slide-date, .news-card-date, '
    + '.bonus-ribbon, .bonus-claim, .ktac-links a, .ktac-close, .ktac-beta';
  for (const e of document.querySelectorAll(oneLine)) {
    if (shown(e) && e.scrollWidth > e.clientWidth + 1) problems.push('cut: ' + label(e));
  }
  return problems;
})()`);

// Where the frame fails: the header's sides on each other, its items or the
// tools on each other, and labels of buttons and links wider than their box.
const frameProblems = (session) => js(session, `(() => {
  const problems = [];
  const shown = (e) => !e.closest('[hidden]') && e.getClientRects().length > 0
    && getComputedStyle(e).visibility !== 'hidden';
  const label = (e) => (e.id ? '#' + e.id : e.className)
    + ' "' + e.textContent.trim().slice(0, 30) + '"';
  const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5
    && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const apart = (css) => {
    const items = Array.from(document.querySelectorAll(css)).filter(shown);
    for (let i = 0; i < items.length; i++) {
      for (let k = i + 1; k < items.length; k++) {
        if (meets(items[i].getBoundingClientRect(), items[k].getBoundingClientRect())) {
          problems.push(label(items[i]) + ' meets ' + label(items[k]));
        }
      }
    }
  };
  apart('.header-left, .header-right');
  apart('#brandLogo, #headerNavLinks a, .header-right > *');
  apart('.tools .tool, #btn-main');
  for (const e of document.querySelectorAll(
    '[data-i18n], .btn, .tool, .hdr-btn, #btn-main, #headerNavLinks a')) {
    if (!shown(e) || getComputedStyle(e).display === 'inline') continue;
    const r = e.getBoundingClientRect();
    if (r.left < -0.5 || r.top < -0.5
      || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
      problems.push('outside the window: ' + label(e));
    }
    if (e.scrollWidth > e.clientWidth + 1) problems.push('cut: ' + label(e));
  }
  return problems;
})()`);

async function moveTo(session, css) {
  await session.actions({ async: true })
    .move({ origin: await session.findElement(By.css(css)), duration: 0 }).perform();
}

// Takes the pointer off the carousel and the list. WebDriver does not count
// a click's own move, and skips a move to where it believes the pointer is:
// two different places make sure that it moves.
async function moveAway(session) {
  await moveTo(session, '.status-area');
  await moveTo(session, '.footer');
}

// Chooses a language in the header's menu; resolves with its catalogue once
// the page has changed to it.
async function changeLanguage(session, code) {
  // The footer's name comes again from the back end with each change.
  await js(session, `(document.getElementById('display-app-name-footer').textContent = '', true)`);
  await session.findElement(By.id('langTrigger')).click();
  await waitFor(() => visible(session, 'langMenu'), { what: 'the language menu' });
  await session.findElement(By.css(`#langMenu [data-lang="${code}"]`)).click();
  // The menu closes when the change, with its status check, is over.
  await waitFor(async () => !(await visible(session, 'langMenu')),
    { what: `the change to ${code}`, timeout: 60000 });
  assert.equal((await pageCall(session, 'window.backend.App.GetCurrentLang()')).value, code);
  const [language, region] = code.split('-');
  assert.equal(await js(session, 'document.documentElement.lang'),
    `${language}-${region.toUpperCase()}`);
  assert.equal(await js(session, `document.getElementById('display-app-name-footer').textContent`),
    'Corvane World');
  const catalogue = await texts(session);
  await waitFor(async () => (await js(session,
    `document.querySelector('.news-tab[data-tab="news"]').textContent`)) === catalogue.tab_news,
  { what: `the page in ${code}`, ...LONG });
  return catalogue;
}

describe('the news region, the bonus pop-up and the anti-cheat dialog', { timeout: 600000 }, () => {
  let inst;
  let session;
  let t;
  before(async () => {
    inst = await startInstall();
    session = await inst.start();
    t = await texts(session);
  });
  after(async () => {
    if (session) assert.deepEqual(await pageErrors(session), []);
    await inst.stop();
  });

  test('the bonus pop-up: the campaign as text, closed with its control, '
      + 'remembered by the back end', BOUND, async () => {
    await waitFor(() => visible(session, 'bonusModal'), { what: 'the bonus pop-up', ...LONG });
    assert.equal(await js(session, `document.getElementById('app-shell').hasAttribute('inert')`),
      true);
    assert.equal(await js(session, 'document.activeElement.id'), 'bonusCloseBtn');
    const shown = await js(session, `(() => { const e = (id) => document.getElementById(id);
      return { ribbon: e('bonusRibbon').textContent, title: e('bonusTitle').textContent,
        badge: e('bonusBadge').textContent, desc: e('bonusDesc').textContent,
        strong: Array.from(e('bonusDesc').children).map((c) => [c.tagName, c.textContent]),
        claim: e('bonusClaimBtn').textContent.trim() }; })()`);
    assert.deepEqual(shown, {
      ribbon: t.bonus_ribbon, title: 'Bônus de dezembro', badge: '20%',
      desc: `${t.bonus_desc_prefix} 20% ${t.bonus_desc_suffix}`, strong: [['STRONG', '20%']],
      claim: t.btn_enjoy,
    });
    assert.equal((await pageCall(session, 'window.backend.App.ShouldShowBonusPopup()')).value,
      true);
    // Nothing moves behind a dialog.
    assert.equal((await region(session)).rotation, 'paused');
    await shot(session, 'bonus-popup');

    await session.findElement(By.id('bonusCloseBtn')).click();
    await waitFor(async () => !(await visible(session, 'bonusModal')),
      { what: 'the pop-up to close' });
    assert.equal(await js(session, `document.getElementById('app-shell').hasAttribute('inert')`),
      false);
    await waitFor(async () =>
      (await pageCall(session, 'window.backend.App.ShouldShowBonusPopup()')).value === false,
    { what: 'the campaign marked as seen' });
    assert.deepEqual(await pageErrors(session), []);
  });

  test('seven items: five slides and cards, panel texts as plain text, '
      + 'badges, hints and calls to action', BOUND, async () => {
    const r = await region(session);
    assert.equal(r.slides.length, 5);
    assert.equal(r.dots, 5);
    assert.deepEqual(r.rows.map((row) => row.title),
      NEWS.slice(0, 5).map((i) => cutText(i.title, CUTS.listTitle)));
    assert.deepEqual(r.slides.map((s) => s.title),
      NEWS.slice(0, 5).map((i) => cutText(i.title, CUTS.carouselTitle)));
    assert.ok(r.slides[0].title.endsWith('…') && NEWS[0].title.length > CUTS.carouselTitle);
    // Badges on the news tab: updates and news; none for an item without kind.
    // A badge names one item: the singular, not the tab's plural.
    assert.deepEqual(r.slides.map((s) => s.badge),
      [t.badge_update, t.badge_news, null, t.badge_news, t.badge_news]);
    assert.deepEqual(r.rows.map((row) => row.badge),
      [t.badge_update, t.badge_news, null, t.badge_news, t.badge_news]);
    assert.deepEqual([t.badge_news, t.badge_update], ['NOTÍCIA', 'ATUALIZAÇÃO']);
    // A date when there is one; the hint for an item without text; a call to
    // action only for an item whose link is an address we open.
    assert.deepEqual(r.slides.map((s) => s.date),
      ['14/12/2026', '10/12/2026', null, '28/11/2026', '02/12/2026']);
    assert.equal(r.slides[3].text, 'Clique para ler mais');
    assert.deepEqual(r.slides.map((s) => s.cta), ['Ler mais', 'Ler mais', null, null, null]);
    // The panel's markup is text: shown as written, never run or parsed.
    assert.equal(r.slides[2].title, cutText(HOSTILE, CUTS.carouselTitle));
    assert.equal(r.rows[2].text, cutText(HOSTILE, CUTS.listText));
    assert.equal(await js(session, 'document.querySelectorAll('
      + `'#sliderContainer b, #sliderContainer script, #newsList img, #newsList b').length`), 0);
    assert.equal(await js(session, 'window.__injected === undefined'), true);
  });

  test('images that fail to load, or have no address, show the placeholder art', BOUND,
      async () => {
    const images = () => js(session,
      `Array.from(document.querySelectorAll('#sliderContainer .slide-img')).map((i) =>
      ({ src: i.currentSrc || i.src, complete: i.complete, width: i.naturalWidth }))`);
    // Every image of the fixture points at the panel (which serves none) or at
    // nothing: each ends as the placeholder, loaded.
    await waitFor(async () => (await images())
      .every((i) => i.complete && i.src.endsWith('img/placeholder-news.png')),
    { what: 'the placeholders', ...LONG });
    assert.ok((await images()).every((i) => i.width === 1600), JSON.stringify(await images()));
  });

  test('rotation every six seconds with a filling strip; the pointer over the carousel pauses both',
      BOUND, async () => {
    await moveAway(session);
    let r = await region(session);
    assert.equal(r.strip, true);
    assert.equal(r.rotation, 'on');
    assert.equal(r.stripState, 'running');
    const first = await current(session);
    await waitFor(async () => (await current(session)) !== first,
      { what: 'the carousel to move on', timeout: 20000, interval: 200 });
    const now = await current(session);
    assert.equal(now, (first + 1) % 5);
    r = await region(session);
    assert.deepEqual(
      [r.slides.findIndex((s) => s.active), r.rows.findIndex((row) => row.current), r.activeDot],
      [now, now, now]);

    await moveTo(session, '#sliderContainer');
    await waitFor(async () => (await region(session)).rotation === 'paused', { what: 'the pause' });
    assert.equal((await region(session)).stripState, 'paused');
    await moveAway(session);
    await waitFor(async () => (await region(session)).rotation === 'on',
      { what: 'the carousel to go on' });
    assert.equal((await region(session)).stripState, 'running');
    const after = await current(session);
    await waitFor(async () => (await current(session)) !== after,
      { what: 'the carousel to move on again', timeout: 20000, interval: 200 });
  });

  test('a card pointed at, or pressed, becomes the current item', BOUND, async () => {
    await moveAway(session);
    const target = ((await current(session)) + 2) % 5;
    await moveTo(session, `#newsList .news-card[data-index="${target}"]`);
    await waitFor(async () => (await current(session)) === target,
      { what: 'the pointed card to be current' });
    let r = await region(session);
    assert.equal(r.rows[target].current, true);
    assert.equal(r.slides[target].active, true);

    // The keyboard: a card is a button.
    await moveAway(session);
    const pressed = (target + 2) % 5;
    await session.findElement(By.css(`#newsList .news-card[data-index="${pressed}"]`))
      .sendKeys(Key.ENTER);
    await waitFor(async () => (await current(session)) === pressed,
      { what: 'the pressed card to be current' });
    r = await region(session);
    assert.equal(r.slides[pressed].active, true);
  });

  test('a slide change fades the old text out before the new one shows', BOUND, async () => {
    await moveAway(session);
    await settle(session);
    // The change and its animations in one script: each animation of the
    // slides is held and read at the same moments of the change.
    const change = await js(session, `(() => {
      const slides = Array.from(document.querySelectorAll('#sliderContainer .slide'));
      const from = Number(document.getElementById('sliderContainer').dataset.current);
      const to = (from + 1) % slides.length;
      document.querySelector('#newsList .news-card[data-index="' + to + '"]').click();
      const animations = slides.flatMap((s) => s.getAnimations({ subtree: true }));
      animations.forEach((a) => a.pause());
      const opacity = (e) => Number(getComputedStyle(e).opacity);
      const textShown = (s) => {
        if (getComputedStyle(s).visibility === 'hidden') return 0;
        const body = s.querySelector('.slide-body');
        const parts = Array.from(body.children, opacity);
        return opacity(s) * opacity(body) * Math.max(0, ...parts);
      };
      const seen = [];
      for (const ms of [0, 60, 120, 180, 240, 300, 400, 500, 600, 700, 800, 1000]) {
        animations.forEach((a) => { a.currentTime = ms; });
        seen.push({ ms, texts: slides.map((s, i) => [i, textShown(s)]).filter(([, o]) => o > 0.02)
          .map(([i]) => i) });
      }
      animations.forEach((a) => a.finish());
      return { from, to, animated: animations.length, seen };
    })()`);
    assert.ok(change.animated > 0, 'the change animates nothing');
    assert.deepEqual(change.seen[0].texts, [change.from], JSON.stringify(change));
    for (const moment of change.seen) {
      assert.ok(moment.texts.length <= 1, `two texts at once: ${JSON.stringify(change)}`);
    }
    assert.deepEqual(change.seen.at(-1).texts, [change.to], JSON.stringify(change));
  });

  test('the tabs: updates with their own badges, back to news from the first item', BOUND,
      async () => {
    await session.findElement(By.css('.news-tab[data-tab="updates"]')).click();
    await waitFor(async () => (await region(session)).rows.length === UPDATES.length,
      { what: 'the updates' });
    let r = await region(session);
    assert.deepEqual(r.rows.map((row) => [row.title, row.badge]),
      [['Patch 1532', t.badge_update], ['Notas da versão', null]]);
    assert.equal(await current(session), 0);
    assert.equal(await js(session,
      `document.querySelector('.news-tab[data-tab="updates"]').getAttribute('aria-selected')`),
    'true');

    await session.findElement(By.css('.news-tab[data-tab="news"]')).click();
    await waitFor(async () => (await region(session)).rows.length === 5,
      { what: 'the news again' });
    r = await region(session);
    assert.equal(r.rows[0].current, true);
    assert.equal(r.slides[0].active, true);
  });

  test('links: the call to action and the image open the item in the system browser', BOUND,
      async () => {
    await moveAway(session);
    await session.findElement(By.css('#newsList .news-card[data-index="1"]')).sendKeys(Key.ENTER);
    await waitFor(async () => (await current(session)) === 1, { what: 'the second item' });
    await settle(session);
    await session.findElement(By.css('#sliderContainer .slide.active .slide-cta')).click();
    // The relative link goes behind the panel's address.
    await waitFor(() => inst.browser.opened().includes(`${inst.panel.url}/noticias/lanternas`),
      { what: 'the link opened', ...LONG });

    await session.findElement(By.css('#newsList .news-card[data-index="0"]')).sendKeys(Key.ENTER);
    await waitFor(async () => (await current(session)) === 0, { what: 'the first item' });
    await settle(session);
    await session.findElement(By.css('#sliderContainer .slide.active .slide-img')).click();
    await waitFor(() => inst.browser.opened().includes('https://corvane.invalid/noticias/cidadela'),
      { what: 'the image link opened', ...LONG });
    assert.equal(inst.browser.opened().some((u) => /^javascript:/i.test(u)), false);

    // The screenshot shows the strip part of the way.
    await moveAway(session);
    await waitFor(() => js(session, `(document.querySelector('.slider-progress-bar')
      .getAnimations()[0]?.currentTime || 0) % 6000 > 2400`),
    { what: 'the strip to fill', timeout: 20000 });
    await shot(session, 'main-news');
    assert.deepEqual(await layoutProblems(session), []);
  });

  test('the anti-cheat dialog opens from the crest and closes with its button or Escape', BOUND,
      async () => {
    assert.equal(await js(session, `document.getElementById('ktacCrestBtn').dataset.tip`),
      t.ktac_crest_tooltip);
    await session.findElement(By.id('ktacCrestBtn')).click();
    await waitFor(() => visible(session, 'ktacModal'), { what: 'the dialog' });
    const shown = await js(session, `Array.from(document.querySelectorAll('#ktacModal [data-i18n]'))
      .map((e) => [e.dataset.i18n, e.textContent])`);
    assert.deepEqual(shown,
      ['ktac_modal_beta', 'ktac_modal_title', 'ktac_modal_subtitle', 'ktac_modal_p1',
        'ktac_modal_p2',
      'ktac_modal_p3', 'ktac_modal_topics', 'ktac_modal_brand',
      'ktac_modal_close'].map((k) => [k, t[k]]));
    assert.deepEqual(await layoutProblems(session), []);
    await shot(session, 'ktac-dialog');

    await session.findElement(By.id('ktacTopicsLink')).click();
    await waitFor(() => inst.browser.opened().includes('https://discord.invalid/corvane'),
      { what: 'the Discord link', ...LONG });
    await session.findElement(By.id('ktacCloseBtn')).click();
    await waitFor(async () => !(await visible(session, 'ktacModal')),
      { what: 'the button to close it' });
    assert.equal(await js(session, `document.activeElement.id`), 'ktacCrestBtn');

    await session.findElement(By.id('ktacCrestBtn')).click();
    await waitFor(() => visible(session, 'ktacModal'), { what: 'the dialog again' });
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'ktacModal')),
      { what: 'Escape to close it' });
  });

  test('one item: no rotation and no strip; an empty tab shows the note (in Filipino)', BOUND,
      async () => {
    await inst.panel.control(`fixture-part content ${JSON.stringify(ONE)}`);
    const fil = await changeLanguage(session, 'fil-ph');
    await waitFor(async () => (await region(session)).slides.length === 1,
      { what: 'the one item', ...LONG });
    const r = await region(session);
    assert.deepEqual([r.strip, r.rotation, r.rows.length, r.rows[0].current],
      [false, 'off', 1, true]);
    assert.equal(
      await js(session, `document.querySelector('#sliderContainer .slider-dots').hidden`), true);
    assert.deepEqual(await layoutProblems(session), []);

    await session.findElement(By.css('.news-tab[data-tab="updates"]')).click();
    await waitFor(async () => (await region(session)).empty !== null, { what: 'the empty note' });
    assert.equal((await region(session)).empty, fil.notify_content_empty);
    assert.equal(await js(session, `document.getElementById('sliderContainer').childElementCount`),
      0);
    await shot(session, 'main-news-empty-fil');
    await session.findElement(By.css('.news-tab[data-tab="news"]')).click();
    await waitFor(async () => (await region(session)).slides.length === 1,
      { what: 'the news tab' });
  });

  test('two items fill the news column, their pictures behind the text (in Indonesian)', BOUND,
      async () => {
    await inst.panel.control(`fixture-part content ${JSON.stringify(TWO)}`);
    await changeLanguage(session, 'id-id');
    await waitFor(async () => (await region(session)).rows.length === 2,
      { what: 'the two items', ...LONG });
    await waitFor(() => js(session, `Array.from(
      document.querySelectorAll('#newsList .news-card-art'),
      (i) => i.classList.contains('is-loaded')).join() === 'true,true'`),
    { what: 'the cards\' pictures', ...LONG });
    await moveAway(session);
    await settle(session);
    const column = await js(session, `(() => {
      const list = document.getElementById('newsList').getBoundingClientRect();
      const cards = Array.from(document.querySelectorAll('#newsList .news-card'), (c) => {
        const r = c.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: r.height };
      });
      const slider = document.getElementById('sliderContainer').getBoundingClientRect();
      return { top: list.top, bottom: list.bottom, sliderBottom: slider.bottom, cards };
    })()`);
    const [first, second] = column.cards;
    // No empty space under the cards: they share the column down to the
    // carousel's bottom edge, in two equal halves.
    assert.ok(Math.abs(first.top - column.top) <= 1, JSON.stringify(column));
    assert.ok(Math.abs(second.bottom - column.bottom) <= 1, JSON.stringify(column));
    assert.ok(Math.abs(column.bottom - column.sliderBottom) <= 1, JSON.stringify(column));
    assert.ok(Math.abs(first.height - second.height) <= 1, JSON.stringify(column));
    assert.deepEqual(await layoutProblems(session), []);
    await shot(session, 'main-news-two-id-id');
  });

  test('each of the seven languages: every keyed text from its catalogue, '
      + 'Chinese in its own font, nothing cut', { timeout: 300000 }, async () => {
    await inst.panel.control(`fixture-part content ${JSON.stringify(SEVEN)}`);
    for (const lang of ['en-us', 'es-es', 'ru-ru', 'zh-cn', 'id-id', 'fil-ph', 'pt-br']) {
      const catalogue = await changeLanguage(session, lang);
      // The catalogue's text (its emphasis reduced to text) of every keyed element.
      const wrong = await session.executeScript(`const cat = arguments[0];
        const plain = (s) => s.replace(/\\s+/g, ' ').trim();
        const of = (markup) =>
          plain(new DOMParser().parseFromString(markup, 'text/html').body.textContent);
        return Array.from(document.querySelectorAll('[data-i18n]'))
          .filter((e) => of(cat[e.dataset.i18n] || '') !== plain(e.textContent))
          .map((e) => e.dataset.i18n + ': ' + plain(e.textContent));`, catalogue);
      assert.deepEqual(wrong, [], lang);
      await moveAway(session);
      await settle(session);
      assert.deepEqual([...await layoutProblems(session), ...await frameProblems(session)], [],
        lang);
      // The footer names the brand once: the panel's name, then the rights
      // (which name no one).
      const footer = await js(session, `document.querySelector('.footer > span').textContent
        .replace(/\\s+/g, ' ').trim()`);
      assert.deepEqual(footer.split('Corvane World'), ['© ', ` · ${catalogue.footer_rights}`],
        lang);
      if (lang === 'zh-cn') {
        await waitFor(() => js(session, `Array.from(document.fonts).some((f) =>
          f.family.replace(/"/g, '') === 'Noto Sans SC' && f.status === 'loaded')`),
        { what: 'the Chinese font', ...LONG });
      }
      await shot(session, `main-${lang}`);
    }
  });

  // Titles in the language's own script, for the glyphs of its font: Cyrillic
  // descenders (р, у, д, щ) and Chinese characters at their full height.
  const OWN_TITLES = {
    'zh-cn': ['新手指南：第一步', '维护计划：服务器暂停'],
    'ru-ru': ['Руководство: первые шаги', 'Плановые работы на серверах'],
  };
  for (const lang of ['zh-cn', 'ru-ru']) {
    test(`nothing is cut or overlaps in ${lang}: the region and the anti-cheat dialog`, BOUND,
        async () => {
      const own = NEWS.map((item, i) => (i === 3 || i === 4
        ? { ...item, title: OWN_TITLES[lang][i - 3] } : item));
      await inst.panel.control(`fixture-part content ${JSON.stringify({ ...SEVEN, news: own })}`);
      const catalogue = await changeLanguage(session, lang);
      await waitFor(async () => (await region(session)).rows.map((r) => r.title).slice(3)
        .join() === OWN_TITLES[lang].join(), { what: 'the seven items', ...LONG });
      assert.equal((await region(session)).slides[0].badge, catalogue.badge_update);
      await moveAway(session);
      await settle(session);
      assert.deepEqual(await layoutProblems(session), []);
      await shot(session, `main-news-${lang}`);

      await session.findElement(By.id('ktacCrestBtn')).click();
      await waitFor(() => visible(session, 'ktacModal'), { what: 'the dialog' });
      await settle(session);
      assert.equal(await js(session, `document.getElementById('ktacTitle').textContent`),
        catalogue.ktac_modal_title);
      assert.deepEqual(await layoutProblems(session), []);
      await shot(session, `ktac-dialog-${lang}`);
      await session.actions().sendKeys(Key.ESCAPE).perform();
      await waitFor(async () => !(await visible(session, 'ktacModal')),
        { what: 'Escape to close it' });
    });
  }

  test('a later start does not show the campaign seen; '
      + 'a new campaign shows, and claiming it opens the donation page', BOUND, async () => {
    session = await inst.start();
    // The pop-up decides once the boot is done: wait for its decision.
    await waitFor(() => js(session, `document.getElementById('bonusModal').dataset.decision || ''`),
      { what: 'the decision', ...LONG });
    assert.equal(await js(session, `document.getElementById('bonusModal').dataset.decision`),
      'skipped');
    assert.equal(await visible(session, 'bonusModal'), false);
    assert.deepEqual(await pageErrors(session), []);

    await inst.panel.control(`fixture-part bonuses ${JSON.stringify(NEXT_BONUSES)}`);
    session = await inst.start();
    await waitFor(() => visible(session, 'bonusModal'), { what: 'the new campaign', ...LONG });
    const last = await texts(session); // the language chosen last stays
    assert.equal(await js(session, `document.getElementById('bonusBadge').textContent`), '+35%');
    assert.equal(await js(session, `document.getElementById('bonusTitle').textContent`),
      'Semana do ouro');
    assert.equal(await js(session, `document.getElementById('bonusRibbon').textContent`),
      last.bonus_ribbon);
    await settle(session);
    assert.deepEqual(await layoutProblems(session), []);
    await shot(session, 'bonus-popup-ru-ru');
    await session.findElement(By.id('bonusClaimBtn')).click();
    await waitFor(async () => !(await visible(session, 'bonusModal')),
      { what: 'the pop-up to close' });
    await waitFor(() => inst.browser.opened().includes('https://corvane.invalid/donate'),
      { what: 'the donation page', ...LONG });
    await waitFor(async () =>
      (await pageCall(session, 'window.backend.App.ShouldShowBonusPopup()')).value === false,
    { what: 'the new campaign marked as seen' });
  });

  test('Escape closes the pop-up as its close control does: the campaign is seen', BOUND,
      async () => {
    await inst.panel.control(`fixture-part bonuses ${JSON.stringify(ESCAPE_BONUSES)}`);
    session = await inst.start();
    await waitFor(() => visible(session, 'bonusModal'), { what: 'the campaign', ...LONG });
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'bonusModal')),
      { what: 'Escape to close the pop-up' });
    await waitFor(async () =>
      (await pageCall(session, 'window.backend.App.ShouldShowBonusPopup()')).value === false,
    { what: 'the campaign marked as seen' });
  });
});
