// The open to-dos: the list, the to-do centre's actions, and the reminder loop.
import {
  startTransition,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { useLatest } from "../../components/use-latest";
import { send_notification, shell_label } from "../../lib/bridge";
import { get_page_detail, list_open_todos, upsert_block } from "../../lib/commands/pages";
import type { BlockProps, PageDetail } from "../../lib/types";
import { failure_text, type ShowToast } from "../toast";
import { FIRED_STORAGE_KEY, read_fired, reminder_round } from "./reminders";
import {
  page_todos_key,
  same_todos,
  todo_badge,
  todo_page_title,
  todo_text,
  type OpenTodo,
} from "./todo-groups";

const REFRESH_AFTER_EDIT_MS = 2500;
const FIRST_ROUND_MS = 1500;
const ROUND_MS = 30_000;
const REMINDER_TOAST_MS = 6000;
export const DONE_LEAVES_MS = 600;
export const TODO_GONE = "这条待办已经不存在了";

interface TodoDeps {
  detail: PageDetail | null;
  flush: () => Promise<void>;
  /** Reloads the open page when it is this one. */
  reloadIfOpen: (pageId: string) => Promise<unknown>;
  openPage: (pageId: string, blockId: string) => void;
  showToast: ShowToast;
  /** While the window is locked its to-dos are not read and no reminder is announced. */
  open: boolean;
}

/** Whether the list is being read, for the centre alone: the window behind never renders for it. */
export interface TodoReading {
  subscribe: (listener: () => void) => () => void;
  reading: () => boolean;
}

export function reading_flag(): TodoReading & { set: (reading: boolean) => void } {
  let reading = false;
  const listeners = new Set<() => void>();
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    reading: () => reading,
    set(next) {
      if (next === reading) return;
      reading = next;
      for (const listener of listeners) listener();
    },
  };
}

export function useTodoReading(flag: TodoReading): boolean {
  return useSyncExternalStore(flag.subscribe, flag.reading);
}

export function useTodos(deps: TodoDeps) {
  const [todos, setTodos] = useState<OpenTodo[]>([]);
  const [todoReading] = useState(reading_flag);
  const [todoOpen, setTodoOpen] = useState(false);
  const [now, setNow] = useState(() => new Date());
  const depsRef = useLatest(deps);

  const refreshTodos = useCallback(async (): Promise<OpenTodo[] | null> => {
    todoReading.set(true);
    try {
      const listed = await list_open_todos();
      // An answer that changes nothing renders nothing: the same to-dos keep the list held, and
      // the badge's moment moves only when the badge moves with it.
      setTodos((held) => (same_todos(held, listed) ? held : listed));
      const moment = new Date();
      setNow((held) => (todo_badge(listed, held) === todo_badge(listed, moment) ? held : moment));
      return listed;
    } catch {
      return null;
    } finally {
      todoReading.set(false);
    }
  }, [todoReading]);

  // A while after the open page's to-dos change (not after every save of it); a further change
  // restarts the wait.
  const readAfterChange = useRef<ReturnType<typeof setTimeout>>(undefined);
  const todosKey = useMemo(() => page_todos_key(deps.detail), [deps.detail]);
  const open = deps.open;
  useEffect(() => {
    if (todosKey === "" || !open) return;
    const timer = setTimeout(() => void refreshTodos(), REFRESH_AFTER_EDIT_MS);
    readAfterChange.current = timer;
    return () => clearTimeout(timer);
  }, [todosKey, refreshTodos, open]);

  const openTodoCenter = useCallback(async () => {
    // Rendered in steps that yield, not inside the key's task: the window behind renders with it.
    startTransition(() => setTodoOpen(true));
    await depsRef.current.flush();
    // Read after the flush, this list is also the one owed to the open page's last change: a
    // second read of thousands of to-dos would land while the centre opens.
    clearTimeout(readAfterChange.current);
    await refreshTodos();
  }, [refreshTodos, depsRef]);

  useReminderLoop(refreshTodos, depsRef, open);

  /** Writes new props for the to-do's block; false when it could not. */
  const change = useCallback(
    async (todo: OpenTodo, props: (old: BlockProps) => BlockProps): Promise<boolean> => {
      const { flush, reloadIfOpen, showToast } = depsRef.current;
      try {
        await flush();
        const page = await get_page_detail(todo.pageId);
        const block = page.blocks.find((item) => item.id === todo.blockId);
        if (block === undefined) {
          showToast(TODO_GONE);
          await refreshTodos();
          return false;
        }
        await upsert_block({
          id: block.id,
          pageId: block.pageId,
          blockType: block.blockType,
          content: block.content,
          plainText: block.plainText,
          sortOrder: block.sortOrder,
          props: props(block.props),
        });
        await reloadIfOpen(todo.pageId);
        return true;
      } catch (error) {
        showToast(`操作失败：${failure_text(error)}`);
        return false;
      }
    },
    [refreshTodos, depsRef],
  );

  const completeTodo = useCallback(
    async (todo: OpenTodo) => {
      if (!(await change(todo, (old) => ({ ...old, checked: true })))) return false;
      setTimeout(
        () => setTodos((list) => list.filter((item) => item.blockId !== todo.blockId)),
        DONE_LEAVES_MS,
      );
      return true;
    },
    [change],
  );

  const setTodoDue = useCallback(
    async (todo: OpenTodo, dueAt: string | null) => {
      const done = await change(todo, (old) => {
        const next = { ...old };
        if (dueAt === null) delete next.dueAt;
        else next.dueAt = dueAt;
        return next;
      });
      if (done) {
        setTodos((list) =>
          list.map((item) => (item.blockId === todo.blockId ? { ...item, dueAt } : item)),
        );
      }
    },
    [change],
  );

  const openTodoItem = useCallback(
    (todo: OpenTodo) => {
      setTodoOpen(false);
      depsRef.current.openPage(todo.pageId, todo.blockId);
    },
    [depsRef],
  );

  const todoBadge = useMemo(() => todo_badge(todos, now), [todos, now]);

  return {
    todos,
    todoReading: todoReading as TodoReading,
    refreshTodos,
    todoBadge,
    todoOpen,
    setTodoOpen,
    openTodoCenter,
    completeTodo,
    setTodoDue,
    openTodoItem,
  };
}

/**
 * Announces due to-dos in the main window (or in a plain browser); other windows only refresh.
 * It runs while the window is open: what fell due under the lock is announced after the unlock,
 * still counted stale from the window's start.
 */
function useReminderLoop(
  refresh: () => Promise<OpenTodo[] | null>,
  depsRef: { current: { showToast: ShowToast } },
  open: boolean,
) {
  const [startedAt] = useState(() => new Date());
  useEffect(() => {
    if (!open) return;
    let live = true;
    const round = async () => {
      const listed = await refresh();
      if (!live || listed === null) return;
      const label = shell_label();
      if (label !== null && label !== "main") return;
      const result = reminder_round(
        listed,
        read_fired(localStorage.getItem(FIRED_STORAGE_KEY)),
        new Date(),
        startedAt,
      );
      for (const todo of result.announce) {
        void send_notification("待办提醒", `${todo_text(todo)}\n— ${todo_page_title(todo)}`);
        depsRef.current.showToast(`⏰ 待办提醒：${todo_text(todo)}`, REMINDER_TOAST_MS);
      }
      if (result.fired !== null) {
        try {
          localStorage.setItem(FIRED_STORAGE_KEY, JSON.stringify(result.fired));
        } catch {
          // A full or blocked storage only means a reminder may show again.
        }
      }
    };
    const first = setTimeout(() => void round(), FIRST_ROUND_MS);
    const every = setInterval(() => void round(), ROUND_MS);
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(every);
    };
  }, [refresh, depsRef, open, startedAt]);
}
