# The installed library holds the conversion and its public API, and nothing of the s3m2qrn
# command: no argument parsing, no help or usage text (those are the program's own).
#   cmake -DNM=... -DLIBRARY=libs3m2qrn.a -P library_symbols.cmake
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${LIBRARY}")
endif()
# The public API is there, so an empty or unreadable listing cannot pass.
foreach(name convert_file convert_data)
  if(NOT symbols MATCHES "s3m2qrn::${name}\\(")
    message(FATAL_ERROR "${LIBRARY} lacks s3m2qrn::${name}")
  endif()
endforeach()
foreach(name parse_command_line run_command_line CommandLine)
  if(symbols MATCHES "s3m2qrn::${name}")
    message(FATAL_ERROR "${LIBRARY} holds the command line's ${name}")
  endif()
endforeach()
file(STRINGS ${LIBRARY} texts REGEX "usage: s3m2qrn|Exit codes")
if(texts)
  message(FATAL_ERROR "${LIBRARY} holds the command's help text: ${texts}")
endif()
