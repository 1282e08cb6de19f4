import { describe, expect, it } from 'vitest';
import { GROW_MS, motionAt, SLOW_MS, TURN_MS } from '../../src/lib/views/splash_scene';

describe('splash motion', () => {
  it('grows in, turns, slows without a jump and then stays still for good', () => {
    const end = TURN_MS + SLOW_MS;
    expect(motionAt(0)).toEqual({ angle: 0, p: 0, moving: true });
    expect(motionAt(GROW_MS / 2).p).toBeCloseTo(0.5);
    expect(motionAt(GROW_MS).p).toBe(1);
    expect(motionAt(end - 1).moving).toBe(true);
    expect(motionAt(end).moving).toBe(false);
    // At rest the picture no longer changes, however late the frame.
    expect(motionAt(end * 10)).toEqual(motionAt(end));
    // The angle never goes back, and the speed falls to nothing at the end instead of stopping dead.
    let prev = -1;
    let prevStep = Infinity;
    for (let t = TURN_MS; t <= end; t += 100) {
      const a = motionAt(t).angle;
      expect(a, `t=${t}`).toBeGreaterThanOrEqual(prev);
      if (prev >= 0) {
        expect(a - prev, `t=${t}`).toBeLessThanOrEqual(prevStep + 1e-12);
        prevStep = a - prev;
      }
      prev = a;
    }
    expect(prevStep).toBeLessThan((motionAt(TURN_MS).angle - motionAt(TURN_MS - 100).angle) / 10);
  });
});
