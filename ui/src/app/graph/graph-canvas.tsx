// The graph's SVG. React draws the elements once per graph; the animation loop then writes
// positions straight into their attributes, running as many simulation steps as fit in a few
// milliseconds per frame, so pointer, wheel and Escape stay responsive on large graphs.
import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { fit_view, place_regions, type View } from "./graph-layout";
import { create_runner, type LayoutRunner } from "./layout-runner";
import { LONE_REGION, type GraphData, type Region } from "./graph-model";

const DRAG_THRESHOLD = 3;

export interface GraphCanvasHandle {
  fit: () => void;
  /** Centres a node at a zoom of at least 1.2 and hovers it. */
  focus_node: (index: number) => void;
}

interface GraphCanvasProps {
  data: GraphData;
  regions: { regions: Region[]; of: Int32Array } | null;
  colours: ReadonlyMap<string, string> | null;
  currentId: string | null;
  matches: ReadonlySet<number>;
  onOpen: (index: number, newTab: boolean) => void;
  onRegion: (key: string) => void;
}

/** Each region as a circle around the mean of its nodes, reaching 34 past the farthest. */
function draw_regions(
  regions: { regions: Region[]; of: Int32Array },
  x: Float64Array,
  y: Float64Array,
  circles: (SVGCircleElement | null)[],
  texts: (SVGTextElement | null)[],
): void {
  const count = regions.regions.length;
  const sx = new Float64Array(count);
  const sy = new Float64Array(count);
  const members = new Int32Array(count);
  regions.of.forEach((r, i) => {
    if (r < 0) return;
    sx[r] = (sx[r] as number) + (x[i] as number);
    sy[r] = (sy[r] as number) + (y[i] as number);
    members[r] = (members[r] as number) + 1;
  });
  const reach = new Float64Array(count);
  regions.of.forEach((r, i) => {
    if (r < 0) return;
    const mx = (sx[r] as number) / (members[r] as number);
    const my = (sy[r] as number) / (members[r] as number);
    reach[r] = Math.max(
      reach[r] as number,
      Math.hypot((x[i] as number) - mx, (y[i] as number) - my),
    );
  });
  for (let r = 0; r < count; r += 1) {
    if (members[r] === 0) continue;
    const mx = (sx[r] as number) / (members[r] as number);
    const my = (sy[r] as number) / (members[r] as number);
    const radius = (reach[r] as number) + 34;
    circles[r]?.setAttribute("cx", mx.toFixed(1));
    circles[r]?.setAttribute("cy", my.toFixed(1));
    circles[r]?.setAttribute("r", radius.toFixed(1));
    texts[r]?.setAttribute("x", mx.toFixed(1));
    texts[r]?.setAttribute("y", (my - radius - 8).toFixed(1));
  }
}

const node_radius = (degree: number) => 4 + Math.min(10, 2.2 * Math.sqrt(degree));
const cut = (text: string, length: number) => [...text].slice(0, length).join("");

export const GraphCanvas = forwardRef<GraphCanvasHandle, GraphCanvasProps>(
  function GraphCanvas(props, ref) {
    const { data, regions, colours, currentId, matches } = props;
    const svgRef = useRef<SVGSVGElement>(null);
    const viewportRef = useRef<SVGGElement>(null);
    const linkPathRef = useRef<SVGPathElement>(null);
    const parentPathRef = useRef<SVGPathElement>(null);
    const hotPathRef = useRef<SVGPathElement>(null);
    const circles = useRef<(SVGCircleElement | null)[]>([]);
    const labels = useRef(new Map<number, SVGTextElement>());
    const regionCircles = useRef<(SVGCircleElement | null)[]>([]);
    const regionTexts = useRef<(SVGTextElement | null)[]>([]);
    const view = useRef<View>({ scale: 1, tx: 400, ty: 300 });
    const moved = useRef(false);
    const restart = useRef(() => {});
    const [zoomedIn, setZoomedIn] = useState(false);
    const [hovered, setHovered] = useState<number | null>(null);
    const hoveredRef = useLatest(hovered);

    const neighbours = useMemo(() => {
      const list: number[][] = data.nodes.map(() => []);
      data.edges.forEach((edge) => {
        list[edge.source]?.push(edge.target);
        list[edge.target]?.push(edge.source);
      });
      return list;
    }, [data]);

    const runnerRef = useRef<LayoutRunner | null>(null);
    const EMPTY = useMemo(() => new Float64Array(data.nodes.length), [data]);
    const positions = () => runnerRef.current ?? { x: EMPTY, y: EMPTY };

    const apply_view = () => {
      const { scale, tx, ty } = view.current;
      viewportRef.current?.setAttribute("transform", `translate(${tx},${ty}) scale(${scale})`);
      // Labels and region texts keep their screen size.
      svgRef.current?.style.setProperty("--graph-label-size", `${12 / scale}px`);
      setZoomedIn(scale >= 1.1);
    };

    const fit = () => {
      const box = svgRef.current?.getBoundingClientRect();
      const { x, y } = positions();
      view.current = fit_view(x, y, box?.width ?? 0, box?.height ?? 0, regions !== null);
      apply_view();
    };

    const draw = () => {
      const { x, y } = positions();
      circles.current.forEach((circle, i) => {
        circle?.setAttribute("cx", (x[i] as number).toFixed(1));
        circle?.setAttribute("cy", (y[i] as number).toFixed(1));
      });
      for (const [i, label] of labels.current) {
        label.setAttribute("x", (x[i] as number).toFixed(1));
        label.setAttribute(
          "y",
          ((y[i] as number) - node_radius(data.nodes[i]?.degree ?? 0) - 4).toFixed(1),
        );
      }
      const links: string[] = [];
      const parents: string[] = [];
      const hot: string[] = [];
      const hover = hoveredRef.current;
      for (const edge of data.edges) {
        const segment = `M${(x[edge.source] as number).toFixed(1)} ${(y[edge.source] as number).toFixed(1)}L${(x[edge.target] as number).toFixed(1)} ${(y[edge.target] as number).toFixed(1)}`;
        if (hover !== null && (edge.source === hover || edge.target === hover)) hot.push(segment);
        else if (edge.kind === "parent") parents.push(segment);
        else links.push(segment);
      }
      linkPathRef.current?.setAttribute("d", links.join(""));
      parentPathRef.current?.setAttribute("d", parents.join(""));
      hotPathRef.current?.setAttribute("d", hot.join(""));
      if (regions !== null) draw_regions(regions, x, y, regionCircles.current, regionTexts.current);
    };
    const drawRef = useLatest(draw);
    const fitRef = useLatest(fit);

    // The animation loop: the runner steps (in the page under a time budget, or in a worker),
    // and every frame with new positions writes them all once.
    useEffect(() => {
      const runner = create_runner(
        data.nodes.map((node, index) => ({ id: node.id, region: regions?.of[index] ?? -1 })),
        data.edges,
        regions === null ? [] : place_regions(regions.regions.map((region) => region.size)),
      );
      runnerRef.current = runner;
      moved.current = false;
      let fittedEarly = false;
      let frame = 0;
      let drawn = -1;
      let nextDraw = 0;
      fitRef.current();
      const tick = () => {
        runner.advance();
        // A large graph is drawn less often than it moves: drawing takes at most a quarter of
        // the time, so pointer and keys keep getting through while it lays out.
        const now = performance.now();
        if (runner.version !== drawn && (now >= nextDraw || !runner.busy)) {
          drawn = runner.version;
          drawRef.current();
          nextDraw = performance.now() + 3 * (performance.now() - now);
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
        svgRef.current?.setAttribute("data-settled", "true");
      };
      frame = requestAnimationFrame(tick);
      restart.current = () => {
        svgRef.current?.removeAttribute("data-settled");
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(tick);
      };
      return () => {
        cancelAnimationFrame(frame);
        runner.dispose();
        runnerRef.current = null;
      };
    }, [data, regions, drawRef, fitRef]);

    // Hover feedback goes straight to the few elements it changes and does not wait for the
    // next simulation frame; the node elements are not rendered again.
    const hotShown = useRef<number[]>([]);
    useEffect(() => {
      const hot = hovered === null ? [] : [hovered, ...(neighbours[hovered] ?? [])];
      for (const index of hotShown.current) {
        circles.current[index]?.classList.remove("is-hot");
        labels.current.get(index)?.classList.remove("is-hot");
      }
      for (const index of hot) {
        circles.current[index]?.classList.add("is-hot");
        labels.current.get(index)?.classList.add("is-hot");
      }
      hotShown.current = hot;
      drawRef.current();
    }, [hovered, neighbours, drawRef]);

    useImperativeHandle(ref, () => ({
      fit: () => {
        moved.current = false;
        fitRef.current();
      },
      focus_node: (index: number) => {
        const box = svgRef.current?.getBoundingClientRect();
        const scale = Math.max(1.2, view.current.scale);
        view.current = {
          scale,
          tx: (box?.width ?? 800) / 2 - (positions().x[index] ?? 0) * scale,
          ty: (box?.height ?? 600) / 2 - (positions().y[index] ?? 0) * scale,
        };
        moved.current = true;
        apply_view();
        setHovered(index);
      },
    }));

    const to_world = (clientX: number, clientY: number) => {
      const box = svgRef.current?.getBoundingClientRect();
      const { scale, tx, ty } = view.current;
      return [
        (clientX - (box?.left ?? 0) - tx) / scale,
        (clientY - (box?.top ?? 0) - ty) / scale,
      ] as const;
    };

    const press = useRef<{
      x: number;
      y: number;
      node: number | null;
      dragging: boolean;
      view: View;
    } | null>(null);

    const hot = useMemo(() => {
      if (hovered === null) return null;
      return new Set([hovered, ...(neighbours[hovered] ?? [])]);
    }, [hovered, neighbours]);

    const node_class = (index: number) => {
      const node = data.nodes[index];
      if (node === undefined) return "";
      const classes = ["nb-graph-node", `is-${node.pageType}`];
      if (node.id === currentId) classes.push("is-current");
      if (matches.has(index)) classes.push("is-match");
      if (node.outside) classes.push("is-outside");
      if (matches.size > 0 && !matches.has(index)) classes.push("is-dimmed");
      return classes.join(" ");
    };

    const label_element = (index: number) => (
      <text
        key={data.nodes[index]?.id}
        ref={(element) => {
          if (element === null) labels.current.delete(index);
          else {
            labels.current.set(index, element);
            if (hotShown.current.includes(index)) element.classList.add("is-hot");
            element.setAttribute("x", (positions().x[index] ?? 0).toFixed(1));
            element.setAttribute("y", ((positions().y[index] ?? 0) - 10).toFixed(1));
          }
        }}
        className="nb-graph-label"
        textAnchor="middle"
      >
        {cut(data.nodes[index]?.title ?? "", 24)}
      </text>
    );
    // Labels that do not depend on hover are built once per change of what they depend on;
    // hovering adds only the few labels of the hovered node and its neighbours.
    const steadySet = useMemo(
      () =>
        new Set(
          data.nodes.flatMap((node, index) =>
            zoomedIn || node.id === currentId || matches.has(index) || node.degree >= 4
              ? [index]
              : [],
          ),
        ),
      [data, zoomedIn, currentId, matches],
    );
    const steadyLabels = useMemo(
      () => [...steadySet].map(label_element),
      // label_element reads only the data.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      [steadySet],
    );
    const hoverLabels = hot === null ? [] : [...hot].filter((index) => !steadySet.has(index));

    // Hovering must not render ten thousand nodes again: they change with the data only.
    const nodeElements = useMemo(
      () =>
        data.nodes.map((node, index) => (
          <circle
            key={node.id}
            ref={(element) => {
              circles.current[index] = element;
            }}
            data-index={index}
            data-node-id={node.id}
            className={node_class(index)}
            r={node_radius(node.degree)}
            style={
              colours !== null && node.id !== currentId && colours.has(node.projectId)
                ? { fill: colours.get(node.projectId) }
                : undefined
            }
          ></circle>
        )),
      // node_class reads only these.
      // eslint-disable-next-line react-hooks/exhaustive-deps
      [data, colours, currentId, matches],
    );

    return (
      <svg
        ref={svgRef}
        className={`nb-graph-canvas ${hot !== null ? "has-hover" : ""}`}
        onWheel={(event) => {
          const box = svgRef.current?.getBoundingClientRect();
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
          apply_view();
        }}
        onPointerDown={(event) => {
          const target = event.target as Element;
          const index = target.getAttribute("data-index");
          press.current = {
            x: event.clientX,
            y: event.clientY,
            node: index === null ? null : Number(index),
            dragging: false,
            view: view.current,
          };
          svgRef.current?.setPointerCapture?.(event.pointerId);
        }}
        onPointerMove={(event) => {
          const held = press.current;
          if (held === null) {
            const index = (event.target as Element).getAttribute("data-index");
            const next = index === null ? null : Number(index);
            if (next !== hoveredRef.current) setHovered(next);
            return;
          }
          const dx = event.clientX - held.x;
          const dy = event.clientY - held.y;
          if (!held.dragging && Math.hypot(dx, dy) <= DRAG_THRESHOLD) return;
          held.dragging = true;
          moved.current = true;
          if (held.node === null) {
            view.current = { ...held.view, tx: held.view.tx + dx, ty: held.view.ty + dy };
            apply_view();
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
          if (held === null || held.dragging || held.node === null) return;
          props.onOpen(held.node, event.ctrlKey || event.metaKey);
        }}
        onPointerLeave={() => {
          if (press.current === null) setHovered(null);
        }}
      >
        <g ref={viewportRef}>
          {regions?.regions.map((region, r) => (
            <g key={region.key} className="nb-graph-region">
              <circle
                ref={(element) => {
                  regionCircles.current[r] = element;
                }}
                style={
                  region.colour === null
                    ? undefined
                    : { fill: region.colour, stroke: region.colour }
                }
              />
              <text
                ref={(element) => {
                  regionTexts.current[r] = element;
                }}
                className={`nb-graph-region-label ${region.key === LONE_REGION ? "is-lone" : ""}`}
                textAnchor="middle"
                onPointerDown={(event) => event.stopPropagation()}
                onClick={() => {
                  if (region.key !== LONE_REGION) props.onRegion(region.key);
                }}
              >
                {cut(region.label, 20)}
              </text>
            </g>
          ))}
          <path ref={parentPathRef} className="nb-graph-edges is-parent" />
          <path ref={linkPathRef} className="nb-graph-edges" />
          <path ref={hotPathRef} className="nb-graph-edges is-hot" />
          {nodeElements}
          <g className="nb-graph-labels">
            {steadyLabels}
            {hoverLabels.map(label_element)}
          </g>
        </g>
      </svg>
    );
  },
);
