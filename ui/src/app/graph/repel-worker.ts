// A helper of the layout worker: computes one share of each step's repulsion. It talks to the
// layout worker over the port the page hands it, so the page's thread is never in between.
import { band_forces, repel_bands, type BandedNodes, type BandForces } from "./repulsion";

export type HelperMessage =
  | { type: "ids"; ids: string[] }
  | { type: "bands"; nodes: BandedNodes; strength: number; firstBand: number; endBand: number };

let ids: string[] = [];

onmessage = (event: MessageEvent<MessagePort>) => {
  const port = event.data;
  port.onmessage = (message: MessageEvent<HelperMessage>) => {
    const request = message.data;
    if (request.type === "ids") {
      ids = request.ids;
      return;
    }
    const { nodes, strength, firstBand, endBand } = request;
    const answer = band_forces(nodes, firstBand, endBand);
    repel_bands(nodes, ids, strength, firstBand, endBand, answer);
    port.postMessage(answer satisfies BandForces, [answer.f.buffer, answer.s.buffer]);
  };
};
