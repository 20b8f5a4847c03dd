// The console's texts: one catalogue per language (en.js, zh.js), keys grouped by page or part ("login.title").
// t(key, params) reads the language of the app store, so texts follow a switch at once; "{name}" in a text is
// filled from params. A key missing in the current language falls back to English, then to the key itself.
import { computed } from 'vue';
import en from './en.js';
import zh from './zh.js';
import { useAppStore } from '@/store/app.js';

export const catalogues = { en, zh };
export const languages = [
  { code: 'en', label: 'English' },
  { code: 'zh', label: '中文' },
];

function lookup(catalogue, key) {
  let node = catalogue;
  for (const part of key.split('.')) {
    if (node == null || typeof node !== 'object') return undefined;
    node = node[part];
  }
  return typeof node === 'string' ? node : undefined;
}

export function has(key, language) {
  return lookup(catalogues[language] || en, key) !== undefined;
}

export function translate(language, key, params) {
  let text = lookup(catalogues[language] || en, key);
  if (text === undefined) text = lookup(en, key);
  if (text === undefined) return key;
  if (params) text = text.replace(/\{(\w+)\}/g, (m, name) => (name in params ? String(params[name]) : m));
  return text;
}

export function t(key, params) {
  return translate(useAppStore().language, key, params);
}

// For templates: `const { t } = useI18n()`; `language` is a computed of the current code.
export function useI18n() {
  const app = useAppStore();
  return { t, language: computed(() => app.language) };
}

// The title of a menu: the catalogue's "menu.<name>" when there is one, else the catalogue's text for the title
// stored with the menu ("menuTitle.<title>"), else that title itself.
export function menuTitle(menu) {
  const language = useAppStore().language;
  const name = menu?.name || menu?.meta?.name;
  if (name && has(`menu.${name}`, language)) return t(`menu.${name}`);
  // Links are named by their address: the catalogue knows them by the title they were seeded with.
  const title = menu?.meta?.title || '';
  const byTitle = (catalogues[language] || en).menuTitle?.[title];
  return byTitle || title || name || '';
}
