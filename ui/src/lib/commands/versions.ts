// A page's stored versions.
import { invoke_command } from "../bridge";

export interface VersionInfo {
  id: string;
  pageId: string;
  createdAt: string;
  title: string;
  reason: string;
  size: number;
}

export interface VersionPreview {
  meta: VersionInfo;
  icon: string;
  blocks: { blockType: string; text: string }[];
  isDatabase: boolean;
  columnNames: string[];
  rowCount: number;
}

export const page_versions_list = (pageId: string) =>
  invoke_command<VersionInfo[]>("page_versions_list", { pageId });
export const page_version_get = (versionId: string) =>
  invoke_command<VersionPreview>("page_version_get", { versionId });
export const page_version_restore = (versionId: string) =>
  invoke_command<string>("page_version_restore", { versionId });
