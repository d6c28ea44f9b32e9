// Small jobs run a few at a time while the browser has nothing else to do, so work that can
// wait never lengthens a frame the user is watching (scrolling, typing).

/** Answers false when it cannot run yet and wants to be asked again. */
type Job = () => boolean;

interface Deadline {
  timeRemaining(): number;
  readonly didTimeout: boolean;
}

/** Jobs per idle period: each may add a little layout to the frame after it. */
const PER_PERIOD = 2;
/** A browser that paints no frames may never offer an idle period: after this, jobs run anyway. */
const WAIT_AT_MOST_MS = 300;
const PER_LATE_RUN = 8;

const jobs = new Set<Job>();
let scheduled = false;

// WebKitGTK may lack idle callbacks: a short timer stands in for them there.
const request_idle = (run: (deadline: Deadline) => void) => {
  if (typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(run, { timeout: WAIT_AT_MOST_MS });
  } else {
    window.setTimeout(() => run({ timeRemaining: () => 10, didTimeout: false }), 40);
  }
};

function schedule(): void {
  if (scheduled || jobs.size === 0) return;
  scheduled = true;
  request_idle(drain);
}

function drain(deadline: Deadline): void {
  scheduled = false;
  let ran = 0;
  for (const job of jobs) {
    if (
      deadline.didTimeout ? ran >= PER_LATE_RUN : ran >= PER_PERIOD || deadline.timeRemaining() < 3
    ) {
      break;
    }
    if (!job()) continue;
    jobs.delete(job);
    ran += 1;
  }
  schedule();
}

/** Queues `job`; the answer takes it back out if it has not run yet. */
export function when_idle(job: Job): () => void {
  jobs.add(job);
  schedule();
  return () => {
    jobs.delete(job);
  };
}
