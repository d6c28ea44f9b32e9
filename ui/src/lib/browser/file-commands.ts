// Commands that touch files on the desktop, answered in the browser.
import type { CommandArgs } from "../bridge";

export const FILE_COMMANDS: Record<string, (args: CommandArgs) => unknown> = {};
