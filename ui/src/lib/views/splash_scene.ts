// The splash's slowly turning ball of glowing dots. It grows in, turns for a few seconds and comes to
// rest: a still splash draws nothing, so the page costs no processor time while the user reads it.

const COLOURS = ['#6cd0ff', '#b288ff', '#c8a4ff', '#8fb6ff', '#e4e4ec'];
const POINTS = 70;
const LINKS = 28;
const LINK_DRAWS = 112;

export type Dot = { x: number; y: number; z: number; colour: string; radius: number };

/** Points spread through a ball (denser towards the shell) and up to 28 random links. */
export function makeScene(rand: () => number = Math.random): { dots: Dot[]; links: [number, number][] } {
  const dots: Dot[] = [];
  for (let i = 0; i < POINTS; i++) {
    const u = rand(), v = rand(), w = rand();
    const theta = 2 * Math.PI * u;
    const h = 2 * v - 1;
    const rho = Math.sqrt(1 - h * h);
    const d = 0.42 + 0.58 * Math.cbrt(w);
    const colour = COLOURS[Math.min(COLOURS.length - 1, Math.floor(rand() * COLOURS.length))];
    dots.push({ x: d * rho * Math.cos(theta), y: d * h, z: d * rho * Math.sin(theta), colour, radius: 3.6 + 2.6 * rand() });
  }
  const links: [number, number][] = [];
  const seen = new Set<string>();
  for (let draw = 0; draw < LINK_DRAWS && links.length < LINKS; draw++) {
    const a = Math.floor(rand() * POINTS), b = Math.floor(rand() * POINTS);
    if (a === b) continue;
    const key = a < b ? `${a}-${b}` : `${b}-${a}`;
    if (seen.has(key)) continue;
    seen.add(key);
    links.push([a, b]);
  }
  return { dots, links };
}

/** How long the ball grows in, turns at full speed, and slows to a stop (ms). */
export const GROW_MS = 1200;
export const TURN_MS = 4000;
export const SLOW_MS = 2000;
/** Turning speed in radians per millisecond (a turn in about 37 s). */
const SPEED = 0.00017;

/** The ball's rotation and growth `t` ms after it first shows, and whether it still moves. */
export function motionAt(t: number): { angle: number; p: number; moving: boolean } {
  const time = Math.max(0, t);
  const p = Math.min(1, time / GROW_MS);
  const full = Math.min(time, TURN_MS);
  // Slowing linearly to zero: the distance covered is the area under the falling speed.
  const s = Math.min(Math.max(0, time - TURN_MS), SLOW_MS);
  const angle = SPEED * (full + s - (s * s) / (2 * SLOW_MS));
  return { angle, p, moving: time < TURN_MS + SLOW_MS };
}

function rgba(hex: string, a: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${a})`;
}

/** Draws one frame at rotation `angle` and growth `p` into a box of `w` × `h` CSS pixels. */
export function drawFrame(
  ctx: CanvasRenderingContext2D,
  scene: { dots: Dot[]; links: [number, number][] },
  w: number,
  h: number,
  angle: number,
  p: number,
): void {
  const scale = Math.min(w, h) * 0.78 * (1 - (1 - p) ** 3);
  const cx = w / 2, cy = h / 2;
  const cos = Math.cos(angle), sin = Math.sin(angle);
  const proj = scene.dots.map((d) => {
    const x = d.x * cos + d.z * sin;
    const depth = -d.x * sin + d.z * cos;
    return { sx: cx + x * scale, sy: cy + d.y * scale, depth, r: d.radius * (0.8 + (0.4 * (depth + 1)) / 2), colour: d.colour };
  });
  ctx.clearRect(0, 0, w, h);
  ctx.lineWidth = 1;
  for (const [a, b] of scene.links) {
    const alpha = 0.06 + 0.18 * (((proj[a].depth + proj[b].depth) / 2 + 1) / 2);
    ctx.strokeStyle = `rgba(178, 136, 255, ${alpha})`;
    ctx.beginPath();
    ctx.moveTo(proj[a].sx, proj[a].sy);
    ctx.lineTo(proj[b].sx, proj[b].sy);
    ctx.stroke();
  }
  const order = [...proj].sort((a, b) => a.depth - b.depth);
  ctx.globalCompositeOperation = 'lighter';
  for (const d of order) {
    const g = 0.35 + (0.45 * (d.depth + 1)) / 2;
    const grad = ctx.createRadialGradient(d.sx, d.sy, 0, d.sx, d.sy, d.r * 5);
    grad.addColorStop(0, rgba(d.colour, g));
    grad.addColorStop(0.3, rgba(d.colour, 0.4 * g));
    grad.addColorStop(1, rgba(d.colour, 0));
    ctx.fillStyle = grad;
    ctx.beginPath();
    ctx.arc(d.sx, d.sy, d.r * 5, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.globalCompositeOperation = 'source-over';
  for (const d of order) {
    ctx.fillStyle = rgba(d.colour, 0.55 + (0.35 * (d.depth + 1)) / 2);
    ctx.beginPath();
    ctx.arc(d.sx, d.sy, d.r, 0, Math.PI * 2);
    ctx.fill();
  }
}
