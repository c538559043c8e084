// The server menu: server lines, names, grouping, the chosen server and pings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chooseServer, lastServerRecord, parseServerLine, pingLook, serverRows, stripColorCodes } from '../src/lib/servers.js';

test('a server line gives its name, address and the name without colour codes', () => {
  const cases = [
    ['^FF0000Corvane PvP|||  10.0.0.5:7000  ', 'Corvane PvP', '10.0.0.5:7000', '^FF0000Corvane PvP'],
    ['  ^00ff00Alpha ^123ABCBeta  \t1\t2', 'Alpha Beta', '', '^00ff00Alpha ^123ABCBeta'],
    ['Gamma', 'Gamma', '', 'Gamma'],
    ['^12345Short|||x', '^12345Short', 'x', '^12345Short'], // five digits are not a code
    ['^GGGGGGName', '^GGGGGGName', '', '^GGGGGGName'],
    ['<img src=x onerror=alert(1)>|||h', '<img src=x onerror=alert(1)>', 'h', '<img src=x onerror=alert(1)>'],
    [undefined, 'Selecione', '', ''],
    [null, 'Selecione', '', ''],
    [7, 'Selecione', '', ''],
  ];
  for (const [line, displayName, address, name] of cases) {
    assert.deepEqual(parseServerLine(line), { name, address, displayName }, String(line));
  }
  assert.equal(stripColorCodes('^aBcDeF^000000x'), 'x');
  assert.equal(stripColorCodes(null), '');
});

test('the last server saved is the display name with the trimmed address, or the whole line', () => {
  assert.deepEqual(lastServerRecord('^FF0000Corvane PvP |||  10.0.0.5:7000 '), { name: 'Corvane PvP', address: '10.0.0.5:7000' });
  assert.deepEqual(lastServerRecord('Gamma\t1'), { name: 'Gamma', address: 'Gamma\t1' });
  assert.deepEqual(lastServerRecord(undefined), { name: 'Selecione', address: '' });
});

test('rows follow the groups; the last server is matched by name or display name, else the first is chosen', () => {
  const groups = [
    { name: '  ', servers: ['^FF0000Alpha|||a:1'] },
    { name: 'Brasil', servers: ['Beta|||b:2', 42, null, 'Gamma\tx'] },
    null,
    { name: 'Vazio' },
  ];
  assert.deepEqual(serverRows(groups).map((r) => (r.kind === 'group' ? `# ${r.title}` : r.displayName)),
    ['Alpha', '# Brasil', 'Beta', 'Gamma', '# Vazio']);
  const cases = [
    ['Alpha', '^FF0000Alpha|||a:1', true],
    ['^FF0000Alpha', '^FF0000Alpha|||a:1', true],
    ['Gamma', 'Gamma\tx', true],
    ['Delta', '^FF0000Alpha|||a:1', false],
    ['', '^FF0000Alpha|||a:1', false],
    [undefined, '^FF0000Alpha|||a:1', false],
  ];
  for (const [last, line, matched] of cases) assert.deepEqual(chooseServer(groups, last), { line, matched }, String(last));
  assert.equal(chooseServer([], 'Alpha'), null);
  assert.equal(chooseServer('junk', 'Alpha'), null);
});

test('ping colours by threshold, grey "Off" without an answer', () => {
  const cases = [
    [-1, 'grey', 'Off'], [0, 'green', '0ms'], [99, 'green', '99ms'], [100, 'yellow', '100ms'], [250, 'yellow', '250ms'],
    [299, 'yellow', '299ms'], [300, 'orange', '300ms'], [599, 'orange', '599ms'], [600, 'red', '600ms'],
    [5000, 'red', '5000ms'], ['80', 'green', '80ms'], [null, 'grey', 'Off'], ['', 'grey', 'Off'], [NaN, 'grey', 'Off'],
  ];
  for (const [ms, colour, label] of cases) assert.deepEqual(pingLook(ms), { colour, label }, String(ms));
});
