// The graph view's three.js scene: spheres, curved edges, bloom and depth of field, the camera
// cases, labels and pointer handling. One instance per display of the view; `dispose` frees it all.
//
// Frames are drawn only while something moves (the layout settling, the camera flying, easing or
// turning, a drag's inertia, the controls' damping); then the loop sleeps until an event wakes it.
// The layout runs ahead for a bounded amount of work before the first frame, so that frame already
// shows the graph spread out rather than the random cube it starts from.
// The first frame is drawn without post-processing; the bloom and depth-of-field chain, whose
// shaders and render targets cost as much to set up on a 6-note vault as on a large one, is built
// right after it.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { EffectComposer } from 'three/addons/postprocessing/EffectComposer.js';
import { RenderPass } from 'three/addons/postprocessing/RenderPass.js';
import { UnrealBloomPass } from 'three/addons/postprocessing/UnrealBloomPass.js';
import { BokehPass } from 'three/addons/postprocessing/BokehPass.js';
import { OutputPass } from 'three/addons/postprocessing/OutputPass.js';
import {
  CROWDED, CURVE_SEGMENTS, FOG_FAR, REST_STEP, cameraCase, clearOfEachOther, decaySpin, depthBlurVisible, edgeDimming, edgeIntensity,
  labelFontSize, labelOpacity, labelWidth, makeSim, nearness, nextSpeed, nodeRadius, settle, settleSteps, simulate, spreadRadius, stepOf, writeCurve, type LabelRole,
  type SimState,
} from './sim';
import { nodeColors } from './colors';

export type GraphNodeIn = { id: string; path: string; group: string; degree: number };
export type GraphData = { nodes: GraphNodeIn[]; edges: { from: string; to: string }[]; total_nodes?: number };

/** How many of the most linked nodes always carry their label. */
export const MAIN_LABELS = 10;

/** The indices of the `count` nodes with the most links (ties: the first met). */
export function mainNodes(nodes: readonly { degree: number }[], count = MAIN_LABELS): Set<number> {
  const order = nodes.map((_, i) => i).sort((a, b) => nodes[b].degree - nodes[a].degree || a - b);
  return new Set(order.slice(0, count).filter((i) => nodes[i].degree > 0));
}

/** Camera distances the first view may take: never nearer than a small graph's, nor into the fog. */
const START_DISTANCE = { least: 135, most: 220 };

export type Tweaks = {
  bloomStrength: number; bloomRadius: number; bloomThreshold: number;
  focusOffset: number; aperture: number; maxblur: number;
};
export const defaultTweaks = (): Tweaks => ({
  bloomStrength: 0.38, bloomRadius: 0.16, bloomThreshold: 0, focusOffset: 79, aperture: 0.000005, maxblur: 0.052,
});

type Node = {
  id: string; path: string; mesh: THREE.Mesh; material: THREE.MeshBasicMaterial; baseColor: THREE.Color; baseRadius: number;
  neighbours: Set<number>; label: HTMLDivElement; lx: number; ly: number; lsize: number; lop: number; main: boolean;
  /** This frame's label placement, written to the page once the main names are kept apart. */
  fx: number; fy: number; fsize: number; fop: number;
};

export type SceneHooks = {
  openNote: (path: string) => void;
  isFullscreen: () => boolean;
  leaveFullscreen: () => Promise<void>;
  toggleTweakButton: () => void;
};

const FOV = 55;
/**
 * Outside full screen, everything that moves on its own (idle turning, a flick's inertia, the slow
 * drift of the layout, easing) stops this long after the user's last input, so an idle view costs
 * nothing; the next input resumes it where it stopped.
 */
export const IDLE_TURN_MS = 10000;
/** Calm frames drawn before the loop sleeps: the label occlusion alternates between two halves. */
const CALM_FRAMES = 2;
const HALF_FOV_TAN = Math.tan(((FOV / 2) * Math.PI) / 180);

export class GraphScene {
  readonly renderer: THREE.WebGLRenderer;
  readonly tweaks: Tweaks = defaultTweaks();
  /** Time spent per frame outside `composer.render`, for the benchmark. */
  readonly workMs: number[] = [];
  readonly frameMs: number[] = [];
  focus = -1;

  private scene = new THREE.Scene();
  private camera = new THREE.PerspectiveCamera(FOV, 1, 0.1, 1000);
  private controls: OrbitControls;
  private composer: EffectComposer | null = null;
  private bloom: UnrealBloomPass | null = null;
  private bokeh: BokehPass | null = null;
  private postTimer = 0;
  private group = new THREE.Group();
  private sphere = new THREE.SphereGeometry(1, 18, 18);
  private edgeGeometry = new THREE.BufferGeometry();
  private edgeMaterial: THREE.LineBasicMaterial;
  private edgePositions: Float32Array;
  private edgeColors: Float32Array;
  private nodes: Node[] = [];
  private meshes: THREE.Mesh[] = [];
  /** World-space centres of the spheres, refreshed once per frame for picking and occlusion. */
  private world = new Float32Array(0);
  private rayDir = new THREE.Vector3();
  private projected = new THREE.Vector3();
  private sim: SimState;
  private speed = 1;
  private raycaster = new THREE.Raycaster();
  private pointer = new THREE.Vector2(-10, -10);
  private pointerOver = false;
  private dragging = false;
  private press = { x: 0, y: 0 };
  private last = { x: 0, y: 0 };
  private spin = { x: 0, y: 0 };
  private flying = false;
  private cameraGoal = new THREE.Vector3();
  private targetGoal = new THREE.Vector3();
  private lastInteraction = performance.now();
  private lastInput = performance.now();
  private turning = false;
  private direction = 1;
  private phase = 0;
  private parity = 0;
  private frameHandle = 0;
  private calm = 0;
  private disposed = false;
  /** Frames drawn so far, and the time of the first one (for tests and the benchmark). */
  frames = 0;
  firstFrameAt = 0;
  /** How long `dispose` took, in milliseconds (for the benchmark). */
  disposeMs = 0;
  private lastFrame = performance.now();
  private resize: ResizeObserver;
  private hovered = -1;
  private labelHovered = -1;
  private edgeBase: THREE.Color;
  private tmp = new THREE.Vector3();
  private listeners: [EventTarget, string, EventListener][] = [];
  private light: boolean;
  /** The main nodes, most linked first: the order in which their names claim room on screen. */
  private mainOrder: number[] = [];

  constructor(private box: HTMLElement, private labels: HTMLElement, data: GraphData, private hooks: SceneHooks) {
    this.light = document.documentElement.classList.contains('theme-light');
    const clear = this.light ? 0xe8e8ec : 0x000000;
    this.renderer = new THREE.WebGLRenderer({ antialias: true, alpha: false });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    this.renderer.setClearColor(clear, 1);
    box.prepend(this.renderer.domElement);
    this.scene.fog = new THREE.Fog(clear, 200, FOG_FAR);
    this.camera.position.set(0, 0, 135);
    this.camera.lookAt(0, 0, 0);

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    Object.assign(this.controls, {
      enableDamping: true, dampingFactor: 0.08, rotateSpeed: 0.55, zoomSpeed: 0.8, minDistance: 12, maxDistance: 320,
      enableRotate: false, autoRotate: false, autoRotateSpeed: 0.9,
    });
    // A camera change counts for the idle timer, but only the user's own input keeps turning alive.
    this.on(this.controls as unknown as EventTarget, 'change', () => (this.lastInteraction = performance.now()));
    this.on(this.controls as unknown as EventTarget, 'start', () => this.touch());

    // Nodes and edges; edges with an unknown end are skipped.
    const index = new Map<string, number>();
    data.nodes.forEach((n, i) => index.set(n.id, i));
    const pairs: [number, number][] = [];
    for (const e of data.edges) {
      const a = index.get(e.from), b = index.get(e.to);
      if (a !== undefined && b !== undefined && a !== b) pairs.push([a, b]);
    }
    this.sim = makeSim(data.nodes.length, pairs);
    this.speed = settle(this.sim, settleSteps(data.nodes.length));
    this.world = new Float32Array(data.nodes.length * 3);
    const main = mainNodes(data.nodes);
    this.mainOrder = [...main];
    const most = data.nodes.reduce((m, n) => Math.max(m, n.degree), 0);
    const colors = nodeColors(data.nodes);
    for (const n of data.nodes) {
      const isMain = main.has(this.nodes.length);
      const baseColor = new THREE.Color(colors[this.nodes.length]).multiplyScalar(this.light ? 0.85 : 1);
      const material = new THREE.MeshBasicMaterial({ color: baseColor.clone() });
      const mesh = new THREE.Mesh(this.sphere, material);
      const baseRadius = nodeRadius(n.degree, most);
      mesh.scale.setScalar(baseRadius);
      this.group.add(mesh);
      this.meshes.push(mesh);
      const label = document.createElement('div');
      label.className = isMain ? 'graph-label main' : 'graph-label';
      label.textContent = n.id;
      label.style.opacity = '0';
      labels.appendChild(label);
      this.nodes.push({ id: n.id, path: n.path, mesh, material, baseColor, baseRadius, neighbours: new Set(), label,
        lx: NaN, ly: NaN, lsize: NaN, lop: 0, main: isMain, fx: 0, fy: 0, fsize: 0, fop: 0 });
    }
    for (const [a, b] of pairs) {
      this.nodes[a].neighbours.add(b);
      this.nodes[b].neighbours.add(a);
    }
    const points = pairs.length * CURVE_SEGMENTS * 2;
    this.edgePositions = new Float32Array(points * 3);
    this.edgeColors = new Float32Array(points * 3);
    this.edgeGeometry.setAttribute('position', new THREE.BufferAttribute(this.edgePositions, 3));
    this.edgeGeometry.setAttribute('color', new THREE.BufferAttribute(this.edgeColors, 3));
    this.edgeMaterial = new THREE.LineBasicMaterial({
      vertexColors: true, transparent: true, opacity: 1, depthWrite: false,
      blending: this.light ? THREE.NormalBlending : THREE.AdditiveBlending,
    });
    this.edgeBase = new THREE.Color(this.light ? 0x9a8acc : 0x8a5dff).multiplyScalar(edgeDimming(pairs.length));
    const lines = new THREE.LineSegments(this.edgeGeometry, this.edgeMaterial);
    // The curves move every frame; culling would need a fresh bounding sphere each time.
    lines.frustumCulled = false;
    this.group.add(lines);
    this.scene.add(this.group);
    this.syncMeshes();

    this.resize = new ResizeObserver(() => {
      this.fit();
      this.wake();
    });
    this.resize.observe(box);
    this.fit();
    // A large graph spreads wider than a small one: the first view steps back until most of it is in sight.
    const aspect = Math.min(1, this.camera.aspect);
    const reach = spreadRadius(this.sim.pos) / Math.sin(Math.atan(aspect * HALF_FOV_TAN));
    this.camera.position.setLength(Math.min(START_DISTANCE.most, Math.max(START_DISTANCE.least, reach)));

    const canvas = this.renderer.domElement;
    this.on(canvas, 'pointermove', (e) => this.onMove(e as PointerEvent));
    this.on(canvas, 'pointerdown', (e) => this.onDown(e as PointerEvent));
    this.on(window, 'pointerup', (e) => this.onUp(e as PointerEvent));
    this.on(canvas, 'pointerleave', () => {
      this.pointerOver = false;
      this.pointer.set(-10, -10);
      this.touch(); // idle turning starts over once the pointer has gone
    });
    this.on(canvas, 'pointerenter', () => {
      this.pointerOver = true;
      this.touch();
    });
    this.on(canvas, 'wheel', () => this.touch());
    this.on(canvas, 'dblclick', () => void this.openFocused());
    this.on(window, 'keydown', (e) => this.onKey(e as KeyboardEvent));

    if (this.nodes.length === 1) this.setFocus(0);
  }

  private on(target: EventTarget, type: string, fn: EventListener): void {
    target.addEventListener(type, fn);
    this.listeners.push([target, type, fn]);
  }

  /** The user did something: the idle timers start over and frames resume. */
  private touch(): void {
    this.lastInteraction = this.lastInput = performance.now();
    this.wake();
  }

  /** Schedules a frame unless one is already coming. */
  wake(): void {
    this.calm = 0;
    if (this.frameHandle || this.disposed) return;
    this.lastFrame = performance.now();
    this.frameHandle = requestAnimationFrame((now) => {
      this.frameHandle = 0;
      this.frame(now);
    });
  }

  /** True while the camera flies to a newly focused node. */
  get inFlight(): boolean {
    return this.flying;
  }

  /** True while no frame is scheduled: nothing moves and the view costs no drawing. */
  get asleep(): boolean {
    return this.frameHandle === 0;
  }

  /** The bloom and depth-of-field chain, built once the first plain frame is on screen. */
  private buildPost(): void {
    if (this.disposed || this.composer) return;
    const composer = new EffectComposer(this.renderer);
    composer.addPass(new RenderPass(this.scene, this.camera));
    const bokeh = new BokehPass(this.scene, this.camera, { focus: 135, aperture: 0.00006, maxblur: 0.018 });
    bokeh.enabled = !this.light && depthBlurVisible(this.tweaks.aperture, this.tweaks.maxblur, this.box.clientWidth * this.renderer.getPixelRatio());
    composer.addPass(bokeh);
    const bloom = this.light
      ? new UnrealBloomPass(new THREE.Vector2(256, 256), 0, 0, 1)
      : new UnrealBloomPass(new THREE.Vector2(256, 256), this.tweaks.bloomStrength, this.tweaks.bloomRadius, this.tweaks.bloomThreshold);
    if (this.light) bloom.enabled = false;
    composer.addPass(bloom);
    composer.addPass(new OutputPass());
    this.composer = composer;
    this.bokeh = bokeh;
    this.bloom = bloom;
    this.fit();
    this.wake();
  }

  private fit(): void {
    const w = Math.max(1, this.box.clientWidth), h = Math.max(1, this.box.clientHeight);
    this.renderer.setSize(w, h);
    this.composer?.setSize(w, h);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
  }

  private toNdc(e: PointerEvent): void {
    const r = this.renderer.domElement.getBoundingClientRect();
    this.pointer.set(((e.clientX - r.left) / r.width) * 2 - 1, -((e.clientY - r.top) / r.height) * 2 + 1);
  }

  private onMove(e: PointerEvent): void {
    this.pointerOver = true;
    this.toNdc(e);
    this.touch();
    if (!this.dragging) return;
    const dx = e.clientX - this.last.x, dy = e.clientY - this.last.y;
    this.last = { x: e.clientX, y: e.clientY };
    this.spin = { x: dy * 0.006, y: dx * 0.006 };
    this.group.rotation.y += this.spin.y;
    this.group.rotation.x += this.spin.x;
  }

  private onDown(e: PointerEvent): void {
    this.touch();
    this.toNdc(e);
    this.dragging = true;
    this.press = { x: e.clientX, y: e.clientY };
    this.last = { ...this.press };
    this.spin = { x: 0, y: 0 };
    this.renderer.domElement.style.cursor = 'grabbing';
  }

  private onUp(e: PointerEvent): void {
    if (!this.dragging) return;
    this.touch();
    this.dragging = false;
    this.renderer.domElement.style.cursor = 'default';
    if (Math.hypot(e.clientX - this.press.x, e.clientY - this.press.y) <= 4) {
      this.spin = { x: 0, y: 0 };
      this.toNdc(e);
      this.setFocus(this.pick());
    }
  }

  private onKey(e: KeyboardEvent): void {
    const t = e.target;
    const typing = t instanceof HTMLElement && (t.isContentEditable || t.tagName === 'INPUT' || t.tagName === 'TEXTAREA');
    if (e.key === 'Escape') {
      if (this.hooks.isFullscreen()) void this.hooks.leaveFullscreen();
      else this.setFocus(-1);
    } else if (e.key === '`' && !typing) {
      this.hooks.toggleTweakButton();
    }
  }

  private async openFocused(): Promise<void> {
    if (this.focus < 0) return;
    const path = this.nodes[this.focus].path;
    if (this.hooks.isFullscreen()) await this.hooks.leaveFullscreen();
    this.hooks.openNote(path);
  }

  /** Index of the nearest sphere under the pointer, or -1. */
  private pick(): number {
    this.raycaster.setFromCamera(this.pointer, this.camera);
    return this.firstHit(this.raycaster.ray.origin, this.raycaster.ray.direction);
  }

  /**
   * The first sphere a ray meets, or -1. The spheres are true spheres, so this is solved in closed
   * form over the frame's world centres instead of testing every triangle of every mesh.
   */
  private firstHit(o: THREE.Vector3, d: THREE.Vector3): number {
    const w = this.world;
    let best = -1;
    let bestT = Infinity;
    for (let i = 0; i < this.nodes.length; i++) {
      const cx = w[i * 3] - o.x, cy = w[i * 3 + 1] - o.y, cz = w[i * 3 + 2] - o.z;
      const tc = cx * d.x + cy * d.y + cz * d.z;
      if (tc <= 0) continue;
      const r = this.meshes[i].scale.x;
      const off = cx * cx + cy * cy + cz * cz - tc * tc;
      if (off > r * r) continue;
      const t = tc - Math.sqrt(r * r - off);
      if (t < bestT) {
        bestT = t;
        best = i;
      }
    }
    return best;
  }

  private updateWorld(): void {
    this.group.updateMatrixWorld(true);
    const e = this.group.matrixWorld.elements;
    const pos = this.sim.pos, w = this.world;
    for (let i = 0; i < pos.length; i += 3) {
      const x = pos[i], y = pos[i + 1], z = pos[i + 2];
      w[i] = e[0] * x + e[4] * y + e[8] * z + e[12];
      w[i + 1] = e[1] * x + e[5] * y + e[9] * z + e[13];
      w[i + 2] = e[2] * x + e[6] * y + e[10] * z + e[14];
    }
  }

  /** Focuses node `i`, or clears the focus with -1. */
  setFocus(i: number): void {
    this.wake();
    if (i < 0) {
      if (this.focus >= 0) this.speed = 0.04;
      this.focus = -1;
      this.flying = false;
      this.controls.enableRotate = false;
      for (const n of this.nodes) {
        n.material.color.copy(n.baseColor);
        n.mesh.scale.setScalar(n.baseRadius);
      }
      return;
    }
    this.focus = i;
    const node = this.nodes[i];
    const world = node.mesh.getWorldPosition(new THREE.Vector3());
    const back = new THREE.Vector3().subVectors(this.camera.position, this.controls.target).normalize().multiplyScalar(15);
    this.cameraGoal.copy(world).add(back);
    this.targetGoal.copy(world);
    this.flying = true;
    this.speed = 0;
    this.spin = { x: 0, y: 0 };
    this.controls.enableRotate = true;
    this.nodes.forEach((n, k) => {
      if (k === i) {
        n.material.color.copy(n.baseColor).multiplyScalar(1.4);
        n.mesh.scale.setScalar(n.baseRadius * 1.6);
      } else if (node.neighbours.has(k)) {
        n.material.color.copy(n.baseColor);
        n.mesh.scale.setScalar(n.baseRadius * 1.15);
      } else {
        n.material.color.copy(n.baseColor).multiplyScalar(0.35);
        n.mesh.scale.setScalar(n.baseRadius * 0.85);
      }
    });
  }

  /** Screen position of a node's sphere in client pixels relative to the box (for tests). */
  screenPoint(i: number): { x: number; y: number } {
    const p = this.nodes[i].mesh.getWorldPosition(new THREE.Vector3()).project(this.camera);
    return { x: ((p.x + 1) / 2) * this.box.clientWidth, y: ((1 - p.y) / 2) * this.box.clientHeight };
  }

  get nodeCount(): number {
    return this.nodes.length;
  }

  private syncMeshes(): void {
    const pos = this.sim.pos;
    this.nodes.forEach((n, i) => n.mesh.position.set(pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]));
  }

  private writeEdges(): void {
    const { edges, pos } = this.sim;
    const near = this.focus >= 0 ? new Set([this.focus, ...this.nodes[this.focus].neighbours]) : new Set<number>();
    const stride = CURVE_SEGMENTS * 2 * 3;
    for (let e = 0; e < edges.length / 2; e++) {
      const a = edges[e * 2], b = edges[e * 2 + 1];
      writeCurve(pos, a, b, this.edgePositions, e * stride);
      const k = edgeIntensity(a, b, this.focus, near);
      const r = this.edgeBase.r * k, g = this.edgeBase.g * k, bl = this.edgeBase.b * k;
      for (let o = e * stride; o < (e + 1) * stride; o += 3) {
        this.edgeColors[o] = r;
        this.edgeColors[o + 1] = g;
        this.edgeColors[o + 2] = bl;
      }
    }
    (this.edgeGeometry.attributes.position as THREE.BufferAttribute).needsUpdate = true;
    (this.edgeGeometry.attributes.color as THREE.BufferAttribute).needsUpdate = true;
  }

  private chooseTurn(): void {
    if (this.turning) return;
    this.turning = true;
    this.direction = Math.random() < 0.5 ? -1 : 1;
    this.phase = Math.random() * Math.PI * 2;
  }

  private ease(goal: THREE.Vector3, k: number): void {
    if (this.controls.target.distanceToSquared(goal) > 1e-6) this.moving = true;
    this.controls.target.lerp(goal, k);
  }

  // Set by the frame's parts when something still moves and another frame is wanted.
  private moving = false;

  private moveCamera(now: number): void {
    const full = this.hooks.isFullscreen();
    const focused = this.focus >= 0;
    const idleMs = now - this.lastInteraction;
    // Outside full screen, turning on its own ends a while after the user's last input.
    const stillTurning = full || now - this.lastInput < IDLE_TURN_MS;
    if (!stillTurning) this.spin = { x: 0, y: 0 };
    let c = cameraCase({
      flying: this.flying, fullscreen: full, dragging: this.dragging, focused, pointerOver: this.pointerOver,
      spinning: this.spin.x !== 0 || this.spin.y !== 0, idleMs,
    });
    if (c === 6 && !stillTurning) c = 7;
    if (c === 1 || c === 2 || c === 4 || c === 6 || this.dragging) this.moving = true;
    const origin = this.tmp.set(0, 0, 0);
    const focusPoint = focused ? this.nodes[this.focus].mesh.getWorldPosition(new THREE.Vector3()) : null;
    if (c !== 2 && c !== 6) this.turning = false;
    switch (c) {
      case 1:
        this.controls.autoRotate = false;
        this.camera.position.lerp(this.cameraGoal, 0.07);
        this.controls.target.lerp(this.targetGoal, 0.09);
        if (this.camera.position.distanceTo(this.cameraGoal) < 0.6) this.flying = false;
        break;
      case 2:
      case 6:
        this.chooseTurn();
        if (focusPoint && c === 2) this.ease(focusPoint, 0.06);
        else this.ease(origin, 0.04);
        this.controls.autoRotate = true;
        this.controls.autoRotateSpeed = (c === 2 ? 0.55 : 0.9) * this.direction;
        this.camera.position.y += (6 * Math.sin(now * 0.00008 + this.phase) - this.camera.position.y) * 0.015;
        break;
      case 3:
        this.ease(focusPoint!, 0.08);
        this.controls.autoRotate = false;
        break;
      case 4:
        this.controls.autoRotate = false;
        this.group.rotation.x += this.spin.x;
        this.group.rotation.y += this.spin.y;
        this.spin = { x: decaySpin(this.spin.x), y: decaySpin(this.spin.y) };
        this.ease(origin, 0.02);
        break;
      case 5:
        this.controls.autoRotate = false;
        this.ease(origin, 0.02);
        break;
      default:
        this.controls.autoRotate = false;
        this.controls.autoRotateSpeed = 0.9;
    }
    if (!this.light && this.bloom && this.bokeh) {
      this.bloom.strength = this.tweaks.bloomStrength;
      this.bloom.radius = this.tweaks.bloomRadius;
      this.bloom.threshold = this.tweaks.bloomThreshold;
      const u = this.bokeh.uniforms as Record<string, { value: number }>;
      const goal = focusPoint
        ? this.camera.position.distanceTo(focusPoint)
        : Math.max(40, this.camera.position.length() - this.tweaks.focusOffset);
      if (Math.abs(goal - u.focus.value) > 0.05) this.moving = true;
      u.focus.value += (goal - u.focus.value) * 0.08;
      u.aperture.value = this.tweaks.aperture;
      u.maxblur.value = this.tweaks.maxblur;
      this.bokeh.enabled = depthBlurVisible(this.tweaks.aperture, this.tweaks.maxblur, this.box.clientWidth * this.renderer.getPixelRatio());
    }
  }

  private placeLabels(): void {
    const h = this.box.clientHeight, bw = this.box.clientWidth;
    const focused = this.focus >= 0;
    const around = focused ? this.nodes[this.focus].neighbours : null;
    const camPos = this.camera.position;
    // In a crowd, pointing at the graph names only the node pointed at, not every one nearby.
    const nameNearby = this.pointerOver && this.nodes.length <= CROWDED;
    const w = this.world;
    this.parity ^= 1;
    for (let i = 0; i < this.nodes.length; i++) {
      const n = this.nodes[i];
      const p = this.projected.set(w[i * 3], w[i * 3 + 1], w[i * 3 + 2]);
      const dist = p.distanceTo(camPos);
      p.project(this.camera);
      const behind = p.z > 1;
      const near = nearness(dist);
      const role: LabelRole = !focused ? 'none' : i === this.focus ? 'focused' : around!.has(i) ? 'neighbour' : 'other';
      let op = labelOpacity(near, role, nameNearby, behind);
      // The main nodes stay named at any distance unless another node has the focus.
      if (n.main && !behind && role !== 'other') op = Math.max(op, 0.92);
      if (i === this.hovered) op = 1;
      const sx = ((p.x + 1) / 2) * bw, sy = ((1 - p.y) / 2) * h;
      if (op > 0.05 && (i & 1) === this.parity) {
        this.rayDir.set(w[i * 3] - camPos.x, w[i * 3 + 1] - camPos.y, w[i * 3 + 2] - camPos.z).normalize();
        const hit = this.firstHit(camPos, this.rayDir);
        if (hit >= 0 && hit !== i) op = 0;
      }
      const radiusPx = (n.mesh.scale.x * h) / (2 * Math.max(dist, 0.001) * HALF_FOV_TAN);
      const x = Math.round(sx), y = Math.round(sy + radiusPx + 6);
      const size = n.main ? Math.max(12, labelFontSize(near)) : labelFontSize(near);
      n.fx = x;
      n.fy = y;
      n.fsize = size;
      n.fop = Math.round(op * 100) / 100;
    }
    // Without a focus the main names are the ones always shown: one that would cover another, more
    // linked one waits until the view turns it clear.
    if (!focused) {
      const boxes = this.mainOrder.map((i) => {
        const n = this.nodes[i];
        return n.fop > 0.05 && i !== this.hovered ? { x: n.fx, y: n.fy, w: labelWidth(n.id, n.fsize), h: n.fsize * 1.3 } : null;
      });
      clearOfEachOther(boxes).forEach((clear, k) => {
        const n = this.nodes[this.mainOrder[k]];
        if (!clear && boxes[k]) n.fop = 0;
      });
    }
    for (const n of this.nodes) {
      const { fx: x, fy: y, fsize: size, fop: rop } = n;
      if (x !== n.lx || y !== n.ly) {
        n.label.style.transform = `translate(${x}px, ${y}px) translateX(-50%)`;
        n.lx = x;
        n.ly = y;
      }
      if (size !== n.lsize) {
        n.label.style.fontSize = `${size}px`;
        n.lsize = size;
      }
      if (rop !== n.lop) {
        n.label.style.opacity = String(rop);
        n.lop = rop;
      }
    }
    if (this.hovered !== this.labelHovered) {
      if (this.labelHovered >= 0) this.nodes[this.labelHovered]?.label.classList.remove('hovered');
      if (this.hovered >= 0) this.nodes[this.hovered].label.classList.add('hovered');
      this.labelHovered = this.hovered;
    }
  }

  /** One frame: simulation, curves, camera, labels, ray casts, then the render. */
  frame(now: number): void {
    const t0 = performance.now();
    const dt = (now - this.lastFrame) / 1000;
    this.lastFrame = now;
    this.moving = false;
    const step = simulate(this.sim, stepOf(dt), this.speed);
    if (step > REST_STEP) this.moving = true;
    this.speed = nextSpeed(this.speed, this.focus >= 0);
    this.syncMeshes();
    this.writeEdges();
    this.updateWorld();
    this.hovered = this.pointerOver ? this.pick() : -1;
    this.renderer.domElement.style.cursor = this.dragging ? 'grabbing' : this.hovered >= 0 ? 'pointer' : 'default';
    this.moveCamera(now);
    if (this.controls.update()) this.moving = true;
    this.placeLabels();
    const t1 = performance.now();
    if (this.composer) this.composer.render();
    else this.renderer.render(this.scene, this.camera);
    const t2 = performance.now();
    if (this.workMs.length < 2000) {
      this.workMs.push(t1 - t0);
      this.frameMs.push(t2 - t0);
    }
    this.frames++;
    if (this.frames === 1) {
      this.firstFrameAt = t2;
      // The first frame is on screen; the post-processing chain follows in a task of its own.
      this.postTimer = window.setTimeout(() => this.buildPost(), 0);
    }
    if (!this.dragging && !this.hooks.isFullscreen() && now - this.lastInput > IDLE_TURN_MS) this.moving = false;
    this.calm = this.moving ? 0 : this.calm + 1;
    if (this.calm < CALM_FRAMES) this.nextFrame();
  }

  // The loop's own next frame: unlike `wake` (for events), it keeps the count of calm frames.
  private nextFrame(): void {
    if (this.frameHandle || this.disposed) return;
    this.frameHandle = requestAnimationFrame((now) => {
      this.frameHandle = 0;
      this.frame(now);
    });
  }

  start(): void {
    this.wake();
  }

  /**
   * Stops the loop and frees the scene, all at once and in this order: no frame can start, the GPU
   * buffers, shaders and render targets go, the context is given up, then the page lets go of the
   * canvas, the labels and every listener, and the scene drops its references. Nothing waits for the
   * view's exit animation.
   */
  dispose(): void {
    if (this.disposed) return;
    const t0 = performance.now();
    this.disposed = true;
    cancelAnimationFrame(this.frameHandle);
    this.frameHandle = 0;
    clearTimeout(this.postTimer);

    for (const n of this.nodes) n.material.dispose();
    this.sphere.dispose();
    this.edgeGeometry.dispose();
    this.edgeMaterial.dispose();
    if (this.composer) {
      for (const pass of this.composer.passes) (pass as { dispose?: () => void }).dispose?.();
      this.composer.dispose();
    }
    this.renderer.dispose();
    this.renderer.forceContextLoss();

    this.renderer.domElement.remove();
    // One change to the page for all labels, not one per node.
    this.labels.replaceChildren();
    for (const [t, type, fn] of this.listeners) t.removeEventListener(type, fn);
    this.listeners = [];
    this.resize.disconnect();
    this.controls.dispose();

    this.scene.clear();
    this.group.clear();
    this.composer = this.bloom = this.bokeh = null;
    this.nodes = [];
    this.meshes = [];
    this.world = new Float32Array(0);
    this.edgePositions = this.edgeColors = new Float32Array(0);
    this.sim = { pos: new Float32Array(0), vel: new Float32Array(0), edges: new Uint32Array(0), strength: new Float32Array(0) };
    this.disposeMs = performance.now() - t0;
  }
}
