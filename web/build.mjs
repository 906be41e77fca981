// Builds the page: bundles src/main.ts with the WebAssembly module (its loader with the wasm
// inlined) by esbuild and writes one self-contained tavio.html with the style and that script
// inside it, so that it works opened from disk (file://) as from any static server.
//   node web/build.mjs build/web/tavio_wasm.js OUT.html
//   node web/build.mjs --tests OUTDIR [MODULE.js]   the tests, bundled for node's test runner
//                                                    (the module's loader for the unit tests)
import { build } from "esbuild";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
if (process.argv[2] === "--tests") {
  // CommonJS, so that NODE_PATH=web/node_modules finds playwright-core from anywhere.
  await build({
    entryPoints: [join(here, "test/*.test.ts")],
    outdir: resolve(process.argv[3] ?? join(here, "node_modules/.cache/tavio-tests")),
    outExtension: { ".js": ".cjs" },
    bundle: true,
    platform: "node",
    format: "cjs",
    target: "node20",
    packages: "external",
    // The unit tests load the module itself; everything else stays an outside package.
    ...(process.argv[4] ? { alias: { "tavio-wasm": resolve(process.argv[4]) }, external: [] } : {}),
  });
  process.exit(0);
}
const [modulePath, outPath] = process.argv.slice(2);
if (!modulePath || !outPath) {
  console.error("usage: node web/build.mjs MODULE.js OUT.html");
  process.exit(2);
}

// The module's loader (the wasm inside it) is bundled in under its name "tavio-wasm"; it reaches
// fs and path only under node.
const bundle = await build({
  entryPoints: [join(here, "src/main.ts")],
  bundle: true,
  alias: { "tavio-wasm": resolve(modulePath) },
  external: ["fs", "path"],
  format: "iife",
  target: "es2020",
  minify: true,
  write: false,
  legalComments: "none",
});
const page = bundle.outputFiles[0].text;
const style = readFileSync(join(here, "src/page.css"), "utf8");

// Inside a <script> element nothing may close it early.
const scriptText = (text) => text.replace(/<\/(script)/gi, "<\\/$1").replace(/<!--/g, "<\\!--");
const html = readFileSync(join(here, "src/page.html"), "utf8")
  .replace("/*STYLE*/", () => style)
  .replace("/*PAGE*/", () => scriptText(page));
writeFileSync(outPath, html);
