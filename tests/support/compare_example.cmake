# EMULATOR runs the generator of a cross build (Wine for Windows); empty otherwise.
execute_process(COMMAND ${EMULATOR} ${GENERATOR} ${FRESH} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_example_song failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRESH} ${COMMITTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "examples/sketch.s3m differs from what tools/make_example_song makes")
endif()
