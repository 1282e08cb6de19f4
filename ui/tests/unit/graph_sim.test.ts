import { describe, expect, it } from 'vitest';
import {
  CURVE_SEGMENTS, cameraCase, decaySpin, edgeDimming, edgeIntensity, labelFontSize, labelOpacity, makeSim, nearness, nextSpeed,
  nodeRadius, simulate, springStrengths, stepOf, writeCurve, type CameraInput,
} from '../../src/lib/graph/sim';

const dist = (p: Float32Array, a: number, b: number) =>
  Math.hypot(p[a * 3] - p[b * 3], p[a * 3 + 1] - p[b * 3 + 1], p[a * 3 + 2] - p[b * 3 + 2]);

function simOf(points: number[][], edges: [number, number][]) {
  const s = makeSim(points.length, edges, () => 0.5);
  points.forEach((p, i) => s.pos.set(p, i * 3));
  return s;
}

describe('force simulation', () => {
  it('pushes two unlinked nodes apart, equally and oppositely', () => {
    const s = simOf([[-1, 0, 0], [1, 0, 0]], []);
    simulate(s, 0.1, 1);
    expect(s.vel[0]).toBeLessThan(0);
    expect(s.vel[3]).toBeGreaterThan(0);
    expect(s.vel[0]).toBeCloseTo(-s.vel[3], 10);
    expect(dist(s.pos, 0, 1)).toBeGreaterThan(2);
  });

  it('one step matches the hand-computed repulsion, pull and damping', () => {
    const s = simOf([[0, 0, 0], [3, 4, 0]], []);
    simulate(s, 1, 1);
    // d = (-3,-4,0) from node 1 to node 0, s = 25.5; force 75/25.5 along d/√s.
    const sq = 25.5, f = 75 / sq / Math.sqrt(sq);
    const vx0 = -3 * f * 0.78;
    expect(s.vel[0]).toBeCloseTo(vx0, 6);
    const vx1 = (3 * f - 3 * 0.0025) * 0.78;
    expect(s.vel[3]).toBeCloseTo(vx1, 6);
    expect(s.pos[3]).toBeCloseTo(3 + vx1, 6);
  });

  it('springs pull a long edge together and push a short one apart', () => {
    const cases = [
      { name: 'long edge', gap: 40, shrinks: true },
      { name: 'short edge', gap: 4, shrinks: false },
    ];
    for (const c of cases) {
      const withEdge = simOf([[0, 0, 0], [c.gap, 0, 0]], [[0, 1]]);
      const without = simOf([[0, 0, 0], [c.gap, 0, 0]], []);
      simulate(withEdge, 0.2, 1);
      simulate(without, 0.2, 1);
      const d1 = dist(withEdge.pos, 0, 1), d2 = dist(without.pos, 0, 1);
      expect(d1 < d2, c.name).toBe(c.shrinks);
    }
  });

  it('does not move anything at speed 0 (a node focused)', () => {
    const s = simOf([[0, 0, 0], [1, 2, 3]], [[0, 1]]);
    const before = Array.from(s.pos);
    simulate(s, 0.3, 0);
    expect(Array.from(s.pos)).toEqual(before);
  });

  it('settles a linked pair near the spring length without flying off', () => {
    const s = simOf([[-20, 0, 0], [20, 0, 0]], [[0, 1]]);
    for (let i = 0; i < 2000; i++) simulate(s, stepOf(1 / 60), 1);
    const d = dist(s.pos, 0, 1);
    expect(d).toBeGreaterThan(8);
    expect(d).toBeLessThan(20);
  });

  it('weakens the springs of hubs, so a densely linked core spreads instead of collapsing', () => {
    // a star: 0 linked to 1..4, and one more edge 1-2
    expect(Array.from(springStrengths(5, [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2]]))).toEqual([0.5, 0.5, 1, 1, 0.5]);
    expect(Array.from(springStrengths(2, [[0, 1]]))).toEqual([1]);

    // Thirty notes that all link to each other, laid out with and without the weakening.
    const n = 30;
    const edges: [number, number][] = [];
    for (let a = 0; a < n; a++) for (let b = a + 1; b < n; b++) edges.push([a, b]);
    let seed = 7;
    const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const spread = (uniform: boolean) => {
      seed = 7;
      const s = makeSim(n, edges, rand);
      if (uniform) s.strength.fill(1);
      for (let i = 0; i < 1500; i++) simulate(s, stepOf(1 / 60), 1);
      let sum = 0;
      for (let a = 0; a < n; a++) for (let b = a + 1; b < n; b++) sum += dist(s.pos, a, b);
      return sum / edges.length;
    };
    expect(spread(false)).toBeGreaterThan(1.5 * spread(true));
  });

  it('keeps hubs small and many edges dim', () => {
    const cases: { name: string; got: number; want: number }[] = [
      { name: 'no links', got: nodeRadius(0), want: 0.8 },
      { name: 'four links', got: nodeRadius(4), want: 0.8 * 1.8 },
      { name: 'a hub of 400 links is no bigger than one of 16', got: nodeRadius(400), want: nodeRadius(16) },
      { name: 'few edges at full brightness', got: edgeDimming(100), want: 1 },
      { name: 'six hundred edges at half', got: edgeDimming(600), want: 0.5 },
    ];
    for (const c of cases) expect(c.got, c.name).toBeCloseTo(c.want, 6);
  });

  it('caps the frame time and decays the speed factor to its floor', () => {
    expect(stepOf(1)).toBeCloseTo(0.32);
    expect(stepOf(0.016)).toBeCloseTo(0.128);
    let speed = 1;
    let frames = 0;
    while (speed > 0.04 && frames < 1000) {
      speed = nextSpeed(speed, false);
      frames++;
    }
    expect(speed).toBe(0.04);
    expect(frames).toBeGreaterThan(380);
    expect(frames).toBeLessThan(420);
    expect(nextSpeed(0.5, true)).toBe(0);
  });
});

describe('edge curves and intensities', () => {
  it('bends sideways and ends on both nodes, also for vertical edges', () => {
    const cases = [
      { name: 'horizontal', b: [10, 0, 0] },
      { name: 'vertical', b: [0, 10, 0] },
    ];
    for (const c of cases) {
      const pos = new Float32Array([0, 0, 0, ...c.b]);
      const out = new Float32Array(CURVE_SEGMENTS * 6);
      writeCurve(pos, 0, 1, out, 0);
      expect(Array.from(out.slice(0, 3)), c.name).toEqual([0, 0, 0]);
      expect(Array.from(out.slice(-3)).map((v) => Math.round(v * 1e4) / 1e4), c.name).toEqual(c.b);
      // The middle point is off the straight line by 0.16 × length × 0.5 (a quadratic's peak).
      const mid = out.slice(CURVE_SEGMENTS * 3 - 3, CURVE_SEGMENTS * 3);
      const off = Math.hypot(...Array.from(mid).map((v, k) => v - (c.b[k] as number) / 2));
      expect(off, c.name).toBeCloseTo(0.8, 5);
      expect(out.every(Number.isFinite), c.name).toBe(true);
    }
  });

  it('brightens edges of the focus and dims the rest', () => {
    const near = new Set([0, 1, 2]);
    const cases = [
      { name: 'no focus', a: 3, b: 4, focus: -1, want: 0.55 },
      { name: 'touching focus', a: 0, b: 5, focus: 0, want: 1.15 },
      { name: 'between neighbours', a: 1, b: 2, focus: 0, want: 0.45 },
      { name: 'elsewhere', a: 1, b: 4, focus: 0, want: 0.035 },
    ];
    for (const c of cases) expect(edgeIntensity(c.a, c.b, c.focus, near), c.name).toBe(c.want);
  });
});

describe('labels', () => {
  it('nearness and font size follow the camera distance', () => {
    const cases = [
      { name: 'very near', d: 10, near: 1, size: 10.5 },
      { name: 'at 40', d: 40, near: 1, size: 10.5 },
      { name: 'half way', d: 110, near: 0.5, size: 9 },
      { name: 'far', d: 400, near: 0, size: 7 },
    ];
    for (const c of cases) {
      expect(nearness(c.d), c.name).toBeCloseTo(c.near);
      expect(labelFontSize(nearness(c.d)), c.name).toBe(c.size);
    }
    // Half-pixel steps: 7 + 3.5 × 0.3 = 8.05 → 8.
    expect(labelFontSize(0.3)).toBe(8);
    expect(labelFontSize(0.4)).toBe(8.5);
  });

  it('opacity by role, pointer and side of the camera', () => {
    const cases = [
      { name: 'behind camera', near: 1, role: 'focused', over: true, behind: true, want: 0 },
      { name: 'no focus, pointer over', near: 0.5, role: 'none', over: true, behind: false, want: 0.53 },
      { name: 'no focus, pointer away', near: 1, role: 'none', over: false, behind: false, want: 0 },
      { name: 'focused', near: 0, role: 'focused', over: false, behind: false, want: 1 },
      { name: 'far neighbour floor', near: 0, role: 'neighbour', over: false, behind: false, want: 0.85 },
      { name: 'near neighbour', near: 1, role: 'neighbour', over: false, behind: false, want: 0.88 },
      { name: 'other', near: 1, role: 'other', over: true, behind: false, want: 0.45 * 0.88 },
    ] as const;
    for (const c of cases) expect(labelOpacity(c.near, c.role, c.over, c.behind), c.name).toBeCloseTo(c.want, 6);
  });
});

describe('camera cases', () => {
  const base: CameraInput = {
    flying: false, fullscreen: false, dragging: false, focused: false, pointerOver: false, spinning: false, idleMs: 0,
  };
  it('takes the first case that applies', () => {
    const cases: { name: string; input: Partial<CameraInput>; want: number }[] = [
      { name: 'flying beats full screen', input: { flying: true, focused: true, fullscreen: true }, want: 1 },
      { name: 'full screen, not dragging', input: { fullscreen: true, focused: true }, want: 2 },
      { name: 'full screen while dragging, focused', input: { fullscreen: true, dragging: true, focused: true }, want: 3 },
      { name: 'focused', input: { focused: true, pointerOver: true }, want: 3 },
      { name: 'spin after a flick', input: { pointerOver: true, spinning: true }, want: 4 },
      { name: 'pointer resting over canvas', input: { pointerOver: true, idleMs: 5000 }, want: 5 },
      { name: 'pointer away', input: {}, want: 6 },
      { name: 'dragging over canvas', input: { pointerOver: true, dragging: true, idleMs: 100 }, want: 7 },
      { name: 'dragging, idle', input: { pointerOver: true, dragging: true, idleMs: 700 }, want: 6 },
    ];
    for (const c of cases) expect(cameraCase({ ...base, ...c.input }), c.name).toBe(c.want);
  });

  it('spin shrinks but keeps a floor with its sign', () => {
    expect(decaySpin(0.1)).toBeCloseTo(0.094);
    expect(decaySpin(-0.0006)).toBe(-0.0006);
    expect(decaySpin(0.0005)).toBe(0.0006);
    expect(decaySpin(0)).toBe(0);
  });
});

import { partialGraphText } from '../../src/lib/graph/partial';
import { mainNodes } from '../../src/lib/graph/scene';

describe('partial graph note and main labels', () => {
  it('says how much of the vault is shown only when part of it is', () => {
    const cases: [number, number | undefined, string][] = [
      [120, 2000, '120 of 2,000 notes — the most linked'],
      [50, 50, ''],
      [50, undefined, ''],
      [0, 0, ''],
    ];
    for (const [shown, total, want] of cases) expect(partialGraphText(shown, total)).toBe(want);
  });

  it('names the most linked nodes, ties by first met, none without links', () => {
    const nodes = [3, 0, 7, 3, 1].map((degree) => ({ degree }));
    expect([...mainNodes(nodes, 3)].sort()).toEqual([0, 2, 3]);
    expect([...mainNodes(nodes, 10)].sort()).toEqual([0, 2, 3, 4]);
  });
});
