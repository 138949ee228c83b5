// The time an analysis may spend, checked inside each file's work as well as between files: a
// single large file must not carry the analysis past its budget, or the client gives up on the
// helper and the user gets no map at all.

// Thrown from a file's work once the analysis has used up its time; the analysis answers with
// what it has.
export class OutOfTime extends Error {
  constructor() {
    super('The analysis ran out of time.');
  }
}

// Steps between two readings of the clock: cheap steps (a line, a match, a syntax node) are
// counted, and the clock is read only every so often.
const STEPS_PER_READING = 1024;

export class WorkBudget {
  // deadline: on `clock`'s scale; a budget without one never runs out.
  constructor(deadline = Infinity, clock = Date.now) {
    this.deadline = deadline;
    this.clock = clock;
    this.steps = 0;
    this.spent = false;
  }

  // Whether the time is up; reads the clock.
  exhausted() {
    if (!this.spent && this.deadline !== Infinity && this.clock() > this.deadline) this.spent = true;
    return this.spent;
  }

  // One step of a file's work; throws OutOfTime once the time is up.
  step() {
    if (++this.steps % STEPS_PER_READING === 0 && this.exhausted()) throw new OutOfTime();
  }
}

// The budget of work that is never cut short.
export const UNLIMITED = new WorkBudget();
