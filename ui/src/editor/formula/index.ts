// Formula blocks and the formula renderer shared with inline formulas.
export { MathBlockBody } from "./math-block";
export { render_formula, useFormulaRenderer } from "./render-formula";
