import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
  },
  reactHooks.configs.flat.recommended,
  {
    files: ["e2e/**", "bench/**", "scripts/**"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["eslint.config.js", "e2e/run.mjs", "bench/*.mjs", "scripts/*.mjs"],
    extends: [tseslint.configs.disableTypeChecked],
  },
);
