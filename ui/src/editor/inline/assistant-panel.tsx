// The writing assistant inside the selection toolbar. Requests run while the user keeps
// editing; the answer goes to the selection remembered when the panel opened.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { error_text } from "../../lib/bridge";
import { copy_text } from "../../lib/clipboard";
import { ai_complete } from "../../lib/commands/shell";
import { html_to_text } from "../model/block-text";
import {
  ASSISTANT_ACTIONS,
  ASSISTANT_SYSTEM,
  assistant_context,
  request_mode,
  request_prompt,
  type AssistantMode,
  type AssistantRequest,
} from "./assistant-prompts";
import { select_range } from "./caret";

type Phase =
  | { name: "menu" }
  | { name: "running"; request: AssistantRequest }
  | { name: "result"; request: AssistantRequest; answer: string | null; error: string | null };

interface AssistantPanelProps {
  editable: HTMLElement;
  range: Range;
  /** Closes the panel and the toolbar. */
  onClose: () => void;
}

const MODE_LABELS: Readonly<Record<AssistantMode, string>> = {
  append: "插入到后面",
  replace: "替换选中文字",
};

function apply_answer(editable: HTMLElement, range: Range, mode: AssistantMode, answer: string) {
  editable.focus();
  select_range(range);
  if (mode === "append") {
    range.collapse(false);
    select_range(range);
  }
  // The browser's own insertion announces the edit, so the block saves it.
  editable.ownerDocument.execCommand(
    "insertText",
    false,
    mode === "append" ? `\n${answer}` : answer,
  );
}

export function AssistantPanel({ editable, range, onClose }: AssistantPanelProps) {
  const [phase, setPhase] = useState<Phase>({ name: "menu" });
  const [instruction, setInstruction] = useState("");
  const panel = useRef<HTMLDivElement>(null);
  const latestRun = useRef(0);
  const selected = useRef(range.toString());

  useEffect(() => {
    const on_mouse_down = (event: globalThis.MouseEvent) => {
      if (!panel.current?.contains(event.target as Node)) onClose();
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      onClose();
    };
    document.addEventListener("mousedown", on_mouse_down);
    document.addEventListener("keydown", on_key);
    return () => {
      latestRun.current += 1;
      document.removeEventListener("mousedown", on_mouse_down);
      document.removeEventListener("keydown", on_key);
    };
  }, [onClose]);

  const run = (request: AssistantRequest) => {
    const run_id = ++latestRun.current;
    setPhase({ name: "running", request });
    const context = assistant_context(html_to_text(editable.innerHTML));
    const prompt = request_prompt(request, selected.current, context);
    ai_complete(ASSISTANT_SYSTEM, prompt).then(
      (answer) => {
        if (run_id === latestRun.current)
          setPhase({ name: "result", request, answer, error: null });
      },
      (error: unknown) => {
        if (run_id === latestRun.current)
          setPhase({ name: "result", request, answer: null, error: error_text(error) });
      },
    );
  };

  const submit_instruction = (event: FormEvent) => {
    event.preventDefault();
    if (instruction.trim() !== "") run({ instruction: instruction.trim() });
  };

  const apply = (mode: AssistantMode, answer: string) => {
    apply_answer(editable, range, mode, answer);
    onClose();
  };

  return (
    <div ref={panel} className="nb-ai-panel">
      {phase.name === "menu" && (
        <>
          <div className="nb-ai-actions">
            {ASSISTANT_ACTIONS.map((action) => (
              <button
                key={action.id}
                type="button"
                className="nb-ai-action"
                onClick={() => run({ action })}
              >
                {action.label}
              </button>
            ))}
          </div>
          <form onSubmit={submit_instruction}>
            <input
              className="nb-ai-instruction"
              value={instruction}
              placeholder="或者直接说要怎么改，回车"
              aria-label="自定义指令"
              onChange={(event) => setInstruction(event.target.value)}
            />
          </form>
        </>
      )}
      {phase.name === "running" && <div className="nb-ai-running">AI 正在处理…</div>}
      {phase.name === "result" && (
        <ResultView
          phase={phase}
          onApply={apply}
          onRetry={() => run(phase.request)}
          onClose={onClose}
        />
      )}
    </div>
  );
}

interface ResultViewProps {
  phase: Extract<Phase, { name: "result" }>;
  onApply: (mode: AssistantMode, answer: string) => void;
  onRetry: () => void;
  onClose: () => void;
}

function ResultView({ phase, onApply, onRetry, onClose }: ResultViewProps) {
  const { answer, error } = phase;
  const primary = request_mode(phase.request);
  const secondary: AssistantMode = primary === "append" ? "replace" : "append";
  return (
    <>
      {answer !== null ? (
        <div className="nb-ai-result">{answer}</div>
      ) : (
        <div className="nb-ai-error">{error}</div>
      )}
      <div className="nb-ai-buttons">
        {answer !== null && (
          <>
            <button
              type="button"
              className="nb-btn nb-btn-primary"
              onClick={() => onApply(primary, answer)}
            >
              {MODE_LABELS[primary]}
            </button>
            <button
              type="button"
              className="nb-btn nb-btn-secondary"
              onClick={() => onApply(secondary, answer)}
            >
              {MODE_LABELS[secondary]}
            </button>
            <button
              type="button"
              className="nb-btn nb-btn-secondary"
              onClick={() => void copy_text(answer)}
            >
              复制结果
            </button>
            <button type="button" className="nb-btn nb-btn-secondary" onClick={onRetry}>
              重新生成
            </button>
          </>
        )}
        <button type="button" className="nb-btn nb-btn-secondary" onClick={onClose}>
          关闭
        </button>
      </div>
    </>
  );
}
