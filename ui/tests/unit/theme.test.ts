// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { applyTextSize, fontStack, PLATFORM_FONTS } from '../../src/lib/util/theme';

describe('font and text size', () => {
  it('puts the platform font first unless a font was chosen', () => {
    const cases: [string, boolean, string][] = [
      ['system-ui', false, PLATFORM_FONTS],
      ['Segoe UI', false, PLATFORM_FONTS],
      ['Segoe UI', true, `"Segoe UI", ${PLATFORM_FONTS}`],
      ['Georgia', false, `"Georgia", ${PLATFORM_FONTS}`],
    ];
    for (const [family, windows, want] of cases) expect(fontStack(family, windows), `${family} ${windows}`).toBe(want);
    expect(PLATFORM_FONTS.startsWith('system-ui')).toBe(true);
  });

  it('sets the scale that fixed sizes multiply by', () => {
    const el = document.createElement('div');
    applyTextSize(16, el);
    expect(el.style.getPropertyValue('--text-size')).toBe('16px');
    expect(Number(el.style.getPropertyValue('--text-scale'))).toBeCloseTo(16 / 13, 6);
    applyTextSize(0, el);
    expect(el.style.getPropertyValue('--text-size')).toBe('16px');
  });
});
