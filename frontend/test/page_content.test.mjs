// The news carousel: reading the content, cuts, images, links, badges, rotation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lookupText } from '../src/lib/texts.js';
import {
  CUTS, PLACEHOLDER_IMAGE, baseAddress, currentIndex, cutText, kindBadgeKey, listLayout, nextIndex,
  parseContent, resolveImageURL, resolveLinkURL, rotates, visibleItems,
} from '../src/lib/content.js';

test('a longer text is cut, trimmed and ends with "…"', () => {
  const cases = [
    ['curto', 10, 'curto'],
    ['exatamente', 10, 'exatamente'],
    ['palavra e mais', 8, 'palavra…'],
    ['ação ação ação', 5, 'ação…'],
    ['😀😀😀', 2, '😀😀…'],
    [null, 10, ''],
    [42, 10, ''],
  ];
  for (const [text, max, want] of cases) assert.equal(cutText(text, max), want, String(text));
  assert.equal(cutText('x'.repeat(200), CUTS.carouselText), `${'x'.repeat(130)}…`);
  assert.deepEqual(CUTS, { carouselTitle: 72, carouselText: 130, listTitle: 56, listText: 68 });
});

test('images: http(s) kept, local ones moved to the panel, relative ones behind it, other schemes refused', () => {
  const panel = 'https://painel.example/';
  const cases = [
    ['', panel, PLACEHOLDER_IMAGE],
    [null, panel, PLACEHOLDER_IMAGE],
    ['https://cdn.example/a.png', panel, 'https://cdn.example/a.png'],
    ['HTTP://cdn.example/a.png', '', 'http://cdn.example/a.png'],
    ['http://localhost:8080/up/a.png?v=2', panel, 'https://painel.example/up/a.png?v=2'],
    ['http://127.0.0.1/a.png', '', 'http://127.0.0.1/a.png'],
    ['http://[::1]:81/b.png', 'http://p.example', 'http://p.example/b.png'],
    ['uploads/a.png', panel, 'https://painel.example/uploads/a.png'],
    ['/uploads/a.png', 'https://painel.example', 'https://painel.example/uploads/a.png'],
    ['uploads/a.png', '', PLACEHOLDER_IMAGE],
    ['uploads/a.png', 'javascript:alert(1)', PLACEHOLDER_IMAGE],
    ['javascript:alert(1)', panel, PLACEHOLDER_IMAGE],
    ['java\tscript:alert(1)', panel, PLACEHOLDER_IMAGE],
    ['data:image/svg+xml,<svg onload=alert(1)>', panel, PLACEHOLDER_IMAGE],
    ['file:///etc/passwd', panel, PLACEHOLDER_IMAGE],
    ['//evil.example/a.png', panel, PLACEHOLDER_IMAGE],
    ['https://', panel, PLACEHOLDER_IMAGE],
    ['https://cdn.example/capa nova.png', panel, 'https://cdn.example/capa%20nova.png'],
    ['ht\ntps://cdn.example/a.png', panel, 'https://cdn.example/a.png'],
  ];
  for (const [img, base, want] of cases) assert.equal(resolveImageURL(img, base), want, `${img} ${base}`);
});

test('links: http(s) kept, relative ones behind the panel or else the site, none without a base', () => {
  const cases = [
    ['', 'https://p.example', 'https://s.example', ''],
    ['https://x.example/n/1', '', '', 'https://x.example/n/1'],
    ['noticia/1', 'https://p.example/', 'https://s.example', 'https://p.example/noticia/1'],
    ['/noticia/1', '', 'https://s.example//', 'https://s.example/noticia/1'],
    ['noticia/1', '', '', ''],
    ['javascript:alert(document.cookie)', 'https://p.example', '', ''],
    ['  JavaScript:alert(1)', 'https://p.example', '', ''],
    ['mailto:a@b.c', 'https://p.example', '', ''],
    ['//evil.example', 'https://p.example', '', ''],
    [{ href: 'x' }, 'https://p.example', '', ''],
  ];
  for (const [link, panel, site, want] of cases) assert.equal(resolveLinkURL(link, panel, site), want, String(link));
  assert.equal(baseAddress('https://p.example///'), 'https://p.example');
  assert.equal(baseAddress('ftp://p.example'), '');
});

test('content is read into texts only; five items per tab; rotation from two items', () => {
  const items = Array.from({ length: 7 }, (_, i) => ({ title: `t${i}`, kind: 'news' }));
  const json = JSON.stringify({ news: items, updates: [{ title: { x: 1 }, desc: '<b>oi</b>', img: 5 }, null, 'x'], other: [1] });
  const content = parseContent(json);
  assert.equal(visibleItems(content, 'news').length, 5);
  assert.deepEqual(visibleItems(content, 'updates'), [{ title: '', desc: '<b>oi</b>', date: '', img: '', link: '', kind: '' }]);
  assert.deepEqual(parseContent('{"news": "nope"}'), { news: [], updates: [] });
  for (const bad of ['', '   ', '{', '[]', 'null', null, 12]) assert.equal(parseContent(bad), null, String(bad));
  assert.deepEqual(visibleItems(null, 'news'), []);
  assert.deepEqual([rotates(0), rotates(1), rotates(2), rotates('5')], [false, false, true, false]);
  assert.deepEqual([nextIndex(0, 1), nextIndex(3, 5), nextIndex(4, 5), nextIndex(9, 5)], [0, 4, 0, 1]);
  assert.deepEqual([currentIndex(4, 5), currentIndex(5, 5), currentIndex(-1, 5), currentIndex('2', 5)], [4, 0, 0, 0]);
});

test('kind badges: updates always, news only on the news tab, in the singular of one item', () => {
  const cases = [['updates', 'news', 'badge_update'], ['updates', 'updates', 'badge_update'], ['news', 'news', 'badge_news'],
    ['news', 'updates', ''], ['event', 'news', ''], [undefined, 'news', '']];
  for (const [kind, tab, key] of cases) assert.equal(kindBadgeKey(kind, tab), key, `${kind} ${tab}`);
  // Every key a badge can ask for has a text of its own behind the catalogue.
  for (const [kind, tab, key] of cases) if (key !== '') assert.ok(lookupText({}, key), `${kind} ${tab}`);
});

test('the list fills its column: one row per item up to five; pictures on the cards with three or fewer', () => {
  const cases = [
    [0, 1, false], [1, 1, true], [2, 2, true], [3, 3, true], [4, 4, false], [5, 5, false], [7, 5, false],
    [-1, 1, false], [2.5, 1, false], ['2', 1, false], [undefined, 1, false],
  ];
  for (const [count, rows, roomy] of cases) assert.deepEqual(listLayout(count), { rows, roomy }, String(count));
});
