// What the writing assistant is asked. Append actions add their answer after the selection,
// the others replace the selection with it.

// i18n-keep: what the assistant is asked, never shown.
export const ASSISTANT_SYSTEM =
  "你是一位中文写作助手。只输出处理后的正文，不要解释、不要加引号、不要加「好的」之类的开场白。保持原文的语言和语气，除非要求翻译。";

export const CONTEXT_LENGTH = 2000;

export type AssistantMode = "append" | "replace";

export interface AssistantAction {
  id: string;
  label: string;
  mode: AssistantMode;
  prompt: (selected: string, context: string) => string;
}

const lines = (...parts: string[]) => parts.join("\n");

export const ASSISTANT_ACTIONS: readonly AssistantAction[] = [
  {
    id: "continue",
    label: "续写",
    mode: "append",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected, context) =>
      lines(
        "根据上下文，接着下面这段话往下写一到两段，风格保持一致。",
        "",
        "上下文：",
        context,
        "",
        "要续写的段落：",
        selected,
      ),
  },
  {
    id: "polish",
    label: "润色改写",
    mode: "replace",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected) => lines("把下面这段话改得更通顺、简洁，意思不变：", "", selected),
  },
  {
    id: "shorter",
    label: "缩短",
    mode: "replace",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected) => lines("把下面这段话压缩到原来一半左右的长度，保留要点：", "", selected),
  },
  {
    id: "summary",
    label: "总结要点",
    mode: "append",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected) =>
      lines("用 3 到 5 条简短的要点总结下面的内容，每条一行，以「- 」开头：", "", selected),
  },
  {
    id: "to-en",
    label: "翻译成英文",
    mode: "replace",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected) =>
      lines("Translate into natural English. Output only the translation:", "", selected),
  },
  {
    id: "to-zh",
    label: "翻译成中文",
    mode: "replace",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected) => lines("翻译成自然流畅的简体中文，只输出译文：", "", selected),
  },
  {
    id: "fix",
    label: "改错别字和语病",
    mode: "replace",
    // i18n-keep: what the assistant is asked, never shown.
    prompt: (selected) =>
      lines("只修正下面这段话里的错别字、标点和语病，其他不要改：", "", selected),
  },
];

/** One request: a listed action, or the user's own instruction. */
export type AssistantRequest = { action: AssistantAction } | { instruction: string };

export function request_mode(request: AssistantRequest): AssistantMode {
  return "action" in request ? request.action.mode : "replace";
}

export function request_prompt(request: AssistantRequest, selected: string, context: string) {
  if ("action" in request) return request.action.prompt(selected, context);
  return lines(request.instruction, "", selected);
}

/** The last characters of the block's text, as context for continuing it. */
export function assistant_context(blockText: string): string {
  return Array.from(blockText).slice(-CONTEXT_LENGTH).join("");
}
