# The layers' targets let no layer include a folder above it: each probe is a file compiled
# against one layer's target, once with an include of a folder below (which must build, so the
# probe itself is sound) and once with an include of a folder above or beside the layer (which
# must fail for want of that header).
#   cmake -DBUILD=DIR -DPROBES="name:upward/header.h;..." [-DSUFFIX=/fast] -P layer_probes.cmake
# Each name builds the targets layer_probe_<name>_down and layer_probe_<name>_up of BUILD (with
# SUFFIX /fast, a makefile build compiles the probe alone, without going over the layers'
# targets, which are built).
set(failures "")
foreach(probe IN LISTS PROBES)
  string(REPLACE ":" ";" parts "${probe}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target layer_probe_${name}_down${SUFFIX}
    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    string(APPEND failures "${name}: the probe with a downward include does not build:\n${log}\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target layer_probe_${name}_up${SUFFIX}
    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(status EQUAL 0)
    string(APPEND failures "${name}: an include of ${header} builds\n")
  elseif(NOT log MATCHES "${header}")
    string(APPEND failures "${name}: the build failed, but not for ${header}:\n${log}\n")
  else()
    message(STATUS "${name}: an include of ${header} fails to build, as it should")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
