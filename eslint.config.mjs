// make lint: eslint over the page (browser modules) and the scripts and
// browser tests that drive it (node modules). Beyond the recommended rules,
// those that catch a fault without type information: a promise chain left
// without a catch, a value compared loosely, a name shadowed or used before
// it is bound, a callback of map or filter that returns nothing.
import js from '@eslint/js';
import promise from 'eslint-plugin-promise';
import globals from 'globals';

export default [
  { ignores: ['build/', 'build-*/', 'node_modules/'] },
  js.configs.recommended,
  promise.configs['flat/recommended'],
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'array-callback-return': 'error',
      'consistent-return': 'error',
      'default-case-last': 'error',
      eqeqeq: 'error',
      'no-self-compare': 'error',
      'no-shadow': 'error',
      'no-template-curly-in-string': 'error',
      'no-unreachable-loop': 'error',
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      'no-use-before-define': ['error', { functions: false, classes: true, variables: true }],
      'no-var': 'error',
      'prefer-const': 'error',
      // A chain's last step need return nothing (an async step returns its promise).
      'promise/always-return': 'off',
      'promise/catch-or-return': ['error', { allowThen: true, allowFinally: true }],
    },
  },
  { files: ['web/**/*.js'], languageOptions: { globals: globals.browser } },
  // No function over 60 lines outside the tests, as for the C++ (.clang-tidy).
  { ignores: ['tests/**'], rules: { 'max-lines-per-function': ['error', 60] } },
  // The node scripts hand functions to the page (page.evaluate), which run
  // there: both sets of names are bound.
  { files: ['**/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
