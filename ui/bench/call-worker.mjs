// Calls a command of `quirlo --serve` from a thread of its own: its answer is taken in and parsed
// here, so a bench timing another call on its main thread never waits for that work of its own.
// Each message is a command name; "done" goes back once its answer is parsed. A message
// { spin: ms } keeps this thread's core busy for that long instead, then says "done": a load of
// the machine's CPU alone, of a read's length, to measure a call beside.
import { request } from "node:http";
import { parentPort, workerData } from "node:worker_threads";

parentPort.on("message", (name) => {
  if (typeof name === "object") {
    const until = performance.now() + name.spin;
    while (performance.now() < until);
    parentPort.postMessage("done");
    return;
  }
  const req = request(
    {
      host: "127.0.0.1",
      port: workerData.port,
      path: `/ipc/${name}`,
      method: "POST",
      agent: false,
      headers: {
        "X-Quirlo-Key": workerData.key,
        "Content-Type": "application/json",
        "Content-Length": 2,
      },
    },
    (res) => {
      const chunks = [];
      res.on("data", (chunk) => chunks.push(chunk));
      res.on("end", () => {
        JSON.parse(Buffer.concat(chunks).toString("utf8"));
        parentPort.postMessage(res.statusCode === 200 ? "done" : `${name}: ${res.statusCode}`);
      });
    },
  );
  req.on("error", (error) => parentPort.postMessage(`${name}: ${error.message}`));
  req.end("{}");
});
