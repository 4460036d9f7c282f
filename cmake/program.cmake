# How the release programs (s3m2qrn, qrninfo, qrnplay, and any later one) are made: one place
# for it. A new program needs one line after its add_executable: s3m2qrn_program(<target>). It
# is then linked as below, carries the Windows application manifest in a Windows build, and is
# installed with its man page (man/<target>.1) into the package (cmake/install.cmake).
#
# With S3M2QRN_STATIC (the default) a program is linked with -static: it carries the C and C++
# runtimes in itself and starts without the dynamic loader finding, mapping and relocating
# libstdc++, libm and libc, which was most of a small conversion's time; a MinGW .exe needs no
# runtime DLLs beside it. Full static linking is sound for these programs: they look up no
# names (users, hosts), load no modules and use no named locales or character-set conversion,
# the parts of glibc that still need its shared libraries at run time (those enter the link
# only as unused parts of libstdc++'s locale and filesystem code; a run opens no file but its
# source and destination). Not static PIE: relocating itself at every start costs a small
# conversion about 0.1 ms, more than a tenth of its time (bench/README.md).
# -DS3M2QRN_STATIC=OFF links against the system's shared libraries, as distributions prefer.
# Sanitizer, coverage and fuzzing builds always link dynamically: their runtimes cannot be
# linked statically. That holds for S3M2QRN_SANITIZE and S3M2QRN_FUZZ, and as much for the flags
# a distribution or a fuzzing service gives from outside (CMAKE_CXX_FLAGS=-fsanitize=address,
# --coverage). Apple's toolchain has no static C library, so there it stays dynamic.
option(S3M2QRN_STATIC "Link the programs statically" ON)

# The compiler and linker flags given from outside, for this build type too.
set(s3m2qrn_given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_BUILD_TYPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" s3m2qrn_build_type)
  string(APPEND s3m2qrn_given_flags
    " ${CMAKE_CXX_FLAGS_${s3m2qrn_build_type}} ${CMAKE_EXE_LINKER_FLAGS_${s3m2qrn_build_type}}")
endif()
# Their sanitizer and coverage flags, which whatever links the library needs as well.
string(REGEX MATCHALL "-fsanitize=[^ ]+|--coverage|-fprofile-arcs|-fprofile-instr-generate"
  S3M2QRN_GIVEN_INSTRUMENTATION "${s3m2qrn_given_flags}")

# MinGW builds are static throughout (tests included): the .exe files import only Windows
# DLLs and run anywhere, Wine included, without MinGW's runtime DLLs beside them.
if(MINGW)
  add_link_options(-static)
endif()

if(WIN32)
  enable_language(RC)
endif()

# The manifest (UTF-8 code page, long paths) and version resource of a Windows executable,
# compiled with windres.
function(s3m2qrn_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  set(S3M2QRN_RC_NAME ${target})
  set(S3M2QRN_RC_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/s3m2qrn.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in
    ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY
    OBJECT_DEPENDS ${S3M2QRN_RC_MANIFEST})
endfunction()

# How a program is linked, without making it one of the release's (a benchmark tool that
# must start as fast as the converter does).
function(s3m2qrn_link_like_programs target)
  if(NOT S3M2QRN_STATIC OR S3M2QRN_SANITIZE OR S3M2QRN_FUZZ OR S3M2QRN_GIVEN_INSTRUMENTATION
     OR APPLE)
    return()
  endif()
  if(MSVC)
    set_property(TARGET ${target} PROPERTY
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# With DYNAMIC (qrnplay) the program links the system's shared libraries on Linux even when
# the others are static: its sound library is the system's, and its start-up time matters not.
function(s3m2qrn_program target)
  if(NOT "DYNAMIC" IN_LIST ARGN OR WIN32)
    s3m2qrn_link_like_programs(${target})
  endif()
  s3m2qrn_windows_resources(${target})
  set_property(GLOBAL APPEND PROPERTY S3M2QRN_PROGRAMS ${target})
endfunction()
