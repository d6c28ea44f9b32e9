import { useSyncExternalStore } from "react";
import { document_theme, type DiagramTheme } from "./mermaid-renderer";

function subscribe(changed: () => void): () => void {
  const observer = new MutationObserver(changed);
  observer.observe(document.documentElement, {
    attributes: true,
    attributeFilter: ["data-theme", "class"],
  });
  return () => observer.disconnect();
}

/** The theme on the root element, followed as it changes. */
export function useDocumentTheme(): DiagramTheme {
  return useSyncExternalStore(
    subscribe,
    () => document_theme(document.documentElement),
    () => "light",
  );
}
