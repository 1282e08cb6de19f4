import { describe, expect, it } from 'vitest';
import {
  REST_STEP, SETTLE_BUDGET, SETTLE_MAX_STEPS, makeSim, nextSpeed, nodeRadius, settle, settleSteps, simulate, stepOf,
} from '../../src/lib/graph/sim';

// A repeatable "random" start, so two layouts can be compared step by step.
function seeded(seed: number): () => number {
  return () => (seed = (seed * 16807) % 2147483647) / 2147483647;
}

function ring(n: number): [number, number][] {
  return Array.from({ length: n }, (_, i) => [i, (i + 1) % n] as [number, number]);
}

describe('layout run ahead of the first frame', () => {
  it('spends a bounded amount of work, whatever the count', () => {
    const cases: { count: number; want: number }[] = [
      { count: 0, want: 0 },
      { count: 1, want: 0 },
      { count: 2, want: SETTLE_MAX_STEPS },
      { count: 120, want: SETTLE_MAX_STEPS },
      { count: 1000, want: Math.floor(SETTLE_BUDGET / ((1000 * 999) / 2)) },
      { count: 5000, want: 0 },
    ];
    for (const c of cases) {
      const steps = settleSteps(c.count);
      expect(steps, `${c.count} nodes`).toBe(c.want);
      expect(steps * ((c.count * (c.count - 1)) / 2), `${c.count} nodes`).toBeLessThanOrEqual(SETTLE_BUDGET);
    }
  });

  it('moves the nodes exactly as that many drawn frames at 60 per second would', () => {
    const edges = ring(12);
    const ahead = makeSim(12, edges, seeded(3));
    const drawn = makeSim(12, edges, seeded(3));
    const speed = settle(ahead, 40);
    let s = 1;
    for (let i = 0; i < 40; i++) {
      simulate(drawn, stepOf(1 / 60), s);
      s = nextSpeed(s, false);
    }
    expect(Array.from(ahead.pos)).toEqual(Array.from(drawn.pos));
    expect(speed).toBeCloseTo(s, 12);
  });

  it('brings the layout near rest before the first frame, and leaves one at rest where it is', () => {
    const n = 120;
    const edges = ring(n);
    const firstMove = (sim: ReturnType<typeof makeSim>, speed: number) => {
      const copy = { ...sim, pos: sim.pos.slice(), vel: sim.vel.slice() };
      return simulate(copy, stepOf(1 / 60), speed);
    };
    const s = makeSim(n, edges, seeded(11));
    const fromStart = firstMove(s, 1);
    const speed = settle(s, settleSteps(n));
    // The first drawn frame moves the nodes a small part of what it would have from the random start.
    expect(firstMove(s, speed)).toBeLessThan(fromStart / 20);

    // Two nodes already at rest: the run ahead leaves them as they are.
    const still = makeSim(2, [[0, 1]], () => 0.5);
    still.pos.set([-5.5, 0, 0, 5.5, 0, 0]);
    const resting = makeSim(2, [[0, 1]], () => 0.5);
    resting.pos.set(still.pos);
    for (let i = 0; i < 3000; i++) simulate(resting, stepOf(1 / 60), 1);
    const before = Array.from(resting.pos);
    settle(resting, SETTLE_MAX_STEPS);
    const moved = Math.max(...before.map((v, i) => Math.abs(v - resting.pos[i])));
    expect(moved).toBeLessThanOrEqual(REST_STEP);
  });
});

describe('sphere sizes against the best-linked node', () => {
  it('gives the full size to the best-linked node only', () => {
    const cases: { name: string; got: number; want: number }[] = [
      { name: 'small graph: as before', got: nodeRadius(4, 10), want: nodeRadius(4) },
      { name: 'small graph: the cap at 16 links', got: nodeRadius(16, 16), want: 0.8 * 2.6 },
      { name: 'best linked of a large graph', got: nodeRadius(124, 124), want: 0.8 * 2.6 },
      { name: 'a quarter of the best', got: nodeRadius(31, 124), want: 0.8 * (1 + 1.6 * 0.5) },
      { name: 'no links', got: nodeRadius(0, 124), want: 0.8 },
    ];
    for (const c of cases) expect(c.got, c.name).toBeCloseTo(c.want, 6);
  });
});
