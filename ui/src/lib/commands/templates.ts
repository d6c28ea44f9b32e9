// Custom-template commands. They live in the workspace store, so outside the desktop runtime the
// list is empty and every change fails with one message.
import { invoke_command, is_desktop_shell } from "../bridge";

export interface CustomTemplate {
  id: string;
  title: string;
  icon: string;
  description: string;
  pageType: string;
  payload: TemplatePayload;
  createdAt: string;
  updatedAt: string;
}

/** The parts the interface reads; the rest travels through untouched. */
export interface TemplatePayload {
  blocks?: { blockType?: string; content?: string; plainText?: string }[];
  columns?: { name?: string }[];
  rows?: unknown[];
  [member: string]: unknown;
}

export interface TemplateMeta {
  title?: string;
  icon?: string;
  description?: string;
}

export const CUSTOM_TEMPLATES_DESKTOP_ONLY = "自定义模板仅支持桌面客户端";

async function desktop_only<T>(name: string, args: Record<string, unknown>): Promise<T> {
  if (!is_desktop_shell()) throw new Error(CUSTOM_TEMPLATES_DESKTOP_ONLY);
  return invoke_command<T>(name, args);
}

export async function list_custom_templates(): Promise<CustomTemplate[]> {
  return is_desktop_shell() ? invoke_command<CustomTemplate[]>("list_custom_templates") : [];
}

export const save_page_as_template = (
  pageId: string,
  meta: TemplateMeta | null = null,
  replaceId: string | null = null,
) => desktop_only<CustomTemplate>("save_page_as_template", { pageId, meta, replaceId });

export const update_custom_template = (id: string, meta: TemplateMeta) =>
  desktop_only<CustomTemplate>("update_custom_template", { id, meta });

export const delete_custom_template = (id: string) =>
  desktop_only<null>("delete_custom_template", { id });

export const import_custom_templates = (items: unknown[]) =>
  desktop_only<number>("import_custom_templates", { items });
