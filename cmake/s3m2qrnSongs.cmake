# s3m2qrn_add_songs(<target> SONGS <song.s3m>... [MAXINSTR <n>] [OUTPUT_DIR <dir>] [CHECK]
#                   [BUDGET <bytes>])
#
# Converts each song into <dir>/<name>.qrn at build time, one build step per song. A step runs
# again when its song (or the converter) changes, and only then. A step that works prints
# nothing but its "Converting song" line; a conversion that fails stops the build with the
# converter's own text and exit code and leaves no .qrn for that song, so a failed
# re-conversion never leaves the previous file looking up to date.
#
# <target> builds the songs. When it does not exist yet it is created as a custom target that
# is part of the default build; otherwise the conversions are made a dependency of it.
# Relative song paths start from the current source folder, a relative OUTPUT_DIR from the
# current binary folder (the default). MAXINSTR is passed on as -maxinstr.
#
# CHECK runs `qrninfo --check --losses` on each song first: a song whose conversion changes the
# sound (exit code 5) stops the build with qrninfo's report, and no module is made for it.
#
# BUDGET (bytes, as 65536, 64K or 1M; K = 1024) runs `qrninfo --budget` on the set's modules
# once they are made: when together they take more, the build stops with qrninfo's table of
# what each song's bytes are and the cheapest cuts that bring them under. The modules stay;
# the check runs again at every build until they fit.
include_guard(GLOBAL)

function(s3m2qrn_add_songs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK" "MAXINSTR;OUTPUT_DIR;BUDGET" "SONGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "s3m2qrn_add_songs: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SONGS)
    message(FATAL_ERROR "s3m2qrn_add_songs: no SONGS given")
  endif()
  set(options)
  set(tools s3m2qrn::s3m2qrn)
  if(DEFINED arg_MAXINSTR)
    list(APPEND options -DMAXINSTR=${arg_MAXINSTR})
  endif()
  if(arg_CHECK)
    list(APPEND options -DQRNINFO=$<TARGET_FILE:s3m2qrn::qrninfo>)
    list(APPEND tools s3m2qrn::qrninfo)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  if(arg_OUTPUT_DIR)
    cmake_path(ABSOLUTE_PATH arg_OUTPUT_DIR BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      NORMALIZE OUTPUT_VARIABLE dir)
  endif()
  file(MAKE_DIRECTORY ${dir})

  set(outputs)
  foreach(song IN LISTS arg_SONGS)
    cmake_path(ABSOLUTE_PATH song BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(GET song STEM LAST_ONLY name)
    set(output ${dir}/${name}.qrn)
    if(output IN_LIST outputs)
      message(FATAL_ERROR "s3m2qrn_add_songs: two songs would make ${output}")
    endif()
    list(APPEND outputs ${output})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DCONVERTER=$<TARGET_FILE:s3m2qrn::s3m2qrn> ${options}
        -DSONG=${song} -DOUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/s3m2qrnConvert.cmake
      DEPENDS ${song} ${tools} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/s3m2qrnConvert.cmake
      COMMENT "Converting song ${song}"
      VERBATIM)
  endforeach()

  if(DEFINED arg_BUDGET)
    # One stamp per set of songs, named after the set, made only when the set fits.
    string(MD5 set_id "${outputs}")
    set(stamp ${dir}/.s3m2qrn-budget-${set_id})
    add_custom_command(OUTPUT ${stamp}
      COMMAND s3m2qrn::qrninfo --budget ${arg_BUDGET} ${outputs}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${outputs} s3m2qrn::qrninfo
      COMMENT "Checking the songs against the budget of ${arg_BUDGET} bytes"
      VERBATIM)
    list(APPEND outputs ${stamp})
  endif()

  if(TARGET ${target})
    get_property(count GLOBAL PROPERTY s3m2qrn_song_sets)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY s3m2qrn_song_sets ${count})
    add_custom_target(${target}_songs_${count} DEPENDS ${outputs})
    add_dependencies(${target} ${target}_songs_${count})
  else()
    add_custom_target(${target} ALL DEPENDS ${outputs})
  endif()
endfunction()
