// Places the graph's regions off the page's thread: a workspace with a thousand projects takes
// the page tens of milliseconds to place.
import { place_regions } from "./graph-layout";

onmessage = (event: MessageEvent<number[]>) => {
  postMessage(place_regions(event.data));
};
