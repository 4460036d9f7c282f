# A build configured the way fuzzing services and distributions configure one: a sanitizer in
# the compiler flags and none of the project's own options. It must configure, link the
# converter (dynamically, since a sanitizer's runtime cannot be linked statically) and run it.
#   cmake -DSOURCE=DIR -DBUILD=DIR -DCOMPILER=CXX -P instrumented_build.cmake
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_CXX_COMPILER=${COMPILER}
    -DCMAKE_CXX_FLAGS=-fsanitize=address -DS3M2QRN_TESTS=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target s3m2qrn --parallel 2
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "build failed:\n${log}")
endif()
execute_process(COMMAND ${BUILD}/s3m2qrn ${SOURCE}/examples/sketch.s3m ${BUILD}/sketch.qrn
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0 OR NOT log MATCHES "All successfully done!")
  message(FATAL_ERROR "the instrumented converter failed (${status}):\n${log}")
endif()
file(REMOVE_RECURSE ${BUILD})
