// The graph's canvas. The simulation runs in its runner; pictures of the positions are drawn a
// few steps per frame (graph-picture) and the last one is shown with the view and hover of the
// moment, so pointer, wheel and Escape stay responsive on large graphs (when frames and slices
// run: use-frame-loop). Nothing here goes through React state per frame.
import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef } from "react";
import { useLatest } from "../../components/use-latest";
import { fit_view, type View } from "./graph-layout";
import { create_runner, type LayoutRunner } from "./layout-runner";
import { LONE_REGION, type GraphData, type Region } from "./graph-model";
import { group_looks, node_classes, read_palette, type Looks, type Palette } from "./graph-looks";
import { SKETCH_FROM_LABELS, type RegionBox } from "./graph-paint";
import { HitGrid } from "./hit-grid";
import { useFrameLoop, type FrameState } from "./use-frame-loop";
import {
  compose,
  FRAME_BUDGET_MS,
  hover_set,
  incident_edges,
  PictureJob,
  type Picture,
} from "./graph-picture";

const DRAG_THRESHOLD = 3;

export interface GraphCanvasHandle {
  fit: () => void;
  /** Centres a node at a zoom of at least 1.2 and hovers it. */
  focus_node: (index: number) => void;
}

/** Where a node is drawn and the states it shows; the canvas element offers it as `graphNode`. */
export interface DrawnNode {
  clientX: number;
  clientY: number;
  className: string;
}

interface GraphCanvasProps {
  data: GraphData;
  regions: { regions: Region[]; of: Int32Array } | null;
  /** Where each region's nodes start. */
  centres: [number, number][];
  colours: ReadonlyMap<string, string> | null;
  currentId: string | null;
  matches: ReadonlySet<number>;
  onOpen: (index: number, newTab: boolean) => void;
  onRegion: (key: string) => void;
}

const same = (a: readonly unknown[] | null, b: readonly unknown[]) =>
  a !== null && a.length === b.length && a.every((part, i) => part === b[i]);

export const GraphCanvas = forwardRef<GraphCanvasHandle, GraphCanvasProps>(
  function GraphCanvas(props, ref) {
    const { data, regions, centres, colours, currentId, matches } = props;
    const canvasRef = useRef<HTMLCanvasElement>(null);
    const view = useRef<View>({ scale: 1, tx: 400, ty: 300 });
    const moved = useRef(false);
    // The view was first fitted to the positions: nothing is drawn or hit before.
    const placed = useRef(false);
    const restart = useRef(() => {});
    const hovered = useRef<number | null>(null);
    const dirty = useRef<(moved?: boolean) => void>(() => {});
    const grid = useRef<{ x: Float64Array; version: number; grid: HitGrid } | null>(null);
    // The picture on show and the one being drawn, each with what it was drawn from.
    const shown = useRef<{ picture: Picture; key: unknown[] } | null>(null);
    // A picture is made (its looks and steps worked out) on the first slice, not in the frame
    // that asked for it.
    const drawing = useRef<{
      job: PictureJob | null;
      make: () => PictureJob;
      key: unknown[];
      started: number;
    } | null>(null);
    const nextPicture = useRef(0);
    const backs = useMemo(() => {
      const canvases = () => ({
        canvas: document.createElement("canvas"),
        labels: document.createElement("canvas"),
      });
      return [canvases(), canvases()] as const;
    }, []);

    const incident = useMemo(() => incident_edges(data), [data]);

    // Looks are worked out once per change of what they depend on, with the theme's colours.
    const looks = useRef<{ key: unknown[]; value: Looks; palette: Palette } | null>(null);
    const current_looks = (canvas: HTMLCanvasElement) => {
      const key = [data, currentId, matches, colours];
      const cached = looks.current;
      if (cached !== null && same(cached.key, key)) return cached;
      const palette = read_palette(canvas);
      looks.current = {
        key,
        palette,
        value: group_looks(data, { currentId, matches, colours }, palette),
      };
      return looks.current;
    };

    const runnerRef = useRef<LayoutRunner | null>(null);
    const EMPTY = useMemo(() => new Float64Array(data.nodes.length), [data]);
    const positions = () => runnerRef.current ?? { x: EMPTY, y: EMPTY, version: 0 };
    /** The positions on show: the shown picture's, or the runner's before there is one. */
    const displayed = () => shown.current?.picture.scene ?? positions();

    const size = () => {
      const box = canvasRef.current?.getBoundingClientRect();
      return { width: box?.width ?? 0, height: box?.height ?? 0, box };
    };

    // What a picture is drawn from: when any of it changes, the next picture is started. The
    // last part tells a sketch from a whole picture, so a sketch is always followed by one.
    const wanted = () => {
      const { width, height } = size();
      const { scale, tx, ty } = view.current;
      const current = positions();
      const ratio = window.devicePixelRatio || 1;
      return [
        current.x,
        current.version,
        scale,
        tx,
        ty,
        width,
        height,
        ratio,
        data,
        currentId,
        matches,
        colours,
        "whole",
      ];
    };

    /**
     * One animation frame: the shown picture with the view and hover of the moment, and the next
     * picture started when the shown one is behind what it should show. True while one is drawn.
     */
    const frame = (recompose: boolean): FrameState => {
      const canvas = canvasRef.current;
      const context = canvas?.getContext("2d");
      if (canvas === null || context === null || context === undefined) return "idle";
      if (!placed.current) return "idle";
      const { width, height } = size();
      const ratio = window.devicePixelRatio || 1;
      if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
      if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
      const key = wanted();
      // New positions alone wait until as long as the last picture took has passed since it was
      // finished, so the page's thread leaves half its time to the layout and the input.
      const behind = drawing.current === null && !same(shown.current?.key ?? null, key);
      const onlyMoved = same(shown.current?.key.slice(2) ?? null, key.slice(2));
      const waiting = behind && onlyMoved && performance.now() < nextPicture.current;
      if (behind && !waiting) {
        const { x, y } = positions();
        const at = { x: x.slice(), y: y.slice(), view: { ...view.current } };
        const first = shown.current === null;
        const back = shown.current?.picture.canvas === backs[0].canvas ? backs[1] : backs[0];
        const entry = {
          job: null,
          key,
          started: performance.now(),
          make: () => {
            const { value, palette } = current_looks(canvas);
            const zoomedIn = at.view.scale >= 1.1;
            // The graph shows as soon as its nodes and edges are drawn; many labels come next.
            const labels = zoomedIn ? data.nodes.length : value.labelled.length;
            const sketch = first && labels > SKETCH_FROM_LABELS;
            if (sketch) entry.key = [...key.slice(0, -1), "sketch"];
            const scene = {
              data,
              ...at,
              width,
              height,
              looks: value,
              zoomedIn,
              sketch,
              regions,
              palette,
            };
            return new PictureJob(back, scene, ratio);
          },
        };
        drawing.current = entry;
      }
      const picture = shown.current?.picture;
      const hover = hovered.current;
      if (recompose && picture !== undefined) {
        compose(
          context,
          picture,
          view.current,
          width,
          height,
          hover === null ? null : hover_set(data, incident, hover),
        );
        canvas.setAttribute("data-drawn", "true");
      }
      if (hover === null) canvas.removeAttribute("data-hovered");
      else canvas.setAttribute("data-hovered", data.nodes[hover]?.id ?? "");
      if (drawing.current !== null) return "drawing";
      return waiting ? "waiting" : "idle";
    };
    const frameRef = useLatest(frame);

    /** A slice of the picture being drawn; true when it was finished and is now shown. */
    const draw_slice = (): boolean => {
      const job = drawing.current;
      if (job === null) return false;
      if (job.job === null) {
        job.job = job.make();
        return false;
      }
      if (!job.job.advance(FRAME_BUDGET_MS)) return false;
      shown.current = { picture: job.job.picture, key: job.key };
      drawing.current = null;
      const now = performance.now();
      nextPicture.current = now + (now - job.started);
      return true;
    };
    const sliceRef = useLatest(draw_slice);

    const fit = () => {
      const { width, height } = size();
      const { x, y } = positions();
      view.current = fit_view(x, y, width, height, regions !== null);
      dirty.current();
    };
    const fitRef = useLatest(fit);

    useFrameLoop(canvasRef, dirty, frameRef, sliceRef, drawing);
    useEffect(() => dirty.current(), [data, currentId, matches, colours]);

    // The animation loop: the runner steps (in the page under a time budget, or in a worker),
    // and frames follow its new positions.
    useEffect(() => {
      const runner = create_runner(
        data.nodes.map((node, index) => ({ id: node.id, region: regions?.of[index] ?? -1 })),
        data.edges,
        centres,
      );
      runnerRef.current = runner;
      // A picture of other data would answer hovers and clicks with the wrong nodes.
      shown.current = null;
      drawing.current = null;
      moved.current = false;
      placed.current = false;
      canvasRef.current?.removeAttribute("data-settled");
      let fittedEarly = false;
      let frame = 0;
      let drawn = -1;
      const place = () => {
        if (placed.current || !runner.ready) return;
        placed.current = true;
        if (moved.current) dirty.current();
        else fitRef.current();
      };
      // A layout on the page has its positions at once; a worker's come with its first answer.
      place();
      const tick = () => {
        runner.advance();
        place();
        if (runner.version !== drawn) {
          drawn = runner.version;
          dirty.current(true);
        }
        if (!fittedEarly && runner.alpha < 0.3) {
          fittedEarly = true;
          if (!moved.current) fitRef.current();
        }
        if (runner.busy) {
          frame = requestAnimationFrame(tick);
          return;
        }
        if (!moved.current) fitRef.current();
        canvasRef.current?.setAttribute("data-settled", "true");
      };
      frame = requestAnimationFrame(tick);
      restart.current = () => {
        canvasRef.current?.removeAttribute("data-settled");
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(tick);
      };
      return () => {
        cancelAnimationFrame(frame);
        runner.dispose();
        runnerRef.current = null;
      };
    }, [data, regions, centres, fitRef]);

    const to_world = (clientX: number, clientY: number) => {
      const { box } = size();
      const { scale, tx, ty } = view.current;
      return [
        (clientX - (box?.left ?? 0) - tx) / scale,
        (clientY - (box?.top ?? 0) - ty) / scale,
      ] as const;
    };

    /** The node under a point, among the positions on show. */
    const node_at = (clientX: number, clientY: number): number | null => {
      if (!placed.current) return null;
      const { x, y } = displayed();
      // Before the first picture the runner's arrays may move in place: their version tells.
      const version = shown.current === null ? positions().version : -1;
      if (grid.current?.x !== x || grid.current.version !== version) {
        grid.current = { x, version, grid: new HitGrid(data, x, y) };
      }
      const [wx, wy] = to_world(clientX, clientY);
      return grid.current.grid.at(wx, wy, 1 / view.current.scale);
    };

    /** The region label under a point, where the shown picture drew it for its own view. */
    const region_at = (clientX: number, clientY: number): RegionBox | null => {
      const picture = shown.current?.picture;
      if (picture === undefined) return null;
      const [wx, wy] = to_world(clientX, clientY);
      const { scale, tx, ty } = picture.scene.view;
      const sx = wx * scale + tx;
      const sy = wy * scale + ty;
      return (
        picture.boxes.find((b) => sx >= b.left && sx <= b.right && sy >= b.top && sy <= b.bottom) ??
        null
      );
    };

    const hover = (index: number | null) => {
      if (index === hovered.current) return;
      hovered.current = index;
      dirty.current();
    };

    // Where a node is drawn, for the journeys and the benchmark that point at one.
    useEffect(() => {
      const canvas = canvasRef.current;
      if (canvas === null) return;
      const graphNode = (id: string): DrawnNode | null => {
        const index = data.nodes.findIndex((node) => node.id === id);
        if (index < 0) return null;
        const { box } = size();
        const { scale, tx, ty } = view.current;
        const { x, y } = displayed();
        return {
          clientX: (box?.left ?? 0) + (x[index] ?? 0) * scale + tx,
          clientY: (box?.top ?? 0) + (y[index] ?? 0) * scale + ty,
          className: node_classes(data, index, { currentId, matches, colours }),
        };
      };
      Object.assign(canvas, { graphNode });
    });

    useImperativeHandle(ref, () => ({
      fit: () => {
        moved.current = false;
        fitRef.current();
      },
      focus_node: (index: number) => {
        const { width, height } = size();
        const scale = Math.max(1.2, view.current.scale);
        view.current = {
          scale,
          tx: (width || 800) / 2 - (positions().x[index] ?? 0) * scale,
          ty: (height || 600) / 2 - (positions().y[index] ?? 0) * scale,
        };
        moved.current = true;
        hovered.current = index;
        dirty.current();
      },
    }));

    const press = useRef<{
      x: number;
      y: number;
      node: number | null;
      region: RegionBox | null;
      dragging: boolean;
      view: View;
    } | null>(null);

    return (
      <canvas
        ref={canvasRef}
        className="nb-graph-canvas"
        onWheel={(event) => {
          const { box } = size();
          const px = event.clientX - (box?.left ?? 0);
          const py = event.clientY - (box?.top ?? 0);
          const { scale, tx, ty } = view.current;
          const next = Math.min(4, Math.max(0.1, scale * Math.exp(-0.0015 * event.deltaY)));
          view.current = {
            scale: next,
            tx: px - ((px - tx) * next) / scale,
            ty: py - ((py - ty) * next) / scale,
          };
          moved.current = true;
          dirty.current();
        }}
        onPointerDown={(event) => {
          const region = region_at(event.clientX, event.clientY);
          press.current = {
            x: event.clientX,
            y: event.clientY,
            node: region === null ? node_at(event.clientX, event.clientY) : null,
            region,
            dragging: false,
            view: view.current,
          };
          canvasRef.current?.setPointerCapture?.(event.pointerId);
        }}
        onPointerMove={(event) => {
          const held = press.current;
          const canvas = canvasRef.current;
          if (held === null) {
            const node = node_at(event.clientX, event.clientY);
            hover(node);
            const region = region_at(event.clientX, event.clientY);
            if (canvas !== null) {
              const pointer = node !== null || (region !== null && region.key !== LONE_REGION);
              canvas.style.cursor = pointer ? "pointer" : "";
            }
            return;
          }
          const dx = event.clientX - held.x;
          const dy = event.clientY - held.y;
          if (!held.dragging && Math.hypot(dx, dy) <= DRAG_THRESHOLD) return;
          held.dragging = true;
          moved.current = true;
          if (held.node === null) {
            view.current = { ...held.view, tx: held.view.tx + dx, ty: held.view.ty + dy };
            dirty.current();
            return;
          }
          const [wx, wy] = to_world(event.clientX, event.clientY);
          const runner = runnerRef.current;
          if (runner === null) return;
          const wasBusy = runner.busy;
          runner.hold({ index: held.node, x: wx, y: wy });
          if (!wasBusy) restart.current();
        }}
        onPointerUp={(event) => {
          const held = press.current;
          press.current = null;
          runnerRef.current?.hold(null);
          if (held === null || held.dragging) return;
          if (held.region !== null) {
            if (held.region.key !== LONE_REGION) props.onRegion(held.region.key);
            return;
          }
          if (held.node !== null) props.onOpen(held.node, event.ctrlKey || event.metaKey);
        }}
        onPointerLeave={() => {
          if (press.current === null) hover(null);
        }}
      />
    );
  },
);
