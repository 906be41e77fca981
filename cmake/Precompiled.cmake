# Precompiled headers: the Qt and GoogleTest headers take most of the time of compiling a
# panel file or a test, so each program with several such files compiles them once.
# tavio_precompile(TARGET qt|gtest|qt_test) adds the matching header of cmake/pch/.
# Off with -DTAVIO_PCH=OFF (the clang preset builds without, so that a file that forgets an
# include of its own is caught there) and in the WebAssembly build.
option(TAVIO_PCH "Precompile the Qt and GoogleTest headers" ON)

function(tavio_precompile target kind)
  if(TAVIO_PCH AND NOT EMSCRIPTEN)
    target_precompile_headers(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${kind}.h>")
  endif()
endfunction()
