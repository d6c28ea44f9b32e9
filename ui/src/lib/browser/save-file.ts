// Saving a file from the browser runtime: through the host when it offers to, else a download.
import { host_bridge, host_save_file } from "./host-bridge";

export async function browser_save_file(
  name: string,
  data: string | Uint8Array,
  type: string,
): Promise<void> {
  const bridge = host_bridge();
  if (bridge !== null && typeof bridge.saveFile === "function") {
    await host_save_file(name, data, type);
    return;
  }
  if (typeof document === "undefined") return;
  try {
    const part = typeof data === "string" ? data : new Uint8Array(data);
    const url = URL.createObjectURL(new Blob([part], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  } catch {
    // A download that cannot be made is skipped; the command still answers.
  }
}
