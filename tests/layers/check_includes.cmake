# Preprocesses one-line probes with each layer library's include folders, INCLUDES_<layer>
# (cmake -P, see CMakeLists.txt). A row: the layer, the header its probe includes, and whether it
# must be found.
set(rows
  "core|core/result.h|found"
  "core|platform/system.h|refused"
  "core|desktop/app_handle.h|refused"
  "core|commands/events.h|refused"
  "core|lib/ipc.h|refused"
  "platform|platform/system.h|found"
  "platform|desktop/app_handle.h|refused"
  "platform|commands/events.h|refused"
  "desktop|desktop/app_handle.h|found"
  "desktop|desktop/gtk/main_thread.h|refused"
  "desktop|commands/events.h|refused"
  "desktop|lib/ipc.h|refused"
  "commands|commands/events.h|found"
  "commands|desktop/gtk/main_thread.h|refused"
  "commands|lib/ipc.h|refused"
  "lib|lib/ipc.h|found"
  "lib|desktop/gtk/main_thread.h|refused")

file(MAKE_DIRECTORY ${WORK})
set(failures "")
set(n 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" cells "${row}")
  list(GET cells 0 layer)
  list(GET cells 1 header)
  list(GET cells 2 expected)
  math(EXPR n "${n} + 1")
  set(probe ${WORK}/probe_${n}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  set(flags "")
  foreach(dir IN LISTS INCLUDES_${layer})
    list(APPEND flags -I${dir})
  endforeach()
  if(NOT flags)
    list(APPEND failures "layer ${layer}: no include folders given")
    continue()
  endif()
  execute_process(
    COMMAND ${CXX} -std=c++20 -E -o /dev/null ${flags} ${probe}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(expected STREQUAL "found")
    if(NOT rc EQUAL 0)
      list(APPEND failures "layer ${layer} does not find its own ${header}:\n${out}")
    endif()
  else()
    # Refused for the right reason: the header is not on the layer's path, not some other error.
    if(rc EQUAL 0)
      list(APPEND failures "layer ${layer} may include ${header}")
    elseif(NOT out MATCHES "${header}: No such file or directory")
      list(APPEND failures "layer ${layer} including ${header} failed otherwise:\n${out}")
    endif()
  endif()
endforeach()

if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${n} probes: every layer sees itself and what is below it, nothing above")
