// A helper of the layout worker: computes one share of each step's repulsion. It talks to the
// layout worker over the port the page hands it, so the page's thread is never in between.
import { repel_range, type BandedNodes } from "./repulsion";

export type HelperMessage =
  | { type: "ids"; ids: string[] }
  | { type: "range"; nodes: BandedNodes; strength: number; from: number; to: number };

export interface HelperAnswer {
  from: number;
  fx: Float64Array;
  fy: Float64Array;
}

let ids: string[] = [];

onmessage = (event: MessageEvent<MessagePort>) => {
  const port = event.data;
  port.onmessage = (message: MessageEvent<HelperMessage>) => {
    const request = message.data;
    if (request.type === "ids") {
      ids = request.ids;
      return;
    }
    const { nodes, strength, from, to } = request;
    const answer: HelperAnswer = {
      from,
      fx: new Float64Array(to - from),
      fy: new Float64Array(to - from),
    };
    repel_range(nodes, ids, strength, from, to, answer.fx, answer.fy);
    port.postMessage(answer, [answer.fx.buffer as ArrayBuffer, answer.fy.buffer as ArrayBuffer]);
  };
};
