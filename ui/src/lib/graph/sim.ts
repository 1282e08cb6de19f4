// The graph view's pure rules: force simulation step, edge curves and intensities, label nearness and
// opacity, and which camera case applies. Kept free of three.js so they can be tested and timed alone.

export const REPULSION = 75;
export const SPRING_LENGTH = 11;
export const SPRING_K = 0.045;
export const CENTER_PULL = 0.0025;
export const DAMPING = 0.78;
export const SPEED_FLOOR = 0.04;
export const SPEED_DECAY = 0.992;
export const MAX_FRAME_S = 0.04;
export const CURVE_SEGMENTS = 18;

export const GROUP_COLORS: Record<string, number> = {
  daily: 0x6cd0ff, project: 0xb288ff, quil: 0xff7eb3, ossel: 0xc8a4ff, tech: 0xffd166, audio: 0x7ee787, misc: 0xb8b8c4,
};
export const groupColor = (g: string): number => GROUP_COLORS[g] ?? 0xffffff;

/**
 * Positions and velocities as flat xyz arrays, so a frame allocates nothing; each edge's spring
 * strength beside the edges.
 */
export type SimState = { pos: Float32Array; vel: Float32Array; edges: Uint32Array; strength: Float32Array };

/**
 * A spring's strength: 1 over the smaller degree of its two ends. A hub's hundred springs then pull
 * no harder together than a leaf's one, so a densely linked core spreads out instead of collapsing
 * into one bright knot; between nodes with one link each the spring is at full strength.
 */
export function springStrengths(count: number, edges: readonly [number, number][]): Float32Array {
  const degree = new Uint32Array(count);
  for (const [a, b] of edges) {
    degree[a]++;
    degree[b]++;
  }
  return Float32Array.from(edges, ([a, b]) => 1 / Math.max(1, Math.min(degree[a], degree[b])));
}

export function makeSim(count: number, edges: [number, number][], rand: () => number = Math.random): SimState {
  const pos = new Float32Array(count * 3);
  // The start spreads with the count, so a large graph does not begin as one overlapping ball.
  const half = 20 * Math.max(1, Math.cbrt(count / 60));
  for (let i = 0; i < pos.length; i++) pos[i] = rand() * 2 * half - half;
  const flat = new Uint32Array(edges.length * 2);
  edges.forEach(([a, b], i) => {
    flat[i * 2] = a;
    flat[i * 2 + 1] = b;
  });
  return { pos, vel: new Float32Array(count * 3), edges: flat, strength: springStrengths(count, edges) };
}

/**
 * A sphere's radius for a node with `degree` links: grows with the links, but a hub stays a dot, not
 * a sun. The full size goes to the graph's best-linked node (`most`, at least 16 links): in a graph
 * trimmed to the most linked notes of a large vault every node has many links, and sizing them
 * against each other keeps the hubs apart from the rest instead of drawing every sphere at the cap.
 */
export const nodeRadius = (degree: number, most = 16): number =>
  0.8 * (1 + Math.min(1.6, 1.6 * Math.sqrt(Math.max(0, degree) / Math.max(16, most))));

/** Edges are drawn added together: with many, their brightness is scaled down so they stay lines. */
export const edgeDimming = (edgeCount: number): number => Math.min(1, Math.sqrt(150 / Math.max(1, edgeCount)));

/** Above this many nodes only the main ones (and the focus, its neighbours, the one pointed at) are named. */
export const CROWDED = 60;

/** Step size of one frame: 8 × the frame time, the frame time capped so a stall does not fling nodes. */
export const stepOf = (frameSeconds: number): number => 8 * Math.min(Math.max(frameSeconds, 0), MAX_FRAME_S);

/**
 * One simulation step: all-pairs repulsion, springs, pull to the centre, damping, move. Answers the
 * largest distance any coordinate moved, which tells when the layout has come to rest.
 */
export function simulate(s: SimState, step: number, speed: number): number {
  const { pos, vel, edges, strength } = s;
  const n = pos.length / 3;
  for (let i = 0; i < n; i++) {
    const ix = i * 3;
    for (let j = i + 1; j < n; j++) {
      const jx = j * 3;
      const dx = pos[ix] - pos[jx], dy = pos[ix + 1] - pos[jx + 1], dz = pos[ix + 2] - pos[jx + 2];
      const sq = dx * dx + dy * dy + dz * dz + 0.5;
      const f = REPULSION / sq / Math.sqrt(sq);
      vel[ix] += dx * f; vel[ix + 1] += dy * f; vel[ix + 2] += dz * f;
      vel[jx] -= dx * f; vel[jx + 1] -= dy * f; vel[jx + 2] -= dz * f;
    }
  }
  for (let e = 0; e < edges.length; e += 2) {
    const a = edges[e] * 3, b = edges[e + 1] * 3;
    const dx = pos[b] - pos[a], dy = pos[b + 1] - pos[a + 1], dz = pos[b + 2] - pos[a + 2];
    const len = Math.sqrt(dx * dx + dy * dy + dz * dz) + 0.001;
    const f = (strength[e >> 1] * SPRING_K * (len - SPRING_LENGTH)) / len;
    vel[a] += dx * f; vel[a + 1] += dy * f; vel[a + 2] += dz * f;
    vel[b] -= dx * f; vel[b + 1] -= dy * f; vel[b + 2] -= dz * f;
  }
  const move = step * speed;
  let largest = 0;
  for (let k = 0; k < pos.length; k++) {
    vel[k] -= pos[k] * CENTER_PULL;
    vel[k] *= DAMPING;
    const d = vel[k] * move;
    pos[k] += d;
    if (Math.abs(d) > largest) largest = Math.abs(d);
  }
  return largest;
}

/** Pair interactions the layout may spend before the first frame (some milliseconds of work). */
export const SETTLE_BUDGET = 2_500_000;
/** At most this many steps are run ahead: about five seconds of frames at 60 per second. */
export const SETTLE_MAX_STEPS = 300;

/** How many steps to run before the first frame for `count` nodes: as many as the budget allows, capped. */
export function settleSteps(count: number): number {
  if (count < 2) return 0;
  return Math.min(SETTLE_MAX_STEPS, Math.floor(SETTLE_BUDGET / ((count * (count - 1)) / 2)));
}

/**
 * Runs the layout ahead by `steps` frames of 1/60 s, as the animation would have moved it, so the
 * first frame already shows the graph spread out instead of the random cube it starts from. Answers
 * the speed factor the animation continues with.
 */
export function settle(s: SimState, steps: number, speed = 1): number {
  const step = stepOf(1 / 60);
  for (let i = 0; i < steps; i++) {
    const moved = simulate(s, step, speed);
    speed = nextSpeed(speed, false);
    if (moved <= REST_STEP) break;
  }
  return speed;
}

/** Below this many units a step (a hundredth of a pixel at the start distance) the layout counts as at rest. */
export const REST_STEP = 0.004;

/** Speed factor of the next frame: stopped while focused, else decaying towards its floor. */
export const nextSpeed = (speed: number, focused: boolean): number =>
  focused ? 0 : Math.max(SPEED_FLOOR, speed * SPEED_DECAY);

/** Writes the 19 points of an edge's curve (as 18 segments, 36 points) into `out` at `offset`. */
export function writeCurve(pos: Float32Array, a: number, b: number, out: Float32Array, offset: number): void {
  const ax = pos[a * 3], ay = pos[a * 3 + 1], az = pos[a * 3 + 2];
  const bx = pos[b * 3], by = pos[b * 3 + 1], bz = pos[b * 3 + 2];
  const dx = bx - ax, dy = by - ay, dz = bz - az;
  const len = Math.sqrt(dx * dx + dy * dy + dz * dz);
  // Cross with the x axis for near-vertical edges, where crossing with y would vanish.
  let cx: number, cy: number, cz: number;
  if (len > 0 && Math.abs(dy) > 0.9 * len) [cx, cy, cz] = [0, dz, -dy];
  else [cx, cy, cz] = [-dz, 0, dx];
  const cl = Math.sqrt(cx * cx + cy * cy + cz * cz) || 1;
  const k = (0.16 * len) / cl;
  const mx = (ax + bx) / 2 + cx * k, my = (ay + by) / 2 + cy * k, mz = (az + bz) / 2 + cz * k;
  let px = ax, py = ay, pz = az, o = offset;
  for (let i = 1; i <= CURVE_SEGMENTS; i++) {
    const t = i / CURVE_SEGMENTS, u = 1 - t;
    const qx = u * u * ax + 2 * u * t * mx + t * t * bx;
    const qy = u * u * ay + 2 * u * t * my + t * t * by;
    const qz = u * u * az + 2 * u * t * mz + t * t * bz;
    out[o++] = px; out[o++] = py; out[o++] = pz;
    out[o++] = qx; out[o++] = qy; out[o++] = qz;
    px = qx; py = qy; pz = qz;
  }
}

/** Brightness of an edge given the focus (-1 for none) and the focused node's neighbours. */
export function edgeIntensity(a: number, b: number, focus: number, near: ReadonlySet<number>): number {
  if (focus < 0) return 0.55;
  if (a === focus || b === focus) return 1.15;
  if (near.has(a) && near.has(b)) return 0.45;
  return 0.035;
}

/** How near a label is to the camera, 0 … 1. */
export const nearness = (distance: number): number => Math.min(1, Math.max(0, 1 - (distance - 40) / 140));

/** Label font size in px, to the nearest half pixel. */
export const labelFontSize = (near: number): number => Math.round((7 + 3.5 * near) * 2) / 2;

export type LabelRole = 'focused' | 'neighbour' | 'other' | 'none';

/** Label opacity before occlusion; `pointerOver` matters only without a focus. */
export function labelOpacity(near: number, role: LabelRole, pointerOver: boolean, behind: boolean): number {
  if (behind) return 0;
  const base = 0.18 + 0.7 * near;
  switch (role) {
    case 'focused': return 1;
    case 'neighbour': return Math.max(0.85, base);
    case 'other': return 0.45 * base;
    default: return pointerOver ? base : 0;
  }
}

export type CameraInput = {
  flying: boolean;
  fullscreen: boolean;
  dragging: boolean;
  focused: boolean;
  pointerOver: boolean;
  spinning: boolean;
  idleMs: number;
};

/** The first of the seven camera cases that applies, 1 … 7. */
export function cameraCase(c: CameraInput): number {
  if (c.flying && c.focused) return 1;
  if (c.fullscreen && !c.dragging) return 2;
  if (c.focused) return 3;
  if (c.pointerOver && !c.dragging && c.spinning) return 4;
  if (c.pointerOver && !c.dragging) return 5;
  if (!c.pointerOver || c.idleMs > 600) return 6;
  return 7;
}

/** One spin component after a frame of inertia: shrinks by 0.94 but keeps at least 0.0006 in size. */
export function decaySpin(v: number): number {
  if (v === 0) return 0;
  const next = v * 0.94;
  return Math.abs(next) < 0.0006 ? Math.sign(v) * 0.0006 : next;
}

/** A label's box on screen: centre x, top y, width and height in pixels. */
export type LabelBox = { x: number; y: number; w: number; h: number };

/** A label's width in pixels, estimated from its length so no frame has to measure the page. */
export const labelWidth = (text: string, fontPx: number): number => [...text].length * fontPx * 0.6;

/**
 * Which of the boxes, taken in order of importance, can be shown: a box that would overlap one
 * already shown (with a small gap) is left out, so the main names never pile up on each other.
 * `null` stands for a label not shown anyway.
 */
export function clearOfEachOther(boxes: readonly (LabelBox | null)[], gap = 2): boolean[] {
  const shown: LabelBox[] = [];
  return boxes.map((b) => {
    if (!b) return false;
    const clash = shown.some((o) => Math.abs(o.x - b.x) * 2 < o.w + b.w + gap * 2 && b.y < o.y + o.h + gap && o.y < b.y + b.h + gap);
    if (clash) return false;
    shown.push(b);
    return true;
  });
}

/** The distance from the centre within which nine in ten nodes lie. */
export function spreadRadius(pos: Float32Array): number {
  const r: number[] = [];
  for (let i = 0; i < pos.length; i += 3) r.push(Math.hypot(pos[i], pos[i + 1], pos[i + 2]));
  if (!r.length) return 0;
  r.sort((a, b) => a - b);
  return r[Math.min(r.length - 1, Math.floor(r.length * 0.9))];
}

/** Beyond this distance from the camera the fog has hidden everything (the scene's fog far end). */
export const FOG_FAR = 480;

/**
 * Whether the depth-of-field pass would blur anything visibly, by at least half a pixel at its
 * widest: the blur is the depth difference times the aperture, capped by `maxblur`, in parts of
 * the view, reached by samples at most 0.4 of it away. A pass that changes no pixel is skipped,
 * since it costs a second render of the scene and a wide filter every frame.
 */
export function depthBlurVisible(aperture: number, maxblur: number, widthPx: number): boolean {
  return Math.min(FOG_FAR * aperture, maxblur) * 0.4 * widthPx >= 0.5;
}
