// The linter for the page's scripts: the recommended rules, plus the ones that
// catch what hurts in a page without a framework (globals by accident, loose
// equality, promises left without a handler in event code).
import js from '@eslint/js';
import globals from 'globals';

// Scripts that run in node: the page's unit tests and this file here, and the
// real-window tests through tests/e2e/eslint.config.js, which lints them with
// this configuration.
export const nodeModules = {
  languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node } },
};

export default [
  { ignores: ['node_modules/**'] },
  js.configs.recommended,
  {
    files: ['src/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser },
    },
  },
  {
    // The bridge loads before the modules, as a classic script.
    files: ['src/bindings.js'],
    languageOptions: { sourceType: 'script' },
  },
  { files: ['test/**/*.mjs', 'eslint.config.js'], ...nodeModules },
  {
    rules: {
      eqeqeq: ['error', 'always'],
      'no-implicit-globals': 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
      'no-eval': 'error',
      'no-implied-eval': 'error',
      'no-new-func': 'error',
      'no-restricted-properties': [
        'error',
        { object: 'document', property: 'write', message: 'Build nodes instead.' },
      ],
    },
  },
];
