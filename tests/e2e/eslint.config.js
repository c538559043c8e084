// The real-window tests are linted with the page's configuration
// (frontend/eslint.config.js) as node modules; scripts/test runs the page's
// eslint on this folder too. Lines stay within 100 columns, as the C++ does.
import page, { nodeModules } from '../../frontend/eslint.config.js';

export default [
  ...page,
  { files: ['**/*.mjs', 'eslint.config.js'], ...nodeModules },
  { rules: { 'max-len': ['error', { code: 100 }] } },
];
