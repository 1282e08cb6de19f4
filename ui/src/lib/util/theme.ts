// Applying the theme, font and text size from the settings to the document root.
import { getSettings } from '../api/settings';

export function applyTheme(theme: string, root: HTMLElement = document.documentElement): void {
  const light = theme === 'light';
  root.classList.toggle('theme-light', light);
  root.classList.toggle('theme-dark', !light);
  // Remembered for the next start's first paint (index.html reads it before any code loads).
  try { globalThis.localStorage?.setItem('ossel-theme', light ? 'light' : 'dark'); } catch { /* storage off */ }
}

export function applyFont(family: string, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--font-family', `"${family}", system-ui, sans-serif`);
}

export function applyTextSize(size: number, root: HTMLElement = document.documentElement): void {
  if (size > 0) root.style.setProperty('--text-size', `${size}px`);
}

/** Reads the settings once and applies them; a failure keeps the defaults. */
export async function applyStoredSettings(): Promise<void> {
  try {
    const s: { theme?: unknown; font_family?: unknown; text_size?: unknown } = await getSettings();
    applyTheme(typeof s.theme === 'string' ? s.theme : 'dark');
    if (typeof s.font_family === 'string' && s.font_family) applyFont(s.font_family);
    if (typeof s.text_size === 'number' && s.text_size) applyTextSize(s.text_size);
  } catch (e) {
    console.warn('[ossel] settings unavailable, keeping defaults:', e);
  }
}
