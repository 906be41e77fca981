// The loader that em++ writes for the module (build/web/tavio_wasm.js, the wasm inside it): the
// C interface of web/module/bindings.cpp, which tavio.ts wraps. Bundlers map "tavio-wasm" to
// that file (esbuild: --alias:tavio-wasm=./build/web/tavio_wasm.js).
declare module "tavio-wasm" {
  export interface TavioWasm {
    HEAPU8: Uint8Array;
    HEAPU32: Uint32Array;
    [name: `_${string}`]: (...args: number[]) => number;
  }
  const createTavioWasm: () => Promise<TavioWasm>;
  export default createTavioWasm;
}
