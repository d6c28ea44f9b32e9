// Reading a chosen or dropped file for the commands that take its bytes as base64.

export function file_to_data_url(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error("无法读取文件"));
    reader.readAsDataURL(file);
  });
}

/** The file's bytes as base64, without the data-URL prefix. */
export async function file_to_base64(file: Blob): Promise<string> {
  const url = await file_to_data_url(file);
  return url.slice(url.indexOf(",") + 1);
}
