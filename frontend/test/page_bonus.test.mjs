// The bonus pop-up: reading the payload, when it shows, its label and texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bonusLabel, bonusView, readBonus, shouldShowBonus } from '../src/lib/bonus.js';

test('the payload is read in snake or upper camel case', () => {
  assert.deepEqual(readBonus({ Active: true, TotalPercent: '15', TotalLabel: 'x', Items: [{ Title: 'T', Percent: 5, PercentLabel: '+5%' }, null] }),
    readBonus({ active: true, total_percent: 15, total_label: 'x', items: [{ title: 'T', percent: 5, percent_label: '+5%' }] }));
  const empty = readBonus('junk');
  assert.deepEqual([empty.active, empty.totalPercent, empty.totalLabel, empty.items], [false, 0, '', []]);
});

test('the pop-up shows once, for an active bonus or one with items, when the back end allows it', () => {
  const active = { active: true };
  const cases = [
    [active, true, false, true],
    [active, undefined, false, true], // the question failed: counts as allowed
    [active, false, false, false],
    [active, true, true, false],
    [{ items: [{ title: 'x' }] }, true, false, true],
    [{ active: false, items: [] }, true, false, false],
    [{ active: 'true' }, true, false, false],
    [null, true, false, false],
  ];
  for (const [bonus, allowed, shown, want] of cases) {
    assert.equal(shouldShowBonus(bonus, allowed, shown), want, JSON.stringify([bonus, allowed, shown]));
  }
});

test('the label comes from the total label, the first item, the total percent, the item percent', () => {
  const cases = [
    [{ total_label: '+20% OURO', items: [{ percent_label: '+5%' }] }, '+20% OURO'],
    [{ total_label: '  ', items: [{ percent_label: '+5%' }], total_percent: 10 }, '+5%'],
    [{ total_label: '', total_percent: 10 }, '+10%'],
    [{ total_percent: 0, items: [{ percent: 7 }] }, '+7%'],
    [{ active: true }, ''],
  ];
  for (const [bonus, label] of cases) assert.equal(bonusLabel(bonus), label, JSON.stringify(bonus));
});

test('the pop-up texts, with a hostile title kept as plain text', () => {
  const view = bonusView({ active: true, items: [{ title: '<img src=x onerror=alert(1)>', percent: 0 }] }, { bonus_ribbon: 'Active bonus' });
  assert.deepEqual(view, {
    ribbon: 'Active bonus', title: '<img src=x onerror=alert(1)>', label: '+0%', badge: '+0%',
    descPrefix: 'Aproveite o período bonificado recebendo', descLabel: '+0%', descSuffix: 'em golds em todas as doações.',
  });
  const plain = bonusView({ active: true }, {});
  assert.deepEqual([plain.ribbon, plain.title, plain.label, plain.badge], ['BONIFICAÇÃO ATIVA', 'Promoção especial', '', '+0%']);
  assert.equal(bonusView({ active: true }, { bonus_ribbon: '', bonus_title: 'ACTIVE BONUS' }).ribbon, 'ACTIVE BONUS');
});
