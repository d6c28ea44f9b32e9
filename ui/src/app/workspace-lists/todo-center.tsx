// "待办汇总": every unfinished to-do of the workspace, grouped by when it is due.
import { memo, useCallback, useMemo, useRef, useState } from "react";
import "./workspace-lists.css";
import { Modal } from "../../components/modal";
import { PageIcon } from "../../components/page-icon";
import { TodoDueChip } from "../../editor/blocks/due/todo-due-chip";
import { useItemWindow } from "../../database-views/row-window";
import {
  group_lines,
  group_todos,
  shown_groups,
  todo_page_title,
  todo_text,
  type OpenTodo,
} from "./todo-groups";
import { useTodoReading } from "./use-todos";
import type { WorkspaceLists } from "./use-workspace-lists";

type TodoCenterProps = Pick<
  WorkspaceLists,
  "todos" | "todoReading" | "refreshTodos" | "completeTodo" | "setTodoDue" | "openTodoItem"
> & { onClose: () => void };

// Headings and to-dos share one fixed height (see the stylesheet), so only the lines near the
// visible part are in the document: thousands of rows with due chips take long to lay out.
const LINE_PX = 32;

export function TodoCenter(props: TodoCenterProps) {
  const { todos, completeTodo, setTodoDue, openTodoItem } = props;
  const todoLoading = useTodoReading(props.todoReading);
  const [onlyTimed, setOnlyTimed] = useState(false);
  const [done, setDone] = useState<Set<string>>(() => new Set());
  const groups = useMemo(() => group_todos(todos, new Date(), onlyTimed), [todos, onlyTimed]);
  const box = useRef<HTMLDivElement>(null);
  const lines = group_lines(groups);
  const range = useItemWindow(box, lines, LINE_PX);

  const complete = useCallback(
    async (todo: OpenTodo) => {
      setDone((current) => new Set(current).add(todo.blockId));
      if (!(await completeTodo(todo))) {
        setDone((current) => {
          const next = new Set(current);
          next.delete(todo.blockId);
          return next;
        });
      }
    },
    [completeTodo],
  );

  return (
    <Modal label="待办汇总" onClose={props.onClose} className="nb-todo-center">
      <header className="nb-templates-header">
        <h2>待办汇总</h2>
        <span className="nb-todo-count">{todos.length} 项未完成</span>
        <label className="nb-todo-filter">
          <input
            type="checkbox"
            checked={onlyTimed}
            onChange={(event) => setOnlyTimed(event.target.checked)}
          />
          只看有时间的
        </label>
        <button
          type="button"
          className={`nb-btn ${todoLoading ? "is-spinning" : ""}`}
          onClick={() => void props.refreshTodos()}
        >
          刷新
        </button>
        <button type="button" className="nb-icon-btn" aria-label="关闭" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="nb-todo-groups" ref={box}>
        <div style={{ height: range.start * LINE_PX }} />
        {todos.length === 0 && !todoLoading && (
          <div className="nb-todo-empty">
            <p>所有待办都完成了。</p>
            <p>在任意页面输入 /todo 或 [] 加一条待办，悬停时点闹钟图标可以设提醒时间。</p>
          </div>
        )}
        {shown_groups(groups, range.start, range.end).map(({ group, heading, items }) => (
          <section key={group.id} className="nb-todo-group" aria-label={group.label}>
            {heading && (
              <h3>
                {group.label} <span className="nb-todo-group-count">{group.items.length}</span>
              </h3>
            )}
            {items.map((todo) => (
              <TodoLine
                key={todo.blockId}
                todo={todo}
                isDone={done.has(todo.blockId)}
                complete={complete}
                setDue={setTodoDue}
                open={openTodoItem}
              />
            ))}
          </section>
        ))}
        <div style={{ height: Math.max(0, lines - range.end) * LINE_PX }} />
      </div>
    </Modal>
  );
}

interface TodoLineProps {
  todo: OpenTodo;
  isDone: boolean;
  complete: (todo: OpenTodo) => Promise<void>;
  setDue: (todo: OpenTodo, dueAt: string | null) => Promise<void>;
  open: (todo: OpenTodo) => void;
}

// Memoised: the window behind renders the centre again for its own state (the list's loading
// flag, the badge's time), which changes none of its lines.
const TodoLine = memo(function TodoLine({ todo, isDone, complete, setDue, open }: TodoLineProps) {
  return (
    <div className={`nb-todo-item ${isDone ? "is-done" : ""}`}>
      <button
        type="button"
        className="nb-todo-check"
        title="标记为已完成"
        aria-label="标记为已完成"
        disabled={isDone}
        onClick={() => void complete(todo)}
      >
        {isDone ? "☑" : "☐"}
      </button>
      <button
        type="button"
        className="nb-todo-text"
        title="打开所在页面"
        onClick={() => open(todo)}
      >
        <span data-i18n-skip={todo.text ? "" : undefined}>{todo_text(todo)}</span>
      </button>
      <span className="nb-todo-page">
        <PageIcon icon={todo.pageIcon} size={14} />
        <span data-i18n-skip={todo.pageTitle ? "" : undefined}>{todo_page_title(todo)}</span>
      </span>
      <TodoDueChip
        dueAt={todo.dueAt ?? undefined}
        checked={isDone}
        align="right"
        onChange={(value) => void setDue(todo, value)}
      />
    </div>
  );
});
