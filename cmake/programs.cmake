# The programs of the release (s3m2qrn, qrninfo): s3m2qrn_program(<target>) after an
# add_executable makes one of them. It is then linked statically when S3M2QRN_STATIC is on,
# carries the Windows application manifest (UTF-8 code page, long paths) in a Windows build,
# and is installed with its man page (man/<target>.1) into the package.

# MinGW builds are static throughout (tests included): the .exe files import only Windows
# DLLs and run anywhere, Wine included, without MinGW's runtime DLLs beside them.
if(MINGW)
  add_link_options(-static)
endif()
option(S3M2QRN_STATIC "Link the programs statically (the release packages do)" ${MINGW})

if(WIN32)
  enable_language(RC)
endif()

# The manifest and version resource of a Windows executable, compiled with windres.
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

function(s3m2qrn_program target)
  if(S3M2QRN_STATIC)
    target_link_options(${target} PRIVATE -static)
  endif()
  s3m2qrn_windows_resources(${target})
  set_property(GLOBAL APPEND PROPERTY S3M2QRN_PROGRAMS ${target})
endfunction()
