// The graph's SVG. React draws the elements once per graph; the animation loop then writes
// positions straight into their attributes, running as many simulation steps as fit in a few
// milliseconds per frame, so pointer, wheel and Escape stay responsive on large graphs.
import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { fit_view, place_regions, Simulation, type View } from "./graph-layout";
import { LONE_REGION, type GraphData, type Region } from "./graph-model";

const FRAME_BUDGET_MS = 6;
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

    const simulation = useMemo(
      () =>
        new Simulation(
          data.nodes.map((node, index) => ({ id: node.id, region: regions?.of[index] ?? -1 })),
          data.edges,
          regions === null ? [] : place_regions(regions.regions.map((region) => region.size)),
        ),
      [data, regions],
    );

    const apply_view = () => {
      const { scale, tx, ty } = view.current;
      viewportRef.current?.setAttribute("transform", `translate(${tx},${ty}) scale(${scale})`);
      // Labels and region texts keep their screen size.
      svgRef.current?.style.setProperty("--graph-label-size", `${12 / scale}px`);
      setZoomedIn(scale >= 1.1);
    };

    const fit = () => {
      const box = svgRef.current?.getBoundingClientRect();
      view.current = fit_view(
        simulation.x,
        simulation.y,
        box?.width ?? 0,
        box?.height ?? 0,
        regions !== null,
      );
      apply_view();
    };

    const draw = () => {
      const { x, y } = simulation;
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
      if (regions !== null) {
        regions.regions.forEach((_region, r) => {
          let sx = 0;
          let sy = 0;
          let count = 0;
          regions.of.forEach((of, i) => {
            if (of !== r) return;
            sx += x[i] as number;
            sy += y[i] as number;
            count += 1;
          });
          if (count === 0) return;
          const mx = sx / count;
          const my = sy / count;
          let radius = 0;
          regions.of.forEach((of, i) => {
            if (of === r)
              radius = Math.max(radius, Math.hypot((x[i] as number) - mx, (y[i] as number) - my));
          });
          radius += 34;
          regionCircles.current[r]?.setAttribute("cx", mx.toFixed(1));
          regionCircles.current[r]?.setAttribute("cy", my.toFixed(1));
          regionCircles.current[r]?.setAttribute("r", radius.toFixed(1));
          regionTexts.current[r]?.setAttribute("x", mx.toFixed(1));
          regionTexts.current[r]?.setAttribute("y", (my - radius - 8).toFixed(1));
        });
      }
    };
    const drawRef = useLatest(draw);
    const fitRef = useLatest(fit);

    // The animation loop: steps under a time budget, then one write of every position.
    useEffect(() => {
      moved.current = false;
      let fittedEarly = false;
      let frame = 0;
      fitRef.current();
      const perFrame = data.nodes.length < 300 ? 3 : 1;
      const tick = () => {
        const started = performance.now();
        let steps = 0;
        while (simulation.running && performance.now() - started < FRAME_BUDGET_MS) {
          simulation.step();
          steps += 1;
          if (steps >= perFrame && data.nodes.length < 300) break;
        }
        drawRef.current();
        if (!fittedEarly && simulation.alpha < 0.3) {
          fittedEarly = true;
          if (!moved.current) fitRef.current();
        }
        if (simulation.running || simulation.held !== null) {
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
      return () => cancelAnimationFrame(frame);
    }, [simulation, data, drawRef, fitRef]);

    // Hover feedback does not wait for the next simulation frame.
    useEffect(() => {
      drawRef.current();
    }, [hovered, drawRef]);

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
          tx: (box?.width ?? 800) / 2 - (simulation.x[index] ?? 0) * scale,
          ty: (box?.height ?? 600) / 2 - (simulation.y[index] ?? 0) * scale,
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

    const labelled = data.nodes
      .map((node, index) => index)
      .filter((index) => {
        const node = data.nodes[index];
        if (node === undefined) return false;
        return (
          zoomedIn ||
          (hot?.has(index) ?? false) ||
          node.id === currentId ||
          matches.has(index) ||
          node.degree >= 4
        );
      });

    const node_class = (index: number) => {
      const node = data.nodes[index];
      if (node === undefined) return "";
      const classes = ["nb-graph-node", `is-${node.pageType}`];
      if (node.id === currentId) classes.push("is-current");
      if (matches.has(index)) classes.push("is-match");
      if (node.outside) classes.push("is-outside");
      const dimmed = hot !== null ? !hot.has(index) : matches.size > 0 && !matches.has(index);
      if (dimmed) classes.push("is-dimmed");
      if (hot?.has(index) === true) classes.push("is-hot");
      return classes.join(" ");
    };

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
          const wasRunning = simulation.running || simulation.held !== null;
          simulation.held = { index: held.node, x: wx, y: wy };
          simulation.reheat(0.25);
          if (!wasRunning) restart.current();
        }}
        onPointerUp={(event) => {
          const held = press.current;
          press.current = null;
          simulation.held = null;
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
          {data.nodes.map((node, index) => (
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
            >
              <title>{node.title}</title>
            </circle>
          ))}
          <g className="nb-graph-labels">
            {labelled.map((index) => (
              <text
                key={data.nodes[index]?.id}
                ref={(element) => {
                  if (element === null) labels.current.delete(index);
                  else {
                    labels.current.set(index, element);
                    element.setAttribute("x", (simulation.x[index] ?? 0).toFixed(1));
                    element.setAttribute("y", ((simulation.y[index] ?? 0) - 10).toFixed(1));
                  }
                }}
                className={`nb-graph-label ${hot !== null && !hot.has(index) ? "is-dimmed" : ""}`}
                textAnchor="middle"
              >
                {cut(data.nodes[index]?.title ?? "", 24)}
              </text>
            ))}
          </g>
        </g>
      </svg>
    );
  },
);
