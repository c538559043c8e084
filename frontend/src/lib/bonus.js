// The bonus pop-up's rules: reading the bonus payload, whether the pop-up may
// show (once per page, only when the back end allows it), and its texts. The
// label is plain text; the page puts it in bold as text, never as markup.
import { lookupFirstText, lookupText } from './texts.js';

export const BONUS_SHOW_DELAY_MS = 600;

function field(raw, snake, upperCamel) {
  return raw[snake] !== undefined && raw[snake] !== null ? raw[snake] : raw[upperCamel];
}

function text(value) {
  return typeof value === 'string' ? value : typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
}

function number(value) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : 0;
  return Number.isFinite(n) ? n : 0;
}

class ReadBonus {}

// The bonus payload with its field names in lower snake or upper camel case.
export function readBonus(raw) {
  if (raw instanceof ReadBonus) return raw;
  const r = raw !== null && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  const items = field(r, 'items', 'Items');
  return Object.assign(new ReadBonus(), {
    active: field(r, 'active', 'Active') === true,
    totalPercent: number(field(r, 'total_percent', 'TotalPercent')),
    totalLabel: text(field(r, 'total_label', 'TotalLabel')),
    items: (Array.isArray(items) ? items : [])
      .filter((i) => i !== null && typeof i === 'object')
      .map((i) => ({
        title: text(field(i, 'title', 'Title')),
        percent: number(field(i, 'percent', 'Percent')),
        percentLabel: text(field(i, 'percent_label', 'PercentLabel')),
      })),
  });
}

// Whether the pop-up shows: a bonus that is active or has items, the back end
// allowing it (a failed question counts as allowed: pass undefined), and not
// shown yet on this page.
export function shouldShowBonus(bonus, allowed, alreadyShown) {
  const b = readBonus(bonus);
  if (!b.active && b.items.length === 0) return false;
  if (alreadyShown === true) return false;
  return allowed !== false;
}

// The label: the total label, else the first item's label, else the total
// percent when not 0, else the first item's percent; '' when there is none.
export function bonusLabel(bonus) {
  const b = readBonus(bonus);
  const first = b.items[0];
  if (b.totalLabel.trim() !== '') return b.totalLabel;
  if (first && first.percentLabel.trim() !== '') return first.percentLabel;
  if (b.totalPercent !== 0) return `+${b.totalPercent}%`;
  if (first) return `+${first.percent}%`;
  return '';
}

// Everything the pop-up shows, as plain texts.
export function bonusView(bonus, texts) {
  const b = readBonus(bonus);
  const label = bonusLabel(b);
  const firstTitle = b.items[0]?.title.trim() ? b.items[0].title : '';
  return {
    ribbon: lookupFirstText(texts, ['bonus_ribbon', 'bonus_title']),
    title: firstTitle || lookupText(texts, 'bonus_campaign_default'),
    label,
    badge: label || '+0%',
    descPrefix: lookupText(texts, 'bonus_desc_prefix'),
    descLabel: label,
    descSuffix: lookupText(texts, 'bonus_desc_suffix'),
  };
}
