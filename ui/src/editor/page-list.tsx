// The workspace's page list as the editor sees it. It changes on every save, so it reaches only
// the parts that render from it (references, tables, the link picker, the preview); the editor
// itself reads it at event time and so does not render again when a page is added or saved.
import {
  createContext,
  useContext,
  useLayoutEffect,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { Page } from "../lib/types";

const NO_PAGES: readonly Page[] = [];

/** The list as of the last commit, with a signal when it changes. */
interface PageListSource {
  read: () => readonly Page[];
  subscribe: (listener: () => void) => () => void;
}

function page_list_source(initial: readonly Page[]) {
  let current = initial;
  const listeners = new Set<() => void>();
  const source: PageListSource = {
    read: () => current,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  const update = (next: readonly Page[]) => {
    if (next === current) return;
    current = next;
    for (const listener of listeners) listener();
  };
  return { source, update };
}

const PagesContext = createContext<readonly Page[]>(NO_PAGES);
const SourceContext = createContext<PageListSource>(page_list_source(NO_PAGES).source);

export function EditorPagesProvider(props: { value: readonly Page[]; children: ReactNode }) {
  const { value } = props;
  const [list] = useState(() => page_list_source(value));
  useLayoutEffect(() => list.update(value), [list, value]);
  return (
    <SourceContext.Provider value={list.source}>
      <PagesContext.Provider value={value}>{props.children}</PagesContext.Provider>
    </SourceContext.Provider>
  );
}

/** The list, for a part that renders from it: the part renders again when it changes. */
export function useEditorPages(): readonly Page[] {
  return useContext(PagesContext);
}

/** Reads the list when called, for work done at event time; one identity for the host's lifetime. */
export function usePageListReader(): () => readonly Page[] {
  return useContext(SourceContext).read;
}

function no_pages(): readonly Page[] {
  return NO_PAGES;
}

/** The list while `wanted` (its changes render the caller), otherwise an empty list that never changes. */
export function usePageListWhile(wanted: boolean): readonly Page[] {
  const source = useContext(SourceContext);
  return useSyncExternalStore(source.subscribe, wanted ? source.read : no_pages);
}
