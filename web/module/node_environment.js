// Linked before the programs that run under node (tavio.js and the core's test programs, with
// --pre-js): their getenv sees node's environment, as a native program sees its own, rather
// than emscripten's few defaults (TAVIO_PLATFORM_ROOT for tavio test, TAVIO_SEED to replay a
// test's seed).
Module["preRun"] = [].concat(Module["preRun"] || [], function () {
  for (var name in process.env) ENV[name] = process.env[name];
});
