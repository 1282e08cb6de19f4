// Applying the theme, font and text size from the settings to the document root.

export function applyTheme(theme: string, root: HTMLElement = document.documentElement): void {
  const light = theme === 'light';
  root.classList.toggle('theme-light', light);
  root.classList.toggle('theme-dark', !light);
  // Remembered for the next start's first paint (index.html reads it before any code loads).
  try { globalThis.localStorage?.setItem('ossel-theme', light ? 'light' : 'dark'); } catch { /* storage off */ }
}

/** The platform's own interface font first, then the common ones of each system. */
export const PLATFORM_FONTS = "system-ui, -apple-system, 'Segoe UI', Roboto, Ubuntu, Cantarell, 'Noto Sans', sans-serif";

/** The font stack for a chosen family. "system-ui" is the platform's font; so is the stored default "Segoe UI" where that font is not the platform's own. */
export function fontStack(family: string, onWindows: boolean): string {
  if (family === 'system-ui' || (family === 'Segoe UI' && !onWindows)) return PLATFORM_FONTS;
  return `"${family}", ${PLATFORM_FONTS}`;
}

export function applyFont(family: string, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--font-family', fontStack(family, /Windows/.test(globalThis.navigator?.userAgent ?? '')));
}

/** The base text size; `--text-scale` (size ÷ 13) lets fixed sizes elsewhere grow with it. */
export function applyTextSize(size: number, root: HTMLElement = document.documentElement): void {
  if (size > 0) {
    root.style.setProperty('--text-size', `${size}px`);
    root.style.setProperty('--text-scale', String(size / 13));
  }
}

/** The look-related keys of the stored settings; anything else in them is ignored. */
export type LookSettings = { theme?: unknown; font_family?: unknown; text_size?: unknown };

/** Applies the theme (dark unless set), font and text size of stored settings. */
export function applySettings(s: LookSettings): void {
  applyTheme(typeof s.theme === 'string' ? s.theme : 'dark');
  if (typeof s.font_family === 'string' && s.font_family) applyFont(s.font_family);
  if (typeof s.text_size === 'number' && s.text_size) applyTextSize(s.text_size);
}
