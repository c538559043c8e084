// The server menu's rules: reading a server line, the name shown for it, the
// rows of the grouped list, which server is chosen, what is saved as the last
// server, and the ping's colour and label. Names are returned as plain text.

export const NO_SERVER_NAME = 'Selecione';

// Colour codes inside server names: "^" followed by six hexadecimal digits.
export function stripColorCodes(name) {
  return String(name ?? '').replace(/\^[0-9a-fA-F]{6}/g, '');
}

// A server line is "name|||address", or a name followed by a tab and other
// fields (no address). A missing line reads as "Selecione".
export function parseServerLine(line) {
  if (typeof line !== 'string') return { name: '', address: '', displayName: NO_SERVER_NAME };
  let name;
  let address = '';
  const cut = line.indexOf('|||');
  if (cut >= 0) {
    name = line.slice(0, cut).trim();
    address = line.slice(cut + 3).trim();
  } else {
    const tab = line.indexOf('\t');
    name = (tab >= 0 ? line.slice(0, tab) : line).trim();
  }
  return { name, address, displayName: stripColorCodes(name).trim() };
}

// What is saved as the last server: the display name and the address part
// (the whole line when it has no "|||").
export function lastServerRecord(line) {
  const parsed = parseServerLine(line);
  const text = typeof line === 'string' ? line : '';
  return { name: parsed.displayName, address: text.includes('|||') ? parsed.address : text };
}

// The list's rows in order: a title row per group with a non-blank name, then
// one row per server line (non-text lines are skipped).
export function serverRows(groups) {
  const rows = [];
  for (const group of Array.isArray(groups) ? groups : []) {
    if (group === null || typeof group !== 'object') continue;
    const title = typeof group.name === 'string' ? group.name.trim() : '';
    if (title !== '') rows.push({ kind: 'group', title });
    for (const line of Array.isArray(group.servers) ? group.servers : []) {
      if (typeof line !== 'string') continue;
      rows.push({ kind: 'server', line, ...parseServerLine(line) });
    }
  }
  return rows;
}

// The chosen server's line: the row whose name or display name equals the last
// server, else the first server listed (flagged as not matched, so that the
// page saves it as a click would), else null.
export function chooseServer(groups, lastServer) {
  const servers = serverRows(groups).filter((r) => r.kind === 'server');
  if (servers.length === 0) return null;
  const last = typeof lastServer === 'string' ? lastServer : '';
  const match = last === '' ? undefined : servers.find((r) => r.name === last || r.displayName === last);
  return match ? { line: match.line, matched: true } : { line: servers[0].line, matched: false };
}

// The ping's colour and label: below 0 (no answer) grey "Off", then green below
// 100 ms, yellow below 300, orange below 600, red from there.
export function pingLook(ms) {
  const n = typeof ms === 'number' ? ms : typeof ms === 'string' && ms.trim() !== '' ? Number(ms) : NaN;
  if (!Number.isFinite(n) || n < 0) return { colour: 'grey', label: 'Off' };
  let colour = 'red';
  if (n < 100) colour = 'green';
  else if (n < 300) colour = 'yellow';
  else if (n < 600) colour = 'orange';
  return { colour, label: `${Math.round(n)}ms` };
}
