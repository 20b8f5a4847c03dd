// Display preferences kept in the browser: language, dark mode, collapsed side menu.
import { defineStore } from 'pinia';
import { ref, watch } from 'vue';

const LANGUAGE_KEY = 'console-language';
const DARK_KEY = 'console-dark';
const COLLAPSED_KEY = 'console-collapsed';

function initialLanguage() {
  const stored = localStorage.getItem(LANGUAGE_KEY);
  if (stored === 'en' || stored === 'zh') return stored;
  return (navigator.language || '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
}

export const useAppStore = defineStore('app', () => {
  const language = ref(initialLanguage());
  const dark = ref(localStorage.getItem(DARK_KEY) === '1');
  const collapsed = ref(localStorage.getItem(COLLAPSED_KEY) === '1');

  function applyDark(on) {
    document.documentElement.classList.toggle('dark', on);
  }
  applyDark(dark.value);
  document.documentElement.lang = language.value;

  watch(language, (v) => {
    localStorage.setItem(LANGUAGE_KEY, v);
    document.documentElement.lang = v;
  });
  watch(dark, (v) => {
    localStorage.setItem(DARK_KEY, v ? '1' : '0');
    applyDark(v);
  });
  watch(collapsed, (v) => localStorage.setItem(COLLAPSED_KEY, v ? '1' : '0'));

  function setLanguage(code) {
    language.value = code === 'zh' ? 'zh' : 'en';
  }
  function toggleDark() {
    dark.value = !dark.value;
  }
  function toggleCollapsed() {
    collapsed.value = !collapsed.value;
  }
  return { language, dark, collapsed, setLanguage, toggleDark, toggleCollapsed };
});
