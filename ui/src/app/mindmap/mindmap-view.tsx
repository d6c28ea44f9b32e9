// The mind map dialog: the open note's outline as a tree that can be edited. Every change is a
// new block list handed to the editor's own change path, so saving, encryption and the page
// lock apply exactly as they do to typing.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { Modal } from "../../components/modal";
import type { Block } from "../../lib/types";
import { fit_map, layout_map, type MapView, type NodeBox } from "./mindmap-layout";
import {
  add_child,
  add_sibling,
  build_tree,
  find_node,
  move_node,
  MOVE_REFUSED,
  rename_node,
  ROOT_ID,
  UndoStack,
  type DropPlace,
  type EditResult,
  type MapNode,
} from "./mindmap-model";
import "./mindmap.css";

export interface MindmapViewProps {
  open: boolean;
  pageId: string;
  title: string;
  blocks: Block[];
  readOnly: boolean;
  onChange: (blocks: Block[]) => void;
  onJump: (blockId: string) => void;
  onClose: () => void;
}

const ITEMS_KEY = "quirlo.mindmap.items";
const NOTICE_MS = 2600;
const DRAG_THRESHOLD = 4;

function read_show_items(): boolean {
  try {
    return localStorage.getItem(ITEMS_KEY) !== "0";
  } catch {
    return true;
  }
}

export function MindmapView(props: MindmapViewProps) {
  if (!props.open) return null;
  // A new page starts afresh: undo, selection, folds and renaming.
  return <MindmapDialog key={props.pageId} {...props} />;
}

interface Drag {
  id: string;
  x: number;
  y: number;
  moving: boolean;
  target: { id: string; place: DropPlace } | null;
}

function MindmapDialog(props: MindmapViewProps) {
  const { blocks, readOnly } = props;
  const [showItems, setShowItems] = useState(read_show_items);
  const [selected, setSelected] = useState(ROOT_ID);
  const [folded, setFolded] = useState<ReadonlySet<string>>(() => new Set());
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [view, setView] = useState<MapView | null>(null);
  const [stage, setStage] = useState({ width: 800, height: 600 });
  const [undo] = useState(() => new UndoStack());
  const stageRef = useRef<HTMLDivElement>(null);
  const pan = useRef<{ x: number; y: number; view: MapView } | null>(null);

  const tree = useMemo(
    () => build_tree(props.title, blocks, showItems),
    [props.title, blocks, showItems],
  );
  const layout = useMemo(() => layout_map(tree, folded), [tree, folded]);
  const boxes = useMemo(() => new Map(layout.boxes.map((box) => [box.node.id, box])), [layout]);
  const selectedNode = find_node(tree, selected) ?? tree;

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  const measure_stage = () => {
    const box = stageRef.current?.getBoundingClientRect();
    const size = { width: box?.width || 800, height: box?.height || 600 };
    setStage((old) => (old.width === size.width && old.height === size.height ? old : size));
    return size;
  };
  const fit = () => {
    const size = measure_stage();
    setView(fit_map(layout, size.width, size.height));
  };
  // Fitted once on opening, before the first paint: nodes are drawn only once the view is known.
  const fitted = useRef(false);
  useLayoutEffect(() => {
    if (fitted.current) return;
    fitted.current = true;
    fit();
  });
  useEffect(() => {
    const resized = () => measure_stage();
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);

  const change = (next: Block[]) => {
    undo.push(blocks);
    props.onChange(next);
  };

  const add = (result: EditResult) => {
    if ("error" in result) {
      setNotice(result.error);
      return;
    }
    setFolded((old) => {
      const next = new Set(old);
      next.delete(selected);
      return next;
    });
    change(result.blocks);
    setSelected(result.selected);
    setRenaming({ id: result.selected, text: "" });
  };

  const undo_last = () => {
    const previous = undo.pop();
    if (previous === undefined) setNotice("没有可以撤销的导图操作");
    else props.onChange(previous);
  };

  const start_rename = (node: MapNode) => {
    if (readOnly || node.kind === "root") return;
    setRenaming({ id: node.id, text: node.label === "（空）" ? "" : node.label });
  };

  const apply_rename = () => {
    if (renaming === null) return;
    const node = find_node(tree, renaming.id);
    setRenaming(null);
    if (node === null) return;
    const next = rename_node(blocks, node, renaming.text);
    if (next !== null) change(next);
  };

  const toggle_fold = (id: string) =>
    setFolded((old) => {
      const next = new Set(old);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const parent_of = (id: string): MapNode | null => {
    const parentId = boxes.get(id)?.parentId;
    return parentId === undefined || parentId === null ? null : find_node(tree, parentId);
  };

  const on_key = (event: React.KeyboardEvent) => {
    if (renaming !== null || event.nativeEvent.isComposing) return;
    const target = event.target as HTMLElement;
    if (target.closest("button, input, select, textarea, [role='listbox']") !== null) return;
    const node = selectedNode;
    const siblings = parent_of(node.id)?.children ?? [];
    const position = siblings.findIndex((child) => child.id === node.id);
    const handled = (run: () => void) => {
      event.preventDefault();
      event.stopPropagation();
      run();
    };
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "z") {
      handled(() => !readOnly && undo_last());
    } else if (event.key === "Tab" && !readOnly) {
      handled(() => add(add_child(props.pageId, blocks, node)));
    } else if (event.key === "Enter" && !readOnly) {
      handled(() =>
        add(
          node.kind === "root"
            ? add_child(props.pageId, blocks, node)
            : add_sibling(props.pageId, blocks, node),
        ),
      );
    } else if (event.key === "F2") handled(() => start_rename(node));
    else if (event.key === " ") handled(() => node.children.length > 0 && toggle_fold(node.id));
    else if (event.key === "ArrowLeft")
      handled(() => setSelected(parent_of(node.id)?.id ?? node.id));
    else if (event.key === "ArrowRight") {
      handled(() => {
        if (folded.has(node.id)) toggle_fold(node.id);
        else if (node.children[0] !== undefined) setSelected(node.children[0].id);
      });
    } else if (event.key === "ArrowUp" && position > 0) {
      handled(() => setSelected(siblings[position - 1]?.id ?? node.id));
    } else if (event.key === "ArrowDown" && position >= 0 && position < siblings.length - 1) {
      handled(() => setSelected(siblings[position + 1]?.id ?? node.id));
    }
  };

  const drop_target = (clientX: number, clientY: number): Drag["target"] => {
    const element = document.elementFromPoint(clientX, clientY)?.closest("[data-map-id]");
    const id = element?.getAttribute("data-map-id");
    if (element === undefined || element === null || id === null || id === undefined) return null;
    const rect = element.getBoundingClientRect();
    const share = (clientY - rect.top) / Math.max(1, rect.height);
    const place: DropPlace =
      id === ROOT_ID ? "inside" : share < 0.28 ? "before" : share > 0.72 ? "after" : "inside";
    return { id, place };
  };

  const finish_drag = () => {
    const current = drag;
    setDrag(null);
    if (current === null || !current.moving || current.target === null) return;
    const dragged = find_node(tree, current.id);
    const target = find_node(tree, current.target.id);
    if (dragged === null || target === null) return;
    const next = move_node(blocks, dragged, target, current.target.place);
    if (next === null) setNotice(MOVE_REFUSED);
    else change(next);
  };

  const shown = view ?? { scale: 1, tx: 40, ty: 40 };
  // Only the nodes in and near the visible area become elements; a large outline is mostly
  // outside it.
  const margin = 200 / shown.scale;
  const left = -shown.tx / shown.scale - margin;
  const top = -shown.ty / shown.scale - margin;
  const right = (stage.width - shown.tx) / shown.scale + margin;
  const bottom = (stage.height - shown.ty) / shown.scale + margin;
  const visible =
    view === null
      ? []
      : layout.boxes.filter(
          (box) =>
            box.node.id === renaming?.id ||
            (box.x + box.width + 30 >= left &&
              box.x <= right &&
              box.y + box.height >= top &&
              box.y <= bottom),
        );
  const edges = layout.boxes.flatMap((box) => {
    const parent = box.parentId === null ? undefined : boxes.get(box.parentId);
    if (parent === undefined) return [];
    const x1 = parent.x + parent.width;
    const y1 = parent.y + parent.height / 2;
    const x2 = box.x;
    const y2 = box.y + box.height / 2;
    const mid = (x1 + x2) / 2;
    return [`M${x1} ${y1}C${mid} ${y1} ${mid} ${y2} ${x2} ${y2}`];
  });
  const hasHeadings = tree.children.some((child) => child.kind === "heading");
  const renamingBox = renaming === null ? undefined : boxes.get(renaming.id);

  const node_class = (box: NodeBox) => {
    const classes = ["nb-mind-node", `is-${box.node.kind}`, `is-level-${box.node.level}`];
    if (box.node.id === selected) classes.push("is-selected");
    if (drag?.moving === true && drag.id === box.node.id) classes.push("is-dragging");
    if (drag?.target?.id === box.node.id && drag.moving)
      classes.push(`is-drop-${drag.target.place}`);
    return classes.join(" ");
  };

  return (
    <Modal
      label="思维导图"
      onClose={props.onClose}
      closeDisabled={renaming !== null}
      className="nb-mind"
      backdropClassName="nb-mind-backdrop"
    >
      <div className="nb-mind-toolbar">
        <strong>思维导图</strong>
        <span className="nb-mind-status">
          {readOnly ? "页面已锁定，只能查看" : "改动会直接写回正文"}
        </span>
        {!readOnly && (
          <>
            <button
              type="button"
              disabled={selectedNode.kind === "item"}
              onClick={() => add(add_child(props.pageId, blocks, selectedNode))}
            >
              子主题
            </button>
            <button
              type="button"
              onClick={() =>
                add(
                  selectedNode.kind === "root"
                    ? add_child(props.pageId, blocks, selectedNode)
                    : add_sibling(props.pageId, blocks, selectedNode),
                )
              }
            >
              同级主题
            </button>
          </>
        )}
        <label className="nb-mind-check">
          <input
            type="checkbox"
            checked={showItems}
            onChange={(event) => {
              setShowItems(event.target.checked);
              try {
                localStorage.setItem(ITEMS_KEY, event.target.checked ? "1" : "0");
              } catch {
                // Kept for this session only.
              }
            }}
          />
          显示列表项
        </label>
        {selectedNode.kind !== "root" && (
          <button type="button" onClick={() => props.onJump(selectedNode.id)}>
            在正文中定位
          </button>
        )}
        <button type="button" onClick={() => setFolded(new Set())}>
          全部展开
        </button>
        <button
          type="button"
          onClick={() =>
            setFolded(
              new Set(
                tree.children.filter((child) => child.children.length > 0).map((child) => child.id),
              ),
            )
          }
        >
          收起到一级
        </button>
        {!readOnly && (
          <button type="button" onClick={undo_last}>
            撤销导图操作 (Ctrl+Z)
          </button>
        )}
        <button type="button" onClick={fit}>
          适应窗口
        </button>
        <button type="button" onClick={props.onClose}>
          关闭 (Esc)
        </button>
      </div>
      <div
        ref={stageRef}
        className="nb-mind-stage"
        tabIndex={0}
        data-autofocus=""
        onKeyDown={on_key}
        onWheel={(event) => {
          const box = stageRef.current?.getBoundingClientRect();
          const px = event.clientX - (box?.left ?? 0);
          const py = event.clientY - (box?.top ?? 0);
          const next = Math.min(3, Math.max(0.2, shown.scale * Math.exp(-0.0015 * event.deltaY)));
          setView({
            scale: next,
            tx: px - ((px - shown.tx) * next) / shown.scale,
            ty: py - ((py - shown.ty) * next) / shown.scale,
          });
        }}
        onPointerDown={(event) => {
          if ((event.target as Element).closest("[data-map-id], button, input") !== null) return;
          pan.current = { x: event.clientX, y: event.clientY, view: shown };
        }}
        onPointerMove={(event) => {
          if (drag !== null) {
            const moving =
              drag.moving ||
              Math.hypot(event.clientX - drag.x, event.clientY - drag.y) > DRAG_THRESHOLD;
            if (moving)
              setDrag({ ...drag, moving, target: drop_target(event.clientX, event.clientY) });
            return;
          }
          const start = pan.current;
          if (start === null) return;
          setView({
            ...start.view,
            tx: start.view.tx + event.clientX - start.x,
            ty: start.view.ty + event.clientY - start.y,
          });
        }}
        onPointerUp={() => {
          pan.current = null;
          finish_drag();
        }}
      >
        {!hasHeadings && !showItems && (
          <div className="nb-mind-empty">
            这篇笔记还没有标题。按 Tab 加一个子主题，或在正文里用 # 写标题。
          </div>
        )}
        <svg className="nb-mind-canvas">
          <g transform={`translate(${shown.tx},${shown.ty}) scale(${shown.scale})`}>
            <path className="nb-mind-links" d={edges.join("")} />
            {visible.map((box) => (
              <g
                key={box.node.id}
                data-map-id={box.node.id}
                className={node_class(box)}
                transform={`translate(${box.x},${box.y})`}
                onPointerDown={(event) => {
                  setSelected(box.node.id);
                  stageRef.current?.focus();
                  if (!readOnly && box.node.kind !== "root") {
                    setDrag({
                      id: box.node.id,
                      x: event.clientX,
                      y: event.clientY,
                      moving: false,
                      target: null,
                    });
                  }
                }}
                onDoubleClick={() => start_rename(box.node)}
              >
                <rect width={box.width} height={box.height} rx={box.node.kind === "item" ? 4 : 8} />
                <text
                  x={box.width / 2}
                  y={box.height / 2}
                  dy="0.35em"
                  textAnchor="middle"
                  style={{ fontSize: box.fontSize, fontWeight: box.fontWeight }}
                >
                  {box.text}
                </text>
                {box.node.children.length > 0 && (
                  <g
                    className="nb-mind-fold"
                    transform={`translate(${box.width + 4},${box.height / 2 - 8})`}
                    onPointerDown={(event) => event.stopPropagation()}
                    onClick={() => toggle_fold(box.node.id)}
                  >
                    <title>{box.hidden > 0 ? `展开 ${box.hidden} 个` : "收起"}</title>
                    <rect width={22} height={16} rx={8} />
                    <text x={11} y={8} dy="0.35em" textAnchor="middle">
                      {box.hidden > 0 ? (box.hidden > 99 ? "99+" : String(box.hidden)) : "−"}
                    </text>
                  </g>
                )}
              </g>
            ))}
          </g>
        </svg>
        {renaming !== null && renamingBox !== undefined && (
          <input
            className="nb-mind-rename"
            autoFocus
            aria-label="主题名称"
            value={renaming.text}
            style={{
              left: shown.tx + renamingBox.x * shown.scale,
              top: shown.ty + renamingBox.y * shown.scale,
              width: Math.max(120, renamingBox.width * shown.scale),
              height: renamingBox.height * shown.scale,
            }}
            onChange={(event) => setRenaming({ ...renaming, text: event.target.value })}
            onBlur={apply_rename}
            onKeyDown={(event) => {
              if (event.nativeEvent.isComposing) return;
              if (event.key === "Enter") {
                event.preventDefault();
                apply_rename();
                stageRef.current?.focus();
              } else if (event.key === "Escape") {
                event.preventDefault();
                event.stopPropagation();
                setRenaming(null);
                stageRef.current?.focus();
              }
            }}
          />
        )}
      </div>
      <div className="nb-mind-footer">
        {notice !== null && (
          <span className="nb-mind-notice" role="status">
            {notice}
          </span>
        )}
        <span className="nb-mind-hint">
          {readOnly
            ? "滚轮缩放 · 拖动平移 · 空格折叠 · 方向键切换节点"
            : "双击或 F2 改名 · 拖动节点到其他节点的上方、下方或中间调整结构 · 空格折叠 · Ctrl+Z 撤销"}
        </span>
      </div>
    </Modal>
  );
}
